#pragma once
// Monotonic clocks. Ticks come from CLOCK_MONOTONIC; the tick-to-nanosecond
// ratio is read once and cached.
#include <cstdint>

// The current tick of the monotonic clock.
uint64_t GetCurrentTicks();
// ticks × numerator / denominator, in 64-bit integer arithmetic.
uint64_t TicksToNanoseconds(uint64_t ticks);
// Seconds since the first call of this function (the first call answers about 0).
double GetTimeSinceStartup();
