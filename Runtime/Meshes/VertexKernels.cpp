/*
 * Transforms vertex streams on the CPU with SSE: skinning with one, two or four bones, repacking a
 * mesh's vertices for a batch, expanding sprite vertices, and multiplying arrays of matrices. Each
 * kernel loads its matrices as four column vectors and builds results from the same small
 * column-times-lane helpers. Variants are template parameters settled by if constexpr, so the
 * per-vertex loops carry no layout branches; the exported functions and the kernel table pick one
 * instantiation each. The vertex loops test their end after the body, so a caller must not pass an
 * empty range. Loads may run past a field, while stores are ordered or sized to stay inside the
 * output vertex.
 */
#include "Runtime/Meshes/VertexKernels.h"

#include <cstring>
#include <emmintrin.h>

#include "Runtime/Math/Matrix4x4.h"

// The per-vertex helpers must inline into the loops: returned as values
// through memory they cost more than the arithmetic.
#define VELMO_KERNEL_INLINE inline __attribute__((always_inline))

namespace
{
// A matrix column is one vector.
struct Columns
{
    __m128 c0, c1, c2, c3;
};

// The matrix is column-major: floats 0-3 are the first column and 12-15 the translation. Unaligned
// loads put no alignment demand on the matrix.
VELMO_KERNEL_INLINE Columns LoadColumns(const Matrix4x4f& m)
{
    return Columns{_mm_loadu_ps(m.m_Data), _mm_loadu_ps(m.m_Data + 4), _mm_loadu_ps(m.m_Data + 8), _mm_loadu_ps(m.m_Data + 12)};
}

template<int kLane>
VELMO_KERNEL_INLINE __m128 Splat(__m128 v)
{
    // The integer shuffle does not overwrite its source, sparing a register copy.
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(kLane, kLane, kLane, kLane)));
}

// 16 bytes from p: three floats of a channel and whatever follows.
VELMO_KERNEL_INLINE __m128 Load4(const void* p)
{
    return _mm_loadu_ps(static_cast<const float*>(p));
}

// Exactly 12 bytes.
VELMO_KERNEL_INLINE void Store3(void* p, __m128 v)
{
    // Lanes 0 and 1 go out as 8 bytes, then movehl brings lane 2 down to lane 0 for the last 4.
    // Lane 3 is dropped, so the bytes after the third float stay untouched.
    float* f = static_cast<float*>(p);
    _mm_storel_pi(reinterpret_cast<__m64*>(f), v);
    _mm_store_ss(f + 2, _mm_movehl_ps(v, v));
}

VELMO_KERNEL_INLINE void Store4(void* p, __m128 v)
{
    _mm_storeu_ps(static_cast<float*>(p), v);
}

// C0 x + C1 y + C2 z (+ C3 for points).
VELMO_KERNEL_INLINE __m128 TransformDirection(const Columns& m, __m128 v)
{
    // Lane 3 of v is not read, so the stray fourth float picked up by a 16-byte load of a 12-byte
    // field cannot affect the result.
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, Splat<0>(v)), _mm_mul_ps(m.c1, Splat<1>(v))), _mm_mul_ps(m.c2, Splat<2>(v)));
}

VELMO_KERNEL_INLINE __m128 TransformPoint(const Columns& m, __m128 v)
{
    // Adding c3 unscaled treats w as 1 whatever lane 3 holds: with identity axes and c3 = (10, 0,
    // 0, 1), the point (1, 2, 3) becomes (11, 2, 3). There is no perspective divide.
    return _mm_add_ps(TransformDirection(m, v), m.c3);
}

// C0 x + C1 y + C2 z + C3 w: one column of a matrix product.
VELMO_KERNEL_INLINE __m128 TransformPoint4(const Columns& m, __m128 v)
{
    return _mm_add_ps(TransformDirection(m, v), _mm_mul_ps(m.c3, Splat<3>(v)));
}

