#pragma once
#include <cstdint>

// The keyboard and the mouse buttons and wheel, with the state of the last poll and of the
// poll before it, so that the game can ask what is held now and what was released between
// the two.
class InputManager {
public:
    InputManager();
    virtual ~InputManager();

    // Sets the input system and both devices up; 0 on success, else the number of the step
    // that failed (1 the input system, 2 the keyboard, 5 its acquisition, 6 the mouse). What
    // was made before a failure stays until the destructor.
    int32_t Create();
    // With keepPrevious, the last key states become the previous ones; then the keyboard is
    // read, and a lost keyboard acquired again and read once more. A failed read keeps keys.
    void PollKeyboard(bool keepPrevious);
    // The last button states and wheel become the previous ones, then the mouse is read; with
    // retry (the window is active) a lost mouse is acquired again and read once more.
    void PollMouse(bool retry);
    // The window's activation: mouse first, then keyboard, results ignored.
    void AcquireDevices();
    void UnacquireDevices();

    bool directInput;
    bool keyboard;
    bool mouse;
    uint8_t previousKeys[256];
    uint8_t keys[256]; // by DIK code; down when bit 7 is set
    int32_t previousWheel;
    uint8_t previousButtons[4];
    int32_t wheel;      // movement since the mouse read before, positive forward
    uint8_t buttons[4]; // 1 down, 0 up: 0 left, 1 right, 2 middle, 3 fourth

private:
    void Reset();
};

// Made by the input-manager command; until then there is no input at all.
extern InputManager* gInputManager;

// Shutdown: deletes gInputManager and detaches it from the main window.
void DeleteInputManager();

// One poll: the keyboard with keepPrevious set, then the mouse with the main window's active
// flag as retry. Nothing before the input manager exists.
void PollInput();
// Either Ctrl key down in the last poll.
bool IsCtrlHeld();
// Return, numeric Enter, either Shift or the left button released between the last two polls.
bool IsDecisionReleased();
// A key (DIK code) down in the last poll.
bool IsKeyDown(uint8_t dik);
// A key down in the poll before the last and up in the last.
bool IsKeyReleased(uint8_t dik);
// Mouse button 0 left, 1 right, 2 middle, 3 fourth: down in the last poll.
bool IsMouseButtonDown(int button);
// Down in the mouse poll before the last and up in the last.
bool IsMouseButtonReleased(int button);
// The wheel's movement in the last mouse poll: above 0 turned up (forward), below 0 down.
int32_t WheelMovement();
