/*
 * Hashes a collider pair from its two instance IDs, a null side counting as 0, and builds keys in
 * one fixed order; the mix is not symmetric, so lookups depend on that order.
 */
#include "Runtime/Physics2D/Collider2DPairMap.h"

#include "Runtime/Physics2D/Collider2D.h"

uint32_t HashCollider2DPair(const Collider2DPair& pair)
{
    const uint32_t a = pair.first != nullptr ? static_cast<uint32_t>(pair.first->GetInstanceID()) : 0u;
    const uint32_t b = pair.second != nullptr ? static_cast<uint32_t>(pair.second->GetInstanceID()) : 0u;
    uint32_t h = a * 4097u + 0x7ed55d16u;
    h = h ^ b ^ (h >> 19) ^ 0xc761c23cu;
    h = h * 33u;
    h = (h + 0xe9f8cc1du) ^ ((h << 9) + 0xaccf6200u);
    return h;
}

Collider2DPair MakeCollider2DPair(Collider2D* a, Collider2D* b)
{
    if (b->GetInstanceID() < a->GetInstanceID())
        return Collider2DPair{b, a};
    return Collider2DPair{a, b};
}
