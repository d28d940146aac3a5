/*
 * Turns a command number into the handler that carries it out, and gives handlers a common way to
 * run by steps or to fail. FrameTick looks up gEngineState.command.command here when a frame may
 * run the command. A handler that returns 1 has its number, state and scratch values zeroed, so
 * entry 0 runs next; one that returns 0 is called again with them kept. Handlers that work in
 * steps hand their own table to DispatchState, and fatal errors go through FailCommand, which
 * switches to the quit entry.
 */
#include "core/CommandTable.h"

#include "commands/ChoiceCommands.h"
#include "commands/ClickableMapCommands.h"
#include "commands/HistoryCommands.h"
#include "commands/LanguageCommands.h"
#include "commands/LayerCommands.h"
#include "commands/MessageCommands.h"
#include "commands/MessageWindowCommands.h"
#include "commands/NameEntryCommands.h"
#include "commands/SaveCommands.h"
#include "commands/SaveLoadScreenCommands.h"
#include "commands/SoundCommands.h"
#include "commands/SystemButtonCommands.h"
#include "commands/SystemCommands.h"
#include "core/EngineState.h"
#include "core/String.h"
#include "platform/MessageBox.h"

// The position in the list is the command number; the numbers at the right are only comments. An
// entry put in or taken out in the middle would shift every later command: without one of the
// dummies, number 54 would reach SetSystemButtonImage instead of CreateSystemButtons. One entry
// too many does not compile, but one too few leaves a null pointer at the end, and FrameTick
// checks only the range before it calls. Entries 0 and 1 are also relied on by number: FrameTick
// returns to 0 after a finished command, and FailCommand selects 1.
const CommandHandler gCommandTable[kCommandCount] = {
    RunQRB,                // 0
    Quit,                  // 1
    ReturnQRB,             // 2
    DummyCommand,          // 3
    DummyCommand,          // 4
    DummyCommand,          // 5
    DummyCommand,          // 6
    DummyCommand,          // 7
    DummyCommand,          // 8
    DummyCommand,          // 9
    LoadQRB,               // 10
    CallQRB,               // 11
    SetWindowTitle,        // 12
    StartTimer,            // 13
    WaitTimer,             // 14
    WaitClick,             // 15
    CreateLayers,          // 16
    CreateMaskLayers,      // 17
    LoadLayer,             // 18
    LoadMaskLayer,         // 19
    ShowLayer,             // 20
    SetLayerPos,           // 21
    SetLayerSrcRect,       // 22
    SetLayerMask,          // 23
    SetLayerBlend,         // 24
    SetDrawRect,           // 25
    StartupGraphicEffect,  // 26
    SetEffectInterval,     // 27
    SetScreenFilter,       // 28
    CreateMsgWindows,      // 29
    SetMsgFont,            // 30
    SetMsgFontStyle,       // 31
    SetMsgAntialias,       // 32
    SetMsgGlyphAlign,      // 33
    SetMsgShadow,          // 34
    SetMsgTextColor,       // 35
    SetMsgShadowColor,     // 36
    SetMsgShadowOffset,    // 37
    SetMsgWindowRect,      // 38
    SetMsgWindowMode,      // 39
    SetMsgKinsoku,         // 40
    SetMsgBracketIndent,   // 41
    SetMsgBacklog,         // 42
    SetMsgTextSpeed,       // 43
    MessageFlowCommand,    // 44
    SetSoundChannels,      // 45
    SetChannelPack,        // 46
    SetChannelStream,      // 47
    PlayDSB,               // 48
    SetPackCount,          // 49
    SetPackFileName,       // 50
    StopDSB,               // 51
    SetMsgVoiceChannel,    // 52
    SetMsgInstant,         // 53
    CreateSystemButtons,   // 54
    SetSystemButtonImage,  // 55
    EnableSystemButton,    // 56
    ShowSystemButton,      // 57
    SetSystemButton,       // 58
    SetSystemButtonSound,  // 59
    ViewPicture,           // 60
    SetLayerHideInView,    // 61
    SetFullScreenVar,      // 62
    SetEffectEnableVar,    // 63
    SetInstantTextVar,     // 64
    SetChannelVolumeVar,   // 65
    ApplyFullScreen,       // 66
    ApplyChannelVolume,    // 67
    ReadyToClickableMap,   // 68
    ResetClickableMap,     // 69
    ClickableMapSelect,    // 70
    ResetClickableMapsChoise, // 71
    SetChannelVolume,      // 72
    EnableRightClick,      // 73
    SetSkipUnreadVar,      // 74
    SetMsgSpacing,         // 75
    StartSkip,             // 76
    ShowMessageBox,        // 77
    NameEntryDialog,       // 78
    ChoiceMenuCommand,     // 79
    SetBacklogWindow,      // 80
    SetBacklogVoiceIcon,   // 81
    ShowBacklog,           // 82
    BacklogScrollBack,     // 83
    BacklogScrollForward,  // 84
    LeaveRClickMode,       // 85
    ShowMsgWindowsInEffect, // 86
    SetSpaceKeyButton,     // 87
    SetWheelButton,        // 88
    EnableWaitIcon,        // 89
    SetWaitIcon,           // 90
    SetTitleData,          // 91
    TitleBack,             // 92
    SetQRBTitle,           // 93
    SetThumbnailSize,      // 94
    Save,                  // 95
    LoadCommand,           // 96
    ReadyToSaveLoadClickableMapCommand, // 97
    ResetSaveLoadClickableMap,          // 98
    SaveLoadClickableMapSelect,         // 99
    ResetSaveLoadClickableMapsChoise,   // 100
    PlayAVI,               // 101
    StopAVI,               // 102
    WaitAVI,               // 103
    GetRandom,             // 104
    CompareString,         // 105
    FreeLayer,             // 106
    ReadyToChipClickableMap, // 107
    ResetChipClickableMap, // 108
    ChipClickableMapSelect, // 109
    ResetChipClickableMapsChoise, // 110
    FreeMaskLayer,         // 111
    ReplayMsgBoxSound,     // 112
    ShellExecuteOpen,      // 113
    ClearGameVariables,    // 114
    MidString,             // 115
    ConcatString,          // 116
    SaveCurrentState,      // 117
    GetDateTime,           // 118
    SetAutoModeWaitVar,    // 119
    StoreSystemVarIndex,   // 120
    StartAutoMode,         // 121
    StopAutoMode,          // 122
    NumberToString,        // 123
    FadeInPlayDSB,         // 124
    FadeOutStopDSB,        // 125
    CreateInputManager,    // 126
    GetLayerSize,          // 127
    RedrawText,            // 128
    SetMsgWindowStyleVars, // 129
    RebuildMsgWindowSurfaces, // 130
};

