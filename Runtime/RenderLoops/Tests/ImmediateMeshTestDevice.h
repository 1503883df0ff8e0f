#pragma once
// The recording fake as seen from the immediate-draw tests.
#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/MeshBuffers.h"

class ChannelAssigns;

class ImmediateMeshTestDevice
{
public:
    ImmediateMeshTestDevice();
    ~ImmediateMeshTestDevice();
    ImmediateMeshTestDevice(const ImmediateMeshTestDevice&) = delete;
    ImmediateMeshTestDevice& operator=(const ImmediateMeshTestDevice&) = delete;

    // Every range of every buffer draw so far, oldest first.
    std::vector<MeshDrawRange> DrawRanges() const;
    void ClearDraws();
    // A pass reading positions only.
    const ChannelAssigns& PositionChannels() const;
    const Matrix4x4f& ViewMatrix() const;
    const Matrix4x4f& WorldMatrix() const;
    void SetViewMatrix(const Matrix4x4f& matrix);

private:
    struct Impl;
    Impl* m_Impl;
};
