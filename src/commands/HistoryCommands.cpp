/*
 * Shows the message history, scrolls it and replays voices from it. ShowBacklog runs as three
 * states: the first opens the view at the newest entry, the second polls the input on each call
 * and moves on when the right button or Esc is released, the third brings the screen back. The
 * wheel and the two scroll commands share one position, gBacklogScroll, and draw the page only
 * when it has moved. The settings commands change nothing without a backlog but still complete.
 */
#include "commands/HistoryCommands.h"

#include "commands/CommandArgs.h"
#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/KeyCodes.h"
#include "screens/ChoiceMenu.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "screens/MessageHistory.h"
#include "screens/ScreenDrawing.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "sound/SoundChannels.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

const CommandHandler kShowBacklogStates[] = {ShowBacklogReady, ShowBacklogWait, ShowBacklogEnd};

// True when the page was drawn again.
bool ScrollBack()
{
    // The position counts entries back from the newest, which is 0. The check comes before the
    // step, so a refused scroll neither moves nor draws.
    if (!CanScrollBacklogBack())
        return false;
    ++gBacklogScroll;
    DrawBacklog();
    return true;
}

bool ScrollForward()
{
    if (gBacklogScroll <= 0)
        return false;
    --gBacklogScroll;
    DrawBacklog();
    return true;
}

} // namespace

int SetBacklogWindow()
{
    const int32_t layer = PopNumber();
    const int32_t window = PopNumber();
    if (gBacklog) {
        gBacklog->viewWindow = window;
        gBacklog->backgroundLayer = layer;
    }
    return Complete();
}

int SetBacklogVoiceIcon()
{
    const int32_t h = PopNumber();
    const int32_t w = PopNumber();
    const int32_t srcY = PopNumber();
    const int32_t srcX = PopNumber();
    const int32_t layer = PopNumber();
    if (gBacklog) {
        gBacklog->iconLayer = layer;
        gBacklog->iconSrcX = srcX;
        gBacklog->iconSrcY = srcY;
        gBacklog->iconW = w;
        gBacklog->iconH = h;
    }
    return Complete();
}

int ShowBacklog()
{
    return DispatchState(kShowBacklogStates, "ShowBacklog");
}

int ShowBacklogReady()
{
    // Under a choice the newest entry is the question on screen: one entry shows nothing new.
    // A view window that does not exist has nowhere to type the history.
    if (!gBacklog || gBacklog->count == 0 || (ChoiceMenuShown() && gBacklog->count <= 1) ||
        !GetMessageFlow(gBacklog->viewWindow))
        return Complete();
    if (gSystemButtons)
        gSystemButtons->hover = -1;
    BeginBacklogView();
    gBacklogScroll = 0;
    DrawBacklog();
    gEngineState.command.state = 1;
    return 0;
}

int ShowBacklogWait()
{
    PollInput();
    const int32_t hit = UpdateBacklogHover();
    // When a system button has acted, this call ends here, so the same release cannot also close
    // the view or replay a voice.
    if (ProcessSystemButton())
        return 1;
    if (IsMouseButtonReleased(1) || IsKeyReleased(DIK_ESCAPE)) {
        gEngineState.command.state = 2;
        return 0;
    }
    bool scrolled = false;
    const int32_t wheel = WheelMovement();
    if (wheel < 0)
        scrolled = ScrollForward();
    else if (wheel > 0)
        scrolled = ScrollBack();
    // The icon hit belongs to the page before a scroll; the new page may hold other voices.
    if (!scrolled && hit >= 0 && IsMouseButtonReleased(0))
        ReplayBacklogVoice(hit);
    return 0;
}

int ShowBacklogEnd()
{
    MessageFlow* w = gBacklog ? GetMessageFlow(gBacklog->viewWindow) : nullptr;
    if (w) {
        // A voice in the window's channel is released with the view; a negative number means the
        // window has no channel.
        if (w->voiceChannel >= 0)
            ReleaseChannel(w->voiceChannel);
        (w->*w->newPageHandler)();
    }
    EndBacklogView();
    if (gScreenSurface && gBackSurface) {
        // The copy covers the history page and whatever else lay on the screen, so the choice or
        // the message windows are drawn again before the screen is presented.
        gScreenSurface->CopyFrom(*gBackSurface);
        if (ChoiceMenuShown())
            gChoiceMenu.Draw();
        else
            DrawShownMessageWindows(gScreenSurface);
        PresentScreen();
    }
    if (gSystemButtons)
        gSystemButtons->hover = -1;
    return Complete();
}

int BacklogScrollBack()
{
    ScrollBack();
    return Complete();
}

int BacklogScrollForward()
{
    ScrollForward();
    return Complete();
}
