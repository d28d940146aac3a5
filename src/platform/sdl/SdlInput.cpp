/*
 * Keeps polled key and mouse button states, plus wheel movement that adds up between reads, for
 * callers that create, acquire and then read each device. TakeSnapshot builds the tables that
 * ReadKeyboard and ReadMouse copy out, so reads between two snapshots give the same keys and
 * buttons. Presses noted in between are latched, merged into the next snapshot and then cleared. A
 * read gives Failed until the device is created and NotAcquired until it is acquired.
 */
#include <SDL.h>

#include <cmath>
#include <cstring>

#include "platform/sdl/SdlServices.h"
#include "platform/sdl/SdlWindowHandle.h"

namespace sdl {

// SDL's scancodes are the USB keyboard usages that the key table is written in.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_RETURN == 0x28 && SDL_SCANCODE_KP_ENTER == 0x58 &&
              SDL_SCANCODE_INTERNATIONAL1 == 0x87 && SDL_SCANCODE_LANG5 == 0x94 && SDL_SCANCODE_LCTRL == 0xE0 &&
              SDL_SCANCODE_RGUI == 0xE7);

bool SdlInput::Open()
{
    // The devices belong to the main window.
    if (!MainSdlWindow())
        return false;
    // Key presses are read as states: no text input (and no input method) takes them.
    SDL_StopTextInput();
    open = true;
    return true;
}

void SdlInput::Close()
{
    open = false;
}

bool SdlInput::CreateDevice(platform::InputDevice device)
{
    if (!open)
        return false;
    (device == platform::InputDevice::Keyboard ? keyboardMade : mouseMade) = true;
    return true;
}

// Releasing also drops the acquisition, so a device created again must be acquired again before it
// can be read.
void SdlInput::ReleaseDevice(platform::InputDevice device)
{
    if (device == platform::InputDevice::Keyboard) {
        keyboardMade = false;
        keyboardAcquired = false;
    } else {
        mouseMade = false;
        mouseAcquired = false;
        wheel = 0;
    }
}

platform::InputResult SdlInput::Acquire(platform::InputDevice device)
{
    const bool keyboard = device == platform::InputDevice::Keyboard;
    // Needs the device made and the main window still there; acquiring again just gives Ok again.
    if (!(keyboard ? keyboardMade : mouseMade) || !MainSdlWindow())
        return platform::InputResult::Failed;
    (keyboard ? keyboardAcquired : mouseAcquired) = true;
    return platform::InputResult::Ok;
}

platform::InputResult SdlInput::Unacquire(platform::InputDevice device)
{
    if (device == platform::InputDevice::Keyboard) {
        keyboardAcquired = false;
    } else {
        mouseAcquired = false;
        // Movement of an un-acquired mouse is not kept.
        wheel = 0;
    }
    return platform::InputResult::Ok;
}

platform::InputResult SdlInput::ReadKeyboard(uint8_t out[256])
{
    if (!keyboardMade)
        return platform::InputResult::Failed;
    if (!keyboardAcquired)
        return platform::InputResult::NotAcquired;
    std::memcpy(out, keys, sizeof keys);
    return platform::InputResult::Ok;
}

platform::InputResult SdlInput::ReadMouse(platform::MouseReading& reading)
{
    if (!mouseMade)
        return platform::InputResult::Failed;
    if (!mouseAcquired)
        return platform::InputResult::NotAcquired;
    reading = platform::MouseReading();
    // Whole units are taken; a fraction of a unit from a fine-grained wheel waits for more.
    const float units = std::trunc(wheel * platform::kWheelNotch);
    reading.wheel = static_cast<int32_t>(units);
    // Only the whole units come off. If a notch were 120 units, 0.51 notches would be 61.2 units:
    // 61 are reported and 0.2 stay for the next read.
    wheel -= units / platform::kWheelNotch;
    std::memcpy(reading.buttons, buttons, sizeof buttons);
    return platform::InputResult::Ok;
}

void SdlInput::AddWheel(float notches)
{
    // Bounded, so a reading always fits its integer.
    constexpr float kLimit = 1000000.0f;
    // Movement counts only while the mouse is acquired. A NaN would otherwise come out of fmax as
    // -kLimit.
    if (mouseAcquired && std::isfinite(notches))
        wheel = std::fmin(std::fmax(wheel + notches, -kLimit), kLimit);
}

void SdlInput::NoteKeyDown(int scancode)
{
    const uint8_t dik = platform::DikFromKeyUsage(scancode);
    // Zero means that the table has no key for this scancode, so nothing is latched.
    if (dik != 0)
        pressedKeys[dik] = 0x80;
}

void SdlInput::NoteButtonDown(int button)
{
    static constexpr int kButtons[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
    for (int b = 0; b < 4; ++b) {
        if (kButtons[b] == button)
            pressedButtons[b] = 0x80;
    }
}

void SdlInput::TakeSnapshot()
{
    // Starts from the latched presses, so a key that went down and up again between two snapshots
    // still shows as down in one.
    std::memcpy(keys, pressedKeys, sizeof keys);
    std::memset(pressedKeys, 0, sizeof pressedKeys);
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int scancode = 0; state && scancode < count; ++scancode) {
        if (!state[scancode])
            continue;
        const uint8_t dik = platform::DikFromKeyUsage(scancode);
        if (dik != 0)
            keys[dik] = 0x80;
    }
    const Uint32 mask = SDL_GetMouseState(nullptr, nullptr);
    const Uint32 masks[4] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK};
    for (int b = 0; b < 4; ++b)
        buttons[b] = ((mask & masks[b]) || pressedButtons[b]) ? 0x80 : 0;
    std::memset(pressedButtons, 0, sizeof pressedButtons);
}

} // namespace sdl
