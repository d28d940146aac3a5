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
        MovieNotify, // a = notify code of the movie device
    };
    Kind kind;
    int32_t a = 0;
    int32_t b = 0;
};

// The main window. Captions are Shift-JIS; the backend converts them for display.
class WindowService {
public:
    virtual ~WindowService() = default;
    // Makes and shows the main window with a client area of width x height, centred; false
    // when it cannot be made.
    virtual bool Create(const char* caption, int32_t width, int32_t height) = 0;
    virtual void SetCaption(const char* caption) = 0;
    // Removes the window; a Quit event follows, as after the destruction of a window.
    virtual void Destroy() = 0;
    // Takes the next waiting event without waiting; false when there is none.
    virtual bool PollEvent(WindowEvent& event) = 0;
};

// Installed by the backend before the engine starts; not owned.
void SetWindowService(WindowService* service);
WindowService& Window();

} // namespace platform
