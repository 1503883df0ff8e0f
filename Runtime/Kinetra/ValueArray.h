#pragma once
// Value arrays: every animated or parameter value of the animation runtime,
// in six typed slots (bools, integers, floats, positions, quaternions,
// scales) laid out by a ValueArrayConstant (MuscleClip.h) that gives each
// value an ID, a type and an index into the array of its type. Masks (a byte
// flag per value) and weights (a float per value) share the six-slot shape
// with an always empty bool slot. Counts sit beside OffsetPtrs so the records
// pack into blobs. Evaluation operations allocate nothing.
#include <cstdint>

#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Serialize/OffsetPtr.h"

namespace kinetra
{
// ValueConstant::m_Type; other numbers occupy no storage.
enum ValueType : uint32_t
{
    kFloatType = 1,
    kIntType = 3,
    kBoolType = 4,
    kPositionType = 6,
    kQuaternionType = 7,
    kScaleType = 8,
    kTriggerType = 9, // stored as a bool
};

template<class BoolT, class IntT, class FloatT, class VectorT>
struct ValueArraySlots
{
    uint32_t m_BoolCount = 0;
    OffsetPtr<BoolT> m_BoolValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<IntT> m_IntValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<FloatT> m_FloatValues;
    uint32_t m_PositionCount = 0;
    OffsetPtr<VectorT> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<VectorT> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<VectorT> m_ScaleValues;
};

struct ValueArray : ValueArraySlots<bool, int32_t, float, float4>
{
};
// One flag (0 or 1) per integer, float, position, quaternion and scale.
struct ValueArrayMask : ValueArraySlots<uint8_t, uint8_t, uint8_t, uint8_t>
{
};
// One weight per integer, float, position, quaternion and scale.
struct ValueArrayWeight : ValueArraySlots<float, float, float, float>
{
};

// Entry i = {0, 0, type, i}; count 0 gives a null entry array.
ValueArrayConstant* CreateValueArrayConstant(uint32_t type, uint32_t count, memory::Allocator& allocator);
void InitValueArrayConstant(ValueArrayConstant& constant, uint32_t type, uint32_t count, memory::Allocator& allocator);
// The first count entries of source (at most its own count).
ValueArrayConstant* CopyValueArrayConstant(const ValueArrayConstant& source, uint32_t count, memory::Allocator& allocator);
void DestroyValueArrayConstant(ValueArrayConstant* constant, memory::Allocator& allocator);
// Index of the first entry with this ID; -1 when none, or constant is null or empty.
int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id);

// Zero bools, integers, floats and positions, identity quaternions, unit scales.
ValueArray* CreateValueArray(const ValueArrayConstant& constant, memory::Allocator& allocator);
void DestroyValueArray(ValueArray* values, memory::Allocator& allocator);
// Per slot, the common prefix.
void ValueArrayCopy(const ValueArray& source, ValueArray& destination);
// Typed slots under the mask's flags (bools are not copied: masks carry none).
void ValueArrayCopyMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask);
// The other way round: typed slots whose flag is clear (the values nothing
// wrote); the mask is left as it is.
void ValueArrayCopyUnmasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask);
// For destination entry i with map[i] != -1, the source entry map[i] when the
// types agree. Indices from stored data that fall outside an array are
// skipped, with one error per call.
void ValueArrayCopyMapped(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                          const ValueArrayConstant& destinationConstant, ValueArray& destination, const int32_t* map);
// The map read the other way: source entry i goes to destination entry map[i].
void ValueArrayReverseCopyMapped(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                                 const ValueArrayConstant& destinationConstant, ValueArray& destination,
                                 const int32_t* map);

ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant& constant, memory::Allocator& allocator);
void DestroyValueArrayMask(ValueArrayMask* mask, memory::Allocator& allocator);
void ValueArrayMaskSet(ValueArrayMask& mask, bool flag);
inline void ValueArrayMaskClear(ValueArrayMask& mask) { ValueArrayMaskSet(mask, false); }
void ValueArrayMaskCopy(ValueArrayMask& destination, const ValueArrayMask& source);
void ValueArrayMaskAnd(ValueArrayMask& destination, const ValueArrayMask& source);
void ValueArrayMaskInvert(ValueArrayMask& mask);

ValueArrayWeight* CreateValueArrayWeight(const ValueArrayConstant& constant, memory::Allocator& allocator);
void DestroyValueArrayWeight(ValueArrayWeight* weight, memory::Allocator& allocator);
void ValueArrayWeightSet(ValueArrayWeight& weight, float value);

