/*
 * Drives the engine from a test by changing the headless platform's state and then running main
 * loop passes. Each input method writes the state first and calls Frame after it, so the pass can
 * see the change. The running flag is set by Start, renewed by each pass and decides whether the
 * destructor still has to shut the engine down.
 */
#include "support/EngineHarness.h"

#include "core/Engine.h"

// The builder keeps a reference to folder, so folder must stay declared before it.
EngineHarness::EngineHarness() : builder(folder), platform(&headless::Install()) {}

EngineHarness::~EngineHarness()
{
    if (running)
        ShutdownEngine();
    // Comes after the shutdown, so the engine ends on the platform it ran on.
    headless::Install();
}

int EngineHarness::Start(const std::string& exeName)
{
    platform->modulePath = folder.Path() + exeName;
    const int result = StartEngine();
    running = result == 0;
    return result;
}

bool EngineHarness::Frame(uint32_t advanceMs)
{
    // After the end neither the clock nor the engine moves.
    if (!running)
        return false;
    platform->Advance(advanceMs);
    running = MainLoopPass();
    return running;
}

bool EngineHarness::SleepingFrame()
{
    if (platform->waits.empty())
        return Frame(0);
    // The clock's counter is in microseconds; a millisecond clock reaches the moment at the
    // millisecond that holds it, or the next.
    const int64_t until = platform->waits.back().until;
    const int64_t now = int64_t{platform->nowMs} * 1000;
    // Rounded up to whole milliseconds: at 16 ms with a wait until 20500 microseconds, 4500 are
    // left and the clock moves by 5. A moment already past gives 0.
    const int64_t ahead = until > now ? (until - now + 999) / 1000 : 0;
    return Frame(static_cast<uint32_t>(ahead));
}

int EngineHarness::RunToEnd(int maxFrames, uint32_t advanceMs)
{
    // The pass that ends the engine is counted, so an end in the first one returns 1.
    for (int i = 0; i < maxFrames; ++i)
        if (!Frame(advanceMs))
            return i + 1;
    return -1;
}

bool EngineHarness::StepUntil(const std::function<bool()>& done, uint32_t ms, int maxFrames)
{
    // The condition is tested before each pass, so nothing runs if it already holds; the test
    // after the loop covers the last pass.
    for (int i = 0; i < maxFrames; ++i) {
        if (done())
            return true;
        if (!Frame(ms))
            return false;
    }
    return done();
}

void EngineHarness::MoveTo(int32_t x, int32_t y, uint32_t ms)
{
    platform->events.push_back({platform::WindowEvent::Kind::MouseMove, x, y});
    Frame(ms);
}

void EngineHarness::Press(int button)
{
    // The high bit marks a button as down, as in DirectInput's state arrays. It stays set until
    // Release.
    platform->mouseButtons[button] = 0x80;
    Frame(0);
}

void EngineHarness::Release(int button)
{
    platform->mouseButtons[button] = 0;
    Frame(0);
}

void EngineHarness::Click(int button, int frames)
{
    platform->mouseButtons[button] = 0x80;
    for (int i = 0; i < frames; ++i)
        Frame(0);
    platform->mouseButtons[button] = 0;
    for (int i = 0; i < frames; ++i)
        Frame(0);
}

void EngineHarness::PressKey(uint8_t dik)
{
    platform->keys[dik] = 0x80;
    Frame(0);
}

void EngineHarness::ReleaseKey(uint8_t dik)
{
    platform->keys[dik] = 0;
    Frame(0);
}

void EngineHarness::TapKey(uint8_t dik)
{
    PressKey(dik);
    ReleaseKey(dik);
}

void EngineHarness::Wheel(int notches)
{
    platform->wheel = notches * platform::kWheelNotch;
    Frame(0);
}

std::string EngineHarness::Caption() const
{
    return platform->captions.empty() ? std::string() : platform->captions.back();
}

std::vector<std::string> EngineHarness::Boxes() const
{
    std::vector<std::string> out;
    for (const headless::RecordedBox& box : platform->boxes)
        out.push_back(box.caption + ": " + box.text);
    return out;
}