// xyz of a, w of b.
VELMO_KERNEL_INLINE __m128 SelectXYZ(__m128 a, __m128 b)
{
    // _mm_set_epi32 takes the highest lane first, so the 0 lands in lane 3 and the three all-ones
    // words cover x, y and z.
    const __m128 mask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// A bone-matrix column; aligned loads fold into the multiplies.
template<bool kAligned>
VELMO_KERNEL_INLINE __m128 LoadColumn(const Matrix4x4f& m, int column)
{
    // _mm_load_ps faults on an address that is not a multiple of 16, so kAligned may be true only
    // when that has been checked for the matrix array.
    return kAligned ? _mm_load_ps(m.m_Data + 4 * column) : _mm_loadu_ps(m.m_Data + 4 * column);
}

template<bool kAligned>
VELMO_KERNEL_INLINE void AccumulateColumns(Columns& sum, const Matrix4x4f& m, __m128 w)
{
    sum.c0 = _mm_add_ps(sum.c0, _mm_mul_ps(LoadColumn<kAligned>(m, 0), w));
    sum.c1 = _mm_add_ps(sum.c1, _mm_mul_ps(LoadColumn<kAligned>(m, 1), w));
    sum.c2 = _mm_add_ps(sum.c2, _mm_mul_ps(LoadColumn<kAligned>(m, 2), w));
    sum.c3 = _mm_add_ps(sum.c3, _mm_mul_ps(LoadColumn<kAligned>(m, 3), w));
}

template<bool kAligned>
VELMO_KERNEL_INLINE Columns ScaledColumns(const Matrix4x4f& m, __m128 w)
{
    return Columns{_mm_mul_ps(LoadColumn<kAligned>(m, 0), w), _mm_mul_ps(LoadColumn<kAligned>(m, 1), w),
                   _mm_mul_ps(LoadColumn<kAligned>(m, 2), w), _mm_mul_ps(LoadColumn<kAligned>(m, 3), w)};
}

// The blended bone matrix of one skin record.
template<int kBones, bool kAligned>
VELMO_KERNEL_INLINE Columns BlendBones(const Matrix4x4f* bones, const uint8_t* record)
{
    // With one bone the record is a bare 4-byte index and the matrix is used unweighted. This path
    // loads unaligned whatever kAligned says.
    if constexpr (kBones == 1)
    {
        int32_t index;
        std::memcpy(&index, record, 4);
        return LoadColumns(bones[index]);
    }
    else if constexpr (kBones == 2)
    {
        const BoneInfluence2* influence = reinterpret_cast<const BoneInfluence2*>(record);
        // Loads both weights as one 8-byte value into lanes 0 and 1; a 16-byte load would also
        // take in the bone indices. load_sd needs no alignment.
        const __m128 w = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(influence->weight)));
        Columns sum = ScaledColumns<kAligned>(bones[influence->boneIndex[0]], Splat<0>(w));
        AccumulateColumns<kAligned>(sum, bones[influence->boneIndex[1]], Splat<1>(w));
        return sum;
    }
    else
    {
        const BoneInfluence* influence = reinterpret_cast<const BoneInfluence*>(record);
        const __m128 w = _mm_loadu_ps(influence->weight);
        // Two pairs summed last: shorter dependency chains.
        Columns sum = ScaledColumns<kAligned>(bones[influence->boneIndex[0]], Splat<0>(w));
        Columns other = ScaledColumns<kAligned>(bones[influence->boneIndex[2]], Splat<2>(w));
        AccumulateColumns<kAligned>(sum, bones[influence->boneIndex[1]], Splat<1>(w));
        AccumulateColumns<kAligned>(other, bones[influence->boneIndex[3]], Splat<3>(w));
        // Gives (w0 B0 + w1 B1) + (w2 B2 + w3 B3). The translation column is weighted too, so
        // weights summing to 0.5 halve the whole skinned position, not just its rotation part.
        return Columns{_mm_add_ps(sum.c0, other.c0), _mm_add_ps(sum.c1, other.c1), _mm_add_ps(sum.c2, other.c2),
                       _mm_add_ps(sum.c3, other.c3)};
    }
}

