/*
 * Holds the data layout of a muscle clip. ClipMuscleConstant is the root: it embeds the delta
 * pose, start transforms and playback settings, and points to a Clip, which embeds three curve
 * stores and points to its value bindings. Arrays of variable length are a count beside an
 * OffsetPtr, and the two must be changed together. Defaults come from the member initializers,
 * except for m_IndexArray, which the root's constructor fills.
 */
#pragma once
// The muscle-clip blob of an animation clip: plain records that the animator
// runtime reads in place, linked by OffsetPtr and counted OffsetPtr arrays,
// all allocated from the clip's chained allocator. Each record holds its
// fields in stored order.
#include <cstdint>

#include "Runtime/Serialize/OffsetPtr.h"
#include "Runtime/Serialize/SerializeTypes.h"

namespace kinetra::memory
{
class ChainedAllocator;
}

namespace kinetra
{
// Four floats, 16-aligned.
struct float4
{
    // Aligning the first member aligns the whole struct, so a float4 is exactly 16 bytes and each
    // struct holding one is 16-aligned too. Memory for these records must be allocated to match.
    alignas(16) float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
    DECLARE_SERIALIZE(float4)
    static constexpr bool kMightContainPPtr = false;
};

inline float4 MakeFloat4(float x, float y, float z, float w)
{
    float4 v;
    v.x = x, v.y = y, v.z = z, v.w = w;
    return v;
}

// Translation, rotation (x, y, z, w) and scale; identity by default.
struct xform
{
    float4 t;
    // A default float4 is all zero, which is no rotation, so w is set to 1 here. The scale below
    // needs its ones for the same reason: zeros would collapse whatever it is applied to.
    float4 q = MakeFloat4(0.0f, 0.0f, 0.0f, 1.0f);
    float4 s = MakeFloat4(1.0f, 1.0f, 1.0f, 1.0f);
    DECLARE_SERIALIZE(xform)
    static constexpr bool kMightContainPPtr = false;
};

struct HumanGoal
{
    xform m_X;
    float m_WeightT = 0.0f;
    float m_WeightR = 0.0f;
    float4 m_HintT;
    float m_HintWeightT = 0.0f;
    DECLARE_SERIALIZE(HumanGoal)
    static constexpr bool kMightContainPPtr = false;
};

struct HandPose
{
    // The length is fixed in the type and in the stored layout, so changing it changes the
    // serialized data of each record that embeds a hand.
    static constexpr uint32_t kDoFCount = 20;
    xform m_GrabX;
    float m_DoFArray[kDoFCount] = {};
    float m_Override = 0.0f;
    float m_CloseOpen = 0.0f;
    float m_InOut = 0.0f;
    float m_Grab = 0.0f;
    DECLARE_SERIALIZE(HandPose)
    static constexpr bool kMightContainPPtr = false;
};

struct HumanPose
{
    static constexpr uint32_t kGoalCount = 4;
    static constexpr uint32_t kDoFCount = 52;
    static constexpr uint32_t kTDoFCount = 7;
    xform m_RootX;
    float4 m_LookAtPosition;
    float4 m_LookAtWeight;
    HumanGoal m_GoalArray[kGoalCount];
    HandPose m_LeftHandPose;
    HandPose m_RightHandPose;
    // Finger values are not in this array: each hand keeps its own 20, so a full pose has 52 + 2 *
    // 20 = 92 such values.
    float m_DoFArray[kDoFCount] = {};
    // These entries are float4 rather than packed triples, so the seven of them take 112 bytes and
    // keep 16-byte alignment.
    float4 m_TDoFArray[kTDoFCount];
    DECLARE_SERIALIZE(HumanPose)
    static constexpr bool kMightContainPPtr = false;
};

struct ValueConstant
{
    uint32_t m_ID = 0;
    uint32_t m_TypeID = 0;
    uint32_t m_Type = 10;
    uint32_t m_Index = 0;
    DECLARE_SERIALIZE(ValueConstant)
    static constexpr bool kMightContainPPtr = false;
};

struct ValueArrayConstant
{
    // The number of entries behind m_ValueArray. Zero is the default and means that there is
    // nothing to read through the pointer.
    uint32_t m_Count = 0;
    OffsetPtr<ValueConstant> m_ValueArray;
    DECLARE_SERIALIZE(ValueArrayConstant)
    static constexpr bool kMightContainPPtr = false;
};

struct ValueDelta
{
    float m_Start = 0.0f;
    float m_Stop = 0.0f;
    DECLARE_SERIALIZE(ValueDelta)
    static constexpr bool kMightContainPPtr = false;
};

struct StreamedClip
{
    // Counts 32-bit elements of data, not bytes: a value of 100 stands for 400 bytes.
    uint32_t dataSize = 0;
    OffsetPtr<uint32_t> data;
    uint32_t curveCount = 0;
    DECLARE_SERIALIZE(StreamedClip)
    static constexpr bool kMightContainPPtr = false;
};

struct DenseClip
{
    int32_t m_FrameCount = 0;
    uint32_t m_CurveCount = 0;
    float m_SampleRate = 0.0f;
    float m_BeginTime = 0.0f;
    // Counts floats, not bytes, and is the length that is serialized with m_SampleArray.
    uint32_t m_SampleArraySize = 0;
    OffsetPtr<float> m_SampleArray;
    DECLARE_SERIALIZE(DenseClip)
    static constexpr bool kMightContainPPtr = false;
};

struct ConstantClip
{
    uint32_t dataSize = 0;
    OffsetPtr<float> data;
    DECLARE_SERIALIZE(ConstantClip)
    static constexpr bool kMightContainPPtr = false;
};

struct Clip
{
    StreamedClip m_StreamedClip;
    DenseClip m_DenseClip;
    ConstantClip m_ConstantClip;
    // Held by pointer, unlike the three stores above, so the bindings are a further allocation in
    // the blob.
    OffsetPtr<ValueArrayConstant> m_Binding;
    DECLARE_SERIALIZE(Clip)
    static constexpr bool kMightContainPPtr = false;
};

// Serialized version 2.
struct ClipMuscleConstant
{
    // Part of the stored layout, like the pose array lengths.
    static constexpr uint32_t kIndexArrayCount = 155;

