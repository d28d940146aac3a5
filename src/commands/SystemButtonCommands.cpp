/*
 * These handlers pop their arguments off the script stack and store them in the system button
 * table, in one button of it or in the engine state. Arguments come off in reverse order, the last
 * one pushed first, and all of them are popped before the target is tested, so a missing table or
 * button still leaves the stack where the next command expects it. Every path ends in Complete(),
 * even after a failed sound load.
 */
#include "commands/SystemButtonCommands.h"

#include "commands/CommandArgs.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "screens/RClickProcess.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "sound/SoundChannels.h"
#include "sound/SoundFinder.h"
#include "sound/SoundManager.h"

namespace {

constexpr int32_t kFileArgSize = 64;

const char kSoundLoadFailed[] = "ファイルロードに失敗 in SetSystemButtonSound()";

// Gives null when there is no table yet, so callers test one pointer for both the table and the
// button.
SystemButton* Button(int32_t i)
{
    return gSystemButtons ? gSystemButtons->Get(i) : nullptr;
}

// Loads a button sound into its channel, names the channel after it and sets its level from
// the channel's volume setting; channels below 1 take none, and without a sound manager
// nothing is loaded.
bool LoadButtonSound(int32_t channel, const char* file)
{
    if (channel < 1 || !gSoundManager)
        return true;
    if (!FindAndLoadSound(file, channel)) {
        ShowError(kSoundLoadFailed);
        return false;
    }
    // Named only after the load succeeded: a failed load returns earlier and leaves both the
    // channel's name and its level setting untouched here.
    SetChannelName(channel, file);
    ApplyVolumeRule(channel);
    return true;
}

} // namespace

int CreateSystemButtons()
{
    const int32_t count = PopNumber();
    // A count of zero or less is popped but keeps the present buttons; it does not empty the
    // table.
    if (count > 0 && gSystemButtons)
        gSystemButtons->Resize(count);
    return Complete();
}

int SetSystemButtonImage()
{
    const int32_t layer = PopNumber();
    if (gSystemButtons) {
        // The sheet is drawn only as buttons, never as a layer of the picture.
        if (LayerSlot* slot = gCurrentCompositor ? gCurrentCompositor->GetLayer(layer) : nullptr)
            slot->visible = 0;
        // The layer number is stored and linked even when no compositor is current or the layer
        // has no slot; only the hiding is skipped then.
        gSystemButtons->layer = layer;
        gSystemButtons->LinkSheet(gCurrentCompositor, layer);
    }
    return Complete();
}

int EnableSystemButton()
{
    // The flag was pushed after the index, so it must be popped first; swapping the two pops would
    // use the flag as the button number. Any nonzero flag, -1 included, is stored as 1.
    const int32_t on = PopNumber();
    if (SystemButton* b = Button(PopNumber()))
        b->enabled = on != 0 ? 1 : 0;
    return Complete();
}

int ShowSystemButton()
{
    const int32_t on = PopNumber();
    if (SystemButton* b = Button(PopNumber()))
        b->visible = on != 0 ? 1 : 0;
    return Complete();
}

int SetSystemButton()
{
    char script[kFileArgSize];
    // The pops mirror the script's order: index, x, y, srcX, srcY, w, h, script text. They stay
    // separate statements because that order decides which value lands in which variable.
    ExpandText(PopValue(), script, sizeof script);
    const int32_t h = PopNumber();
    const int32_t w = PopNumber();
    const int32_t srcY = PopNumber();
    const int32_t srcX = PopNumber();
    const int32_t y = PopNumber();
    const int32_t x = PopNumber();
    if (SystemButton* b = Button(PopNumber())) {
        b->x = x;
        b->y = y;
        b->srcX = srcX;
        b->srcY = srcY;
        b->w = w;
        b->h = h;
        // The hit area starts out equal to the drawn area: x 10, y 20, w 80, h 30 gives both the
        // same rectangle. The source position in the sheet plays no part in it.
        b->hitX = x;
        b->hitY = y;
        b->hitW = w;
        b->hitH = h;
        b->script.Assign(script);
    }
    return Complete();
}

int SetSystemButtonSound()
{
    const StackValue clickValue = PopValue();
    const int32_t clickChannel = PopNumber();
    const StackValue hoverValue = PopValue();
    const int32_t hoverChannel = PopNumber();
    SystemButton* b = Button(PopNumber());
    char clickFile[kFileArgSize];
    char hoverFile[kFileArgSize];
    ExpandText(clickValue, clickFile, sizeof clickFile);
    ExpandText(hoverValue, hoverFile, sizeof hoverFile);
    if (!b)
        return Complete();
    // A failure leaves the button as it was; a hover sound loaded before stays in its channel.
    if (!LoadButtonSound(hoverChannel, hoverFile) || !LoadButtonSound(clickChannel, clickFile))
        return Complete();
    b->hoverChannel = hoverChannel;
    b->clickChannel = clickChannel;
    // A channel below 1 counts as a successful load of nothing, so its number is stored while the
    // file name stays as it was. Hover channel 0 with a new name sets hoverChannel to 0 and keeps
    // the old hoverFile.
    if (hoverChannel >= 1)
        b->hoverFile.Assign(hoverFile);
    if (clickChannel >= 1)
        b->clickFile.Assign(clickFile);
    return Complete();
}

int EnableRightClick()
{
    gEngineState.rclickEnabled = PopNumber() != 0 ? 1 : 0;
    return Complete();
}

int LeaveRClickMode()
{
    RestoreNormalScreen();
    return Complete();
}

int SetSpaceKeyButton()
{
    // One choice for the whole table, not a flag on a button, so a later call replaces the earlier
    // one.
    const int32_t button = PopNumber();
    if (gSystemButtons)
        gSystemButtons->spaceKeyButton = button;
    return Complete();
}

int SetWheelButton()
{
    const int32_t button = PopNumber();
    if (gSystemButtons)
        gSystemButtons->wheelButton = button;
    return Complete();
}

