/*
 * Forwards a small set of calls to a fake graphics device that records draws, and turns its
 * recorded ranges into the mesh module's own range type. The fake lives in Impl, so the header and
 * the tests that include it don't depend on the fake's header.
 */
#include "Runtime/RenderLoops/Tests/ImmediateMeshTestDevice.h"

#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"

struct ImmediateMeshTestDevice::Impl
{
    ScopedFakeGfxDevice device;
    ChannelAssigns positions;
};

ImmediateMeshTestDevice::ImmediateMeshTestDevice() : m_Impl(new Impl)
{
    m_Impl->positions.Add(0, 0);
}

ImmediateMeshTestDevice::~ImmediateMeshTestDevice()
{
    delete m_Impl;
}

std::vector<MeshDrawRange> ImmediateMeshTestDevice::DrawRanges() const
{
    std::vector<MeshDrawRange> out;
    // Copies field by field into a new vector, so a list taken earlier outlives ClearDraws.
    for (const DrawBuffersRange& r : m_Impl->device->GetAllDrawRanges())
        out.push_back(MeshDrawRange{r.topology, r.firstIndexByte, r.indexCount, r.baseVertex, r.firstVertex, r.vertexCount,
                                    r.instanceCount});
    return out;
}

void ImmediateMeshTestDevice::ClearDraws()
{
    m_Impl->device->ClearCalls();
}

const ChannelAssigns& ImmediateMeshTestDevice::PositionChannels() const
{
    return m_Impl->positions;
}

const Matrix4x4f& ImmediateMeshTestDevice::ViewMatrix() const
{
    return m_Impl->device->GetViewMatrix();
}

const Matrix4x4f& ImmediateMeshTestDevice::WorldMatrix() const
{
    return m_Impl->device->GetWorldMatrix();
}

void ImmediateMeshTestDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_Impl->device->SetViewMatrix(matrix);
}