// The weighted add of n consecutive floats that all carry a value (a clip's
// run of curves): exactly what ValueArrayBlendAdd does to such values.
void BlendAddFloatRun(uint32_t n, float* acc, float* sums, uint8_t* touched, const float* in, float w);
// A mixer's weighted mix: clear `touched`, one BlendAdd per input, one
// BlendFinish. The first touch of a value resets its sum; quaternions are
// brought into the running sum's hemisphere; integers take the heaviest
// input (the earlier one on a tie).
void ValueArrayBlendAdd(ValueArray& accumulator, ValueArrayWeight& weightSums, ValueArrayMask& touched,
                        const ValueArray& input, const ValueArrayMask& inputMask, float w);
// Fills weight sums below 1 from defaults (when given), then normalises
// every touched quaternion.
void ValueArrayBlendFinish(ValueArray& accumulator, const ValueArrayMask& touched, const ValueArrayWeight& weightSums,
                           const ValueArray* defaults);

// A mixer's weighted sum while every input so far carried every value: the
// per-value weight sums would all be equal, so one stands for them, and no
// touched mask is kept. The results are those of the per-value operations.
struct DenseBlendSum
{
    bool m_Empty = true;
    float m_Weight = 0.0f;         // the sum of the weights added
    float m_IntegerWeight = -1.0f; // the heaviest input's (integers are its values)
};

// Every flag of every typed slot set, over at least the layout's counts.
bool ValueArrayMaskCoversAll(const ValueArrayMask& mask, const ValueArray& layout);
// Every typed slot at least as long as the layout's (inline: the mixers ask it of every input).
inline bool ValueArrayCoversLayout(const ValueArray& values, const ValueArray& layout)
{
    return values.m_IntCount >= layout.m_IntCount && values.m_FloatCount >= layout.m_FloatCount &&
           values.m_PositionCount >= layout.m_PositionCount && values.m_QuaternionCount >= layout.m_QuaternionCount &&
           values.m_ScaleCount >= layout.m_ScaleCount;
}
// ValueArrayBlendAdd of an input that carries every value into a dense sum;
// false, with nothing done, when the input's mask or values do not cover the
// accumulator.
bool ValueArrayDenseBlendAdd(ValueArray& accumulator, DenseBlendSum& sum, const ValueArray& input,
                             const ValueArrayMask& inputMask, float w);
// The same add of an input known to carry every value (its values cover the
// accumulator's layout and every one is written): no mask is read.
void ValueArrayDenseBlendAddCovered(ValueArray& accumulator, DenseBlendSum& sum, const ValueArray& input, float w);
// The dense add of n consecutive floats; first: the sum is empty.
void DenseAddFloatRun(uint32_t n, float* acc, const float* in, float w, bool first);
// The dense sum in the per-value form: every value touched, every weight sum
// the common one (integers: the heaviest weight).
void ValueArrayDenseToPerValue(const DenseBlendSum& sum, ValueArrayWeight& weightSums, ValueArrayMask& touched);
// ValueArrayBlendFinish of a dense sum; the mask is left to the caller.
void ValueArrayDenseBlendFinish(ValueArray& accumulator, const DenseBlendSum& sum, const ValueArray* defaults);

// Merges one layer into output: against defaults where untouchedMask is set,
// else against output; additive or override; clears untouchedMask where written.
void BlendValueArrayLayer(const ValueArray& defaults, const ValueArray& source, const ValueArrayMask& sourceMask,
                          bool additive, ValueArray& output, ValueArrayMask& untouchedMask, float w);
// BlendValueArrayLayer of a source that carries every value, against base
// (it covers the layout: the output as it would stand; the defaults where
// nothing was written yet), written to output without the masks; base may be
// output itself.
void BlendDenseValueArrayLayerOver(const ValueArray& defaults, const ValueArray& base, const ValueArray& source,
                                   bool additive, ValueArray& output, float w);
// values -= reference (quaternions: conj(reference) values) under the mask.
void SubtractValueArray(const ValueArray& reference, ValueArray& values, const ValueArrayMask& mask);
// output += w (a - b) (quaternions: output qweight(conj(b) a, w)) under the mask.
void AddValueArrayDifference(const ValueArray& a, const ValueArray& b, ValueArray& output, const ValueArrayMask& mask,
                             float w);
}
