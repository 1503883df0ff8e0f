/*
 * Stores, copies and blends arrays of typed values whose layout comes from a constant listing the
 * type and index of each entry. Masks and weight records are sized from the same constant, so flag
 * i speaks for value i of its slot. A weighted blend is a series of adds followed by one finish:
 * the per-value route tracks a touched flag and weight sum for each value, the dense route one
 * DenseBlendSum for everything, convertible to the per-value form midway. Layer blends instead put
 * sources over an output one after another, with an untouched mask choosing defaults or output as
 * the base.
 */
#include "Runtime/Kinetra/ValueArray.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Kinetra/Vector4.h"
#include "Runtime/Base/Assert.h"
#include "Runtime/Logging/LogAssert.h"

namespace kinetra
{
namespace
{
using V = math::vec4;

// The length of each typed array that a constant asks for.
struct SlotCounts
{
    uint32_t bools = 0, ints = 0, floats = 0, positions = 0, quaternions = 0, scales = 0;
};

// Bools and triggers share one array and so one count. The types float, trigger, bool, float give
// two floats and two bools.
SlotCounts CountSlots(const ValueArrayConstant& constant)
{
    SlotCounts c;
    for (uint32_t i = 0; i < constant.m_Count; ++i)
    {
        switch (constant.m_ValueArray[i].m_Type)
        {
            case kBoolType:
            case kTriggerType: ++c.bools; break;
            case kIntType: ++c.ints; break;
            case kFloatType: ++c.floats; break;
            case kPositionType: ++c.positions; break;
            case kQuaternionType: ++c.quaternions; break;
            case kScaleType: ++c.scales; break;
            // An entry of another type gets no storage, which is why CopyEntry reports success for
            // it without copying.
            default: break;
        }
    }
    return c;
}

// With n at 0 the count is set but the pointer is left as it was, so the record must be freshly
// constructed with null pointers. FreeSlot relies on this to tell an empty slot from an allocated
// one.
template<class T>
void AllocateSlot(uint32_t& count, OffsetPtr<T>& values, uint32_t n, const T& initial, size_t alignment,
                  memory::Allocator& allocator)
{
    count = n;
    if (n == 0)
        return;
    T* p = static_cast<T*>(allocator.Allocate(sizeof(T) * n, alignment));
    std::fill_n(p, n, initial);
    values = p;
}

// The pointer is not reset after the release, so call this once for a slot, as part of destroying
// its owner.
template<class T>
void FreeSlot(OffsetPtr<T>& values, memory::Allocator& allocator)
{
    if (!values.IsNull())
        allocator.Deallocate(values.Get());
}

// Serves value arrays, masks and weights, which name their slots alike. The slots go first because
// their pointers live inside the record, which is released last. Pass the allocator that created
// the record; null is accepted.
template<class Slots>
void FreeSlots(Slots* slots, memory::Allocator& allocator)
{
    if (slots == nullptr)
        return;
    FreeSlot(slots->m_BoolValues, allocator);
    FreeSlot(slots->m_IntValues, allocator);
    FreeSlot(slots->m_FloatValues, allocator);
    FreeSlot(slots->m_PositionValues, allocator);
    FreeSlot(slots->m_QuaternionValues, allocator);
    FreeSlot(slots->m_ScaleValues, allocator);
    allocator.Deallocate(slots);
}

// A mask or weight record: one T per integer, float, position, quaternion and
// scale, the bool slot empty.
template<class Record, class T>
Record* CreatePerValueRecord(const ValueArrayConstant& constant, T initial, memory::Allocator& allocator)
{
    const SlotCounts c = CountSlots(constant);
    // The record is constructed before its slots are filled, as AllocateSlot does not write the
    // pointer of an empty slot and FreeSlots reads all six, the unused bool one included.
    auto* r = new (allocator.Allocate(sizeof(Record), 8)) Record();
    AllocateSlot(r->m_IntCount, r->m_IntValues, c.ints, initial, alignof(T), allocator);
    AllocateSlot(r->m_FloatCount, r->m_FloatValues, c.floats, initial, alignof(T), allocator);
    AllocateSlot(r->m_PositionCount, r->m_PositionValues, c.positions, initial, alignof(T), allocator);
    AllocateSlot(r->m_QuaternionCount, r->m_QuaternionValues, c.quaternions, initial, alignof(T), allocator);
    AllocateSlot(r->m_ScaleCount, r->m_ScaleValues, c.scales, initial, alignof(T), allocator);
    return r;
}

// Calls f(count, pointer-to-member of the values) for the five typed slots.
template<class Record, class F>
void ForEachTypedSlot(Record& r, F&& f)
{
    // The order is the same for each record type; the bool slot is left out because masks and
    // weights hold nothing for it.
    f(r.m_IntCount, r.m_IntValues);
    f(r.m_FloatCount, r.m_FloatValues);
    f(r.m_PositionCount, r.m_PositionValues);
    f(r.m_QuaternionCount, r.m_QuaternionValues);
    f(r.m_ScaleCount, r.m_ScaleValues);
}

// Copies by position up to the shorter length: 5 source values into 3 places copy 3, and 3 into 5
// leave the last two as they were. An empty side is left before its pointer is used.
template<class T>
void CopyPrefix(uint32_t sourceCount, const OffsetPtr<T>& source, uint32_t destinationCount, OffsetPtr<T>& destination)
{
    const uint32_t n = std::min(sourceCount, destinationCount);
    if (n != 0)
        std::copy_n(source.Get(), n, destination.Get());
}

// True when none of the sizeof(Word) flags at m equals `flag` (a flag is 0 or not).
template<class Word>
bool NoFlagMatches(const uint8_t* m, bool flag)
{
    // Read through memcpy because m may have no alignment for a wider type.
    Word flags;
    std::memcpy(&flags, m, sizeof flags);
    constexpr Word ones = Word(0x0101010101010101ull), highs = Word(0x8080808080808080ull);
    // Subtracting one from each byte borrows out of a zero byte and sets its high bit. For the
    // flags 0x01010100 the difference is 0xFFFFFFFF and the result 0x80808080, so a clear flag is
    // present; for 0x01010101 the difference is 0 and there is none. In the 32-bit case both
    // constants are cut to their low four bytes.
    return flag ? flags == 0 : ((flags - ones) & ~flags & highs) == 0; // the second: no zero byte
}

// Copies the entries whose flag equals `flag` (1: the masked ones, 0: the others).
template<class T>
void CopyMaskedSlot(uint32_t sourceCount, const OffsetPtr<T>& source, uint32_t destinationCount,
                    OffsetPtr<T>& destination, uint32_t maskCount, const OffsetPtr<uint8_t>& mask, bool flag = true)
{
    // The mask length counts as well: a value without a flag is not copied for either setting of
    // `flag`.
    const uint32_t n = std::min({sourceCount, destinationCount, maskCount});
    if (n == 0)
        return;
    const T* s = source.Get();
    T* d = destination.Get();
    const uint8_t* m = mask.Get();
    // Compares through != 0, so a flag byte other than 0 or 1 still counts as set.
    auto copy = [&](uint32_t from, uint32_t to) {
        for (uint32_t k = from; k < to; ++k)
            if ((m[k] != 0) == flag)
                d[k] = s[k];
    };
    // Whole runs with nothing to copy are common (every flag clear, or every
    // flag set after a full evaluation): eight, then four flags at a time.
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (!NoFlagMatches<uint64_t>(m + i, flag))
            copy(i, i + 8);
    // One test is enough, since at most seven entries are left after the runs of eight. With n =
    // 15 the entries go as 8, 4 and then 3 in the final copy.
    if (i + 4 <= n)
    {
        if (!NoFlagMatches<uint32_t>(m + i, flag))
            copy(i, i + 4);
        i += 4;
    }
    copy(i, n);
}

// Copies value `s` of `source` to value `d` of `destination` (entries of
// their constants); false when an index lies outside its typed array.
bool CopyEntry(const ValueConstant& s, const ValueArray& source, const ValueConstant& d, ValueArray& destination)
{
    auto copy = [&](uint32_t sourceCount, const auto& sourceValues, uint32_t destinationCount, auto& destinationValues) {
        // Both indices come from constant data, not from a loop bound, so each is checked against
        // its own array before either is used.
        if (s.m_Index >= sourceCount || d.m_Index >= destinationCount)
            return false;
        destinationValues[d.m_Index] = sourceValues[s.m_Index];
        return true;
    };
    // Only the source type is looked at; CopyMapped has already made sure that the destination
    // entry has the same type, so both indices count within the same kind of array.
    switch (s.m_Type)
    {
        case kBoolType:
        case kTriggerType:
            return copy(source.m_BoolCount, source.m_BoolValues, destination.m_BoolCount, destination.m_BoolValues);
        case kIntType: return copy(source.m_IntCount, source.m_IntValues, destination.m_IntCount, destination.m_IntValues);
        case kFloatType:
            return copy(source.m_FloatCount, source.m_FloatValues, destination.m_FloatCount, destination.m_FloatValues);
        case kPositionType:
            return copy(source.m_PositionCount, source.m_PositionValues, destination.m_PositionCount,
                        destination.m_PositionValues);
        case kQuaternionType:
            return copy(source.m_QuaternionCount, source.m_QuaternionValues, destination.m_QuaternionCount,
                        destination.m_QuaternionValues);
        case kScaleType:
            return copy(source.m_ScaleCount, source.m_ScaleValues, destination.m_ScaleCount, destination.m_ScaleValues);
        default: return true; // no storage
    }
}

// One pass of a mapped copy: pairs (source entry, destination entry) by map.
template<class Pair>
void CopyMapped(const char* operation, const ValueArrayConstant& sourceConstant, const ValueArray& source,
                const ValueArrayConstant& destinationConstant, ValueArray& destination, uint32_t mapCount,
                const int32_t* map, Pair pair)
{
    uint32_t skipped = 0;
    for (uint32_t i = 0; i < mapCount; ++i)
    {
        // -1 marks an entry without a partner and is passed over without being counted as skipped.
        if (map[i] == -1)
            continue;
        uint32_t s, d;
        pair(i, uint32_t(map[i]), s, d);
        // The sign is tested on the map value itself because pair has received it as unsigned.
        // Both entry numbers must be inside their constants before the constants are read.
        if (map[i] < 0 || s >= sourceConstant.m_Count || d >= destinationConstant.m_Count)
        {
            ++skipped;
            continue;
        }
        const ValueConstant& sc = sourceConstant.m_ValueArray[s];
        const ValueConstant& dc = destinationConstant.m_ValueArray[d];
        // Entries of different types are passed over quietly; a skip is counted when the types
        // agree but an index lies outside its array.
        if (sc.m_Type == dc.m_Type && !CopyEntry(sc, source, dc, destination))
            ++skipped;
    }
    // One message with a total for the whole pass, so a bad map does not log once for each entry.
    if (skipped != 0)
        ErrorStringFormat("%s: skipped %u value(s) whose index lies outside its value array", operation, skipped);
}

// The common count of the arrays an operation walks together.
template<class... Counts>
uint32_t Common(uint32_t first, Counts... rest)
{
    // Folded by hand: the initializer-list min is left as a call in some builds.
    uint32_t n = first;
    ((n = rest < n ? rest : n), ...);
    return n;
}
}

// The caller owns the result and gives it back through DestroyValueArrayConstant with the same
// allocator.
ValueArrayConstant* CreateValueArrayConstant(uint32_t type, uint32_t count, memory::Allocator& allocator)
{
    auto* constant = new (allocator.Allocate(sizeof(ValueArrayConstant), 8)) ValueArrayConstant();
    InitValueArrayConstant(*constant, type, count, allocator);
    return constant;
}

// Earlier entries are not freed, so the constant passed in must own none. The pointer is cleared
// before the early return, which leaves a zero-length constant in a state that can be destroyed.
void InitValueArrayConstant(ValueArrayConstant& constant, uint32_t type, uint32_t count, memory::Allocator& allocator)
{
    constant.m_Count = count;
    constant.m_ValueArray = nullptr;
    if (count == 0)
        return;
    auto* entries = static_cast<ValueConstant*>(allocator.Allocate(sizeof(ValueConstant) * count, 4));
    for (uint32_t i = 0; i < count; ++i)
    {
        // All entries have one type, so entry i of the constant is also value i of its typed
        // array. Other members keep what the constructor gives them.
        new (entries + i) ValueConstant();
        entries[i].m_Type = type;
        entries[i].m_Index = i;
    }
    constant.m_ValueArray = entries;
}

// Makes an independent constant from the first `count` entries. They are copied whole, so each
// keeps its index into the typed arrays.
ValueArrayConstant* CopyValueArrayConstant(const ValueArrayConstant& source, uint32_t count, memory::Allocator& allocator)
{
    VELMO_ASSERT(count <= source.m_Count);
    // Keeps the copy inside the source even if the assertion lets execution continue.
    count = std::min(count, source.m_Count);
    auto* constant = new (allocator.Allocate(sizeof(ValueArrayConstant), 8)) ValueArrayConstant();
    constant->m_Count = count;
    if (count != 0)
    {
        auto* entries = static_cast<ValueConstant*>(allocator.Allocate(sizeof(ValueConstant) * count, 4));
        std::copy_n(source.m_ValueArray.Get(), count, entries);
        constant->m_ValueArray = entries;
    }
    return constant;
}

// Releases the entries before the constant that points to them; null is accepted.
void DestroyValueArrayConstant(ValueArrayConstant* constant, memory::Allocator& allocator)
{
    if (constant == nullptr)
        return;
    FreeSlot(constant->m_ValueArray, allocator);
    allocator.Deallocate(constant);
}

// A linear search in which the first of several equal ids wins. A null constant and an unknown id
// both give -1, the same marker the mapped copies treat as no partner.
int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id)
{
    if (constant == nullptr)
        return -1;
    for (uint32_t i = 0; i < constant->m_Count; ++i)
        if (constant->m_ValueArray[i].m_ID == id)
            return int32_t(i);
    return -1;
}