// Used by handlers, by DispatchState for a bad state and by FrameTick for a command number outside
// the table.
int FailCommand(const char* text)
{
    platform::ShowMessageBox(platform::MsgOwner::MainWindow, text, "error");
    // 1 is the index of Quit in gCommandTable, so the two must change together.
    gEngineState.command.command = 1;
    // Must be 0: on a 1, FrameTick would take the command as finished and reset its number to 0,
    // which would wipe out the quit just selected.
    return 0;
}

int DispatchState(std::span<const CommandHandler> states, const char* commandName)
{
    const int32_t state = gEngineState.command.state;
    // With three handlers, states 0 to 2 run while -1 and 3 fail. The sign is tested before the
    // cast because size() is unsigned.
    if (state < 0 || static_cast<size_t>(state) >= states.size()) {
        // Names the command and the state, so state 5 under the name "Save" ends in "in Save: 5".
        // The String is a local that keeps the text alive while FailCommand shows it.
        const String text = String("状態番号が範囲外です in ") + commandName + ": " + String(state);
        return FailCommand(text.c_str());
    }
    // The step's result is passed on unchanged, so it follows the handler convention: 1 ends the
    // whole command, not just the step.
    return states[state]();
}

// Numbers 3 to 9 carry no command. The box says so once and the game ends: returning without
// advancing would run the same instruction and show the box again forever.
int DummyCommand()
{
    return FailCommand("なんでダミーに飛ぶねん");
}
