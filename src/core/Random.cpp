/*
 * Each call steps one shared state; unseeded, the first result is 41.
 */
#include "core/Random.h"

namespace {
uint32_t gRandomState = 1;
}

void SeedRandom(uint32_t seed)
{
    gRandomState = seed;
}

int32_t Random()
{
    gRandomState = gRandomState * 214013u + 2531011u;
    return static_cast<int32_t>((gRandomState >> 16) & 0x7FFF);
}
