#pragma once

// Full screen or the window. Its changed flag is the engine's record of being in full screen;
// leaving the engine returns the desktop to the window.
class DisplayMode {
public:
    DisplayMode();
    ~DisplayMode();

    // Shows the 640x480 picture over the whole screen; true at once when already there.
    bool ChangeResolution(int width, int height);
    // Back to the centred window.
    void Restore();

    bool changed;
    long lastResult;
};

extern DisplayMode* gDisplayMode;

// Switches between the window and full screen; nothing but a show when already in that state.
void SetFullScreen(bool full);
