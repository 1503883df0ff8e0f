/*
 * Asks the player settings for the desired colour space on demand and keeps the last answer in an
 * atomic, so another thread can read it without going through the manager context.
 */
#include "Runtime/Player/PlayerAccessors.h"

#include <atomic>

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Player/PlayerServices.h"

namespace
{
// Written by the loading thread too (textures read it as they load).
std::atomic<int> s_CachedColorSpace{-1};
}

int GetActiveColorSpace()
{
    int colorSpace = -1;
    if (IsManagerContextSlotSet(kPlayerSettingsSlot) && GetPlayerServices().getDesiredColorSpace != nullptr)
        colorSpace = GetPlayerServices().getDesiredColorSpace();
    // Relaxed order is enough, as no other data is published with the value.
    s_CachedColorSpace.store(colorSpace, std::memory_order_relaxed);
    return colorSpace;
}

int GetCachedActiveColorSpace()
{
    return s_CachedColorSpace.load(std::memory_order_relaxed);
}
