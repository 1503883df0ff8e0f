/*
 * Quantises a mesh into packed bit vectors and rebuilds it from them. Compression copies each
 * vertex channel out as floats and packs it, reduces unit vectors to x, y and signs, and writes
 * bone weights as a variable-length code. Decompression works in two phases: it first decodes or
 * checks the whole record into temporaries, then resizes the mesh's vertices and writes the
 * channels in place. A failure can therefore be reported only in the first phase, while the mesh
 * is still untouched. The weight code and the order of texture-coordinate values are agreed
 * between the two directions and stored nowhere, so a change to one needs the same change to the
 * other.
 */
#include "Runtime/Meshes/CompressedMesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Serialize/TransferFunctions.h"

// Columns follow the struct: positions, normals and tangents, texture coordinates, colours. At
// level 2 a position takes 3 * 16 = 48 bits. Row 0 is there so that the level is the index.
const MeshCompressionBits kMeshCompressionBits[kMaxMeshCompression + 1] = {
    {-1, -1, -1, -1},
    {20, 8, 16, 8},
    {16, 8, 10, 6},
    {10, 6, 8, 4},
};

namespace
{
// Weights are stored as whole parts of 31, and a vertex's parts are meant to add up to 31. The
// decoder finds the end of a vertex by this sum.
constexpr int kWeightTotal = 31;
constexpr uint32_t kMaxCompressedMeshVertices = 65535;
// Indices are 16-bit, so a mesh has at most 65535 vertices; 256 index slots
// for each is far beyond any real mesh. The limit matters for a run of 0-bit
// indices, whose stored count has no bytes behind it: without it a few bytes
// could ask for 2 GB of index buffer.
constexpr uint32_t kMaxCompressedMeshIndices = 256u * 65536u;
constexpr int kUVChannels = 4;

template<class T>
using TempArray = dynamic_array<T, kMemTempAlloc>;

// Relies on the texture-coordinate channels having consecutive enumerator values.
ShaderChannel TexCoordChannel(int k)
{
    return ShaderChannel(int(ShaderChannel::TexCoord0) + k);
}

// Packs x and y of each element (dimension floats) and the sign values.
void PackUnitVectors(const TempArray<float>& values, int dimension, uint32_t count, int bits, PackedBitVector& xy,
                     PackedBitVector& signs)
{
    TempArray<float> pairs(size_t(count) * 2);
    // A normal (dimension 3) has one sign, for z. A tangent (dimension 4) has two, for z and then
    // w, and of w nothing but the sign survives.
    TempArray<uint32_t> signValues(size_t(count) * uint32_t(dimension - 2));
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* v = &values[size_t(i) * dimension];
        pairs[2 * i] = v[0];
        pairs[2 * i + 1] = v[1];
        // Zero counts as not positive and gets sign 0.
        for (int s = 2; s < dimension; ++s)
            signValues[size_t(i) * (dimension - 2) + (s - 2)] = v[s] > 0.0f ? 1u : 0u;
    }
    xy.PackFloats(pairs.data(), 2, 8, count, bits, false);
    signs.PackInts(signValues.data(), uint32_t(signValues.size()));
}

// z from x and y (rescaling x and y when they leave the unit circle), negated when the sign is 0.
void RebuildUnitVector(float* out, float x, float y, uint32_t sign)
{
    // For a unit vector z * z is 1 - x * x - y * y: x = 0.6 and y = 0 give z = 0.8, or -0.8 with
    // sign 0. Quantised x and y can land just outside the circle, such as 0.8 and 0.61 with length
    // about 1.006. They are then scaled back to length 1 and z is 0, which avoids the root of a
    // negative number.
    const float lengthSquared = x * x + y * y;
    const float q = 1.0f - lengthSquared;
    float z = 0.0f;
    if (q >= 0.0f)
        z = std::sqrt(q);
    else
    {
        const float length = std::sqrt(lengthSquared);
        x /= length;
        y /= length;
    }
    out[0] = x;
    out[1] = y;
    out[2] = sign == 0 ? -z : z;
}

