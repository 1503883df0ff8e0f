#pragma once
// A cube renderer for the benchmarks that draw on Mesa: the sky cube (half
// size 1) from its shared vertex buffer, one material.
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/RenderLoops/SkyboxMeshes.h"

class MesaBenchCube : public BaseRenderer
{
public:
    MesaBenchCube() : BaseRenderer(kRendererTypeDefault) {}
    void Render(int, const ChannelAssigns& channels) override
    {
        GfxDevice& device = GetGfxDevice();
        VertexStreamSource stream;
        stream.buffer = GetSkyboxCubeBuffer();
        stream.stride = sizeof(SkyboxCubeVertex);
        DrawBuffersRange range;
        range.vertexCount = kSkyboxCubeVertexCount;
        device.DrawBuffers(nullptr, &stream, 1, &range, 1, device.GetVertexDeclaration(GetSkyboxCubeVertexFormat()),
                           channels);
    }
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    InstanceID GetMaterial(int) const override { return material; }
    void UpdateTransformInfo() override {}
    InstanceID material = 0;
};
