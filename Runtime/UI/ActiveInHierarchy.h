#pragma once
// The game object's activity as the per-frame canvas paths test it: the
// object's cached answer read in place, the full test only while the cache
// is unknown. The same answer as GameObject::IsActiveInHierarchy without a
// call for every renderer marked or synced.
#include "Runtime/GameObjects/GameObject.h"

namespace UI
{
inline bool IsActiveInHierarchyCached(GameObject& gameObject)
{
    const uint8_t cache = gameObject.GetActiveInHierarchyCache();
    return cache == 1 || (cache != 0 && gameObject.IsActiveInHierarchy());
}
}
