#pragma once
// Runs of numbers stored with only as many bits per number as they need:
// quantised floats (float form), unsigned integers (integer form) and unit
// quaternions in 32 bits each (quaternion form). Value i takes bits i * b to
// i * b + b - 1 of the stream, least significant bit first, bit k in bit
// k % 8 of byte k / 8, so the bytes need no swapping between machines.
//
// The unpack calls check the stored counts against the bytes first: a bit
// size above 32, data shorter than the values need, or a requested range
// beyond the stored values answers false and writes nothing, and callers
// treat the record as corrupt.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeTypes.h"

enum class PackedBitVectorForm : uint8_t
{
    Float = 0,
    Int = 1,
    Quaternion = 2,
};

class PackedBitVector
{
public:
    explicit PackedBitVector(PackedBitVectorForm form = PackedBitVectorForm::Float) : m_Form(form) {}

    // All zero, data freed; the form stays.
    void Clear();

    // Float form. count items of `components` floats, item k at values + stride * k
    // bytes. adaptToRange adds ceil(log2(range)) bits; the adapted size is
    // clamped to 1-32 (0 only when all values are equal).
    void PackFloats(const float* values, int components, uint32_t stride, uint32_t count, int bitSize, bool adaptToRange);
    // Writes count items (-1: all) of `components` floats from value `first`
    // on, item k at dest + stride * k bytes.
    bool UnpackFloats(float* dest, int components, uint32_t stride, uint32_t first, int count) const;

    // Integer form: the bit size is that of the largest value.
    void PackInts(const uint32_t* values, uint32_t count);
    void PackInts(const uint16_t* values, uint32_t count);
    // Writes all m_NumItems values, each masked to the bit size.
    bool UnpackInts(uint32_t* dest) const;
    bool UnpackInts(uint16_t* dest) const;
    // The first count values; false (nothing written) beyond the stored ones.
    bool UnpackInts(uint32_t* dest, uint32_t count) const;

    // Quaternion form: 3 bits for the largest component's index and sign,
    // 9 or 10 bits for each of the other three.
    void PackQuaternions(const Quaternionf* values, uint32_t count);
    bool UnpackQuaternions(Quaternionf* dest) const;
    // count items from item `first` on, item k at dest + stride * k bytes;
    // false (nothing written) when they exceed the stored items.
    bool UnpackQuaternions(Quaternionf* dest, uint32_t stride, uint32_t first, uint32_t count) const;

    // The stored bits hold m_NumItems values of a supported bit size.
    bool IsReadable() const;

    uint32_t m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    uint8_t m_BitSize = 0;
    dynamic_array<uint8_t, kMemGeometry> m_Data;

    // Type name "PackedBitVector" for both stored forms; the float form adds
    // m_Range and m_Start. The reads size m_Data exactly to the stored count.
    DECLARE_SERIALIZE(PackedBitVector)
    static constexpr bool kMightContainPPtr = false;

private:
    template<class T>
    void PackIntsTpl(const T* values, uint32_t count);
    template<class T>
    bool UnpackIntsTpl(T* dest, uint32_t count) const;

    PackedBitVectorForm m_Form;
};
