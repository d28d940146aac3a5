#pragma once
#include <cstdint>

namespace platform {

// What the main window reports, in the order it happened.
struct WindowEvent {
    enum class Kind {
        Quit,        // the window is gone: the main loop ends after this pass
        ActivateApp, // a = 1 when the program became the active application, 0 when it stopped being it
        Close,       // the player asked to close the window
        MouseMove,   // a, b = pointer position in client coordinates
        Paint,       // the window needs its picture again
        MovieNotify, // a = notify code of the movie device, b = the device's id
    };
    Kind kind;
    int32_t a = 0;
    int32_t b = 0;
};

// 24-bit pixels to present: rows of blue, green, red bytes, `stride` bytes apart, stored
// bottom-up when bottomUp is set (as the engine's pictures are).
struct PixelSource {
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    bool bottomUp = true;
};

// The main window. Captions are Shift-JIS; the backend converts them for display.
// The window shows a window image of its client size that only Present changes; the image
// reaches the screen at the next EndPass, so a pass may present many times and the display
// shows the last state of each pixel once, without waiting for a display refresh.
class WindowService {
public:
    virtual ~WindowService() = default;
    // Starts the video system that windows are made in (where Windows registers the window
    // class); false when it cannot start. Create needs it.
    virtual bool StartVideo() = 0;
    // Makes and shows the main window with a client area of width x height, centred; false
    // when it cannot be made.
    virtual bool Create(const char* caption, int32_t width, int32_t height) = 0;
    virtual void SetCaption(const char* caption) = 0;
    // Removes the window; a Quit event follows, as after the destruction of a window.
    virtual void Destroy() = 0;
    // Takes the next waiting event without waiting; false when there is none. Pointer
    // positions are in client coordinates of the 640x480 picture, whatever the scaling;
    // positions outside the picture are not reported.
    virtual bool PollEvent(WindowEvent& event) = 0;
    // Copies the w x h rectangle at (sx, sy) of the source to (x, y) of the window image,
    // clipped to both.
    virtual void Present(const PixelSource& source, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                         int32_t sy) = 0;
    // The end of a main-loop pass: a changed window image is put on screen.
    virtual void EndPass() = 0;
    // Sleeps until an event waits for PollEvent or the performance counter reads `until`;
    // returns at once when one waits already or the moment has come.
    virtual void WaitForEvent(int64_t until) = 0;
    // Desktop full screen showing the picture scaled with its aspect kept, or the window
    // centred on the screen at its client size. False when the switch failed.
    virtual bool SetFullScreen(bool full) = 0;
};

// Installed by the backend before the engine starts; not owned.
void SetWindowService(WindowService* service);
WindowService& Window();

} // namespace platform
