#pragma once
#include <cstdint>

class InputManager;

// Made by the input-manager command; until then there is no input at all.
extern InputManager* gInputManager;

// One poll: the current key and button states become the previous ones, then the devices are
// read. Nothing before the input manager exists.
void PollInput();
// Either Ctrl key down in the last poll.
bool IsCtrlHeld();
// Return, numeric Enter, either Shift or the left button released between the last two polls.
bool IsDecisionReleased();
// A key (DIK code) down in the last poll.
bool IsKeyDown(uint8_t dik);
// Mouse button 0 left, 1 right, 2 middle, 3 fourth: down in the last poll.
bool IsMouseButtonDown(int button);
