#pragma once
// Collider filter data on kit shapes and the scene's pair filter.
//
// Simulation words: word0 bits 0-7 the layer, bits 10-17 the contact-report
// bits; word1/word3 the low/high halves of the Collider pointer; word2 bits
// 0-1 the actor kind (1 static, 2 dynamic), bits 2-3 the detection mode
// (4 continuous, 12 continuous dynamic), bit 4 detection switched off.
// The query record carries the same word0 and pointer halves, word2 0 (the
// vehicle tag goes in its upper 16 bits).
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKitTypes.h"

class Collider;

enum : uint32_t
{
    kFilterActorStatic = 1,
    kFilterActorDynamic = 2,
    kFilterContinuous = 4,
    kFilterContinuousDynamic = 12,
    kFilterDetectionOff = 0x10,
    // Message-support bits of a game object.
    kSupportsCollisionStay = 1,
    kSupportsCollisionEnterExit = 2,
    // word0 contact-report bits (pair flags shifted up by 8).
    kContactReportStay = 0x21C00,
    kContactReportEnterExit = 0x21400,
};

inline void SetColliderPointer(kit::FilterData& data, const Collider* collider)
{
    const uint64_t bits = reinterpret_cast<uintptr_t>(collider);
    data.word1 = static_cast<uint32_t>(bits);
    data.word3 = static_cast<uint32_t>(bits >> 32);
}

inline Collider* GetColliderFromFilterData(const kit::FilterData& data)
{
    const uint64_t bits = (static_cast<uint64_t>(data.word3) << 32) | data.word1;
    return reinterpret_cast<Collider*>(static_cast<uintptr_t>(bits));
}

// The contact-report bits of word0 for a message-support mask.
uint32_t ContactReportBits(uint32_t messageSupportMask);

// Both pointers non-null and A's ignore list names B.
bool CollidersIgnoreEachOther(const kit::FilterData& a, const kit::FilterData& b);

// The main scene's filter shader. Runs on kit worker threads; only reads.
uint16_t PhysicsFilterShader(uint32_t attributes0, kit::FilterData filterData0, uint32_t attributes1,
                             kit::FilterData filterData1, uint16_t& pairFlags, const void* constantBlock,
                             uint32_t constantBlockSize);
