#include "commands/ClickableMapCommands.h"

#include "commands/CommandArgs.h"
#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "platform/KeyCodes.h"
#include "screens/ClickableMap.h"
#include "screens/RClickProcess.h"
#include "script/QRBMachine.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"
#include "sound/SoundFinder.h"
#include "sound/SoundManager.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

// The command's values in CommandContext::scratch; they survive frames, interruptions and saves.
enum Scratch : int32_t {
    kResult = 0,     // index in GameInts of the result variable
    kCancelable = 1, // not 0: the right button and Esc cancel with -1
};

constexpr int32_t kFileArgSize = 64;

// What tells the two kinds of map apart in the filling command.
struct MapKind {
    int32_t valuesPerItem;
    const char* noItems;
    const char* loadFailed;
    bool chip;
};

const MapKind kPlain{7, "選択肢０個のClickableMapは不正です", "ファイルロードに失敗 in ReadyToClickableMap()", false};
const MapKind kChip{
    13, "選択肢０個のChip付きClickableMapは不正です", "ファイルロードに失敗 in ReadyToChipClickableMap()", true};

const char kPlainBadArgument[] = "引数が不正です in ReadyToClickableMap()";
const char kChipBadCount[] = "引数が不正です in ReadyToChipClickableMap()";

// The chip command names a wrong value by its letter, in pop order: enabled a, the item's
// ints b to m, then the click channel n, the hover channel o and the layer p.
String ChipBadArgument(char letter)
{
    const char text[] = {letter, 0};
    return String("引数が不正です") + text + " in ReadyToChipClickableMap()";
}

int32_t* Scratch()
{
    return gEngineState.command.scratch;
}

// The item's values in push order; w and h are also the drawn size, and so are the
// overlay's.
void StoreItem(ClickableMapItem& it, const int32_t* v, bool chip, int32_t enabled)
{
    it.x = v[0];
    it.y = v[1];
    it.srcX = v[2];
    it.srcY = v[3];
    it.w = it.drawW = v[4];
    it.h = it.drawH = v[5];
    if (chip) {
        it.ovlX = v[6];
        it.ovlY = v[7];
        it.ovlSrcX = v[8];
        it.ovlSrcY = v[9];
        it.ovlW = it.ovlDrawW = v[10];
        it.ovlH = it.ovlDrawH = v[11];
    }
    it.enabled = enabled != 0 ? 1 : 0;
}

// ---- sounds -------------------------------------------------------------------------------

// A map sound into its channel: the old sound released, the new one found and loaded, the
// channel named after it and levelled from its volume setting. Channels below 0 take none,
// and without a sound manager (a movie plays) nothing is loaded.
bool LoadMapSound(int32_t channel, const char* file)
{
    if (channel < 0 || !gSoundManager)
        return true;
    ReleaseChannel(channel);
    if (!FindAndLoadSound(file, channel))
        return false;
    SetChannelName(channel, file);
    ApplyVolumeRule(channel);
    return true;
}

void PlayMapSound(int32_t channel)
{
    if (channel < 0)
        return;
    if (SoundBuffer* b = GetChannelBuffer(channel))
        b->Play(false);
}

// ---- filling ------------------------------------------------------------------------------

int Fill(const MapKind& kind)
{
    ClickableMap& map = *gCurrentClickableMap;
    const int32_t count = PopNumber();
    if (count < 5 + kind.valuesPerItem)
        return FailCommand(kind.noItems);
    const int32_t n = (count - 5) / kind.valuesPerItem;
    // Items whose values are not on the stack are none the script made; a count that claims
    // them would only size a map out of nothing.
    const int64_t needed = 5 + int64_t{n} * kind.valuesPerItem;
    if (needed > int64_t{gQRBMachine->sp} + 1 || n > ClickableMap::kMaxItems)
        return FailCommand(kind.chip ? kChipBadCount : kPlainBadArgument);
    map.Clear();
    map.Resize(n);

    auto bad = [&](int32_t popIndex) {
        // popIndex counts the values of one item from enabled (0); the map values follow.
        return FailCommand(kind.chip ? ChipBadArgument(static_cast<char>('a' + popIndex)).c_str() : kPlainBadArgument);
    };
    const int32_t ints = kind.valuesPerItem - 1;
    for (int32_t i = n - 1; i >= 0; --i) {
        int32_t enabled = 0;
        if (!ReadBool(PopValue(), enabled))
            return bad(0);
        int32_t v[12] = {};
        for (int32_t k = ints - 1; k >= 0; --k)
            if (!ReadInt(PopValue(), v[k]))
                return bad(ints - k);
        StoreItem(map.items[i], v, kind.chip, enabled);
    }

    const StackValue clickValue = PopValue();
    int32_t clickChannel = 0;
    if (!ReadInt(PopValue(), clickChannel))
        return bad(13);
    const StackValue hoverValue = PopValue();
    int32_t hoverChannel = 0;
    if (!ReadInt(PopValue(), hoverChannel))
        return bad(14);
    int32_t layer = 0;
    if (!ReadInt(PopValue(), layer))
        return bad(15);

    char hoverFile[kFileArgSize];
    char clickFile[kFileArgSize];
    ExpandText(hoverValue, hoverFile, sizeof hoverFile);
    ExpandText(clickValue, clickFile, sizeof clickFile);

    map.LinkLayer(gCurrentCompositor, layer);
    map.hoverChannel = hoverChannel;
    map.hoverFile.Assign(hoverFile);
    map.clickChannel = clickChannel;
    map.clickFile.Assign(clickFile);

    // After a failed hover sound the click sound is not tried.
    if (!LoadMapSound(hoverChannel, hoverFile) || !LoadMapSound(clickChannel, clickFile))
        ShowError(kind.loadFailed);
    return Complete();
}

