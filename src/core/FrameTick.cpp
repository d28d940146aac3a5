#include "core/FrameTick.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "core/String.h"
#include "graphics/Compositor.h"
#include "platform/Clock.h"
#include "platform/KeyCodes.h"
#include "screens/ScreenDrawing.h"
#include "script/QRBMachine.h"
#include "sound/SoundChannels.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

bool AnyDown(bool withCtrl)
{
    if (IsMouseButtonDown(0) || IsMouseButtonDown(1))
        return true;
    for (uint8_t key : {DIK_RETURN, DIK_NUMPADENTER, DIK_LSHIFT, DIK_RSHIFT, DIK_ESCAPE})
        if (IsKeyDown(key))
            return true;
    return withCtrl && (IsKeyDown(DIK_LCONTROL) || IsKeyDown(DIK_RCONTROL));
}

// One frame of the pending transition. False when the command must not run in this frame.
bool StepPendingTransition()
{
    PollInput();
    // The effect kind is the normal screen's, whichever compositor runs the steps. An animation
    // kept by an instant redraw is still the animation: Ctrl does not end it, and its frames
    // keep the widgets.
    const bool frameAnimation = gMainCompositor && gMainCompositor->AnimatesFrames();
    Compositor* current = gCurrentCompositor;
    if (!frameAnimation && (IsCtrlHeld() || gEngineState.skipMode)) {
        // The transition ends on what its last step would show: the windows drawn over its
        // frames stay. With nothing to step the screen already holds the new picture, maybe
        // with the page a load typed again, so it is drawn afresh only below those windows.
        const bool nothingToStep = current && current == gMainCompositor && !current->HasTransition();
        const bool windowsShown = gEngineState.command.messageWindowsShown != 0;
        if (windowsShown || !nothingToStep)
            gScreenSurface->CopyFrom(*gBackSurface);
        if (windowsShown)
            DrawShownMessageWindows(gScreenSurface);
        PresentScreen();
        gEngineState.transitionPending = 0;
        return true;
    }
    // The right-click compositor has steps only once it set a transition up itself; until
    // then a transition of the normal screen waits for it to be current again.
    const bool canStep = current && (current == gMainCompositor || current->HasTransition());
    if (canStep && current->timer.Check()) {
        if (!current->HasTransition()) {
            // Nothing to step (an instant redraw, or a load, left no kind): the transition
            // ends on its new picture in back. The screen may hold that picture with the page
            // typed again by a load, so the windows drawn over transitions go over back, once.
            gEngineState.transitionPending = 0;
            if (gEngineState.command.messageWindowsShown)
                gScreenSurface->CopyFrom(*gBackSurface);
        } else if (current->StepTransition()) {
            gEngineState.transitionPending = 0;
        } else if (frameAnimation) {
            DrawScreenWidgets(gScreenSurface);
        }
        if (gEngineState.command.messageWindowsShown)
            DrawShownMessageWindows(gScreenSurface);
        PresentScreen();
    }
    return gEngineState.runDuringTransition != 0;
}

bool SameContext(const CommandContext& a, const CommandContext& b)
{
    return a.command == b.command && a.state == b.state &&
           std::equal(std::begin(a.scratch), std::end(a.scratch), std::begin(b.scratch)) &&
           a.messageWindowsShown == b.messageWindowsShown;
}

// What a frame changed when it got something done.
struct Progress {
    CommandContext command;
    int32_t contextDepth;
    int32_t transitionPending;
    int32_t skipMode;
    int32_t autoMode;

    static Progress Now()
    {
        return {gEngineState.command, gEngineState.contextDepth, gEngineState.transitionPending,
                gEngineState.skipMode, gEngineState.autoMode};
    }
    bool operator==(const Progress& o) const
    {
        return SameContext(command, o.command) && contextDepth == o.contextDepth &&
               transitionPending == o.transitionPending && skipMode == o.skipMode && autoMode == o.autoMode;
    }
};

// The frame's work; true when the current command's handler ran.
bool Tick()
{
    if (gEngineState.skipMode) {
        PollInput();
        if (AnyDown(false))
            gEngineState.skipMode = 0;
    }
    if (gEngineState.autoMode) {
        PollInput();
        // Ctrl ends auto mode but not skip mode.
        if (AnyDown(true))
            gEngineState.autoMode = 0;
    }

    // No fade advances while a movie plays: there is no sound manager then.
    StepSoundFades();

    // A transition lets the command run only when it was started as asynchronous, or when
    // it was cut short in this frame.
    if (gEngineState.transitionPending && !StepPendingTransition())
        return false;

    // Boxes of the command say on standard error where in the script it stands.
    const ScriptPositionNote where(gQRBMachine);
    // And, when a file was not found, where it was looked for.
    const platform::SearchRecord searched;
    CommandContext& context = gEngineState.command;
    if (context.command < 0 || context.command >= kCommandCount) {
        const String text = String("コマンド番号が範囲外です: ") + String(context.command);
        FailCommand(text.c_str());
        return false;
    }
    if (gCommandTable[context.command]() == 1) {
        context.command = 0;
        context.state = 0;
        for (int32_t& value : context.scratch)
            value = 0;
    }
    return true;
}

} // namespace

void FrameTick()
{
    if (!gMainWindow || !gMainWindow->active)
        return;
    // The interpreter runs on in the next frame, as does a command whose state moved: neither
    // waits for the clock. Everything else that waits has announced its deadline.
    const Progress before = Progress::Now();
    const bool ran = Tick();
    if ((ran && before.command.command == 0) || !(Progress::Now() == before))
        platform::WakeForNextPass();
}
