/*
 * Decides from the packed filter words of two shapes whether the kit handles the pair and what it
 * reports. The shader tests the detection bit, then the layers, then the ignore list, and only for
 * a surviving pair builds the flags, including the report bits that ContactReportBits supplies.
 */
#include "Runtime/Physics/PhysicsFilter.h"

#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsManager.h"

uint32_t ContactReportBits(uint32_t mask)
{
    // Stay goes first because 0x21C00 contains all bits of 0x21400, so a mask of 3 loses nothing.
    if (mask & kSupportsCollisionStay)
        return kContactReportStay;
    if (mask & kSupportsCollisionEnterExit)
        return kContactReportEnterExit;
    return 0;
}

bool CollidersIgnoreEachOther(const kit::FilterData& a, const kit::FilterData& b)
{
    const Collider* colliderA = GetColliderFromFilterData(a);
    const Collider* colliderB = GetColliderFromFilterData(b);
    return colliderA != nullptr && colliderB != nullptr && colliderA->IsIgnoring(colliderB);
}

uint16_t PhysicsFilterShader(uint32_t attributes0, kit::FilterData f0, uint32_t attributes1, kit::FilterData f1,
                             uint16_t& pairFlags, const void*, uint32_t)
{
    if ((f0.word2 | f1.word2) & kFilterDetectionOff)
        return kit::kFilterSuppress;
    // Called for every pair each step: the matrix is read directly for the
    // layers it has rows for.
    const PhysicsManager* manager = GetPhysicsManager();
    const uint32_t layer0 = f0.word0 & 0xFF, layer1 = f1.word0 & 0xFF;
    bool layersIgnored = false;
    if (manager != nullptr)
        layersIgnored = layer0 < 32 && layer1 < 32 ? ((manager->GetLayerCollisionMatrix()[layer0] >> layer1) & 1u) == 0
                                                   : manager->GetIgnoreLayerCollision(int(layer0), int(layer1));
    if (layersIgnored || CollidersIgnoreEachOther(f0, f1))
        return kit::kFilterSuppress;

    // The shift drops the layer: 0x21C05 becomes 0x21C.
    uint16_t flags = static_cast<uint16_t>((f0.word0 | f1.word0) >> 8);
    if ((attributes0 | attributes1) & kit::kFilterObjectTrigger)
        flags |= kit::kPairTriggerDefault;
    else
        flags |= kit::kPairContactDefault;
    // Continuous covers static shapes, continuous dynamic also dynamic ones.
    const uint32_t continuous = (f0.word2 & (f1.word2 >> 2)) | (f1.word2 & (f0.word2 >> 2));
    // Static 1 matches continuous 4 >> 2 = 1; dynamic 2 does not, and needs 12 >> 2 = 3.
    if (continuous & 0x3FF3)
        flags |= kit::kPairSolveContact | kit::kPairDetectCCDContact;
    pairFlags = flags;
    return kit::kFilterDefault;
}