// The typed arrays are sized by counting entries, not from the largest index, so the indices of a
// type should run from 0 without gaps; CopyEntry refuses one beyond the count. The float4 arrays
// are allocated at 16-byte alignment.
ValueArray* CreateValueArray(const ValueArrayConstant& constant, memory::Allocator& allocator)
{
    const SlotCounts c = CountSlots(constant);
    auto* v = new (allocator.Allocate(sizeof(ValueArray), 8)) ValueArray();
    AllocateSlot(v->m_BoolCount, v->m_BoolValues, c.bools, false, 1, allocator);
    AllocateSlot(v->m_IntCount, v->m_IntValues, c.ints, int32_t(0), 4, allocator);
    AllocateSlot(v->m_FloatCount, v->m_FloatValues, c.floats, 0.0f, 4, allocator);
    AllocateSlot(v->m_PositionCount, v->m_PositionValues, c.positions, float4(), 16, allocator);
    // Rotations start as the identity and scales below as 1, so a value that is not written turns
    // and scales nothing. An all-zero quaternion would have no direction.
    AllocateSlot(v->m_QuaternionCount, v->m_QuaternionValues, c.quaternions, MakeFloat4(0.0f, 0.0f, 0.0f, 1.0f), 16,
                 allocator);
    AllocateSlot(v->m_ScaleCount, v->m_ScaleValues, c.scales, MakeFloat4(1.0f, 1.0f, 1.0f, 1.0f), 16, allocator);
    return v;
}

void DestroyValueArray(ValueArray* values, memory::Allocator& allocator)
{
    FreeSlots(values, allocator);
}

// Matches values by position within each type and consults no constant, so both arrays should
// share one layout. Differing layouts need ValueArrayCopyMapped. Unlike the masked copies, this
// one includes bools.
void ValueArrayCopy(const ValueArray& source, ValueArray& destination)
{
    CopyPrefix(source.m_BoolCount, source.m_BoolValues, destination.m_BoolCount, destination.m_BoolValues);
    CopyPrefix(source.m_IntCount, source.m_IntValues, destination.m_IntCount, destination.m_IntValues);
    CopyPrefix(source.m_FloatCount, source.m_FloatValues, destination.m_FloatCount, destination.m_FloatValues);
    CopyPrefix(source.m_PositionCount, source.m_PositionValues, destination.m_PositionCount, destination.m_PositionValues);
    CopyPrefix(source.m_QuaternionCount, source.m_QuaternionValues, destination.m_QuaternionCount,
               destination.m_QuaternionValues);
    CopyPrefix(source.m_ScaleCount, source.m_ScaleValues, destination.m_ScaleCount, destination.m_ScaleValues);
}

namespace
{
// Bools are missing here because masks have no flags for them, so neither masked nor unmasked
// copies change them.
void CopySlotsByFlag(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask, bool flag)
{
    CopyMaskedSlot(source.m_IntCount, source.m_IntValues, destination.m_IntCount, destination.m_IntValues,
                   mask.m_IntCount, mask.m_IntValues, flag);
    CopyMaskedSlot(source.m_FloatCount, source.m_FloatValues, destination.m_FloatCount, destination.m_FloatValues,
                   mask.m_FloatCount, mask.m_FloatValues, flag);
    CopyMaskedSlot(source.m_PositionCount, source.m_PositionValues, destination.m_PositionCount,
                   destination.m_PositionValues, mask.m_PositionCount, mask.m_PositionValues, flag);
    CopyMaskedSlot(source.m_QuaternionCount, source.m_QuaternionValues, destination.m_QuaternionCount,
                   destination.m_QuaternionValues, mask.m_QuaternionCount, mask.m_QuaternionValues, flag);
    CopyMaskedSlot(source.m_ScaleCount, source.m_ScaleValues, destination.m_ScaleCount, destination.m_ScaleValues,
                   mask.m_ScaleCount, mask.m_ScaleValues, flag);
}
}

