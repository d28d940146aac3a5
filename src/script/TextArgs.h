#pragma once
#include <cstdint>

#include "script/QRBMachine.h"

// Expands a text argument (a pool string or a game or constant string reference) into dst,
// replacing the embedded-variable escapes. dst always ends with a zero byte inside dstSize
// bytes; false when the text did not fit (or the value is no text, which leaves dst as it
// was).
bool ExpandStringArg(const StackValue& value, char* dst, int32_t dstSize);
bool ExpandEmbeddedVars(const SizedBuffer& src, char* dst, int32_t dstSize);
