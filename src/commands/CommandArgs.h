#pragma once
#include <cstdint>

#include "script/QRBMachine.h"

// Argument and result helpers the command handlers share.

StackValue PopValue();
int32_t PopNumber();

// A text argument expanded into dst, the rest of dst zero; a value that is no text gives the
// empty text.
void ExpandText(const StackValue& v, char* dst, int32_t size);
void PopText(char* dst, int32_t size);

// An int argument: a literal, or a game or common int read through its store's bounds check.
// False for any other type.
bool ReadInt(const StackValue& v, int32_t& out);
// A bool argument: a Bool literal, or the value of a game flag (0 when the flag is outside its
// store). False for any other type.
bool ReadBool(const StackValue& v, int32_t& out);

// Result variables are numbers from the script: outside their store they are not written.
void StoreGameInt(int32_t index, int32_t value);

void ShowAccessViolation();
// The box owned by the main window, caption "error".
void ShowError(const char* text);

// The command is done: past it, with its result on the stack.
int Complete(int32_t result = 0);
