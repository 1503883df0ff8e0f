#pragma once
// Sampling of a clip's curves: the streamed cubic group (a byte stream of
// time-ordered frames of keys, replayed into a per-curve cache), the dense
// group (uniformly sampled frames, linearly interpolated) and the constant
// group. Curve indices number the streamed curves first, then the dense, then
// the constant ones. The stored clip is read-only here; the cursor lives in a
// ClipMemory, one per clip and evaluator.
//
// Stored data is not trusted: keys naming a curve outside the cache are
// skipped, the seek never reads past the data words, a dense block too small
// for its frames samples as zeros. Each kind of fault logs one error per
// ClipMemory.
#include <cstdint>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Kinetra/MuscleClip.h"

namespace kinetra
{
// The key in force for one streamed curve.
struct StreamedCacheKey
{
    float time;
    float a, b, c, d;
};

// Faults already reported through one ClipMemory.
enum ClipFault : uint32_t
{
    kClipFaultCurveIndex = 1u << 0,   // a streamed key's curve index at or past the cache count
    kClipFaultTruncated = 1u << 1,    // a frame runs past the data words
    kClipFaultDenseSize = 1u << 2,    // the dense samples do not cover frames x curves
    kClipFaultCurveOutside = 1u << 3, // a single-curve index outside the clip
};

struct ClipMemory
{
    StreamedCacheKey* m_Cache = nullptr; // null without streamed curves
    uint32_t m_CacheCount = 0;
    float m_LastTime = 0.0f;  // -infinity after creation or a reset
    uint32_t m_ReadOffset = 0; // byte offset of the first frame not yet applied
    uint32_t m_ConstantCount = 0;
    uint32_t m_ReportedFaults = 0; // ClipFault bits
    char m_Name[64] = {};          // shown in errors; "" when never set
};

struct ClipOutput
{
    float* m_Values = nullptr; // streamed + dense + constant curve count; null for 0
};

// Streamed curve count + dense curve count + constant value count.
uint32_t ClipCurveCount(const Clip& clip);
uint32_t ClipCurveCount(const ClipMuscleConstant& constant);

// constant count = boundCurveCount - streamed - dense, kept within [0, the
// clip's constant value count].
ClipMemory* CreateClipMemory(const Clip& clip, int32_t boundCurveCount, memory::Allocator& allocator);
void DestroyClipMemory(ClipMemory* memory, memory::Allocator& allocator);
// The name errors through this memory carry (cut to 63 bytes).
void SetClipMemoryName(ClipMemory& memory, const char* name);
ClipOutput* CreateClipOutput(const Clip& clip, memory::Allocator& allocator);
void DestroyClipOutput(ClipOutput* output, memory::Allocator& allocator);

// Brings the cache to `time`: nothing at the last time, a replay from the
// first frame for an earlier one.
void StreamedClipSeek(const StreamedClip& clip, ClipMemory& memory, float time);
float StreamedClipEvaluateCurve(const StreamedClip& clip, ClipMemory& memory, uint32_t curve, float time);
float DenseClipEvaluateCurve(const DenseClip& clip, uint32_t curve, float time, ClipMemory* memory = nullptr);
float ConstantClipValue(const ConstantClip& clip, uint32_t curve);
void ConstantClipEvaluateAll(const ConstantClip& clip, uint32_t count, float* output);

// Streamed, then dense, then the first constant-count constants, each group
// right after the previous one.
void EvaluateClip(const Clip& clip, float time, ClipMemory& memory, ClipOutput& output);
// How many samples EvaluateClip writes through this memory.
uint32_t ClipSampleCount(const Clip& clip, const ClipMemory& memory);
// EvaluateClip's samples added into a dense sum instead of stored: for each
// sample s, acc[i] = (first ? 0 : acc[i]) + s * w, value for value what
// DenseAddFloatRun does with the stored samples (acc holds ClipSampleCount).
void EvaluateClipWeightedAdd(const Clip& clip, float time, ClipMemory& memory, float* acc, float w, bool first);
// DenseAddFloatRun of before (weight beforeWeight, first as given), then
// EvaluateClipWeightedAdd (not first), in one pass over acc.
void EvaluateClipWeightedAddAfter(const Clip& clip, float time, ClipMemory& memory, float* acc, const float* before,
                                  float beforeWeight, bool first, float w);
// EvaluateClip's samples into samples, and in the same pass blended over
// base into out as a partial override layer (weight w below 1) blends them:
// out[i] = w * s + (1 - w) * base[i], value for value what
// BlendDenseValueArrayLayerOver gives. base may be out; samples neither.
void EvaluateClipLayerOver(const Clip& clip, float time, ClipMemory& memory, float* samples, const float* base, float* out,
                           float w);
// Clips whose samples are whole quaternions, sample group k (the four curves
// from 4k) quaternion slot[k] of the values (slot covers ClipSampleCount / 4
// groups). They apply when no curve group ends inside a quaternion:
bool ClipGroupsHoldWholeQuaternions(const Clip& clip, const ClipMemory& memory);
// EvaluateClip's samples stored straight into the quaternions.
void EvaluateClipQuaternions(const Clip& clip, float time, ClipMemory& memory, float4* out, const uint16_t* slot);
// Added into a dense sum of quaternions as DenseBlendAddCurveSamples adds the
// stored samples (from 0 when first, else on the sum's hemisphere).
void EvaluateClipQuaternionsWeightedAdd(const Clip& clip, float time, ClipMemory& memory, float4* acc, const uint16_t* slot,
                                        float w, bool first);
// One curve of the index space; 0 for an index outside the clip.
float EvaluateClipCurve(const Clip& clip, float time, ClipMemory& memory, uint32_t curve);
}
