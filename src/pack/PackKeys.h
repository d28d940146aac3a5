#pragma once
#include <cstdint>

// The scramble bytes of pack files: part of the file format, shared by the reader and the
// pack builder. They hide names and scripts from a casual look; they protect nothing.
// 0xFD never occurs in an ASCII or Shift-JIS name, so no name byte can scramble to zero.
constexpr uint8_t PackListKey = 0xFD;
constexpr uint8_t PackContentKey = 0x5A;
constexpr uint32_t PackListWord = PackListKey * 0x01010101u;
