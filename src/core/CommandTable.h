#pragma once
#include <cstdint>
#include <span>

// A command handler returns 1 when its command has finished, 0 to be called again next frame.
using CommandHandler = int (*)();

constexpr int32_t kCommandCount = 131;
extern const CommandHandler gCommandTable[kCommandCount];

// Runs the state handler for the current context's state, or ends the game in order when the
// state lies outside the command's table.
int DispatchState(std::span<const CommandHandler> states, const char* commandName);

// A fatal error in a handler: the box (owner the main window, caption "error"), then the
// quit command from the next frame. Returns 0 for the handler to return.
int FailCommand(const char* text);

int DummyCommand();
