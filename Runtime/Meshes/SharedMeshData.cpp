#include "Runtime/Meshes/SharedMeshData.h"

#include "Runtime/Meshes/MeshDevice.h"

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
