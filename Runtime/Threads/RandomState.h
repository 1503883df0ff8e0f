#pragma once
// The process-wide random state the script API's random functions advance:
// xorshift128 over four 32-bit words. No lock: advance it from the main
// thread only.
#include <cstdint>

struct RandomState
{
    uint32_t x, y, z, w;
};

// x = seed, then y, z, w each 1812433253 × previous + 1 (mod 2^32).
RandomState MakeRandomState(uint32_t seed);
// One xorshift128 step; answers the new w.
uint32_t AdvanceRandomState(RandomState& state);
// A float in [0, 1) from one step: (w & 0x7FFFFF) × 1.192093e-7.
float RandomStateGetFloat(RandomState& state);

// The global state, seeded from the wall clock (whole seconds) by a static
// initialiser, or on first use when that has not run yet.
RandomState& GetGlobalRandomState();