// Destination values with a clear flag stay as they are.
void ValueArrayCopyMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask)
{
    CopySlotsByFlag(source, destination, mask, true);
}

// The complement of ValueArrayCopyMasked: run with the same mask, the two together copy each
// integer, float and vector value within the common lengths once.
void ValueArrayCopyUnmasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask)
{
    CopySlotsByFlag(source, destination, mask, false);
}

// The map has one element for each destination entry and names the source entry to read. {2, -1,
// 0} fills entry 0 from source 2, leaves entry 1 alone and fills entry 2 from source 0.
void ValueArrayCopyMapped(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                          const ValueArrayConstant& destinationConstant, ValueArray& destination, const int32_t* map)
{
    CopyMapped("ValueArrayCopyMapped", sourceConstant, source, destinationConstant, destination,
               destinationConstant.m_Count, map, [](uint32_t i, uint32_t mapped, uint32_t& s, uint32_t& d) {
                   s = mapped;
                   d = i;
               });
}

// Here the map has one element for each source entry and names the destination to write, so a map
// that filled an array can also carry its values back. If two elements name the same destination,
// the later one stays.
void ValueArrayReverseCopyMapped(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                                 const ValueArrayConstant& destinationConstant, ValueArray& destination,
                                 const int32_t* map)
{
    CopyMapped("ValueArrayReverseCopyMapped", sourceConstant, source, destinationConstant, destination,
               sourceConstant.m_Count, map, [](uint32_t i, uint32_t mapped, uint32_t& s, uint32_t& d) {
                   s = i;
                   d = mapped;
               });
}

// All flags start clear, so nothing is carried or touched until it is set.
ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant& constant, memory::Allocator& allocator)
{
    return CreatePerValueRecord<ValueArrayMask>(constant, uint8_t(0), allocator);
}

void DestroyValueArrayMask(ValueArrayMask* mask, memory::Allocator& allocator)
{
    FreeSlots(mask, allocator);
}

// Sets or clears the five typed slots throughout, over the mask's own lengths.
void ValueArrayMaskSet(ValueArrayMask& mask, bool flag)
{
    // Writes exactly 1 for a set flag. The blends compare four flags at once with 0x01010101, so
    // another nonzero byte would miss that path.
    ForEachTypedSlot(mask, [byte = flag ? 1 : 0](uint32_t count, OffsetPtr<uint8_t>& flags) {
        if (count != 0)
            std::memset(flags.Get(), byte, count);
    });
}

void ValueArrayMaskCopy(ValueArrayMask& destination, const ValueArrayMask& source)
{
    CopyPrefix(source.m_IntCount, source.m_IntValues, destination.m_IntCount, destination.m_IntValues);
    CopyPrefix(source.m_FloatCount, source.m_FloatValues, destination.m_FloatCount, destination.m_FloatValues);
    CopyPrefix(source.m_PositionCount, source.m_PositionValues, destination.m_PositionCount, destination.m_PositionValues);
    CopyPrefix(source.m_QuaternionCount, source.m_QuaternionValues, destination.m_QuaternionCount,
               destination.m_QuaternionValues);
    CopyPrefix(source.m_ScaleCount, source.m_ScaleValues, destination.m_ScaleCount, destination.m_ScaleValues);
}

// Flags past the end of the source mask keep their value instead of being cleared. The operation
// works on bits and so expects flags of 0 or 1: 1 & 1 stays set, while 2 & 1 would give 0.
void ValueArrayMaskAnd(ValueArrayMask& destination, const ValueArrayMask& source)
{
    auto andSlot = [](uint32_t dc, OffsetPtr<uint8_t>& d, uint32_t sc, const OffsetPtr<uint8_t>& s) {
        const uint32_t n = std::min(dc, sc);
        for (uint32_t i = 0; i < n; ++i)
            d[i] = uint8_t(d[i] & s[i]);
    };
    andSlot(destination.m_IntCount, destination.m_IntValues, source.m_IntCount, source.m_IntValues);
    andSlot(destination.m_FloatCount, destination.m_FloatValues, source.m_FloatCount, source.m_FloatValues);
    andSlot(destination.m_PositionCount, destination.m_PositionValues, source.m_PositionCount, source.m_PositionValues);
    andSlot(destination.m_QuaternionCount, destination.m_QuaternionValues, source.m_QuaternionCount,
            source.m_QuaternionValues);
    andSlot(destination.m_ScaleCount, destination.m_ScaleValues, source.m_ScaleCount, source.m_ScaleValues);
}

void ValueArrayMaskInvert(ValueArrayMask& mask)
{
    ForEachTypedSlot(mask, [](uint32_t count, OffsetPtr<uint8_t>& flags) {
        if (count == 0)
            return;
        // A plain pointer: through the self-relative one the loop would not vectorise.
        uint8_t* f = flags.Get();
        // Flips the lowest bit, which inverts 0 and 1; a flag byte of 2 would become 3 and still
        // count as set.
        for (uint32_t i = 0; i < count; ++i)
            f[i] = uint8_t(f[i] ^ 1u);
    });
}

// The weights start at 0. They have no meaning by themselves: the blend reads a sum only where the
// touched flag is set.
ValueArrayWeight* CreateValueArrayWeight(const ValueArrayConstant& constant, memory::Allocator& allocator)
{
    return CreatePerValueRecord<ValueArrayWeight>(constant, 0.0f, allocator);
}

void DestroyValueArrayWeight(ValueArrayWeight* weight, memory::Allocator& allocator)
{
    FreeSlots(weight, allocator);
}

// Integer weights are overwritten along with the others, which ValueArrayDenseToPerValue must
// correct afterwards.
void ValueArrayWeightSet(ValueArrayWeight& weight, float value)
{
    ForEachTypedSlot(weight, [value](uint32_t count, OffsetPtr<float>& weights) {
        if (count != 0)
            std::fill_n(weights.Get(), count, value);
    });
}

