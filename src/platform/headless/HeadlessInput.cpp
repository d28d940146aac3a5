/*
 * Simulates keyboard and mouse from the flags and key states a test sets. A device goes through
 * Open, CreateDevice and Acquire before its reads succeed, and each stage keeps its own flag in
 * the shared state, so a test can take one away and watch the caller recover.
 */
#include <cstring>

#include "platform/headless/HeadlessServices.h"

namespace headless {

namespace {

const char* DeviceName(platform::InputDevice device)
{
    return device == platform::InputDevice::Keyboard ? "keyboard" : "mouse";
}

} // namespace

bool HeadlessInput::Open()
{
    if (state->inputUnavailable)
        return false;
    state->inputOpen = true;
    return true;
}

void HeadlessInput::Close()
{
    // Devices keep their made and acquired flags; ReleaseDevice is what clears those.
    state->inputOpen = false;
}

bool HeadlessInput::CreateDevice(platform::InputDevice device)
{
    // Needs a successful Open first. A missing device fails here without affecting the other one.
    if (!state->inputOpen)
        return false;
    if (device == platform::InputDevice::Keyboard) {
        if (state->noKeyboard)
            return false;
        state->keyboardMade = true;
    } else {
        if (state->noMouse)
            return false;
        state->mouseMade = true;
    }
    return true;
}

void HeadlessInput::ReleaseDevice(platform::InputDevice device)
{
    if (device == platform::InputDevice::Keyboard) {
        state->keyboardMade = false;
        // Acquisition goes with the device, so one made again has to be acquired again before it
        // can be read.
        state->keyboardAcquired = false;
    } else {
        state->mouseMade = false;
        state->mouseAcquired = false;
    }
}

platform::InputResult HeadlessInput::Acquire(platform::InputDevice device)
{
    // Recorded before any check, so refused attempts appear in inputCalls too.
    state->inputCalls.push_back(std::string("acquire ") + DeviceName(device));
    const bool keyboard = device == platform::InputDevice::Keyboard;
    if (!(keyboard ? state->keyboardMade : state->mouseMade))
        return platform::InputResult::Failed;
    if (keyboard ? state->keyboardAcquireFails : state->mouseAcquireFails)
        return platform::InputResult::Failed;
    (keyboard ? state->keyboardAcquired : state->mouseAcquired) = true;
    return platform::InputResult::Ok;
}

platform::InputResult HeadlessInput::Unacquire(platform::InputDevice device)
{
    // Succeeds whether or not the device was made or acquired; the call is recorded either way.
    state->inputCalls.push_back(std::string("unacquire ") + DeviceName(device));
    (device == platform::InputDevice::Keyboard ? state->keyboardAcquired : state->mouseAcquired) = false;
    return platform::InputResult::Ok;
}

platform::InputResult HeadlessInput::ReadKeyboard(uint8_t keys[256])
{
    // The order decides the result: a device that was not made gives Failed, one that was made but
    // lost its acquisition gives NotAcquired, which Acquire can cure.
    if (!state->keyboardMade)
        return platform::InputResult::Failed;
    if (!state->keyboardAcquired)
        return platform::InputResult::NotAcquired;
    // The size comes from the state's array because the parameter keys is only a pointer, whose
    // sizeof would not be 256.
    std::memcpy(keys, state->keys, sizeof state->keys);
    ++state->keyboardReads;
    return platform::InputResult::Ok;
}

platform::InputResult HeadlessInput::ReadMouse(platform::MouseReading& reading)
{
    if (!state->mouseMade)
        return platform::InputResult::Failed;
    if (!state->mouseAcquired)
        return platform::InputResult::NotAcquired;
    // Starts from a default reading, so nothing from the caller's previous one remains in fields
    // not set below.
    reading = platform::MouseReading();
    reading.wheel = state->wheel;
    // Movement is handed out once: after a wheel value of 120 is read, the next read gives 0
    // unless the test adds more. Failed reads return earlier and leave it waiting.
    state->wheel = 0;
    std::memcpy(reading.buttons, state->mouseButtons, sizeof reading.buttons);
    ++state->mouseReads;
    return platform::InputResult::Ok;
}

} // namespace headless
