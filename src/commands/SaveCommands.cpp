#include "commands/SaveCommands.h"

#include <cstring>

#include "commands/CommandArgs.h"
#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "pack/ScriptFinder.h"
#include "platform/MessageBox.h"
#include "save/SaveData.h"
#include "save/SaveFiles.h"
#include "save/SaveRestore.h"
#include "screens/RClickProcess.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"
#include "sound/SoundFinder.h"
#include "sound/SoundManager.h"

namespace {

constexpr int32_t kMessageCommand = 44;
constexpr int32_t kChoiceCommand = 79;
constexpr int32_t kTitleSize = 128;

int Quit(const char* text)
{
    ShowError(text);
    gEngineState.command.command = 1;
    return 0;
}

// The normal screen made current again: a running right-click process is left.
void LeaveRClickProcess()
{
    SwitchObjectsRC(0);
    if (gRClickCompositor)
        gRClickCompositor->Release();
}

void ClearFades()
{
    for (int32_t j = 0; j < gEngineState.channelCount; ++j)
        if (FadeRecord* fade = GetFade(j))
            *fade = FadeRecord{};
}

// The saved sounds back in their channels, at the player's current volume; those that were
// looping when the save was made play again.
void RestartSounds(const SaveExtras& extras)
{
    if (!gSoundManager)
        return;
    for (int32_t j = 0; j < gEngineState.channelCount; ++j) {
        const ChannelConfig* config = GetChannelConfig(j);
        if (!config || config->name[0] == '\0')
            continue;
        char name[sizeof config->name + 1] = {};
        std::memcpy(name, config->name, sizeof config->name);
        if (!FindAndLoadSound(name, j))
            ShowError("Soundファイルロードに失敗 in LoadDataSet()");
        ApplyVolumeRule(j);
        const bool looping = static_cast<size_t>(j) < extras.channels.size() && extras.channels[j].looping == 1;
        SoundBuffer* buffer = GetChannelBuffer(j);
        if (!looping || !buffer)
            continue;
        if (config->streamed)
            buffer->StartStream(false, true);
        else
            buffer->Play(true);
    }
}

// The restored command's state that lives outside the save: the read flags are the common
// data's, and a menu does not bring auto mode back.
void FixRestoredCommand()
{
    CommandContext& c = gEngineState.command;
    if (c.command == kMessageCommand) {
        const QRBMachine* m = gQRBMachine;
        const int32_t id = c.scratch[2];
        if (!m || !m->CommonFlags || id < 0 || id >= m->counts.commonFlagCount)
            ShowAccessViolation();
        else
            c.scratch[3] = m->CommonFlags[id] != 0 ? 1 : 0;
    } else if (c.command == kChoiceCommand) {
        c.scratch[3] = 0;
    }
}

const CommandHandler kTitleBackStates[] = {TitleBackReset, TitleBackSetTitleData};
const CommandHandler kLoadStates[] = {Load, LoadDataSet};

} // namespace

int SetTitleData()
{
    PrepareSaveData();
    MakeSaveData(&gTitleDataHeader, &gTitleDataBody, &gTitleDataExtras);
    return Complete();
}

int TitleBack()
{
    return DispatchState(kTitleBackStates, "TitleBack");
}

int TitleBackReset()
{
    LeaveRClickProcess();
    ClearFades();
    for (int32_t j = 0; j < gEngineState.channelCount; ++j)
        if (SoundBuffer* buffer = GetChannelBuffer(j))
            buffer->Stop();
    gEngineState.command.state = 1;
    return 0;
}

int TitleBackSetTitleData()
{
    if (!FindAndLoadQRB(gTitleDataBody.scriptName))
        return Quit("QRBファイルロードに失敗 in CallQRB()");
    ApplySaveData(&gTitleDataHeader, &gTitleDataBody, &gTitleDataExtras);
    ReloadSlotPictures("画像読み込みに失敗 in TitleBackSetTitleData()");
    RelinkSystemButtons();
    // The map's picture went with the compositor's slots: it is linked again, as after a load.
    RelinkClickableMap();
    RestoreScreenAfterLoad();
    return Complete();
}

int SetQRBTitle()
{
    char title[kTitleSize] = {};
    ExpandStringArg(PopValue(), title, kTitleSize);
    const size_t length = std::strlen(title);
    if (length == 0 || length > 32)
        ShowError("QRBタイトル文字列の長さが不正です。正しくは１～３２byteの範囲です。");
    // An empty text keeps the old title; a longer one is kept whole and the save takes its
    // first 32 bytes.
    gQRBMachine->title.Assign(title);
    return Complete();
}

int SetThumbnailSize()
{
    const int32_t height = PopNumber();
    const int32_t width = PopNumber();
    gEngineState.thumbnailHeight = height;
    gEngineState.thumbnailWidth = width;
    return Complete();
}

int Save()
{
    const int32_t slot = PopNumber();
    if (!gQRBMachine->SaveCommonData())
        platform::ShowMessageBox(platform::MsgOwner::None, "fail to save CommonData", "error");
    WriteSaveFile(slot);
    return Complete();
}

int SaveCurrentState()
{
    // The save point stands on this command with its slot still on the stack: a load runs
    // it again, and it saves once more and goes on.
    PrepareSaveData();
    const int32_t slot = PopNumber();
    WriteSaveFile(slot);
    return Complete();
}

int LoadCommand()
{
    return DispatchState(kLoadStates, "LoadCommand");
}

int Load()
{
    const int32_t slot = PopNumber();
    // The file is read and checked before the scene is touched: a file that cannot be taken
    // leaves the game as it stood, and the script goes on behind the command.
    if (!ReadSaveFile(slot))
        return Complete();
    LeaveRClickProcess();
    ClearFades();
    if (gSoundManager)
        for (int32_t j = 0; j < gEngineState.channelCount; ++j)
            ReleaseChannel(j);
    gEngineState.command.state = 1;
    return 0;
}

int LoadDataSet()
{
    // A block saved before any save point names no script: the finder is asked all the same,
    // so its own message comes first, but the game ends whatever the folder holds.
    if (!gSaveHeader || !gSaveBody || !gSaveExtras || !FindAndLoadQRB(gSaveBody->scriptName) ||
        gSaveBody->scriptName[0] == '\0')
        return Quit("QRBファイルロードに失敗 in LoadDataSet()");
    ApplySaveData(gSaveHeader, gSaveBody, gSaveExtras);
    EngineState& e = gEngineState;
    UnwindSavedContexts(e.command, e.contextDepth, e.contextStack, gQRBMachine->frames, gQRBMachine->fp);

    ReloadSlotPictures("画像読み込みに失敗 in LoadDataSet()");
    RelinkSystemButtons();
    PlaceLoadedChoiceMenu();
    RelinkClickableMap();
    RestoreScreenAfterLoad();
    RestartSounds(*gSaveExtras);
    FixRestoredCommand();
    FreeWorkingSaveBlock();
    // The restored command runs on the next frame, in its restored state.
    return 0;
}
