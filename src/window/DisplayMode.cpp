#include "window/DisplayMode.h"

#include "platform/Window.h"

DisplayMode* gDisplayMode = nullptr;

DisplayMode::DisplayMode() : changed(false), lastResult(0) {}

DisplayMode::~DisplayMode()
{
    if (changed)
        Restore();
}

bool DisplayMode::ChangeResolution(int, int)
{
    if (changed)
        return true;
    // The desktop keeps its own resolution: the picture is scaled onto it, aspect kept.
    changed = platform::Window().SetFullScreen(true);
    lastResult = changed ? 0 : -1;
    return changed;
}

void DisplayMode::Restore()
{
    changed = false;
    platform::Window().SetFullScreen(false);
}

void SetFullScreen(bool full)
{
    if (!gDisplayMode || full == gDisplayMode->changed)
        return;
    if (full) {
        // A refused switch leaves the window as it was and the flag false.
        gDisplayMode->ChangeResolution(640, 480);
    } else {
        gDisplayMode->Restore();
    }
}
