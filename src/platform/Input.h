#pragma once
#include <cstdint>

namespace platform {

enum class InputDevice { Keyboard, Mouse };

// What a device call reports. NotAcquired and InputLost both mean the device must be acquired
// again before it can be read; Failed is any other refusal.
enum class InputResult { Ok, NotAcquired, InputLost, Failed };

// One reading of the mouse. x and y: movement since the previous read (not used by the
// engine); wheel: movement since the previous read, 120 per notch, positive forward (away
// from the player); buttons 0 left, 1 right, 2 middle, 3 fourth, down when bit 7 is set.
struct MouseReading {
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheel = 0;
    uint8_t buttons[4] = {};
};

constexpr int32_t kWheelNotch = 120;

// The keyboard and the mouse buttons and wheel as immediate states (the pointer position comes
// with the window's events). The engine relies on:
// - Open, then CreateDevice for each device, then Acquire before the first read; a device that
//   was not created is never called.
// - A device stays acquired until Unacquire or until the window stops being the active one;
//   a read of a device that is not acquired returns NotAcquired or InputLost and changes
//   nothing.
// - Every read within one main-loop pass sees the same key and button states: the backend
//   takes them once per pass, when the window's events have been drained. A key pressed and
//   released within one pass is not seen.
// - The wheel is movement since the previous successful mouse read: the first read after it
//   moved takes it, and a second read in the same pass gets 0.
// - ReadKeyboard and ReadMouse fill their result only when they return Ok.
class InputService {
public:
    virtual ~InputService() = default;
    // The input system for the main window; false when there is none.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // False when the device is not there.
    virtual bool CreateDevice(InputDevice device) = 0;
    virtual void ReleaseDevice(InputDevice device) = 0;
    virtual InputResult Acquire(InputDevice device) = 0;
    virtual InputResult Unacquire(InputDevice device) = 0;
    // The 256 key states by DirectInput key code (DIK, the set-1 scan code with 0x80 added
    // for the extended keys); a key is down when bit 7 of its byte is set.
    virtual InputResult ReadKeyboard(uint8_t keys[256]) = 0;
    virtual InputResult ReadMouse(MouseReading& reading) = 0;
};

// Installed by the backend before the engine starts; not owned.
void SetInputService(InputService* service);
InputService& Input();

// The DIK code of a key given by its USB keyboard usage (the numbering SDL's scancodes
// follow); 0 for a key the engine has no code for.
uint8_t DikFromKeyUsage(int32_t usage);

} // namespace platform
