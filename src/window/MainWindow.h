#pragma once
#include <cstdint>

#include "platform/Window.h"

class Surface;
class InputManager;
class MciDevice;

// The one window everything is shown in: its active flag pauses the game, its pointer
// position feeds the screens, its close box asks before the game ends.
class MainWindow {
public:
    MainWindow();
    ~MainWindow();

    // Makes and shows the window with the caption; false when it cannot be made.
    bool Create(const char* caption, int32_t clientWidth, int32_t clientHeight);
    void SetCaption(const char* caption);
    // The quit command: the window goes and the main loop ends after the pass that sees it.
    void Destroy();
    // One event from the drain; returns true for the quit event.
    bool HandleEvent(const platform::WindowEvent& event);

    // Repaints the whole client area from the screen surface, when one is attached.
    void OnPaint();
    void OnClose();
    void OnActivateApp(bool nowActive);
    void OnMouseMove(int32_t x, int32_t y);
    // The movie device's notification: a successful end of the attached movie's play goes
    // to the movie; any other code, or another device's, does nothing.
    void OnMciNotify(int32_t code, uint32_t deviceId);

    int32_t width;
    int32_t height;
    bool exists;
    uint8_t active;
    int32_t previousMouseX;
    int32_t previousMouseY;
    int32_t mouseX;
    int32_t mouseY;
    InputManager* input;
    Surface* screen;
    MciDevice* movie;
};

extern MainWindow* gMainWindow;

// Shows the w x h rectangle at (sx, sy) of the surface at (x, y) of the window's client area;
// it reaches the screen at the end of the main-loop pass.
void BltToWindow(const Surface& surface, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy);
// The whole screen surface into the window.
void PresentScreen();
