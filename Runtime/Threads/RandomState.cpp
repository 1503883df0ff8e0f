/*
 * Steps a four-word xorshift generator and keeps one shared instance, which a registered callback
 * or the first request seeds from the clock.
 */
#include "Runtime/Threads/RandomState.h"

#include <ctime>

#include "Runtime/Allocator/StaticInitCleanup.h"

RandomState MakeRandomState(uint32_t seed)
{
    RandomState state;
    state.x = seed;
    // The + 1 keeps the state from being all zero: seed 0 gives x = 0, y = 1, z = 1812433254.
    state.y = 1812433253u * state.x + 1u;
    state.z = 1812433253u * state.y + 1u;
    state.w = 1812433253u * state.z + 1u;
    return state;
}

uint32_t AdvanceRandomState(RandomState& state)
{
    // Taken first, because moving the words down overwrites x.
    uint32_t t = state.x ^ (state.x << 11);
    state.x = state.y;
    state.y = state.z;
    state.z = state.w;
    state.w = state.w ^ (state.w >> 19) ^ t ^ (t >> 8);
    return state.w;
}

float RandomStateGetFloat(RandomState& state)
{
    return (float)(AdvanceRandomState(state) & 0x7FFFFFu) * 1.192093e-7f;
}

namespace
{
RandomState g_GlobalRandomState = {0, 0, 0, 0};
bool g_GlobalRandomStateSeeded = false;

void SeedGlobalRandomState(void*)
{
    g_GlobalRandomState = MakeRandomState((uint32_t)std::time(nullptr));
    g_GlobalRandomStateSeeded = true;
}

// The comma expression registers the callback while this variable is being initialised.
int g_SeedRegistration = (RegisterStaticInitCleanup(&SeedGlobalRandomState, nullptr, 0), 0);
}

RandomState& GetGlobalRandomState()
{
    // An all-zero state would answer zeros forever: seed it when the
    // static initialisers have not run yet.
    if (!g_GlobalRandomStateSeeded)
        SeedGlobalRandomState(nullptr);
    return g_GlobalRandomState;
}