namespace
{
// Looks for the first zero byte, so any nonzero flag counts as set. An empty slot counts as fully
// set, and its pointer is not used.
bool FlagsAllSet(const uint8_t* flags, uint32_t n)
{
    return n == 0 || std::memchr(flags, 0, n) == nullptr;
}

// The dense add of one vector slot: each value as BlendAddVectors adds a
// value already touched (or, first, one not yet touched).
template<bool hemisphere>
void DenseAddVectors(uint32_t n, float4* acc, const float4* in, float w, bool first)
{
    const V wv = V::Splat(w);
    for (uint32_t i = 0; i < n; ++i)
    {
        // The first input ignores what the accumulator holds, so it need not be cleared
        // beforehand. Adding to zero instead of storing the product turns a -0 into 0, as the
        // per-value walk does.
        if (first)
        {
            (V::Zero() + V::Load(in[i]) * wv).Store(acc[i]);
            continue;
        }
        const V a = V::Load(acc[i]);
        // q and -q are the same rotation but cancel when summed. A running sum of (0, 0, 0, 0.5)
        // and an input of (0, 0, 0, -1) at weight 0.5 give (0, 0, 0, 1) with the sign turned and
        // zero without.
        const V x = hemisphere ? math::same_hemisphere(a, V::Load(in[i])) : V::Load(in[i]);
        (a + x * wv).Store(acc[i]);
    }
}

// Gathers all bytes without leaving early; an empty slot counts as clear.
bool FlagsAllClear(const uint8_t* flags, uint32_t n)
{
    uint8_t any = 0;
    for (uint32_t i = 0; i < n; ++i)
        any |= flags[i];
    return any == 0;
}

// sums[0..3] = value, and sums[0..3] += w, as one vector operation where
// SSE2 is the back end (lane-wise: the same bits as the scalar loop).
inline void StoreFourSums(float* sums, float value)
{
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
    _mm_storeu_ps(sums, _mm_set1_ps(value));
#else
    for (int k = 0; k < 4; ++k)
        sums[k] = value;
#endif
}

inline void AddToFourSums(float* sums, float w)
{
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
    _mm_storeu_ps(sums, _mm_add_ps(_mm_loadu_ps(sums), _mm_set1_ps(w)));
#else
    for (int k = 0; k < 4; ++k)
        sums[k] += w;
#endif
}

// The weighted add of one vector slot; `hemisphere` brings each input into the
// running sum's hemisphere (quaternions). A first touch starts from 0.
template<bool hemisphere>
void BlendAddVectors(uint32_t n, float4* acc, float* sums, uint8_t* touched, const float4* in, const uint8_t* inMask,
                     float w)
{
    const V wv = V::Splat(w);
    uint32_t i = 0;
    // Four values whose flags all agree go without a branch each: all carried
    // and all touched (the mixer's later inputs), or all carried and none
    // touched yet (its first one). Each value as the walk below adds it.
    constexpr uint32_t kAllFour = 0x01010101u;
    for (; i + 4 <= n; i += 4)
    {
        uint32_t mFlags, tFlags;
        std::memcpy(&mFlags, inMask + i, 4);
        std::memcpy(&tFlags, touched + i, 4);
        // Leaves the loop for good at the first mixed group. With n = 12 and a mixed group at 4,
        // values 0 to 3 go together and 4 to 11 singly. A mask that is partly set thus costs one
        // failed test, not one for each group.
        if (mFlags != kAllFour || (tFlags != kAllFour && tFlags != 0))
            break;
        if (tFlags == 0)
        {
#pragma GCC unroll 4
            for (uint32_t k = i; k < i + 4; ++k)
                (V::Zero() + V::Load(in[k]) * wv).Store(acc[k]);
            StoreFourSums(sums + i, 0.0f + w);
            std::memcpy(touched + i, &kAllFour, 4);
            continue;
        }
#pragma GCC unroll 4
        for (uint32_t k = i; k < i + 4; ++k)
        {
            const V a = V::Load(acc[k]);
            const V x = hemisphere ? math::same_hemisphere(a, V::Load(in[k])) : V::Load(in[k]);
            (a + x * wv).Store(acc[k]);
        }
        AddToFourSums(sums + i, w);
    }
    for (; i < n; ++i)
    {
        // A value the input does not carry keeps its accumulator, its sum and its touched flag, so
        // a later input can still be its first touch.
        if (!inMask[i])
            continue;
        if (!touched[i])
        {
            // A first touch starts from 0 (written out: the same bits as 0 + w input).
            (V::Zero() + V::Load(in[i]) * wv).Store(acc[i]);
            sums[i] = 0.0f + w;
            touched[i] = 1;
            continue;
        }
        // The sum of rotations is not normalised between inputs; doing so would change the share
        // of the earlier ones. BlendFinishVectors does it once at the end.
        const V a = V::Load(acc[i]);
        const V x = hemisphere ? math::same_hemisphere(a, V::Load(in[i])) : V::Load(in[i]);
        (a + x * wv).Store(acc[i]);
        sums[i] += w;
    }
}

#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
// Four byte flags (0 or 1) as four all-ones or all-zero lanes.
__m128 LaneMask(uint32_t flags)
{
    // Interleaving with zero twice widens each byte to 32 bits, so it stays between 0 and 255 and
    // the signed comparison is right. The flags 0x00010001 give all ones in lanes 0 and 2 and zero
    // in lanes 1 and 3.
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(flags)), zero), zero);
    return _mm_castsi128_ps(_mm_cmpgt_epi32(b, zero));
}
#endif

// The same for floats, four at a time where SSE2 is the back end (each lane
// does exactly what the scalar loop does).
void BlendAddFloats(uint32_t n, float* acc, float* sums, uint8_t* touched, const float* in, const uint8_t* inMask,
                    float w)
{
    uint32_t i = 0;
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
    const __m128 wv = _mm_set1_ps(w);
    for (; i + 4 <= n; i += 4)
    {
        uint32_t mFlags, tFlags;
        std::memcpy(&mFlags, inMask + i, 4);
        // With no value of the group carried there is nothing to change, touched flags included.
        if (mFlags == 0)
            continue;
        std::memcpy(&tFlags, touched + i, 4);
        constexpr uint32_t kAllFour = 0x01010101u;
        if (mFlags == kAllFour && (tFlags == kAllFour || tFlags == 0))
        {
            // Four carried values all touched, or none yet (a first touch
            // adds to 0): the lanes below without their masks.
            const __m128 keep = tFlags == 0 ? _mm_setzero_ps() : _mm_castsi128_ps(_mm_set1_epi32(-1));
            _mm_storeu_ps(acc + i, _mm_add_ps(_mm_and_ps(keep, _mm_loadu_ps(acc + i)), _mm_mul_ps(_mm_loadu_ps(in + i), wv)));
            _mm_storeu_ps(sums + i, _mm_add_ps(_mm_and_ps(keep, _mm_loadu_ps(sums + i)), wv));
            std::memcpy(touched + i, &kAllFour, 4);
            continue;
        }
        const __m128 m = LaneMask(mFlags), t = LaneMask(tFlags);
        const __m128 a = _mm_loadu_ps(acc + i), s = _mm_loadu_ps(sums + i);
        // t clears the old value in lanes not yet touched. Masking the bits, rather than
        // multiplying by 0, also drops a NaN or infinity left there.
        const __m128 sum = _mm_add_ps(_mm_and_ps(t, a), _mm_mul_ps(_mm_loadu_ps(in + i), wv));
        const __m128 weight = _mm_add_ps(_mm_and_ps(t, s), wv);
        // m takes the new sum in carried lanes and puts the old bits back in the others, so the
        // untouched leftovers of a lane this input lacks are written back unchanged.
        _mm_storeu_ps(acc + i, _mm_or_ps(_mm_and_ps(m, sum), _mm_andnot_ps(m, a)));
        _mm_storeu_ps(sums + i, _mm_or_ps(_mm_and_ps(m, weight), _mm_andnot_ps(m, s)));
        // A lane is touched now if it was before or if this input carries it.
        tFlags |= mFlags;
        std::memcpy(touched + i, &tFlags, 4);
    }
#endif
    // Takes the last one to three values, or the whole run without SSE2. Its expression must stay
    // in step with the lanes above, as a value's position decides which loop handles it.
    for (; i < n; ++i)
    {
        if (!inMask[i])
            continue;
        const bool t = touched[i];
        acc[i] = (t ? acc[i] : 0.0f) + in[i] * w;
        sums[i] = (t ? sums[i] : 0.0f) + w;
        touched[i] = 1;
    }
}

// Defaults fill entries below defaultCount (0 without defaults).
template<bool hemisphere>
void BlendFinishVectors(uint32_t n, float4* acc, const float* sums, const uint8_t* touched, const float4* defaults,
                        uint32_t defaultCount)
{
    // Gives the default the weight still missing from 1: a sum of 0.25 takes the default at 0.75.
    // A sum of 1 or more takes none and is not divided down, so weights above 1 leave a larger
    // position or scale.
    auto fill = [&](uint32_t i) {
        V a = V::Load(acc[i]);
        // Tests the index before defaults is read; with a count of 0 the pointer may be null.
        if (i < defaultCount && sums[i] < 1.0f)
        {
            const V d = V::Load(defaults[i]);
            a = a + (hemisphere ? math::same_hemisphere(a, d) : d) * V::Splat(1.0f - sums[i]);
        }
        return a;
    };
    uint32_t i = 0;
    if constexpr (hemisphere)
    {
        // Four touched quaternions share one normalising pass (the same bits).
        for (; i + 4 <= n; i += 4)
        {
            // A group with an untouched member is done value by value, and the walk then returns
            // to groups of four. Untouched quaternions are not written, so they keep what the
            // accumulator held.
            if (!(touched[i] && touched[i + 1] && touched[i + 2] && touched[i + 3]))
            {
                for (uint32_t k = i; k < i + 4; ++k)
                    if (touched[k])
                        math::qnormalize(fill(k)).Store(acc[k]);
                continue;
            }
            V a0 = fill(i), a1 = fill(i + 1), a2 = fill(i + 2), a3 = fill(i + 3);
            math::qnormalize4(a0, a1, a2, a3);
            a0.Store(acc[i]), a1.Store(acc[i + 1]), a2.Store(acc[i + 2]), a3.Store(acc[i + 3]);
        }
    }
    // Handles positions and scales from the start, and the remainder of the quaternions. Only the
    // latter are normalised, after the default has been added, so the default takes part in the
    // final direction.
    for (; i < n; ++i)
    {
        if (!touched[i])
            continue;
        V a = fill(i);
        if (hemisphere)
            a = math::qnormalize(a);
        a.Store(acc[i]);
    }
}
}

// Works as BlendAddFloats does for an input that carries the whole run, so there is no input mask
// and all n values end up touched. The caller vouches that each pointer has room for n entries.
void BlendAddFloatRun(uint32_t n, float* acc, float* sums, uint8_t* touched, const float* in, float w)
{
    uint32_t i = 0;
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
    const __m128 wv = _mm_set1_ps(w);
    for (; i + 4 <= n; i += 4)
    {
        uint32_t tFlags;
        std::memcpy(&tFlags, touched + i, 4);
        const __m128 t = LaneMask(tFlags);
        const __m128 a = _mm_loadu_ps(acc + i), s = _mm_loadu_ps(sums + i);
        _mm_storeu_ps(acc + i, _mm_add_ps(_mm_and_ps(t, a), _mm_mul_ps(_mm_loadu_ps(in + i), wv)));
        _mm_storeu_ps(sums + i, _mm_add_ps(_mm_and_ps(t, s), wv));
        // Set after the old flags were read into tFlags; the mask t must tell which lanes had been
        // touched before this input.
        std::memset(touched + i, 1, 4);
    }
#endif
    for (; i < n; ++i)
    {
        const bool t = touched[i];
        acc[i] = (t ? acc[i] : 0.0f) + in[i] * w;
        sums[i] = (t ? sums[i] : 0.0f) + w;
        touched[i] = 1;
    }
}

