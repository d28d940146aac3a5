#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/sdl/SdlDrawing.h"

union SDL_Event;

namespace sdl {

class SdlWindow;

// The focus changes a modal loop takes from the queue, the last of them handed back to the
// main loop when the loop ends, so the game still knows whether it is the active application.
class FocusChanges {
public:
    FocusChanges() = default;
    FocusChanges(const FocusChanges&) = delete;
    FocusChanges& operator=(const FocusChanges&) = delete;
    ~FocusChanges();
    void See(const SDL_Event& e);

private:
    uint8_t last = 0; // the window event, 0 when none was seen
    uint32_t windowId = 0;
};

// Writes a box to standard error as "[caption] text" in UTF-8, followed by the notes in force
// that say where it came from, each on a line of its own.
void ReportBox(const std::string& text, const std::string& caption);

// A message box drawn into the main window over `under` (a picture of the window's size),
// centred, with its own event loop until the player answers. Text and caption are Shift-JIS;
// long lines wrap, and the box never leaves the window. The mouse presses its buttons; Return
// and Space press the focused one (the first at the start), Tab and the arrow keys move the
// focus, Y and N answer a Yes/No box, Escape answers No there and OK on an OK box. Keys act
// as they go up, so the game never sees the release of the key that answered. The window's
// close box does nothing meanwhile. When the program is asked to end, quitRequested is set and
// the box answers as Escape would; the caller passes the request on. `under` is shown again
// before the box returns.
platform::MsgResult RunWindowBox(SdlWindow& window, DialogFonts& fonts, const std::vector<uint8_t>& under,
                                 const std::string& text, const std::string& caption, platform::MsgButtons buttons,
                                 bool& quitRequested);

} // namespace sdl