int Rewrite(bool chip)
{
    const int32_t enabled = PopNumber();
    int32_t v[12] = {};
    for (int32_t k = (chip ? 12 : 6) - 1; k >= 0; --k)
        v[k] = PopNumber();
    const int32_t index = PopNumber();
    if (ClickableMapItem* it = gCurrentClickableMap->Get(index))
        StoreItem(*it, v, chip, enabled);
    return Complete();
}

// ---- selecting ----------------------------------------------------------------------------

int SelectReady()
{
    gEngineState.skipMode = 0;
    gEngineState.autoMode = 0;
    Scratch()[kCancelable] = PopNumber();
    Scratch()[kResult] = PopNumber();
    gEngineState.command.state = 1;
    return 0;
}

int SelectWait(bool chip)
{
    PollInput();
    // The map current now: an interrupting right-click process may have changed it and back.
    ClickableMap& map = *gCurrentClickableMap;
    const int32_t hit = gMainWindow ? map.HitTest(gMainWindow->mouseX, gMainWindow->mouseY) : -1;
    if (hit != map.hover) {
        ChangeClickableMapHover(map, hit, chip);
        if (hit != -1)
            PlayMapSound(map.hoverChannel);
    }

    // The right button and Esc win over a left release in the same frame.
    if (IsMouseButtonReleased(1) || IsKeyReleased(DIK_ESCAPE)) {
        if (Scratch()[kCancelable] != 0) {
            StoreGameInt(Scratch()[kResult], -1);
            return Complete();
        }
        if (gEngineState.rclickEnabled)
            // When the process cannot start the map waits on.
            return ReadyToJumpRClickProcess() ? 1 : 0;
    }

    if (hit != -1 && IsMouseButtonReleased(0)) {
        PlayMapSound(map.clickChannel);
        map.hover = -1;
        StoreGameInt(Scratch()[kResult], hit);
        return Complete();
    }
    return 0;
}

const CommandHandler kPlainSelectStates[] = {ClickableMapSelectReady, ClickableMapSelectWait};
const CommandHandler kChipSelectStates[] = {ChipClickableMapSelectReady, ChipClickableMapSelectWait};

} // namespace

int ReadyToClickableMap()
{
    return Fill(kPlain);
}

int ReadyToChipClickableMap()
{
    return Fill(kChip);
}

int ResetClickableMap()
{
    gCurrentClickableMap->Clear();
    return Complete();
}

int ResetChipClickableMap()
{
    gCurrentClickableMap->Clear();
    return Complete();
}

int ResetClickableMapsChoise()
{
    return Rewrite(false);
}

int ResetChipClickableMapsChoise()
{
    return Rewrite(true);
}

int ClickableMapSelect()
{
    return DispatchState(kPlainSelectStates, "ClickableMapSelect");
}

int ChipClickableMapSelect()
{
    return DispatchState(kChipSelectStates, "ChipClickableMapSelect");
}

int ClickableMapSelectReady()
{
    return SelectReady();
}

int ClickableMapSelectWait()
{
    return SelectWait(false);
}

int ChipClickableMapSelectReady()
{
    return SelectReady();
}

int ChipClickableMapSelectWait()
{
    return SelectWait(true);
}
