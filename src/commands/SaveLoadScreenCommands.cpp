#include "commands/SaveLoadScreenCommands.h"

#include "commands/CommandArgs.h"
#include "core/AppInfo.h"
#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "platform/KeyCodes.h"
#include "screens/SaveLoadScreen.h"
#include "script/QRBMachine.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"
#include "sound/SoundFinder.h"
#include "sound/SoundManager.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

// The select command's values in CommandContext::scratch.
enum Scratch : int32_t {
    kResult = 0,     // index in GameInts of the result variable
    kCancelable = 1, // not 0: the right button and Esc cancel with -1
};

constexpr int32_t kFileArgSize = 64;
constexpr int32_t kScreenValues = 11;
constexpr int32_t kSlotValues = 9;
const char kNoSlots[] = "選択肢０個のSaveLoadClickableMapは不正です";
const char kBadArgument[] = "引数が不正です in ReadyToSaveLoadClickableMap()";
const char kSoundFailed[] = "ファイルロードに失敗 in ReadyToSaveLoadClickableMap2()";

int32_t* Scratch()
{
    return gEngineState.command.scratch;
}

// The slot's values in push order: isSaveSlot, x, y, srcX, srcY, w, h, saveNo.
void StoreSlot(SaveSlot& s, const int32_t* v, int32_t enabled)
{
    s.x = v[1];
    s.y = v[2];
    s.w = v[5];
    s.h = v[6];
    s.enabled = enabled != 0 ? 1 : 0;
    if (v[0] == 0) {
        s.srcX = v[3];
        s.srcY = v[4];
        s.saveNumber = -1;
    } else {
        s.srcX = 0;
        s.srcY = 0;
        s.saveNumber = v[7];
    }
}

// A slot sound into its channel, levelled from its volume setting; the channel keeps no
// name of it. Without a sound manager (a movie plays) nothing is loaded.
bool LoadSlotSound(int32_t channel, const char* file)
{
    if (channel < 0 || !gSoundManager)
        return true;
    ReleaseChannel(channel);
    if (!FindAndLoadSound(file, channel))
        return false;
    ApplyVolumeRule(channel);
    return true;
}

void PlaySlotSound(int32_t channel)
{
    if (channel < 0)
        return;
    if (SoundBuffer* b = GetChannelBuffer(channel))
        b->Play(false);
}

const CommandHandler kReadyStates[] = {
    ReadyToSaveLoadClickableMap, ReadyToSaveLoadClickableMap1, ReadyToSaveLoadClickableMap2};
const CommandHandler kSelectStates[] = {SaveLoadClickableMapSelectReady, SaveLoadClickableMapSelectWait};

} // namespace

int ReadyToSaveLoadClickableMapCommand()
{
    return DispatchState(kReadyStates, "ReadyToSaveLoadClickableMapCommand");
}

int ReadyToSaveLoadClickableMap()
{
    SaveLoadClickableMap& screen = gSaveLoadClickableMap;
    const int32_t count = PopNumber();
    if (count < kScreenValues + kSlotValues)
        return FailCommand(kNoSlots);
    const int32_t n = (count - kScreenValues) / kSlotValues;
    // Slots whose values are not on the stack are none the script made; a count that claims
    // them would only size a screen out of nothing.
    if (int64_t{kScreenValues} + int64_t{n} * kSlotValues > int64_t{gQRBMachine->sp} + 1 ||
        n > SaveLoadClickableMap::kMaxSlots)
        return FailCommand(kBadArgument);
    screen.Clear();
    screen.directory = (gAppInfo ? gAppInfo->GetExeDir() : String()) + "sav\\";
    screen.Resize(n);

    for (int32_t i = n - 1; i >= 0; --i) {
        int32_t enabled = 0;
        int32_t v[8] = {};
        if (!ReadBool(PopValue(), enabled))
            return FailCommand(kBadArgument);
        for (int32_t k = 7; k >= 1; --k)
            if (!ReadInt(PopValue(), v[k]))
                return FailCommand(kBadArgument);
        if (!ReadBool(PopValue(), v[0]))
            return FailCommand(kBadArgument);
        StoreSlot(screen.slots[i], v, enabled);
    }

    int32_t thumbY = 0, thumbX = 0, thumbMode = 0, textMode = 0, layer = 0;
    for (int32_t* out : {&thumbY, &thumbX, &thumbMode, &textMode, &layer})
        if (!ReadInt(PopValue(), *out))
            return FailCommand(kBadArgument);
    char clickFile[kFileArgSize];
    ExpandText(PopValue(), clickFile, sizeof clickFile);
    int32_t clickChannel = 0;
    if (!ReadInt(PopValue(), clickChannel))
        return FailCommand(kBadArgument);
    char hoverFile[kFileArgSize];
    ExpandText(PopValue(), hoverFile, sizeof hoverFile);
    int32_t hoverChannel = 0, emptySlotsEnabled = 0, window = 0;
    if (!ReadInt(PopValue(), hoverChannel) || !ReadBool(PopValue(), emptySlotsEnabled) ||
        !ReadInt(PopValue(), window))
        return FailCommand(kBadArgument);

    screen.windowIndex = window;
    screen.window = screen.Window();
    screen.emptySlotsEnabled = emptySlotsEnabled != 0 ? 1 : 0;
    screen.hoverChannel = hoverChannel;
    screen.clickChannel = clickChannel;
    screen.layer = layer;
    screen.textMode = textMode;
    screen.thumbMode = thumbMode;
    screen.thumbX = thumbX;
    screen.thumbY = thumbY;
    screen.hoverFile.Assign(hoverFile);
    screen.clickFile.Assign(clickFile);
    gEngineState.command.state = 1;
    return 0;
}