// Adds one input at weight w; call it for each input and then ValueArrayBlendFinish once. Values
// of 2 at 0.25 and 4 at 0.5 leave an accumulator of 2.5 and a sum of 0.75. A value must lie inside
// all five records to take part. Bools are not blended.
void ValueArrayBlendAdd(ValueArray& accumulator, ValueArrayWeight& weightSums, ValueArrayMask& touched,
                        const ValueArray& input, const ValueArrayMask& inputMask, float w)
{
    {
        const uint32_t n = Common(accumulator.m_PositionCount, weightSums.m_PositionCount, touched.m_PositionCount,
                                  input.m_PositionCount, inputMask.m_PositionCount);
        if (n != 0)
            BlendAddVectors<false>(n, accumulator.m_PositionValues.Get(), weightSums.m_PositionValues.Get(),
                                   touched.m_PositionValues.Get(), input.m_PositionValues.Get(),
                                   inputMask.m_PositionValues.Get(), w);
    }
    {
        const uint32_t n = Common(accumulator.m_QuaternionCount, weightSums.m_QuaternionCount,
                                  touched.m_QuaternionCount, input.m_QuaternionCount, inputMask.m_QuaternionCount);
        if (n != 0)
            BlendAddVectors<true>(n, accumulator.m_QuaternionValues.Get(), weightSums.m_QuaternionValues.Get(),
                                  touched.m_QuaternionValues.Get(), input.m_QuaternionValues.Get(),
                                  inputMask.m_QuaternionValues.Get(), w);
    }
    {
        const uint32_t n = Common(accumulator.m_ScaleCount, weightSums.m_ScaleCount, touched.m_ScaleCount,
                                  input.m_ScaleCount, inputMask.m_ScaleCount);
        if (n != 0)
            BlendAddVectors<false>(n, accumulator.m_ScaleValues.Get(), weightSums.m_ScaleValues.Get(),
                                   touched.m_ScaleValues.Get(), input.m_ScaleValues.Get(),
                                   inputMask.m_ScaleValues.Get(), w);
    }
    {
        const uint32_t n = Common(accumulator.m_FloatCount, weightSums.m_FloatCount, touched.m_FloatCount,
                                  input.m_FloatCount, inputMask.m_FloatCount);
        if (n != 0)
            BlendAddFloats(n, accumulator.m_FloatValues.Get(), weightSums.m_FloatValues.Get(),
                           touched.m_FloatValues.Get(), input.m_FloatValues.Get(), inputMask.m_FloatValues.Get(), w);
    }
    {
        // Integers: the heaviest input wins; a first touch sets the weight to
        // -1 so any input above it writes, and ties keep the earlier input.
        const uint32_t n = Common(accumulator.m_IntCount, weightSums.m_IntCount, touched.m_IntCount, input.m_IntCount,
                                  inputMask.m_IntCount);
        int32_t* acc = accumulator.m_IntValues.Get();
        float* best = weightSums.m_IntValues.Get();
        uint8_t* t = touched.m_IntValues.Get();
        const int32_t* in = input.m_IntValues.Get();
        const uint8_t* m = inputMask.m_IntValues.Get();
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!m[i])
                continue;
            // Clears the integer as well, so one whose inputs all fail the comparison below reads
            // 0 and not a leftover.
            if (!t[i])
            {
                t[i] = 1;
                best[i] = -1.0f;
                acc[i] = 0;
            }
            // For weights 0.3, 0.6 and 0.6 the second input's integer stays, because the third is
            // not strictly greater.
            if (w > best[i])
            {
                best[i] = w;
                acc[i] = in[i];
            }
        }
    }
}

// Completes the sums once all inputs are in. An accumulator of 2.5 with sum 0.75 and a default of
// 8 becomes 2.5 + 0.25 * 8 = 4.5. Untouched values are left alone and do not receive their default
// here. Integers need no finishing, as they already hold the winning input's value.
void ValueArrayBlendFinish(ValueArray& accumulator, const ValueArrayMask& touched, const ValueArrayWeight& weightSums,
                           const ValueArray* defaults)
{
    {
        // Every touched quaternion is normalised, with or without defaults.
        const uint32_t n =
            Common(accumulator.m_QuaternionCount, touched.m_QuaternionCount, weightSums.m_QuaternionCount);
        if (n != 0)
            BlendFinishVectors<true>(n, accumulator.m_QuaternionValues.Get(), weightSums.m_QuaternionValues.Get(),
                                     touched.m_QuaternionValues.Get(),
                                     defaults ? defaults->m_QuaternionValues.Get() : nullptr,
                                     defaults ? defaults->m_QuaternionCount : 0);
    }
    if (defaults == nullptr)
        return; // positions, scales and floats only change to take in defaults

    {
        const uint32_t n = Common(accumulator.m_PositionCount, touched.m_PositionCount, weightSums.m_PositionCount,
                                  defaults->m_PositionCount);
        if (n != 0)
            BlendFinishVectors<false>(n, accumulator.m_PositionValues.Get(), weightSums.m_PositionValues.Get(),
                                      touched.m_PositionValues.Get(), defaults->m_PositionValues.Get(), n);
    }
    {
        const uint32_t n = Common(accumulator.m_ScaleCount, touched.m_ScaleCount, weightSums.m_ScaleCount,
                                  defaults->m_ScaleCount);
        if (n != 0)
            BlendFinishVectors<false>(n, accumulator.m_ScaleValues.Get(), weightSums.m_ScaleValues.Get(),
                                      touched.m_ScaleValues.Get(), defaults->m_ScaleValues.Get(), n);
    }
    // Floats are filled only where a default exists, so the default count takes part in the common
    // length.
    const uint32_t n = Common(accumulator.m_FloatCount, touched.m_FloatCount, weightSums.m_FloatCount,
                              defaults->m_FloatCount);
    float* acc = accumulator.m_FloatValues.Get();
    const uint8_t* t = touched.m_FloatValues.Get();
    const float* sums = weightSums.m_FloatValues.Get();
    const float* fallback = defaults->m_FloatValues.Get();
    uint32_t i = 0;
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
    // Four at a time without a branch, each lane as the scalar loop below.
    const __m128 one = _mm_set1_ps(1.0f);
    for (; i + 4 <= n; i += 4)
    {
        uint32_t tFlags;
        std::memcpy(&tFlags, t + i, 4);
        if (tFlags == 0)
            continue;
        const __m128 s = _mm_loadu_ps(sums + i), a = _mm_loadu_ps(acc + i);
        // Picks the lanes that are touched and still short of weight 1. The fill is worked out for
        // all four, but the others get their old bits back.
        const __m128 m = _mm_and_ps(LaneMask(tFlags), _mm_cmplt_ps(s, one));
        const __m128 filled = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(one, s), _mm_loadu_ps(fallback + i)));
        _mm_storeu_ps(acc + i, _mm_or_ps(_mm_and_ps(m, filled), _mm_andnot_ps(m, a)));
    }
#endif
    for (; i < n; ++i)
        if (t[i] && sums[i] < 1.0f)
            acc[i] += (1.0f - sums[i]) * fallback[i];
}

namespace
{
// BlendFinishVectors with every value touched and one weight sum.
template<bool hemisphere>
void DenseFinishVectors(uint32_t n, float4* acc, float sum, const float4* defaults, uint32_t defaultCount)
{
    // Positions and scales change only when a default has weight left to fill, while rotations
    // always go on to be normalised. The negated comparison also returns for a NaN sum.
    if (!hemisphere && (defaultCount == 0 || !(sum < 1.0f)))
        return;
    // Entries below this number take in the default. With n = 10, six defaults and a sum of 0.75,
    // the first six add a quarter of theirs and the other four are just normalised.
    const uint32_t filled = sum < 1.0f ? std::min(n, defaultCount) : 0u;
    const V rest = V::Splat(1.0f - sum);
    auto fill = [&](uint32_t i) {
        V a = V::Load(acc[i]);
        if (i < filled)
        {
            const V d = V::Load(defaults[i]);
            a = a + (hemisphere ? math::same_hemisphere(a, d) : d) * rest;
        }
        return a;
    };
    uint32_t i = 0;
    if constexpr (hemisphere)
        for (; i + 4 <= n; i += 4)
        {
            V a0 = fill(i), a1 = fill(i + 1), a2 = fill(i + 2), a3 = fill(i + 3);
            math::qnormalize4(a0, a1, a2, a3);
            a0.Store(acc[i]), a1.Store(acc[i + 1]), a2.Store(acc[i + 2]), a3.Store(acc[i + 3]);
        }
    for (; i < n; ++i)
    {
        V a = fill(i);
        if (hemisphere)
            a = math::qnormalize(a);
        a.Store(acc[i]);
    }
}
}