// RebuildUnitVector for count vectors, the vector k at out + stride * k: the
// square roots four at a time; a group with a pair outside the unit circle
// (or not a number) goes one by one.
void RebuildUnitVectors(const float* pairs, const uint32_t* signs, uint32_t count, uint8_t* out, uint32_t stride)
{
    // The counter is shared: the scalar loop at the end picks up where the groups of four stop.
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f);
    for (; i + 4 <= count; i += 4)
    {
        // The two loads hold x0 y0 x1 y1 and x2 y2 x3 y3; the shuffles regroup them into four x
        // and four y.
        const __m128 low = _mm_loadu_ps(pairs + 2 * i);
        const __m128 high = _mm_loadu_ps(pairs + 2 * i + 4);
        const __m128 x = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 y = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 q = _mm_sub_ps(one, _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)));
        // "Not greater or equal" is also true for NaN, which a plain "less than" would let through
        // to the fast path.
        if (_mm_movemask_ps(_mm_cmpnge_ps(q, _mm_setzero_ps())) != 0)
        {
            for (uint32_t k = i; k < i + 4; ++k)
                RebuildUnitVector(reinterpret_cast<float*>(out + size_t(stride) * k), pairs[2 * k], pairs[2 * k + 1], signs[k]);
            continue;
        }
        // z negated where the sign is 0; x and y stored as they came.
        const __m128i signWords = _mm_loadu_si128(reinterpret_cast<const __m128i*>(signs + i));
        // The comparison yields all ones where the sign is 0, and the mask keeps just the float
        // sign bit of that. The exclusive or then flips z in those lanes alone.
        const __m128 negate = _mm_and_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(signWords, _mm_setzero_si128())), _mm_set1_ps(-0.0f));
        const __m128 z = _mm_xor_ps(_mm_sqrt_ps(q), negate);
        float* v0 = reinterpret_cast<float*>(out + size_t(stride) * i);
        float* v1 = reinterpret_cast<float*>(out + size_t(stride) * (i + 1));
        float* v2 = reinterpret_cast<float*>(out + size_t(stride) * (i + 2));
        float* v3 = reinterpret_cast<float*>(out + size_t(stride) * (i + 3));
        // The stores write 8 bytes for x and y and 4 for z, exactly 12 a vector. A full 16-byte
        // store would overwrite the channel that follows in an interleaved vertex.
        _mm_storel_pi(reinterpret_cast<__m64*>(v0), low);
        _mm_storeh_pi(reinterpret_cast<__m64*>(v1), low);
        _mm_storel_pi(reinterpret_cast<__m64*>(v2), high);
        _mm_storeh_pi(reinterpret_cast<__m64*>(v3), high);
        _mm_store_ss(v0 + 2, z);
        _mm_store_ss(v1 + 2, _mm_shuffle_ps(z, z, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(v2 + 2, _mm_shuffle_ps(z, z, _MM_SHUFFLE(2, 2, 2, 2)));
        _mm_store_ss(v3 + 2, _mm_shuffle_ps(z, z, _MM_SHUFFLE(3, 3, 3, 3)));
    }
#endif
    // Takes the last one to three vectors, or the whole run where SSE2 is not available.
    for (; i < count; ++i)
        RebuildUnitVector(reinterpret_cast<float*>(out + size_t(stride) * i), pairs[2 * i], pairs[2 * i + 1], signs[i]);
}
}

CompressedMesh::CompressedMesh() = default;