int ReadyToSaveLoadClickableMap1()
{
    // A save that does not read has shown its message and stands as an empty slot; the
    // screen is built all the same.
    gSaveLoadClickableMap.SetSaveInfo(-1);
    gEngineState.command.state = 2;
    return 0;
}

int ReadyToSaveLoadClickableMap2()
{
    SaveLoadClickableMap& screen = gSaveLoadClickableMap;
    screen.LinkLayer(gCurrentCompositor, screen.layer);
    // After a failed hover sound the click sound is not tried.
    if (!LoadSlotSound(screen.hoverChannel, screen.hoverFile.c_str()) ||
        !LoadSlotSound(screen.clickChannel, screen.clickFile.c_str()))
        ShowError(kSoundFailed);
    return Complete();
}

int ResetSaveLoadClickableMap()
{
    gSaveLoadClickableMap.Clear();
    return Complete();
}

int SaveLoadClickableMapSelect()
{
    return DispatchState(kSelectStates, "SaveLoadClickableMapSelect");
}

int SaveLoadClickableMapSelectReady()
{
    gEngineState.skipMode = 0;
    gEngineState.autoMode = 0;
    Scratch()[kCancelable] = PopNumber();
    Scratch()[kResult] = PopNumber();
    gEngineState.command.state = 1;
    return 0;
}

int SaveLoadClickableMapSelectWait()
{
    SaveLoadClickableMap& screen = gSaveLoadClickableMap;
    PollInput();
    const int32_t hit = gMainWindow ? screen.HitTest(gMainWindow->mouseX, gMainWindow->mouseY) : -1;
    if (hit != screen.hover) {
        ChangeSaveLoadHover(screen, hit);
        if (hit != -1)
            PlaySlotSound(screen.hoverChannel);
    }

    // The right button and Esc win over a left release in the same frame; without
    // cancelling they do nothing here, and the right-click process never starts.
    if ((IsMouseButtonReleased(1) || IsKeyReleased(DIK_ESCAPE)) && Scratch()[kCancelable] != 0) {
        StoreGameInt(Scratch()[kResult], -1);
        return Complete();
    }
    if (hit != -1 && IsMouseButtonReleased(0)) {
        PlaySlotSound(screen.clickChannel);
        screen.hover = -1;
        StoreGameInt(Scratch()[kResult], hit);
        return Complete();
    }
    return 0;
}

int ResetSaveLoadClickableMapsChoise()
{
    int32_t v[8] = {};
    const int32_t enabled = PopNumber();
    for (int32_t k = 7; k >= 0; --k)
        v[k] = PopNumber();
    const int32_t index = PopNumber();
    SaveSlot* s = gSaveLoadClickableMap.Get(index);
    if (!s)
        return Complete();
    StoreSlot(*s, v, enabled);
    // A save that does not read has shown its message and stands as an empty slot.
    if (s->saveNumber >= 0)
        gSaveLoadClickableMap.SetSaveInfo(index);
    return Complete();
}
