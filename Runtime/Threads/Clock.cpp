/*
 * Reads the monotonic clock as ticks and converts them to nanoseconds or seconds. Both conversions
 * use one cached ratio; a zero denominator marks a failed resolution query and makes them answer
 * 0. The ratio and the start tick are function-local statics, which C++ initialises once even when
 * threads race on the first call.
 */
#include "Runtime/Threads/Clock.h"

#include <time.h>

namespace
{
struct TickRatio
{
    uint64_t numerator;
    uint64_t denominator;
};

// CLOCK_MONOTONIC already counts nanoseconds; the ratio is kept so the
// arithmetic stays the same as on systems with coarser ticks.
TickRatio ReadTickRatio()
{
    timespec resolution;
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0)
        return TickRatio{0, 1};
    return TickRatio{1, 1};
}

const TickRatio& GetTickRatio()
{
    static const TickRatio ratio = ReadTickRatio();
    return ratio;
}

struct StartupClock
{
    uint64_t startTick;
    double secondsPerTick;
};

StartupClock MakeStartupClock()
{
    const TickRatio& ratio = GetTickRatio();
    StartupClock clock;
    clock.startTick = GetCurrentTicks();
    clock.secondsPerTick = ratio.denominator != 0 ? (double)ratio.numerator * 1e-9 / (double)ratio.denominator : 0.0;
    return clock;
}
}

uint64_t GetCurrentTicks()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 5 ns give 2000000005.
    return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

uint64_t TicksToNanoseconds(uint64_t ticks)
{
    const TickRatio& ratio = GetTickRatio();
    if (ratio.denominator == 0)
        return 0;
    return ticks * ratio.numerator / ratio.denominator;
}

double GetTimeSinceStartup()
{
    static const StartupClock clock = MakeStartupClock();
    // Subtracting as integers first keeps short intervals exact, where a large tick count turned
    // into a double would lose its low bits.
    return (double)(GetCurrentTicks() - clock.startTick) * clock.secondsPerTick;
}
