#pragma once
#include <cstdint>

// Sums of script values are taken 64 bits wide; these bring them back to the 32 bits a field
// holds.
constexpr bool FitsInt32(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// The nearest 32-bit value: the ends of the range for what lies beyond them.
constexpr int32_t Saturate(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}
