#include "window/InputManager.h"

// The devices arrive with the input manager; before it, no key or button counts.
InputManager* gInputManager = nullptr;

void PollInput() {}
bool IsCtrlHeld() { return false; }
bool IsDecisionReleased() { return false; }
bool IsKeyDown(uint8_t) { return false; }
bool IsMouseButtonDown(int) { return false; }