// The vertex count is not stored; it follows from the positions. With 12 position values there are
// 4 vertices, so normals need 8 values and 4 signs, tangents 8 values and 8 signs, and colours 16
// values. Texture coordinates, weights and indices are not covered here, and Decompress checks
// them itself.
bool CompressedMesh::IsValid() const
{
    if (m_Vertices.m_NumItems % 3 != 0)
        return false;
    const uint32_t v = m_Vertices.m_NumItems / 3;
    if (m_Normals.m_NumItems != 0 && (m_Normals.m_NumItems != 2 * v || m_NormalSigns.m_NumItems != v))
        return false;
    if (m_Tangents.m_NumItems != 0 && (m_Tangents.m_NumItems != 2 * v || m_TangentSigns.m_NumItems != 2 * v))
        return false;
    return m_FloatColors.m_NumItems == 0 || m_FloatColors.m_NumItems == 4 * v;
}

// The record is emptied first, so a channel the mesh lacks stays at 0 items, which is how
// Decompress recognises an absent channel.
void CompressedMesh::Compress(Mesh& mesh, const MeshCompressionBits& bits)
{
    *this = CompressedMesh();
    const uint32_t n = mesh.GetVertexCount();
    const VertexData& vertexData = mesh.GetVertexData();

    TempArray<Vector3f> positions(n);
    mesh.GetVertices(positions.data());
    m_Vertices.PackFloats(reinterpret_cast<const float*>(positions.data()), 3, sizeof(Vector3f), n, bits.positions, false);

    const SharedMeshData& shared = mesh.GetSharedData();
    // The index buffer is stored as one run. Submesh ranges are not part of this record, and
    // Decompress leaves those of the mesh as they are.
    m_Triangles.PackInts(shared.GetIndices(), shared.GetIndexCount());

    // Channels lie one after another, not interleaved: the values of the first channel for every
    // vertex, then those of the next. They are packed together and so share one value range.
    TempArray<float> uvs;
    for (int k = 0; k < kUVChannels; ++k)
    {
        const int d = vertexData.GetChannel(int(TexCoordChannel(k))).dimension;
        if (d == 0)
            continue;
        // A two-dimensional channel gives (2 - 1) | 4 = 5, so channels 0 and 1 with two dimensions
        // each make 0x55. The present bit keeps a one-dimensional channel apart from a missing
        // one.
        m_UVInfo |= uint32_t((d - 1) | 4) << (4 * k);
        const size_t start = uvs.size();
        uvs.resize(start + size_t(n) * d);
        mesh.GetUVs(k, uvs.data() + start, d);
    }
    if (!uvs.empty())
        m_UV.PackFloats(uvs.data(), 1, 4, uint32_t(uvs.size()), bits.texCoords, true);

    if (mesh.HasChannel(ShaderChannel::Normal))
    {
        TempArray<float> normals(size_t(n) * 3);
        mesh.CopyChannelOut(ShaderChannel::Normal, VertexChannelFormat::Float32, 3, normals.data());
        PackUnitVectors(normals, 3, n, bits.normalsAndTangents, m_Normals, m_NormalSigns);
    }
    if (mesh.HasChannel(ShaderChannel::Tangent))
    {
        TempArray<float> tangents(size_t(n) * 4);
        mesh.CopyChannelOut(ShaderChannel::Tangent, VertexChannelFormat::Float32, 4, tangents.data());
        PackUnitVectors(tangents, 4, n, bits.normalsAndTangents, m_Tangents, m_TangentSigns);
    }
    // Colours are packed as floats whatever the mesh's format; Decompress picks bytes or floats
    // from the stored range.
    if (mesh.HasChannel(ShaderChannel::Color))
    {
        TempArray<ColorRGBAf> colors(n);
        mesh.GetColors(colors.data());
        m_FloatColors.PackFloats(reinterpret_cast<const float*>(colors.data()), 4, sizeof(ColorRGBAf), n, bits.colors, false);
    }

    const dynamic_array<BoneInfluence, kMemGeometry>& influences = shared.m_BoneInfluences;
    if (!influences.empty())
    {
        TempArray<uint32_t> codes;
        TempArray<uint32_t> bones;
        codes.reserve(influences.size() * 3);
        bones.reserve(influences.size() * 4);
        for (const BoneInfluence& influence : influences)
        {
            // The last slot with a weight decides how many influences are written. Zero weights
            // before it are kept, since a code's position is its slot.
            int last = 0;
            for (int j = 1; j < 4; ++j)
                if (influence.weight[j] != 0.0f)
                    last = j;
            int total = 0;
            int l = 0;
            // At most three codes are written, and none after the sum reaches 31, because the
            // decoder moves to the next vertex there. Weights 0.4, 0.3, 0.2 and 0.1 give the codes
            // 12, 9 and 6.
            for (; l < 3 && l <= last && total <= kWeightTotal - 1; ++l)
            {
                const int code = std::clamp(int(std::floor(influence.weight[l] * float(kWeightTotal))), 0, kWeightTotal);
                codes.push_back(uint32_t(code));
                bones.push_back(uint32_t(influence.boneIndex[l]));
                total += code;
            }
            // With four influences the last weight is implied: after 12, 9 and 6 the decoder gives
            // it 31 - 27 = 4 parts, so just its bone index is stored. The loop can only have ended
            // at slot 3 here, hence l.
            if (last == 3 && total <= kWeightTotal - 1)
                bones.push_back(uint32_t(influence.boneIndex[l]));
            else if (last <= 2 && total <= kWeightTotal - 1)
                codes.back() += uint32_t(kWeightTotal - total);
        }
        m_Weights.PackInts(codes.data(), uint32_t(codes.size()));
        m_BoneIndices.PackInts(bones.data(), uint32_t(bones.size()));
    }
}