// Tells whether each integer, float and vector value of the layout has a set flag. Bools are not
// considered.
bool ValueArrayMaskCoversAll(const ValueArrayMask& mask, const ValueArray& layout)
{
    // The counts are compared before the flags, and && stops at the first failure, so no flag is
    // read past the end of a mask that is shorter than the layout.
    return mask.m_IntCount >= layout.m_IntCount && mask.m_FloatCount >= layout.m_FloatCount &&
           mask.m_PositionCount >= layout.m_PositionCount && mask.m_QuaternionCount >= layout.m_QuaternionCount &&
           mask.m_ScaleCount >= layout.m_ScaleCount && FlagsAllSet(mask.m_FloatValues.Get(), layout.m_FloatCount) &&
           FlagsAllSet(mask.m_PositionValues.Get(), layout.m_PositionCount) &&
           FlagsAllSet(mask.m_QuaternionValues.Get(), layout.m_QuaternionCount) &&
           FlagsAllSet(mask.m_ScaleValues.Get(), layout.m_ScaleCount) &&
           FlagsAllSet(mask.m_IntValues.Get(), layout.m_IntCount);
}

// The float counterpart of DenseAddVectors: one `first` for the run replaces the touched flags,
// and the caller keeps the weight sum.
void DenseAddFloatRun(uint32_t n, float* acc, const float* in, float w, bool first)
{
    uint32_t i = 0;
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
    const __m128 wv = _mm_set1_ps(w);
    // All zeros drop the old accumulator on the first input; all ones keep it. One loop thus
    // serves both cases without a branch inside.
    const __m128 keep = first ? _mm_setzero_ps() : _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(acc + i, _mm_add_ps(_mm_and_ps(keep, _mm_loadu_ps(acc + i)), _mm_mul_ps(_mm_loadu_ps(in + i), wv)));
#endif
    for (; i < n; ++i)
        acc[i] = (first ? 0.0f : acc[i]) + in[i] * w;
}

// Returns false before anything is written when the input or its mask falls short of the
// accumulator. The sum is still valid then, and ValueArrayDenseToPerValue can hand it over to
// ValueArrayBlendAdd.
bool ValueArrayDenseBlendAdd(ValueArray& accumulator, DenseBlendSum& sum, const ValueArray& input,
                             const ValueArrayMask& inputMask, float w)
{
    if (!ValueArrayCoversLayout(input, accumulator) || !ValueArrayMaskCoversAll(inputMask, accumulator))
        return false;
    ValueArrayDenseBlendAddCovered(accumulator, sum, input, w);
    return true;
}

// Makes no checks itself: the input must hold at least as many values as the accumulator in each
// slot, and all must be meant to count. ValueArrayDenseBlendAdd establishes this before calling.
void ValueArrayDenseBlendAddCovered(ValueArray& accumulator, DenseBlendSum& sum, const ValueArray& input, float w)
{
    // Taken once at the start, because all slots must agree on whether this is the first input;
    // m_Empty is cleared after the last of them.
    const bool first = sum.m_Empty;
    if (accumulator.m_PositionCount != 0)
        DenseAddVectors<false>(accumulator.m_PositionCount, accumulator.m_PositionValues.Get(), input.m_PositionValues.Get(),
                               w, first);
    if (accumulator.m_QuaternionCount != 0)
        DenseAddVectors<true>(accumulator.m_QuaternionCount, accumulator.m_QuaternionValues.Get(),
                              input.m_QuaternionValues.Get(), w, first);
    if (accumulator.m_ScaleCount != 0)
        DenseAddVectors<false>(accumulator.m_ScaleCount, accumulator.m_ScaleValues.Get(), input.m_ScaleValues.Get(), w, first);
    if (accumulator.m_FloatCount != 0)
        DenseAddFloatRun(accumulator.m_FloatCount, accumulator.m_FloatValues.Get(), input.m_FloatValues.Get(), w, first);
    if (accumulator.m_IntCount != 0)
    {
        int32_t* acc = accumulator.m_IntValues.Get();
        // The heaviest input supplies all integers together, and a tie keeps the earlier one. A
        // first input that does not beat the stored weight leaves zeros, not old contents.
        if (w > sum.m_IntegerWeight)
        {
            sum.m_IntegerWeight = w;
            std::copy_n(input.m_IntValues.Get(), accumulator.m_IntCount, acc);
        }
        else if (first)
            std::fill_n(acc, accumulator.m_IntCount, 0);
    }
    // A first input replaces the sum, so a weight left over from an earlier blend does not count.
    sum.m_Weight = (first ? 0.0f : sum.m_Weight) + w;
    sum.m_Empty = false;
}

// Spreads the single sum over per-value records, after which inputs that carry only some values
// can go through ValueArrayBlendAdd.
void ValueArrayDenseToPerValue(const DenseBlendSum& sum, ValueArrayWeight& weightSums, ValueArrayMask& touched)
{
    ValueArrayMaskSet(touched, !sum.m_Empty);
    // The weights may stay as they are here: with all touched flags clear, the next add starts
    // each sum from 0.
    if (sum.m_Empty)
        return;
    // Must come before the integer fill below, since it writes the summed weight into all slots.
    // Integers need the weight of the heaviest input, against which ValueArrayBlendAdd compares
    // the next one.
    ValueArrayWeightSet(weightSums, sum.m_Weight);
    if (weightSums.m_IntCount != 0)
        std::fill_n(weightSums.m_IntValues.Get(), weightSums.m_IntCount, sum.m_IntegerWeight);
}

// Gives the result of ValueArrayBlendFinish when all values were touched with one sum. Without any
// input the accumulator is left unchanged.
void ValueArrayDenseBlendFinish(ValueArray& accumulator, const DenseBlendSum& sum, const ValueArray* defaults)
{
    if (sum.m_Empty)
        return;
    const float s = sum.m_Weight;
    if (accumulator.m_QuaternionCount != 0)
        DenseFinishVectors<true>(accumulator.m_QuaternionCount, accumulator.m_QuaternionValues.Get(), s,
                                 defaults ? defaults->m_QuaternionValues.Get() : nullptr,
                                 defaults ? defaults->m_QuaternionCount : 0);
    // Comes after the rotations because they need normalising even at full weight. The other slots
    // change only when a default has weight left to fill.
    if (defaults == nullptr || !(s < 1.0f))
        return;
    DenseFinishVectors<false>(std::min(accumulator.m_PositionCount, defaults->m_PositionCount),
                              accumulator.m_PositionValues.Get(), s, defaults->m_PositionValues.Get(),
                              defaults->m_PositionCount);
    DenseFinishVectors<false>(std::min(accumulator.m_ScaleCount, defaults->m_ScaleCount), accumulator.m_ScaleValues.Get(), s,
                              defaults->m_ScaleValues.Get(), defaults->m_ScaleCount);
    const uint32_t n = std::min(accumulator.m_FloatCount, defaults->m_FloatCount);
    float* acc = accumulator.m_FloatValues.Get();
    const float* fallback = defaults->m_FloatValues.Get();
    // One remainder serves all floats, so no lane masks are needed: a sum of 0.75 adds a quarter
    // of each default.
    const float rest = 1.0f - s;
    uint32_t i = 0;
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
    const __m128 restv = _mm_set1_ps(rest);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(restv, _mm_loadu_ps(fallback + i))));
#endif
    for (; i < n; ++i)
        acc[i] += rest * fallback[i];
}

