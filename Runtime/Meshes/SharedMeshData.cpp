#include "Runtime/Meshes/SharedMeshData.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/Meshes/MeshDevice.h"

uint16_t MaxIndexValue(const uint16_t* indices, size_t count)
{
    uint16_t largest = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // SSE2 has only the signed 16-bit maximum: compare with the top bit flipped.
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    __m128i running = _mm_set1_epi16(int16_t(0x8000));
    for (; i + 8 <= count; i += 8)
    {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i));
        running = _mm_max_epi16(running, _mm_xor_si128(values, flip));
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(running, flip));
    for (uint16_t lane : lanes)
        largest = std::max(largest, lane);
#endif
    for (; i < count; ++i)
        largest = std::max(largest, indices[i]);
    return largest;
}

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

void SharedMeshRenderingData::CreateIndexBuffer()
{
    if (m_IndexBuffer == nullptr)
        m_IndexBuffer = CreateMeshIndexBuffer();
}

void SharedMeshRenderingData::DeleteIndexBuffer()
{
    DeleteMeshDeviceBuffer(reinterpret_cast<GfxBuffer*>(m_IndexBuffer));
    m_IndexBuffer = nullptr;
}

void SharedMeshRenderingData::DeleteVertexStream(int stream)
{
    DeleteMeshDeviceBuffer(reinterpret_cast<GfxBuffer*>(m_Streams[stream].buffer));
    m_Streams[stream].buffer = nullptr;
    m_Streams[stream].stride = 0;
}

void SharedMeshRenderingData::ReleaseBuffers()
{
    DeleteIndexBuffer();
    for (int s = 0; s < kMaxVertexStreams; ++s)
        DeleteVertexStream(s);
    m_VertexFormat = nullptr;
}
