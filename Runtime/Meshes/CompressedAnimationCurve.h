#pragma once
// Rotation curves of legacy animation clips in their compressed form: key
// times in hundredths of a second as differences, values as 32-bit packed
// quaternions, slopes as 6-bit quantised floats.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Meshes/PackedBitVector.h"

// A rotation curve and the path of the transform it animates.
struct QuaternionCurve
{
    core_string m_Path;
    AnimationCurveQuaternion m_Curve;
};

class CompressedAnimationCurve
{
public:
    void CompressQuaternionCurve(const QuaternionCurve& source);
    // Keys: the smaller of the stored time and value counts. A record whose
    // counts differ, or whose slopes are neither 4 nor 8 values a key (the
    // slopes then come back as 0), logs an error naming the path.
    void DecompressQuaternionCurve(QuaternionCurve& destination) const;

    core_string m_Path;
    PackedBitVector m_Times{PackedBitVectorForm::Int};
    PackedBitVector m_Values{PackedBitVectorForm::Quaternion};
    PackedBitVector m_Slopes{PackedBitVectorForm::Float};
    int32_t m_PreInfinity = 0;
    int32_t m_PostInfinity = 0;

    DECLARE_SERIALIZE(CompressedAnimationCurve)
    static constexpr bool kMightContainPPtr = false;
};
