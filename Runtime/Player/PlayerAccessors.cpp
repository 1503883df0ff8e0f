#include "Runtime/Player/PlayerAccessors.h"

#include <atomic>
#include <cmath>

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Math/Intersection.h"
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
    s_CachedColorSpace.store(colorSpace, std::memory_order_relaxed);
    return colorSpace;
}

int GetCachedActiveColorSpace()
{
    return s_CachedColorSpace.load(std::memory_order_relaxed);
}

bool AABBIntersectsAny(const Vector3f& boxMin, const Vector3f& boxMax, const AABB* boxes, size_t count)
{
    const Vector3f center = (boxMin + boxMax) * 0.5f;
    const Vector3f half = (boxMax - boxMin) * 0.5f;
    const AABB box(center, Vector3f(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z)));
    for (size_t i = 0; i < count; ++i)
    {
        if (IntersectAABBAABBInclusive(box, boxes[i]))
            return true;
    }
    return false;
}

MinMaxAABB ComputeBoundsOfMinMaxPairs(const MinMaxAABB* pairs, size_t count)
{
    MinMaxAABB bounds;
    for (size_t i = 0; i < count; ++i)
    {
        bounds.Encapsulate(pairs[i].m_Min);
        bounds.Encapsulate(pairs[i].m_Max);
    }
    return bounds;
}
