#pragma once
#include <cstddef>
#include <cstdint>

// Character classes for line breaking. An entry is a double-byte character as lead x 256 +
// trail, or a single byte as byte x 256; full-width tables are asked about double-byte
// characters, half-width ones about single bytes. The repeated entries are as the games have
// always had them.

// May not start a line: hangs past the line end instead.
inline constexpr int32_t LineStartForbiddenFull[13] = {0x8140, 0x8141, 0x8141, 0x8142, 0x8143, 0x816A,
    0x816C, 0x816E, 0x8170, 0x8172, 0x8174, 0x8176, 0x8178};
inline constexpr int32_t LineStartForbiddenHalf[7] = {0x2000, 0x2C00, 0x2C00, 0x2E00, 0x2900, 0x5D00, 0x7D00};
inline constexpr int32_t OpeningBracketsFull[8] = {0x8169, 0x816B, 0x816D, 0x816F, 0x8171, 0x8173, 0x8175, 0x8177};
inline constexpr int32_t OpeningBracketsHalf[3] = {0x2800, 0x5B00, 0x7B00};
inline constexpr int32_t ClosingBracketsFull[8] = {0x816A, 0x816C, 0x816E, 0x8170, 0x8172, 0x8174, 0x8176, 0x8178};
inline constexpr int32_t ClosingBracketsHalf[3] = {0x2900, 0x5D00, 0x7D00};

// Linear search from the first entry to the last.
template <size_t N>
constexpr bool KinsokuTableHas(const int32_t (&table)[N], int32_t code)
{
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == code)
            return true;
    }
    return false;
}
