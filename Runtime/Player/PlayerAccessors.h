#pragma once
// Accessors that sit with the module registry: the cached active colour
// space and two bounding-box helpers of the render modules.
#include <cstddef>

#include "Runtime/Math/AABB.h"

// -1 while no player settings are loaded, else the player settings' desired
// colour space; every call stores the answer in the cache.
int GetActiveColorSpace();
int GetCachedActiveColorSpace();

// True as soon as the box (minimum and maximum corners) overlaps one of the
// boxes; touching boxes overlap.
bool AABBIntersectsAny(const Vector3f& boxMin, const Vector3f& boxMax, const AABB* boxes, size_t count);
// The box spanning every pair; none gives (+infinity, -infinity) on every axis.
MinMaxAABB ComputeBoundsOfMinMaxPairs(const MinMaxAABB* pairs, size_t count);
