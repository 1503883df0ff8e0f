// GPU skinning by transform feedback on the OpenGL ES device (Mesa's
// software renderer here): 10,000 vertices with position and normal by four
// bones, skinned and finished each iteration. For the record beside the CPU
// deformation of SkinnedMeshBench; there is no peer.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// Times GPU skinning from pose upload to finished rendering. Source vertices, influences and an
// empty destination are uploaded once before the loop; each iteration sends the bones again, skins
// into the destination and waits for the device.
constexpr int kVertices = 10000;
constexpr int kBones = 32;

// The device is created once and kept for the whole run. A null result is kept as well, so a
// failed creation is not tried again and the caller has to check.
GfxDeviceGLES* Device()
{
    static GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
    return device;
}

void BM_SkinOnGPU_Mesa(benchmark::State& state)
{
    GfxDeviceGLES* device = Device();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_int_distribution<int32_t> bone(0, kBones - 1);
    // Six floats a vertex, 24 bytes, which must agree with sourceStride below.
    std::vector<float> vertices(size_t(kVertices) * 6);
    for (float& f : vertices)
        f = value(random);
    // Uploaded byte for byte, 32 bytes a vertex with weights before indices, so the order and size
    // of these fields are part of the buffer format.
    struct Influence
    {
        float weight[4];
        int32_t index[4];
    };
    std::vector<Influence> influences(kVertices);
    // Four equal weights of 0.25 add up to 1. The same bone may be drawn twice for a vertex.
    for (Influence& influence : influences)
        for (int k = 0; k < 4; ++k)
            influence.weight[k] = 0.25f, influence.index[k] = bone(random);
    std::vector<Matrix4x4f> bones(kBones, Matrix4x4f::identity);
    // Changes only row 0, column 3 of an identity matrix, so each bone is a shift along x between
    // -1 and 1.
    for (Matrix4x4f& m : bones)
        m.Get(0, 3) = value(random);

    VertexBuffer* source = device->CreateVertexBuffer();
    VertexBuffer* skin = device->CreateVertexBuffer();
    VertexBuffer* destination = device->CreateVertexBuffer();
    device->UpdateBuffer(source, 0, 0, vertices.size() * 4, vertices.data(), 0);
    device->UpdateBuffer(skin, 0, 0, influences.size() * sizeof(Influence), influences.data(), 0);
    // Null data with the full size: the buffer gets room for the output but no contents.
    device->UpdateBuffer(destination, 3, 0, vertices.size() * 4, nullptr, 0);
    GPUSkinPoseBuffer pose = device->CreateGPUSkinningPoseBuffer();
    if (pose == nullptr)
    {
        state.SkipWithError("no transform feedback");
        return;
    }
    GpuSkinningInfo info;
    info.sourceBuffer = source;
    info.sourceStride = 24;
    info.boneInfluences = skin;
    info.vertexCount = kVertices;
    info.bonesPerVertex = 4;
    info.channelMask = 0x3;
    info.flush = true;
    for (auto _ : state)
    {
        // Sent in each iteration, so the timing includes the pose upload, as for a skeleton that
        // moves every frame.
        device->UpdateSkinPoseBuffer(pose, bones.data(), kBones);
        device->SkinOnGPU(info, pose, destination);
        device->FinishRendering();
    }
    device->DeleteGPUSkinningPoseBuffer(pose);
    device->DeleteBuffer(source);
    device->DeleteBuffer(skin);
    device->DeleteBuffer(destination);
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinOnGPU_Mesa);
} // namespace
