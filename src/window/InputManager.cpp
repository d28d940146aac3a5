/*
 * Keeps two snapshots of keys, buttons and wheel, and answers questions by comparing them. Create
 * opens the input service and the devices; PollInput then ages the current state and reads a new
 * one. Each poll replaces the pair, so a release is visible only until the next poll, and a second
 * poll before the queries would hide it. The query functions work on gInputManager and answer
 * false or 0 while it is null.
 */
#include "window/InputManager.h"

#include <cstring>

#include "platform/Input.h"
#include "platform/KeyCodes.h"
#include "window/MainWindow.h"

// The devices arrive with the input manager; before it, no key or button counts.
InputManager* gInputManager = nullptr;

namespace {

using platform::InputDevice;
using platform::InputResult;

// The two results after which a new Acquire is worth trying; other failures are not retried.
bool Lost(InputResult r)
{
    return r == InputResult::InputLost || r == InputResult::NotAcquired;
}

} // namespace

InputManager::InputManager()
{
    Reset();
}

InputManager::~InputManager()
{
    // The flags record how far Create got, so a partial set-up is undone by just as much: after
    // its result 2 only the service is closed. Devices go before the service that made them.
    if (keyboard) {
        platform::Input().Unacquire(InputDevice::Keyboard);
        platform::Input().ReleaseDevice(InputDevice::Keyboard);
    }
    if (mouse) {
        platform::Input().Unacquire(InputDevice::Mouse);
        platform::Input().ReleaseDevice(InputDevice::Mouse);
    }
    if (directInput)
        platform::Input().Close();
    Reset();
}

void InputManager::Reset()
{
    // The members have no initialisers of their own, so the constructor depends on this to give
    // the flags and arrays their values.
    directInput = false;
    keyboard = false;
    mouse = false;
    std::memset(previousKeys, 0, sizeof previousKeys);
    std::memset(keys, 0, sizeof keys);
    previousWheel = 0;
    std::memset(previousButtons, 0, sizeof previousButtons);
    wheel = 0;
    std::memset(buttons, 0, sizeof buttons);
}

int32_t InputManager::Create()
{
    platform::InputService& input = platform::Input();
    if (!input.Open())
        return 1;
    directInput = true;
    if (!input.CreateDevice(InputDevice::Keyboard))
        return 2;
    keyboard = true;
    // Steps 3 and 4 (data format, cooperation with other programs) are fixed by the service.
    if (input.Acquire(InputDevice::Keyboard) != InputResult::Ok)
        return 5;
    if (!input.CreateDevice(InputDevice::Mouse))
        return 6;
    mouse = true;
    // Steps 7 to 10 (format, relative axes, buffer) likewise; the mouse's acquisition may fail.
    input.Acquire(InputDevice::Mouse);
    return 0;
}

void InputManager::PollKeyboard(bool keepPrevious)
{
    if (!keyboard)
        return;
    if (keepPrevious)
        std::memcpy(previousKeys, keys, sizeof keys);
    platform::InputService& input = platform::Input();
    // Read into a local buffer so that a failed read cannot disturb keys. With keepPrevious both
    // snapshots are then equal, and no release is reported.
    uint8_t read[256];
    InputResult r = input.ReadKeyboard(read);
    if (Lost(r) && input.Acquire(InputDevice::Keyboard) == InputResult::Ok)
        r = input.ReadKeyboard(read);
    if (r == InputResult::Ok)
        std::memcpy(keys, read, sizeof keys);
}

void InputManager::PollMouse(bool retry)
{
    if (!mouse)
        return;
    platform::InputService& input = platform::Input();
    platform::MouseReading reading;
    InputResult r = input.ReadMouse(reading);
    if (retry && Lost(r)) {
        input.Acquire(InputDevice::Mouse);
        r = input.ReadMouse(reading);
    }
    // Aged even when the read failed. Otherwise a release seen in the poll before would be
    // reported a second time.
    previousWheel = wheel;
    std::memcpy(previousButtons, buttons, sizeof buttons);
    if (r != InputResult::Ok) {
        // An unreadable mouse has not moved and its buttons stay as they were: letting them go
        // up would turn a held button into a click.
        wheel = 0;
        return;
    }
    wheel = reading.wheel;
    // Bit 7 means down in the reading; it becomes exactly 1 or 0 because the button queries
    // compare with those values.
    for (int b = 0; b < 4; ++b)
        buttons[b] = (reading.buttons[b] & 0x80) ? 1 : 0;
}

void InputManager::AcquireDevices()
{
    if (mouse)
        platform::Input().Acquire(InputDevice::Mouse);
    if (keyboard)
        platform::Input().Acquire(InputDevice::Keyboard);
}

void InputManager::UnacquireDevices()
{
    if (mouse)
        platform::Input().Unacquire(InputDevice::Mouse);
    if (keyboard)
        platform::Input().Unacquire(InputDevice::Keyboard);
}

void DeleteInputManager()
{
    // Detached before the delete, since the window's activation handler would otherwise call into
    // the deleted object.
    if (gMainWindow && gMainWindow->input == gInputManager)
        gMainWindow->input = nullptr;
    delete gInputManager;
    gInputManager = nullptr;
}

void PollInput()
{
    if (!gInputManager)
        return;
    gInputManager->PollKeyboard(true);
    // Without an active window a lost mouse stays lost until activation or a later poll; the
    // keyboard is acquired again either way.
    gInputManager->PollMouse(gMainWindow && gMainWindow->active);
}

// A uint8_t cannot go past the 256 entries of keys, so no range check is needed, unlike the int
// taken for mouse buttons.
bool IsKeyDown(uint8_t dik)
{
    return gInputManager && (gInputManager->keys[dik] & 0x80) != 0;
}

bool IsKeyReleased(uint8_t dik)
{
    return gInputManager && (gInputManager->previousKeys[dik] & 0x80) != 0 && (gInputManager->keys[dik] & 0x80) == 0;
}

bool IsMouseButtonDown(int button)
{
    return gInputManager && button >= 0 && button < 4 && gInputManager->buttons[button] == 1;
}

bool IsMouseButtonReleased(int button)
{
    return gInputManager && button >= 0 && button < 4 && gInputManager->previousButtons[button] == 1 &&
           gInputManager->buttons[button] == 0;
}

int32_t WheelMovement()
{
    return gInputManager ? gInputManager->wheel : 0;
}

bool IsCtrlHeld()
{
    return IsKeyDown(DIK_LCONTROL) || IsKeyDown(DIK_RCONTROL);
}

bool IsDecisionReleased()
{
    return IsKeyReleased(DIK_RETURN) || IsKeyReleased(DIK_NUMPADENTER) || IsKeyReleased(DIK_LSHIFT) ||
           IsKeyReleased(DIK_RSHIFT) || IsMouseButtonReleased(0);
}
