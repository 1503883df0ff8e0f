#pragma once
// Authoring of a clip's muscle constant from keyed curves: Hermite keys
// become streamed cubic frames (ending with a terminating frame), sampled
// curves a dense block, fixed values constants; the builder also fills the
// humanoid curve index array and each curve's start and stop values.
// Used by the data builder, the animator and tests.
#include <cstdint>
#include <utility>
#include <vector>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Kinetra/MuscleClip.h"

namespace kinetra
{
struct ClipBuilderKey
{
    float time = 0.0f;
    float value = 0.0f;
    float inSlope = 0.0f;  // a non-finite slope steps
    float outSlope = 0.0f;
};

enum class ClipCurveGroup : uint8_t
{
    kStreamed,
    kDense,
    kConstant,
};

struct ClipCurveHandle
{
    ClipCurveGroup group = ClipCurveGroup::kConstant;
    uint32_t index = 0; // within the group
};

class ClipBuilder
{
public:
    // Keys in ascending time (equal times: the later key wins); at least one.
    ClipCurveHandle AddStreamedCurve(std::vector<ClipBuilderKey> keys);
    // One sample per dense frame; shorter curves hold their last sample
    // (a curve without samples is 0).
    ClipCurveHandle AddDenseCurve(std::vector<float> samples);
    ClipCurveHandle AddConstantCurve(float value);
    void SetDenseSampling(float sampleRate, float beginTime);
    // The clip's start and stop (seconds): m_StartTime, m_StopTime and the
    // time of each curve's start and stop value.
    void SetTimeRange(float startTime, float stopTime);
    // Entry `humanCurve` (0-154) of m_IndexArray; false for an index outside.
    bool SetHumanCurve(int32_t humanCurve, ClipCurveHandle curve);
    // Through the humanoid curve name ("RootT.x"); false for an unknown name.
    bool SetHumanCurve(const char* name, ClipCurveHandle curve);

    // The index in the built clip's curve space (streamed, dense, constant).
    uint32_t CurveIndex(ClipCurveHandle curve) const;
    uint32_t CurveCount() const;

    // The whole constant from allocator; free it with DestroyBuiltClip (a
    // chained allocator frees it with its blocks).
    ClipMuscleConstant* Build(memory::Allocator& allocator) const;

private:
    std::vector<std::vector<ClipBuilderKey>> m_Streamed;
    std::vector<std::vector<float>> m_Dense;
    std::vector<float> m_Constants;
    std::vector<std::pair<int32_t, ClipCurveHandle>> m_HumanCurves;
    float m_SampleRate = 30.0f;
    float m_BeginTime = 0.0f;
    float m_StartTime = 0.0f;
    float m_StopTime = 1.0f;
};

// Frees what Build allocated (a reference pose set afterwards is the caller's).
void DestroyBuiltClip(ClipMuscleConstant* constant, memory::Allocator& allocator);
}