namespace
{
enum class LayerMode
{
    kAdditive, // output = base + w source (rotations: base qweight(source, w))
    kPartial,  // override below weight 1: lerp (rotations: signed nlerp)
    kFull,     // override at weight 1 or more: the source
};

// One slot of a layer blend: entry i under the source mask, against the
// default while untouched, else against the output.
template<LayerMode mode, bool rotation>
void DenseLayerVectors(uint32_t n, const float4* base, const float4* source, float4* output, float w);

template<LayerMode mode, bool rotation>
void LayerVectors(uint32_t n, const float4* defaults, const float4* source, const uint8_t* sourceMask, float4* output,
                  uint8_t* untouched, float w)
{
    // A source carrying every value over an output untouched (or touched)
    // throughout: the dense blend, the same per-value operations.
    if (FlagsAllSet(sourceMask, n))
    {
        // Output that is untouched throughout is blended against the defaults; output touched
        // throughout serves as its own base. A mixture has to choose for each value in the loop
        // below.
        const bool overDefaults = FlagsAllSet(untouched, n);
        if (overDefaults || FlagsAllClear(untouched, n))
        {
            DenseLayerVectors<mode, rotation>(n, overDefaults ? defaults : output, source, output, w);
            // The source carries all n values, so none remains untouched.
            std::memset(untouched, 0, n);
            return;
        }
    }
    const V wv = V::Splat(w);
    for (uint32_t i = 0; i < n; ++i)
    {
        if (!sourceMask[i])
            continue;
        const V s = V::Load(source[i]);
        if constexpr (mode == LayerMode::kFull)
            s.Store(output[i]);
        else
        {
            // An untouched output value has not been given by a layer yet, so its content is not
            // used and the default stands in.
            const V base = V::Load(untouched[i] ? defaults[i] : output[i]);
            if constexpr (rotation)
                (mode == LayerMode::kAdditive ? math::qmul(base, math::qweight(s, wv)) : math::qnlerp(base, s, wv))
                    .Store(output[i]);
            else
                (mode == LayerMode::kAdditive ? s * wv + base : base + wv * (s - base)).Store(output[i]);
        }
        // Makes the next layer blend over this result. In kFull the flag is cleared too, although
        // no base was read.
        untouched[i] = 0;
    }
}

template<LayerMode mode>
void LayerFloats(uint32_t n, const float* defaults, const float* source, const uint8_t* sourceMask, float* output,
                 uint8_t* untouched, float w)
{
    uint32_t i = 0;
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
    // Four at a time, each lane as the scalar loop below.
    const __m128 wv = _mm_set1_ps(w), rest = _mm_set1_ps(1.0f - w);
    for (; i + 4 <= n; i += 4)
    {
        uint32_t mFlags, uFlags;
        std::memcpy(&mFlags, sourceMask + i, 4);
        if (mFlags == 0)
            continue;
        std::memcpy(&uFlags, untouched + i, 4);
        const __m128 m = LaneMask(mFlags), u = LaneMask(uFlags);
        const __m128 o = _mm_loadu_ps(output + i), s = _mm_loadu_ps(source + i);
        // u picks the default in untouched lanes and the current output in the others, the same
        // choice the scalar loop makes for each value.
        const __m128 base = _mm_or_ps(_mm_and_ps(u, _mm_loadu_ps(defaults + i)), _mm_andnot_ps(u, o));
        __m128 r;
        if constexpr (mode == LayerMode::kAdditive)
            r = _mm_add_ps(_mm_mul_ps(wv, s), base);
        else if constexpr (mode == LayerMode::kPartial)
            r = _mm_add_ps(_mm_mul_ps(wv, s), _mm_mul_ps(rest, base));
        else
            r = s;
        _mm_storeu_ps(output + i, _mm_or_ps(_mm_and_ps(m, r), _mm_andnot_ps(m, o)));
        // Clears the untouched flag of each carried lane. Flags of 0x01010101 with a source mask
        // of 0x00000101 become 0x01010000. Both masks must use 1 for set, or a bit would survive.
        uFlags &= ~mFlags;
        std::memcpy(untouched + i, &uFlags, 4);
    }
#endif
    for (; i < n; ++i)
    {
        if (!sourceMask[i])
            continue;
        // Read before the output is written, as it may be that same value.
        const float base = untouched[i] ? defaults[i] : output[i];
        if constexpr (mode == LayerMode::kAdditive)
            output[i] = w * source[i] + base;
        else if constexpr (mode == LayerMode::kPartial)
            output[i] = w * source[i] + (1.0f - w) * base;
        else
            output[i] = source[i];
        untouched[i] = 0;
    }
}

// Runs one layer over all slots in the chosen mode. A value outside any of the five records is
// neither blended nor marked as touched.
template<LayerMode mode>
void BlendLayer(const ValueArray& defaults, const ValueArray& source, const ValueArrayMask& sourceMask,
                ValueArray& output, ValueArrayMask& untouched, float w)
{
#define KINETRA_LAYER_SLOT(Count, Values, Walk)                                                                  \
    do                                                                                                          \
    {                                                                                                           \
        const uint32_t n = Common(defaults.Count, source.Count, sourceMask.Count, output.Count, untouched.Count); \
        if (n != 0)                                                                                             \
            Walk(n, defaults.Values.Get(), source.Values.Get(), sourceMask.Values.Get(), output.Values.Get(),    \
                 untouched.Values.Get(), w);                                                                    \
    } while (0)
    // The walks with two template arguments stand in parentheses; otherwise the preprocessor would
    // split them at the comma.
    KINETRA_LAYER_SLOT(m_PositionCount, m_PositionValues, (LayerVectors<mode, false>));
    KINETRA_LAYER_SLOT(m_QuaternionCount, m_QuaternionValues, (LayerVectors<mode, true>));
    KINETRA_LAYER_SLOT(m_ScaleCount, m_ScaleValues, (LayerVectors<mode, false>));
    KINETRA_LAYER_SLOT(m_FloatCount, m_FloatValues, LayerFloats<mode>);
#undef KINETRA_LAYER_SLOT

    // Integers, additive or not: the source above weight 0.5, else the base.
    const uint32_t n = Common(defaults.m_IntCount, source.m_IntCount, sourceMask.m_IntCount, output.m_IntCount,
                              untouched.m_IntCount);
    for (uint32_t i = 0; i < n; ++i)
    {
        if (!sourceMask.m_IntValues[i])
            continue;
        // Resolved even when the base wins, so the default is then really written to the output
        // and the flag can be cleared.
        const int32_t base = untouched.m_IntValues[i] ? defaults.m_IntValues[i] : output.m_IntValues[i];
        // Integers switch instead of mixing: at exactly 0.5 the base stays, and anything above
        // takes the source.
        output.m_IntValues[i] = w > 0.5f ? source.m_IntValues[i] : base;
        untouched.m_IntValues[i] = 0;
    }
}
}

// Call once for each layer, lowest first, passing the same output and untouched mask. With a
// default of 10, a source of 20 at 0.5 gives 15, and a following source of 35 at 0.5 gives 25.
// Additive is tested first, so an additive layer at weight 1 or more still adds to its base and
// does not replace it.
void BlendValueArrayLayer(const ValueArray& defaults, const ValueArray& source, const ValueArrayMask& sourceMask,
                          bool additive, ValueArray& output, ValueArrayMask& untouchedMask, float w)
{
    if (additive)
        BlendLayer<LayerMode::kAdditive>(defaults, source, sourceMask, output, untouchedMask, w);
    else if (w >= 1.0f)
        BlendLayer<LayerMode::kFull>(defaults, source, sourceMask, output, untouchedMask, w);
    else
        BlendLayer<LayerMode::kPartial>(defaults, source, sourceMask, output, untouchedMask, w);
}

namespace
{
// One slot of a dense layer blend: each value as LayerVectors blends one
// under the source mask, against base (the defaults or the output).
template<LayerMode mode, bool rotation>
void DenseLayerVectors(uint32_t n, const float4* base, const float4* source, float4* output, float w)
{
    const V wv = V::Splat(w);
    uint32_t i = 0;
    if constexpr (rotation && mode == LayerMode::kPartial)
    {
        // qnlerp four at a time; base may be output, so all four are read first.
        auto lerp = [&](uint32_t k) {
            const V b = V::Load(base[k]);
            return math::lerp(b, math::same_hemisphere(b, V::Load(source[k])), wv);
        };
        // The lerped values are not unit length, so the four share one normalising pass, which
        // gives each the bits it would get alone.
        for (; i + 4 <= n; i += 4)
        {
            V q0 = lerp(i), q1 = lerp(i + 1), q2 = lerp(i + 2), q3 = lerp(i + 3);
            math::qnormalize4(q0, q1, q2, q3);
            q0.Store(output[i]), q1.Store(output[i + 1]), q2.Store(output[i + 2]), q3.Store(output[i + 3]);
        }
    }
    if constexpr (rotation && mode == LayerMode::kAdditive)
    {
        // qweight's normalising four at a time: (w x, w y, w z, w) of each source.
        const V weighted = V::Set(w, w, w, 1.0f);
        for (; i + 4 <= n; i += 4)
        {
            // Scaling x, y and z but not the real part, then normalising, moves the source towards
            // the identity. At w = 0 only the real part is left.
            V s0 = V::Load(source[i]) * weighted, s1 = V::Load(source[i + 1]) * weighted;
            V s2 = V::Load(source[i + 2]) * weighted, s3 = V::Load(source[i + 3]) * weighted;
            math::qnormalize4(s0, s1, s2, s3);
            const V r0 = math::qmul(V::Load(base[i]), s0), r1 = math::qmul(V::Load(base[i + 1]), s1);
            const V r2 = math::qmul(V::Load(base[i + 2]), s2), r3 = math::qmul(V::Load(base[i + 3]), s3);
            r0.Store(output[i]), r1.Store(output[i + 1]), r2.Store(output[i + 2]), r3.Store(output[i + 3]);
        }
    }
    // Takes the remainder of the two rotation cases above, and the whole run for positions, scales
    // and full replacement, where neither block is compiled in.
    for (; i < n; ++i)
    {
        const V s = V::Load(source[i]);
        if constexpr (mode == LayerMode::kFull)
            s.Store(output[i]);
        else
        {
            const V b = V::Load(base[i]);
            if constexpr (rotation)
                (mode == LayerMode::kAdditive ? math::qmul(b, math::qweight(s, wv)) : math::qnlerp(b, s, wv)).Store(output[i]);
            else
                (mode == LayerMode::kAdditive ? s * wv + b : b + wv * (s - b)).Store(output[i]);
        }
    }
}

// Base and output may be the same array, since each group or value is read before its own place is
// written.
template<LayerMode mode>
void DenseLayerFloats(uint32_t n, const float* base, const float* source, float* output, float w)
{
    // Full weight needs no base, so the run is a plain copy; the code below then has just the
    // additive and partial cases to tell apart.
    if constexpr (mode == LayerMode::kFull)
    {
        std::copy_n(source, n, output);
        return;
    }
    uint32_t i = 0;
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
    const __m128 wv = _mm_set1_ps(w), rest = _mm_set1_ps(1.0f - w);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 s = _mm_loadu_ps(source + i), b = _mm_loadu_ps(base + i);
        if constexpr (mode == LayerMode::kAdditive)
            _mm_storeu_ps(output + i, _mm_add_ps(_mm_mul_ps(wv, s), b));
        else
            _mm_storeu_ps(output + i, _mm_add_ps(_mm_mul_ps(wv, s), _mm_mul_ps(rest, b)));
    }
#endif
    for (; i < n; ++i)
    {
        if constexpr (mode == LayerMode::kAdditive)
            output[i] = w * source[i] + base[i];
        else
            output[i] = w * source[i] + (1.0f - w) * base[i];
    }
}

