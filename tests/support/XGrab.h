#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What end-to-end tests ask of a running X server (a VirtualDisplay): find a window, take its
// picture as the server holds it, click into it the way a player does.

// A window's picture: width x height pixels of red, green, blue, rows from the top.
struct XPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;

    // Red, green and blue of pixel (x, y), packed as 0xRRGGBB; 0xFFFFFFFF outside.
    uint32_t At(int32_t x, int32_t y) const;
};

// Reads an XWD file (the format xwd writes): version 7, ZPixmap, 24 or 32 bits per pixel in
// either byte order with true-colour masks. False with a reason for anything else or for a
// file shorter than its header says.
bool ParseXwd(const std::string& bytes, XPicture& out, std::string& error);

// Takes the picture of a window with "xwd -id"; false with a reason when xwd fails.
bool GrabWindow(const std::string& display, const std::string& window, XPicture& out, std::string& error);

// The id of the first window whose name is exactly the text (UTF-8), polled until it appears
// or limitMs has passed; empty when it did not.
std::string FindWindowByName(const std::string& display, const std::string& name, int64_t limitMs);

// Moves the pointer to (x, y) of the window and clicks the left button: pressed, held for
// holdMs, released, as a hand does (a press and release in the same instant can fall between
// two input readings of a program).
void ClickWindow(const std::string& display, const std::string& window, int32_t x, int32_t y, int32_t holdMs = 120);

// Asks the window to close as a window manager's close box does (the WM_DELETE_WINDOW
// message); false when the display cannot be reached.
bool RequestClose(const std::string& display, const std::string& window);

// The environment additions that start the program in the X server of display, with runtime as
// its runtime folder.
std::vector<std::string> XProgramEnvironment(const std::string& display, const std::string& runtime);

// Writes the picture as a PNG file when the environment names a folder in PELIQA_GRAB_DIR,
// so a failing test's screens can be looked at; does nothing otherwise.
void KeepPicture(const XPicture& picture, const std::string& name);