// kChannels: 1 P, 2 PN, 3 PNT.
template<int kBones, int kChannels, bool kAligned>
void SkinVerticesLoop(const Matrix4x4f* bones, const void* input, const void* inputEnd, const void* skin, void* output)
{
    // Bytes per vertex: position 12, normal 12, tangent 16, giving 12, 24 or 40. These must match
    // the field offsets used in the loop, and kRecordSize the record type read by BlendBones.
    constexpr size_t kStride = kChannels == 1 ? 12 : kChannels == 2 ? 24 : 40;
    constexpr size_t kRecordSize = kBones == 1 ? 4 : kBones == 2 ? sizeof(BoneInfluence2) : sizeof(BoneInfluence);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    const uint8_t* end = static_cast<const uint8_t*>(inputEnd);
    const uint8_t* record = static_cast<const uint8_t*>(skin);
    uint8_t* out = static_cast<uint8_t*>(output);
    // The end test is a plain less-than, so the range should be a whole number of vertices: 30
    // bytes at stride 12 would run three times, not two.
    do
    {
        const Columns b = BlendBones<kBones, kAligned>(bones, record);
        // A 16-byte store is used where the next field of the same vertex is
        // written afterwards; the vertex's last field is stored exactly.
        const __m128 position = TransformPoint(b, Load4(in));
        // The wide position store covers bytes 0-15 and spills into the normal's x, which the
        // normal store then rewrites. Fields must therefore be written in ascending order, and for
        // PN and PNT the output must not overlay the input, since the spill would destroy the
        // normal before it is loaded.
        if constexpr (kChannels == 1)
            Store3(out, position);
        else
            Store4(out, position);
        if constexpr (kChannels == 2)
            Store3(out + 12, TransformDirection(b, Load4(in + 12)));
        if constexpr (kChannels == 3)
        {
            // The normal covers bytes 12-27 and the tangent 24-39, ending exactly at the 40-byte
            // vertex. Directions skip the translation and are not renormalised, so a scaling bone
            // matrix scales them.
            Store4(out + 12, TransformDirection(b, Load4(in + 12)));
            Store4(out + 24, TransformDirection(b, Load4(in + 24)));
            // Must follow the tangent store, which left the matrix's fourth-row result in bytes
            // 36-39 in place of the w.
            std::memcpy(out + 36, in + 36, 4); // handedness
        }
        in += kStride;
        out += kStride;
        record += kRecordSize;
    } while (in < end);
}

template<int kBones, int kChannels>
void SkinVerticesImpl(const Matrix4x4f* bones, const void* input, const void* inputEnd, const void* skin, void* output)
{
    // Only the first matrix's address is tested; the later ones share its alignment as long as
    // sizeof(Matrix4x4f) is a multiple of 16.
    if ((reinterpret_cast<uintptr_t>(bones) & 15) == 0)
        SkinVerticesLoop<kBones, kChannels, true>(bones, input, inputEnd, skin, output);
    else
        SkinVerticesLoop<kBones, kChannels, false>(bones, input, inputEnd, skin, output);
}

// t: 0 position, 1 + normal, 2 + normal and tangent; k extra words.
template<int kT, int kK>
void BatchTransformImpl(const uint8_t* source, const uint8_t* sourceEnd, const uint8_t* extra, const Matrix4x4f& matrix,
                        uint8_t* destination, size_t stride, const uint8_t* tangent)
{
    // Output is packed while source steps by stride: t = 2 with k = 3 writes 12 + 12 + 12 + 16 =
    // 52 bytes per vertex. The destination needs room for that size times the vertex count.
    const Columns m = LoadColumns(matrix);
    uint8_t* out = destination;
    do
    {
        Store3(out, TransformPoint(m, Load4(source)));
        out += 12;
        if constexpr (kT >= 1)
        {
            Store3(out, TransformDirection(m, Load4(source + 12)));
            out += 12;
        }
        // With k = 0 the extra pointer is not dereferenced, and likewise tangent when t is below
        // 2.
        if constexpr (kK > 0)
        {
            std::memcpy(out, extra, 4 * kK);
            out += 4 * kK;
            // The extra words are interleaved at the same stride as the source, not packed, so the
            // pointer moves by stride and not by 4 k.
            extra += stride;
        }
        if constexpr (kT == 2)
        {
            const __m128 t = Load4(tangent);
            // Lane 3 comes from the source tangent, so a handedness of -1 stays -1 whatever the
            // matrix holds.
            Store4(out, SelectXYZ(TransformDirection(m, t), t));
            out += 16;
            tangent += stride;
        }
        source += stride;
    } while (source < sourceEnd);
}

// kVariant: 0 colour and uv, 1 + normal, 2 + normal and tangent.
template<int kVariant>
void SpriteVerticesImpl(const uint8_t* source, const uint8_t* sourceEnd, const Matrix4x4f& matrix, uint8_t* destination,
                        uint32_t color)
{
    const Columns m = LoadColumns(matrix);
    // Normal and tangent depend on the matrix alone, so they are computed once and repeated for
    // every vertex. Neither is normalised; a scaled matrix gives scaled vectors.
    const __m128 normal = _mm_sub_ps(_mm_setzero_ps(), m.c2);
    const __m128 tangent = SelectXYZ(m.c0, _mm_set1_ps(-1.0f));
    uint8_t* out = destination;
    do
    {
        // Position and the uv's first float; the vertex holds all 16 bytes.
        Store3(out, TransformPoint(m, Load4(source)));
        out += 12;
        if constexpr (kVariant >= 1)
        {
            Store3(out, normal);
            out += 12;
        }
        std::memcpy(out, &color, 4);
        // The texture coordinate sits at bytes 12-19 of the 20-byte source vertex and is copied
        // bit for bit, directly after the colour.
        std::memcpy(out + 4, source + 12, 8);
        out += 12;
        if constexpr (kVariant == 2)
        {
            Store4(out, tangent);
            out += 16;
        }
        source += 20;
    } while (source < sourceEnd);
}
}

