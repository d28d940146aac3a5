#pragma once
#include <cstdint>

// The scramble bytes of pack files: part of the file format, shared by the reader and the
// pack builder. They hide names and scripts from a casual look; they protect nothing.
// Packs made by other builders use other bytes; the reader learns them from the pack and
// falls back on these. 0xFD never occurs in an ASCII or Shift-JIS name, so no name byte can
// scramble to zero.
constexpr uint8_t PackListKey = 0xFD;
constexpr uint8_t PackContentKey = 0x5A;

// The word that scrambles counts, offsets and sizes: the list key in all four bytes.
constexpr uint32_t PackKeyWord(uint8_t key)
{
    return key * 0x01010101u;
}
constexpr uint32_t PackListWord = PackKeyWord(PackListKey);
