#pragma once
// Old-style immediate mode shared by every back end: begin a primitive, set
// per-vertex attributes, emit vertices, end. Vertices are collected in one
// fixed 88-byte layout and drawn in batches of at most 768 through the
// device's dynamic VBO, or through a vertex buffer of the state's own when the
// device says its immediate mode does not use the dynamic VBO. Used only by
// the thread that owns the device.
#include <cstdint>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;
class IndexBuffer;
class VertexBuffer;
class VertexDeclaration;

// One vertex: position, normal, colour and four texture-coordinate sets.
struct ImmediateVertexData
{
    float position[3];
    float normal[3];
    float color[4];
    float texCoords[4][3];
};
static_assert(sizeof(ImmediateVertexData) == 88, "the immediate vertex is 88 bytes");

class ImmediateModeState
{
public:
    enum
    {
        kStride = 88,
        kMaxBatchVertices = 768,
        kQuadIndexCount = 1152, // 192 quads
    };

    // useDynamicVBO is the device's immediateUsesDynamicVBO capability.
    ImmediateModeState(GfxDevice& device, bool useDynamicVBO);
    ImmediateModeState(const ImmediateModeState&) = delete;
    ImmediateModeState& operator=(const ImmediateModeState&) = delete;

    void Begin(GfxPrimitiveType primitive, const ProgramVertexInputs* inputs);
    void Vertex(float x, float y, float z);
    void Normal(float x, float y, float z);
    void Color(float r, float g, float b, float a);
    void TexCoord(int unit, float x, float y, float z); // units 0-3; others are ignored
    void End();

    // Back to the current-value defaults (normal 0, colour 1, coordinates 0).
    void ResetAttributes();
    // Deletes the own buffers through the device; the device calls this
    // while its back end still exists.
    void DestroyBuffers();

    bool IsOpen() const { return m_Write != nullptr; }
    const ImmediateVertexData& GetCurrentVertex() const { return m_Current; }
    // channel 0 -> slot 0, 1 -> 2, 2 -> 1, 3-6 -> 4-7; the alternative slots
    // are 12, 13, 14 and 15-18.
    static ProgramVertexInputs DefaultInputs(bool altVertexInputSlots);
    // The 88-byte layout restricted to the channels of the mask.
    static VertexChannelsLayout LayoutForChannels(uint32_t channelMask);

private:
    bool Map();
    void Flush();

    GfxDevice& m_Device;
    bool m_UseDynamicVBO;
    ChannelAssigns m_Inputs;
    ChannelAssigns m_DefaultInputs;
    VertexBuffer* m_OwnBuffer = nullptr;
    IndexBuffer* m_QuadIndices = nullptr;
    uint8_t* m_Write = nullptr;
    DynamicVBOChunkHandle m_Chunk;
    ImmediateVertexData m_Current;
    ImmediateVertexData m_Saved;
    GfxPrimitiveType m_Primitive = kPrimitiveTriangles;
    uint32_t m_Count = 0;
};