bool CompressedMesh::Decompress(Mesh& mesh) const
{
    // Everything is decoded and checked before the mesh is touched.
    bool ok = IsValid() && m_Vertices.IsReadable() && m_UV.IsReadable() && m_Normals.IsReadable() && m_NormalSigns.IsReadable() &&
              m_Tangents.IsReadable() && m_TangentSigns.IsReadable() && m_FloatColors.IsReadable() && m_Weights.IsReadable() &&
              m_BoneIndices.IsReadable() && m_Triangles.IsReadable();
    const uint32_t v = m_Vertices.m_NumItems / 3;
    // Stored counts bound every allocation below: at most the vertices a mesh
    // may have (its indices are 16-bit), three weight codes and four bone
    // indices a vertex, and at most kMaxCompressedMeshIndices 16-bit indices.
    ok = ok && v <= kMaxCompressedMeshVertices && uint64_t(m_Weights.m_NumItems) <= 3ull * v &&
         uint64_t(m_BoneIndices.m_NumItems) <= 4ull * v && m_Triangles.m_NumItems <= kMaxCompressedMeshIndices && m_Triangles.m_BitSize <= 16;

    // Decoded straight into a buffer that becomes the mesh's index buffer.
    dynamic_array<uint8_t, kMemVertexData> indexBuffer;
    if (ok)
    {
        const uint32_t count = m_Triangles.m_NumItems;
        indexBuffer.resize(size_t(count) * 2);
        // 16-bit codes are the little-endian indices themselves: copied and
        // checked in one pass.
        if (std::endian::native == std::endian::little && m_Triangles.m_BitSize == 16)
            ok = count == 0 || CopyIndicesFindingMax(m_Triangles.m_Data.data(), count, indexBuffer.data()) < v;
        else
        {
            // Narrower codes are widened to 16 bits first and checked afterwards. An empty index
            // list passes, as there is no largest index to compare.
            ok = m_Triangles.UnpackInts(reinterpret_cast<uint16_t*>(indexBuffer.data())) &&
                 (count == 0 || MaxIndexValue(reinterpret_cast<const uint16_t*>(indexBuffer.data()), count) < v);
        }
    }

    // Texture-coordinate channels and their dimensions.
    int uvDimensions[kUVChannels] = {0, 0, 0, 0};
    if (m_UVInfo != 0)
    {
        // 0x55 reads back as channels 0 and 1, each with (5 & 3) + 1 = 2 dimensions.
        for (int k = 0; k < kUVChannels; ++k)
            if (((m_UVInfo >> (4 * k)) & 4) != 0)
                uvDimensions[k] = int((m_UVInfo >> (4 * k)) & 3) + 1;
    }
    else if (m_UV.m_NumItems != 0)
    {
        // Without channel information the value count decides: 100 vertices with 200 values have
        // one two-dimensional channel, with 400 values two.
        uvDimensions[0] = 2;
        if (uint64_t(m_UV.m_NumItems) == 4ull * v)
            uvDimensions[1] = 2;
    }
    // Summed in 64 bits, as the vertex count may still be one that the checks above refused.
    // Values beyond the sum are tolerated; too few are not.
    uint64_t uvValues = 0;
    for (int d : uvDimensions)
        uvValues += uint64_t(v) * d;
    ok = ok && uvValues <= m_UV.m_NumItems;

    // Bone influences: the walk over the codes.
    TempArray<BoneInfluence> influences;
    if (ok && m_Weights.m_NumItems != 0)
    {
        TempArray<uint32_t> codes(m_Weights.m_NumItems);
        TempArray<uint32_t> bones(m_BoneIndices.m_NumItems);
        ok = m_Weights.UnpackInts(codes.data()) && m_BoneIndices.UnpackInts(bones.data());
        // Every vertex gets an entry, so vertices left over when the codes run out keep the
        // default influence.
        influences.assign(v, BoneInfluence{});
        uint32_t vertex = 0;
        int slot = 0;
        uint32_t total = 0;
        size_t bone = 0;
        for (size_t c = 0; ok && c < codes.size(); ++c)
        {
            // Each code uses up one bone index and needs a vertex to belong to; running out of
            // either means a corrupt record.
            if (vertex >= v || bone >= bones.size())
            {
                ok = false;
                break;
            }
            BoneInfluence& influence = influences[vertex];
            influence.weight[slot] = float(codes[c]) / float(kWeightTotal);
            influence.boneIndex[slot] = int32_t(bones[bone++]);
            total += codes[c];
            // Three codes that stay below 31 announce a fourth influence, which has a bone index
            // but no code. Codes 12, 9 and 6 give it the weight 4 / 31.
            if (total < uint32_t(kWeightTotal) && slot == 2)
            {
                if (bone >= bones.size())
                {
                    ok = false;
                    break;
                }
                influence.weight[3] = float(uint32_t(kWeightTotal) - total) / float(kWeightTotal);
                influence.boneIndex[3] = int32_t(bones[bone++]);
                ++vertex;
                slot = 0;
                total = 0;
            }
            else if (total < uint32_t(kWeightTotal))
                ++slot;
            else
            {
                // The sum is reached, so the vertex ends early: codes 15 and 16 fill slots 0 and
                // 1, and slots 2 and 3 are cleared.
                for (int s = slot + 1; s < 4; ++s)
                {
                    influence.weight[s] = 0.0f;
                    influence.boneIndex[s] = 0;
                }
                ++vertex;
                slot = 0;
                total = 0;
            }
        }
    }

    // Sized only for a record still in order, because otherwise the value count has no limit.
    TempArray<float> uvs(ok ? static_cast<size_t>(uvValues) : 0);
    TempArray<uint32_t> normalSigns;
    TempArray<float> tangentPairs;
    TempArray<uint32_t> tangentSigns;
    TempArray<float> colors;
    if (ok)
    {
        // Positions go straight into their channel below: their counts are checked.
        ok = uvs.empty() || m_UV.UnpackFloats(uvs.data(), 1, 4, 0, int(uvValues));
        if (ok && m_Normals.m_NumItems != 0)
        {
            // The x and y codes are read with the positions below, a run at a
            // time; what can refuse them (their counts) is checked here.
            normalSigns.resize(v);
            // The later reads of the normals ignore their result, so a short vector has to be
            // refused here.
            ok = uint64_t(m_Normals.m_NumItems) >= 2ull * v && m_NormalSigns.UnpackInts(normalSigns.data());
        }
        if (ok && m_Tangents.m_NumItems != 0)
        {
            tangentPairs.resize(size_t(v) * 2);
            tangentSigns.resize(size_t(v) * 2);
            ok = m_Tangents.UnpackFloats(tangentPairs.data(), 2, 8, 0, int(v)) && m_TangentSigns.UnpackInts(tangentSigns.data());
        }
        if (ok && m_FloatColors.m_NumItems != 0)
        {
            colors.resize(size_t(v) * 4);
            ok = m_FloatColors.UnpackFloats(colors.data(), 4, 16, 0, int(v));
        }
    }
    // The single exit for a bad record. It must stay ahead of the first write to the mesh.
    if (!ok)
    {
        ErrorString("Corrupt compressed mesh");
        return false;
    }

    // The mesh from here on.
    SharedMeshData& shared = mesh.GetWritableSharedData();
    // The swap hands over the decoded buffer without a copy; the old indices are freed with the
    // local on return.
    shared.m_IndexBuffer.swap(indexBuffer);
    // A record without weights leaves the mesh's present influences alone. This must come before
    // GetStreamsLayout, which arranges the streams differently for a mesh with influences.
    if (!influences.empty())
        shared.m_BoneInfluences.assign(influences.begin(), influences.end());

    VertexChannelFormats formats;
    std::memcpy(formats, kDefaultVertexChannelFormats, sizeof(formats));
    ShaderChannelMask mask = 0;
    if (m_Vertices.m_NumItems != 0)
        mask |= ChannelBit(ShaderChannel::Position);
    if (m_Normals.m_NumItems != 0)
        mask |= ChannelBit(ShaderChannel::Normal);
    for (int k = 0; k < kUVChannels; ++k)
    {
        if (uvDimensions[k] == 0)
            continue;
        mask |= ChannelBit(TexCoordChannel(k));
        formats[int(TexCoordChannel(k))] = {uint8_t(VertexChannelFormat::Float32), uint8_t(uvDimensions[k])};
    }
    if (m_Tangents.m_NumItems != 0)
        mask |= ChannelBit(ShaderChannel::Tangent);
    // Bytes can hold just 0 to 1. A range starting at 0 and spanning 2 reaches 2 and so needs
    // float colours.
    const bool floatColors = m_FloatColors.m_Start < 0.0f || m_FloatColors.m_Start + m_FloatColors.m_Range > 1.0f;
    if (m_FloatColors.m_NumItems != 0)
    {
        mask |= ChannelBit(ShaderChannel::Color);
        if (floatColors)
            formats[int(ShaderChannel::Color)] = {uint8_t(VertexChannelFormat::Float32), 4};
    }
    ShaderChannelMask streams[kMaxVertexStreams];
    mesh.GetStreamsLayout(streams);
    // The mask is passed as both the wanted and the recreated channels: each stored channel is
    // laid out anew in its format, and the mesh's other channels are dropped.
    mesh.ResizeVertices(v, mask, mask, formats, streams);
    // Cleared since the old colours are gone; it is decided again once byte colours have been
    // written.
    mesh.m_StateBits &= uint8_t(~kMeshVertexColorConversion);
    mesh.m_StateBits |= kMeshVerticesDirty | kMeshIndicesDirty;

    // Channel pointers may be taken only after the resize, which can move the vertex data.
    auto channelAt = [&](ShaderChannel channel, VertexChannelFormat format, int dimension) {
        return mesh.GetChannelBegin(channel, format, dimension);
    };
    // Positions and normals a run of vertices at a time, so that the normals
    // land in vertex bytes the positions have just brought into the cache.
    const StrideIterator positions = channelAt(ShaderChannel::Position, VertexChannelFormat::Float32, 3);
    const StrideIterator normals = m_Normals.m_NumItems != 0 ? channelAt(ShaderChannel::Normal, VertexChannelFormat::Float32, 3) : StrideIterator{};
    // 1024 vertices need 2048 floats, or 8 KB of stack.
    constexpr uint32_t kRunVertices = 1024;
    float normalPairs[2 * kRunVertices];
    for (uint32_t first = 0; first < v; first += kRunVertices)
    {
        const uint32_t n = std::min(kRunVertices, v - first);
        if (positions.pointer != nullptr)
            m_Vertices.UnpackFloats(reinterpret_cast<float*>(positions.pointer + size_t(positions.stride) * first), 3, positions.stride,
                                    3 * first, int(n));
        if (normals.pointer != nullptr)
        {
            m_Normals.UnpackFloats(normalPairs, 2, 8, 2 * first, int(n));
            RebuildUnitVectors(normalPairs, normalSigns.data() + first, n, normals.pointer + size_t(normals.stride) * first, normals.stride);
        }
    }
    size_t uvStart = 0;
    for (int k = 0; k < kUVChannels; ++k)
    {
        const int d = uvDimensions[k];
        if (d == 0)
            continue;
        if (StrideIterator it = channelAt(TexCoordChannel(k), VertexChannelFormat::Float32, d); it.pointer != nullptr)
        {
            for (uint32_t i = 0; i < v; ++i)
                std::memcpy(it.pointer + size_t(it.stride) * i, &uvs[uvStart + size_t(i) * d], size_t(d) * 4);
        }
        // Advances even if the channel could not be written, so that the next channel still starts
        // at its own values.
        uvStart += size_t(v) * d;
    }
    if (StrideIterator it = channelAt(ShaderChannel::Tangent, VertexChannelFormat::Float32, 4); it.pointer != nullptr && !tangentPairs.empty())
    {
        for (uint32_t i = 0; i < v; ++i)
        {
            float* tangent = reinterpret_cast<float*>(it.pointer + size_t(it.stride) * i);
            // Signs come in pairs, z at 2 * i and w at 2 * i + 1, as PackUnitVectors wrote them.
            RebuildUnitVector(tangent, tangentPairs[2 * i], tangentPairs[2 * i + 1], tangentSigns[2 * i]);
            tangent[3] = tangentSigns[2 * i + 1] == 1 ? 1.0f : -1.0f;
        }
    }
    if (!colors.empty())
    {
        if (floatColors)
        {
            if (StrideIterator it = channelAt(ShaderChannel::Color, VertexChannelFormat::Float32, 4); it.pointer != nullptr)
                for (uint32_t i = 0; i < v; ++i)
                    std::memcpy(it.pointer + size_t(it.stride) * i, &colors[size_t(i) * 4], 16);
        }
        else if (StrideIterator it = channelAt(ShaderChannel::Color, VertexChannelFormat::UNorm8, 4); it.pointer != nullptr)
        {
            // Adding 0.5 before rounding down picks the nearest byte: 0.5 becomes 127.5 + 0.5 =
            // 128. The clamp keeps a value slightly outside the range from wrapping.
            for (uint32_t i = 0; i < v; ++i)
                for (int c = 0; c < 4; ++c)
                    it.pointer[size_t(it.stride) * i + c] = uint8_t(std::floor(std::clamp(colors[size_t(i) * 4 + c], 0.0f, 1.0f) * 255.0f + 0.5f));
            mesh.UpdateVertexColorConversionFlag(true);
        }
    }
    return true;
}

template<class TransferFunction>
void CompressedMesh::Transfer(TransferFunction& transfer)
{
    // Reading and writing share this one field order.
    TRANSFER(m_Vertices);
    TRANSFER(m_UV);
    TRANSFER(m_Normals);
    TRANSFER(m_Tangents);
    TRANSFER(m_Weights);
    TRANSFER(m_NormalSigns);
    TRANSFER(m_TangentSigns);
    TRANSFER(m_FloatColors);
    TRANSFER(m_BoneIndices);
    TRANSFER(m_Triangles);
    TRANSFER(m_UVInfo);
}

INSTANTIATE_TEMPLATE_TRANSFER(CompressedMesh)
