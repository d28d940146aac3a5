#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "platform/WindowImage.h"

namespace headless {

struct RecordedBox {
    platform::MsgOwner owner;
    std::string text;    // Shift-JIS bytes as the engine passed them
    std::string caption; // Shift-JIS bytes
    platform::MsgButtons buttons;
};

// The test backend's state. Install() puts every headless service in place and returns the
// one instance, reset to its defaults; tests set and read its fields directly.
struct HeadlessPlatform {
    // One virtual clock behind every time source: milliseconds since an arbitrary start.
    uint32_t nowMs = 0;
    int64_t seconds = 1000000000; // TimeSeconds
    platform::LocalTime localTime{2026, 12, 6, 19, 10, 30, 15, 0};

    std::vector<RecordedBox> boxes;
    // Answers for Yes/No boxes in order; when empty such a box answers No. Ok boxes answer Ok.
    std::deque<platform::MsgResult> answers;

    // The main window: every caption set, in order (Shift-JIS bytes); events waiting for the
    // engine's next drain, which tests may add to.
    bool failWindowCreate = false;
    bool windowCreated = false;
    bool windowDestroyed = false;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    std::vector<std::string> captions;
    std::deque<platform::WindowEvent> events;
    // What the window shows, apart from the engine's own surfaces, and every presented
    // rectangle as the engine asked for it (before clipping).
    struct PresentedRect {
        int32_t x, y, w, h, sx, sy;
    };
    platform::WindowImage windowImage;
    std::vector<PresentedRect> presents;
    int passes = 0; // EndPass calls
    bool fullScreen = false;

    std::string modulePath; // what ModulePath reports
    bool hasMMX = true;

    void Advance(uint32_t ms) { nowMs += ms; }
};

HeadlessPlatform& Install();

} // namespace headless