// defaults serves here for its counts alone; the values blended against come from baseValues. The
// count of baseValues is not part of the common length, so it must hold at least as many values as
// the others share.
template<LayerMode mode>
void BlendDenseLayer(const ValueArray& defaults, const ValueArray& source, ValueArray& output, const ValueArray& baseValues,
                     float w)
{
#define KINETRA_DENSE_LAYER_SLOT(Count, Values, Walk)                                                       \
    do                                                                                                     \
    {                                                                                                      \
        const uint32_t n = Common(defaults.Count, source.Count, output.Count);                             \
        if (n != 0)                                                                                        \
            Walk(n, baseValues.Values.Get(), source.Values.Get(), output.Values.Get(), w);                  \
    } while (0)
    KINETRA_DENSE_LAYER_SLOT(m_PositionCount, m_PositionValues, (DenseLayerVectors<mode, false>));
    KINETRA_DENSE_LAYER_SLOT(m_QuaternionCount, m_QuaternionValues, (DenseLayerVectors<mode, true>));
    KINETRA_DENSE_LAYER_SLOT(m_ScaleCount, m_ScaleValues, (DenseLayerVectors<mode, false>));
    KINETRA_DENSE_LAYER_SLOT(m_FloatCount, m_FloatValues, DenseLayerFloats<mode>);
#undef KINETRA_DENSE_LAYER_SLOT
    // The same switch above 0.5 as in BlendLayer, without flags to test or clear.
    const uint32_t n = Common(defaults.m_IntCount, source.m_IntCount, output.m_IntCount);
    const int32_t* base = baseValues.m_IntValues.Get();
    for (uint32_t i = 0; i < n; ++i)
        output.m_IntValues[i] = w > 0.5f ? source.m_IntValues[i] : base[i];
}
}

// Puts a source that carries all its values over a base known as a whole, so there are no masks to
// read or update. The result goes to output, which may be the base itself. Values beyond the
// shortest of defaults, source and output are left alone.
void BlendDenseValueArrayLayerOver(const ValueArray& defaults, const ValueArray& base, const ValueArray& source,
                                   bool additive, ValueArray& output, float w)
{
    if (additive)
        BlendDenseLayer<LayerMode::kAdditive>(defaults, source, output, base, w);
    else if (w >= 1.0f)
        BlendDenseLayer<LayerMode::kFull>(defaults, source, output, base, w);
    else
        BlendDenseLayer<LayerMode::kPartial>(defaults, source, output, base, w);
}

// Turns masked values into differences from a reference, in place: a float of 5 against a
// reference of 3 becomes 2. An additive layer at weight 1 adds such a difference back. Integers
// and bools keep their absolute values.
void SubtractValueArray(const ValueArray& reference, ValueArray& values, const ValueArrayMask& mask)
{
    auto vectors = [](uint32_t rc, const float4* r, uint32_t vc, float4* v, uint32_t mc, const uint8_t* m,
                      bool rotation) {
        const uint32_t n = Common(rc, vc, mc);
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!m[i])
                continue;
            // For rotations the result is conj(a) b, so that a times the result gives b again.
            // This needs a unit reference, since the conjugate is the inverse only at unit length.
            const V a = V::Load(r[i]), b = V::Load(v[i]);
            (rotation ? math::qnormalize(math::qmul(math::conj(a), b)) : b - a).Store(v[i]);
        }
    };
    vectors(reference.m_PositionCount, reference.m_PositionValues.Get(), values.m_PositionCount,
            values.m_PositionValues.Get(), mask.m_PositionCount, mask.m_PositionValues.Get(), false);
    vectors(reference.m_QuaternionCount, reference.m_QuaternionValues.Get(), values.m_QuaternionCount,
            values.m_QuaternionValues.Get(), mask.m_QuaternionCount, mask.m_QuaternionValues.Get(), true);
    vectors(reference.m_ScaleCount, reference.m_ScaleValues.Get(), values.m_ScaleCount, values.m_ScaleValues.Get(),
            mask.m_ScaleCount, mask.m_ScaleValues.Get(), false);
    const uint32_t n = Common(reference.m_FloatCount, values.m_FloatCount, mask.m_FloatCount);
    for (uint32_t i = 0; i < n; ++i)
        if (mask.m_FloatValues[i])
            values.m_FloatValues[i] -= reference.m_FloatValues[i];
}

// Adds w times the step from b to a onto the output. With a = 5, b = 3 and w = 0.5 an output of 10
// becomes 11. The output must already hold values, as nothing here replaces it by a default.
// Integers and bools are not changed.
void AddValueArrayDifference(const ValueArray& a, const ValueArray& b, ValueArray& output, const ValueArrayMask& mask,
                             float w)
{
    const V wv = V::Splat(w);
    auto vectors = [&](uint32_t ac, const float4* av, uint32_t bc, const float4* bv, uint32_t oc, float4* o,
                       uint32_t mc, const uint8_t* m, bool rotation) {
        const uint32_t n = Common(ac, bc, oc, mc);
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!m[i])
                continue;
            const V x = V::Load(av[i]), y = V::Load(bv[i]), out = V::Load(o[i]);
            if (rotation)
            {
                // The rotation that leads from y to x when multiplied on the right: y times diff
                // is x for a unit y. It is applied to out on the same side below, so the order of
                // the factors must not be swapped.
                const V diff = math::qmul(math::conj(y), x);
                // The weight is applied to the difference before the product, so w = 0 multiplies
                // by the identity. Normalising afterwards keeps rounding from building up when
                // differences are added repeatedly.
                math::qnormalize(math::qmul(out, math::qweight(diff, wv))).Store(o[i]);
            }
            else
                (out + wv * (x - y)).Store(o[i]);
        }
    };
    vectors(a.m_PositionCount, a.m_PositionValues.Get(), b.m_PositionCount, b.m_PositionValues.Get(),
            output.m_PositionCount, output.m_PositionValues.Get(), mask.m_PositionCount, mask.m_PositionValues.Get(),
            false);
    vectors(a.m_QuaternionCount, a.m_QuaternionValues.Get(), b.m_QuaternionCount, b.m_QuaternionValues.Get(),
            output.m_QuaternionCount, output.m_QuaternionValues.Get(), mask.m_QuaternionCount,
            mask.m_QuaternionValues.Get(), true);
    vectors(a.m_ScaleCount, a.m_ScaleValues.Get(), b.m_ScaleCount, b.m_ScaleValues.Get(), output.m_ScaleCount,
            output.m_ScaleValues.Get(), mask.m_ScaleCount, mask.m_ScaleValues.Get(), false);
    // The output count takes part as well, since output is a separate array from a and b.
    const uint32_t n = Common(a.m_FloatCount, b.m_FloatCount, output.m_FloatCount, mask.m_FloatCount);
    for (uint32_t i = 0; i < n; ++i)
        if (mask.m_FloatValues[i])
            output.m_FloatValues[i] += w * (a.m_FloatValues[i] - b.m_FloatValues[i]);
}
}
