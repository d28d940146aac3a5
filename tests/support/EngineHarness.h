#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/headless/Headless.h"
#include "support/GameBuilder.h"
#include "support/TempDir.h"

// Runs the engine on the headless backend over a game folder of the test's own: start it,
// step frames on the virtual clock, and look at what it did.
class EngineHarness {
public:
    EngineHarness();
    ~EngineHarness();

    TempDir& Folder() { return folder; }
    const GameBuilder& Build() const { return builder; }
    headless::HeadlessPlatform& Platform() { return *platform; }

    // Starts the engine as if the program were the file exeName in the folder. Returns what
    // the entry function would: 0 when the game runs, 1 when it did not start.
    int Start(const std::string& exeName = "GAME");
    // One pass of the main loop after moving the clock; false once the engine has shut down.
    bool Frame(uint32_t advanceMs = 16);
    // One pass after moving the clock to the moment the last pass asked to sleep until (at
    // least to the next millisecond after it), as the real loop would sleep.
    bool SleepingFrame();
    // Frames until the engine ends; the number of frames run, or -1 when it still runs after
    // maxFrames.
    int RunToEnd(int maxFrames = 10000, uint32_t advanceMs = 16);
    bool Running() const { return running; }
    // Frames, each moving the clock by ms, until done() holds; false when the engine ended
    // first or maxFrames passed.
    bool StepUntil(const std::function<bool()>& done, uint32_t ms = 0, int maxFrames = 2000);

    // What a player does, each followed by passes on a clock standing still (unless told) so
    // that the engine sees it. The pointer moves to (x, y) of the client area; one pass.
    void MoveTo(int32_t x, int32_t y, uint32_t ms = 0);
    // A mouse button (0 left, 1 right, 2 middle) goes down, or up; one pass.
    void Press(int button = 0);
    void Release(int button = 0);
    // Down and up again, each held for frames passes: the typing states between two
    // characters do not poll, so a press held for one pass can fall between two polls.
    void Click(int button = 0, int frames = 1);
    // A key by its DIK code goes down, or up; one pass. A tap is both.
    void PressKey(uint8_t dik);
    void ReleaseKey(uint8_t dik);
    void TapKey(uint8_t dik);
    // The wheel turns by notches (forward positive); one pass.
    void Wheel(int notches);

    // The last caption set, as Shift-JIS bytes; empty when none.
    std::string Caption() const;
    // The boxes shown so far, as "caption: text" in Shift-JIS.
    std::vector<std::string> Boxes() const;

private:
    TempDir folder;
    GameBuilder builder;
    headless::HeadlessPlatform* platform;
    bool running = false;
};
