#pragma once
#include <cstdint>

// Interrupting a waiting command: its context is pushed and a script is called in its place;
// the script's return (ReturnQRB) makes the command current again in the state it had.

// Another interruption fits: a free context-stack entry and a free call frame.
bool CanInterrupt();
// Pushes a call frame marked as an interruption (it returns to the waiting command's own
// instruction), loads the script from its start and pushes the running context. When the
// script cannot be loaded the box failText is shown and nothing is pushed: the waiting command
// goes on as it stood. True when the script has been called.
bool InterruptWaitingCommand(const char* script, const char* failText);

// The right-click process: a save point, the script "RCLICK" called in place of the waiting
// command and the right-click compositor and clickable map made current. False when it could
// not start (no room for another interruption, or "RCLICK" could not be loaded).
bool ReadyToJumpRClickProcess();
// 0 the normal compositor and map, 1 the right-click ones with the screen surfaces attached.
void SwitchObjectsRC(int32_t which);
// Leaves the right-click process: the normal set current again, the right-click compositor
// released, and the normal picture as last composed back on screen with the system buttons,
// the normal clickable map and the message windows.
void RestoreNormalScreen();
