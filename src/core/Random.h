#pragma once
#include <cstdint>

// The process-wide generator whose sequence the stored files depend on (the common-data masks):
// state = state * 214013 + 2531011 (mod 2^32), result (state >> 16) & 0x7FFF.
void SeedRandom(uint32_t seed);
int32_t Random();