    HumanPose m_DeltaPose;
    xform m_StartX;
    xform m_LeftFootStartX;
    xform m_RightFootStartX;
    float4 m_AverageSpeed;
    OffsetPtr<Clip> m_Clip;
    float m_StartTime = 0.0f;
    // Together with m_StartTime this gives a default clip the range 0 to 1 instead of an empty
    // one.
    float m_StopTime = 1.0f;
    float m_OrientationOffsetY = 0.0f;
    float m_Level = 0.0f;
    float m_CycleOffset = 0.0f;
    float m_AverageAngularSpeed = 0.0f;
    // Has no initializer because a braced one could not set all entries to -1 briefly; the
    // constructor does it.
    int32_t m_IndexArray[kIndexArrayCount];
    // Belongs to m_ValueArrayDelta alone. The reference pose below has its own count, and the two
    // are serialized separately.
    uint32_t m_ValueArrayDeltaCount = 0;
    OffsetPtr<ValueDelta> m_ValueArrayDelta;
    uint32_t m_ValueArrayReferencePoseCount = 0;
    OffsetPtr<float> m_ValueArrayReferencePose;
    bool m_Mirror = false;
    bool m_LoopTime = false;
    bool m_LoopBlend = false;
    bool m_LoopBlendOrientation = false;
    bool m_LoopBlendPositionY = false;
    bool m_LoopBlendPositionXZ = false;
    bool m_KeepOriginalOrientation = false;
    // The one flag here that defaults to true.
    bool m_KeepOriginalPositionY = true;
    bool m_KeepOriginalPositionXZ = false;
    bool m_HeightFromFeet = false;

    ClipMuscleConstant();
    DECLARE_SERIALIZE(ClipMuscleConstant)
    static constexpr bool kMightContainPPtr = false;
};

// A default ClipMuscleConstant from the allocator (16-aligned).
ClipMuscleConstant* CreateClipMuscleConstant(kinetra::memory::Allocator& allocator);
}

// Transfers m_MuscleClipSize, then the blob; a missing blob is first created
// (after reserving m_MuscleClipSize bytes) with the defaults. The transfer's
// blob allocator must be the clip's.
template<class TransferFunction>
void TransferMuscleClip(TransferFunction& transfer, kinetra::ClipMuscleConstant*& muscleClip, uint32_t& muscleClipSize,
                        kinetra::memory::ChainedAllocator& allocator);
