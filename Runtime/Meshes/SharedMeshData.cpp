/*
 * Finds the largest value in a 16-bit index list, copies shared mesh data, and creates or drops a
 * mesh's device buffers. Both index functions run one template, so checking and copying give the
 * same maximum. The buffer methods forget the kept set whenever they run, since it may refer to a
 * buffer that is going away.
 */
#include "Runtime/Meshes/SharedMeshData.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/Meshes/MeshDevice.h"

namespace
{
// The largest of count indices, copying them to `copy` on the way when it is
// not null (one pass over the bytes instead of two).
template<bool kCopy>
uint16_t MaxIndexValueTpl(const uint8_t* indices, size_t count, uint8_t* copy)
{
    uint16_t largest = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // SSE2 has only the signed 16-bit maximum: compare with the top bit flipped.
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    // Flipped zero is 0x8000, the lowest signed value, so it never beats an index. Flipping turns
    // 1 into -32767 and 0xFFFF into 32767, which keeps the unsigned order.
    __m128i running = _mm_set1_epi16(int16_t(0x8000));
    for (; i + 8 <= count; i += 8)
    {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + 2 * i));
        if constexpr (kCopy)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + 2 * i), values);
        running = _mm_max_epi16(running, _mm_xor_si128(values, flip));
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(running, flip));
    for (uint16_t lane : lanes)
        largest = std::max(largest, lane);
#endif
    // Takes what the blocks of eight leave, 3 of 19 for instance, or all indices without SSE2.
    for (; i < count; ++i)
    {
        uint16_t value;
        std::memcpy(&value, indices + 2 * i, 2);
        if constexpr (kCopy)
            std::memcpy(copy + 2 * i, &value, 2);
        largest = std::max(largest, value);
    }
    return largest;
}
}

uint16_t MaxIndexValue(const uint16_t* indices, size_t count)
{
    return MaxIndexValueTpl<false>(reinterpret_cast<const uint8_t*>(indices), count, nullptr);
}

uint16_t CopyIndicesFindingMax(const void* indices, size_t count, void* copy)
{
    return MaxIndexValueTpl<true>(static_cast<const uint8_t*>(indices), count, static_cast<uint8_t*>(copy));
}

// The base is built fresh instead of copied, so the new block does not take over the source's
// reference count.
SharedMeshData::SharedMeshData(const SharedMeshData& source)
    : ThreadSharedObject()
    , m_VertexData(source.m_VertexData, kAllShaderChannelsMask)
    , m_IndexBuffer(source.m_IndexBuffer)
    , m_SubMeshes(source.m_SubMeshes)
    , m_Bindposes(source.m_Bindposes)
    , m_BoneInfluences(source.m_BoneInfluences)
    , m_TwoBoneInfluences(source.m_TwoBoneInfluences)
    , m_OneBoneInfluences(source.m_OneBoneInfluences)
{
}

// An existing buffer is kept, but the kept set is forgotten either way.
void SharedMeshRenderingData::CreateIndexBuffer()
{
    ForgetKeptSet();
    if (m_IndexBuffer == nullptr)
        m_IndexBuffer = CreateMeshIndexBuffer();
}

void SharedMeshRenderingData::DeleteIndexBuffer()
{
    ForgetKeptSet();
    DeleteMeshDeviceBuffer(reinterpret_cast<GfxBuffer*>(m_IndexBuffer));
    m_IndexBuffer = nullptr;
}

void SharedMeshRenderingData::DeleteVertexStream(int stream)
{
    ForgetKeptSet();
    DeleteMeshDeviceBuffer(reinterpret_cast<GfxBuffer*>(m_Streams[stream].buffer));
    m_Streams[stream].buffer = nullptr;
    m_Streams[stream].stride = 0;
}

// Pointers end up null, so the destructor can run this again after an explicit release.
void SharedMeshRenderingData::ReleaseBuffers()
{
    DeleteIndexBuffer();
    for (int s = 0; s < kMaxVertexStreams; ++s)
        DeleteVertexStream(s);
    m_VertexFormat = nullptr;
    ForgetKeptSet();
}