void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count)
{
    // base is copied into registers before the loop, so writing out cannot change it midway.
    const Columns m = LoadColumns(base);
    for (size_t i = 0; i < count; ++i)
    {
        // Columns of base * a[i], then of (base * a[i]) * b[i]; all read before out[i] is written.
        const Columns ai = LoadColumns(a[i]);
        // Column j of a product is the left matrix applied to column j of the right one. The
        // fourth lane matters here, unlike for vertices: it is 0 for an axis and 1 for the
        // translation of an affine matrix.
        const Columns ba = {TransformPoint4(m, ai.c0), TransformPoint4(m, ai.c1), TransformPoint4(m, ai.c2), TransformPoint4(m, ai.c3)};
        const Columns bi = LoadColumns(b[i]);
        Store4(out[i].m_Data, TransformPoint4(ba, bi.c0));
        Store4(out[i].m_Data + 4, TransformPoint4(ba, bi.c1));
        Store4(out[i].m_Data + 8, TransformPoint4(ba, bi.c2));
        Store4(out[i].m_Data + 12, TransformPoint4(ba, bi.c3));
    }
}

// Wraps each template instantiation in a plain function with the SkinVerticesFunction signature,
// so that callers can select a variant by pointer.
#define VELMO_SKIN_VARIANT(name, bones, channels)                                                                        \
    void name(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin, void* output) \
    {                                                                                                                    \
        SkinVerticesImpl<bones, channels>(boneMatrices, input, inputEnd, skin, output);                                  \
    }
VELMO_SKIN_VARIANT(SkinVertices1P, 1, 1)
VELMO_SKIN_VARIANT(SkinVertices1PN, 1, 2)
VELMO_SKIN_VARIANT(SkinVertices1PNT, 1, 3)
VELMO_SKIN_VARIANT(SkinVertices2P, 2, 1)
VELMO_SKIN_VARIANT(SkinVertices2PN, 2, 2)
VELMO_SKIN_VARIANT(SkinVertices2PNT, 2, 3)
VELMO_SKIN_VARIANT(SkinVertices4P, 4, 1)
VELMO_SKIN_VARIANT(SkinVertices4PN, 4, 2)
VELMO_SKIN_VARIANT(SkinVertices4PNT, 4, 3)
#undef VELMO_SKIN_VARIANT

const BatchTransformKernel BatchTransformKernels[3 * (kBatchExtraWordsMax + 1)] = {
    BatchTransformImpl<0, 0>, BatchTransformImpl<0, 1>, BatchTransformImpl<0, 2>, BatchTransformImpl<0, 3>, BatchTransformImpl<0, 4>,
    BatchTransformImpl<0, 5>, BatchTransformImpl<1, 0>, BatchTransformImpl<1, 1>, BatchTransformImpl<1, 2>, BatchTransformImpl<1, 3>,
    BatchTransformImpl<1, 4>, BatchTransformImpl<1, 5>, BatchTransformImpl<2, 0>, BatchTransformImpl<2, 1>, BatchTransformImpl<2, 2>,
    BatchTransformImpl<2, 3>, BatchTransformImpl<2, 4>, BatchTransformImpl<2, 5>,
};

void SpriteVerticesColorUV(const uint8_t* source, const uint8_t* sourceEnd, const Matrix4x4f& matrix, uint8_t* destination, uint32_t color)
{
    SpriteVerticesImpl<0>(source, sourceEnd, matrix, destination, color);
}

void SpriteVerticesNormalColorUV(const uint8_t* source, const uint8_t* sourceEnd, const Matrix4x4f& matrix, uint8_t* destination,
                                 uint32_t color)
{
    SpriteVerticesImpl<1>(source, sourceEnd, matrix, destination, color);
}

void SpriteVerticesNormalColorUVTangent(const uint8_t* source, const uint8_t* sourceEnd, const Matrix4x4f& matrix, uint8_t* destination,
                                        uint32_t color)
{
    // Output offsets: position 0, normal 12, colour 24, uv 28, tangent 36; the next vertex starts
    // at 52.
    SpriteVerticesImpl<2>(source, sourceEnd, matrix, destination, color);
}
