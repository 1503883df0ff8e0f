/*
 * Collects vertices one at a time into mapped buffer memory and draws them in batches. Begin maps
 * a buffer and resets the attributes, Vertex copies the current attribute values with each
 * position, and End draws what remains. A full batch is flushed and a new one mapped in the middle
 * of a primitive run, without the caller noticing. The write pointer doubles as the open flag:
 * while it is null, after a failed mapping or outside Begin and End, Vertex and End do nothing.
 */
#include "Runtime/GfxDevice/ImmediateMode.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// Rounds down, so leftover vertices count for nothing: 7 quad vertices give 1 quad. The strip
// cases test n first because n is unsigned and subtracting from a smaller value would wrap round.
int PrimitiveCount(GfxPrimitiveType primitive, uint32_t n)
{
    switch (primitive)
    {
        case kPrimitiveTriangles: return int(n / 3);
        case kPrimitiveTriangleStrip: return n > 2 ? int(n - 2) : 0;
        case kPrimitiveQuads: return int(n / 4);
        case kPrimitiveLines: return int(n / 2);
        case kPrimitiveLineStrip: return n > 1 ? int(n - 1) : 0;
        case kPrimitivePoints: return int(n);
    }
    return 0;
}
}

ImmediateModeState::ImmediateModeState(GfxDevice& device, bool useDynamicVBO)
    : m_Device(device), m_UseDynamicVBO(useDynamicVBO)
{
    // The slot choice is read once here, so the capabilities must be filled in before this object
    // is constructed.
    static_cast<ProgramVertexInputs&>(m_DefaultInputs) = DefaultInputs(GetGraphicsCapabilities().altVertexInputSlots);
    m_Inputs = m_DefaultInputs;
    std::memset(&m_Current, 0, sizeof(m_Current));
    std::memset(&m_Saved, 0, sizeof(m_Saved));
    ResetAttributes();
}

ProgramVertexInputs ImmediateModeState::DefaultInputs(bool alt)
{
    ProgramVertexInputs inputs;
    if (alt)
    {
        for (int channel = 0; channel < 7; ++channel)
            inputs.Add(channel, 12 + channel);
        return inputs;
    }
    inputs.Add(0, 0);
    inputs.Add(1, 2);
    inputs.Add(2, 1);
    for (int unit = 0; unit < 4; ++unit)
        inputs.Add(3 + unit, 4 + unit);
    return inputs;
}

VertexChannelsLayout ImmediateModeState::LayoutForChannels(uint32_t channelMask)
{
    // Byte offsets of the members of ImmediateVertexData; the colour's four floats put the first
    // texture coordinate at 40 rather than 36. They must change together with that struct. A mask
    // of 5 describes channels 0 and 2 at offsets 0 and 24, and the stride stays 88.
    static const uint8_t kOffsets[7] = {0, 12, 24, 40, 52, 64, 76};
    static const uint8_t kDimensions[7] = {3, 3, 4, 3, 3, 3, 3};
    VertexChannelsLayout layout;
    for (int channel = 0; channel < 7; ++channel)
        if ((channelMask & (1u << channel)) != 0)
            layout.channels[channel] = ChannelInfo{0, kOffsets[channel], 0, kDimensions[channel]};
    return layout;
}

void ImmediateModeState::ResetAttributes()
{
    for (int i = 0; i < 3; ++i)
        m_Current.normal[i] = 0.0f;
    for (int i = 0; i < 4; ++i)
        m_Current.color[i] = 1.0f;
    for (int unit = 0; unit < 4; ++unit)
        for (int i = 0; i < 3; ++i)
            m_Current.texCoords[unit][i] = 0.0f;
}

void ImmediateModeState::DestroyBuffers()
{
    m_Write = nullptr;
    m_Count = 0;
    if (m_OwnBuffer != nullptr)
        m_Device.DeleteBuffer(m_OwnBuffer);
    if (m_QuadIndices != nullptr)
        m_Device.DeleteBuffer(m_QuadIndices);
    // Clearing the pointers makes a second call delete nothing and lets a later Begin or Flush
    // create the buffers anew.
    m_OwnBuffer = nullptr;
    m_QuadIndices = nullptr;
}

bool ImmediateModeState::Map()
{
    if (m_UseDynamicVBO)
    {
        m_Device.GetDynamicVBO().GetChunk(kStride, kMaxBatchVertices, 0, m_Primitive, m_Chunk);
        m_Write = static_cast<uint8_t*>(m_Chunk.vbPtr);
    }
    else
        m_Write = m_OwnBuffer != nullptr
                      ? static_cast<uint8_t*>(m_Device.BeginBufferWrite(m_OwnBuffer, 0, kStride * kMaxBatchVertices))
                      : nullptr;
    m_Count = 0;
    return m_Write != nullptr;
}

void ImmediateModeState::Begin(GfxPrimitiveType primitive, const ProgramVertexInputs* inputs)
{
    // A Begin inside an open primitive is ignored, which keeps the mapped batch and its primitive
    // type intact.
    if (m_Write != nullptr)
        return;
    if (!m_UseDynamicVBO && m_OwnBuffer == nullptr)
    {
        m_OwnBuffer = m_Device.CreateVertexBuffer();
        if (m_OwnBuffer != nullptr)
            m_Device.UpdateBuffer(m_OwnBuffer, 1, 1, kStride * kMaxBatchVertices, nullptr, 0);
    }
    if (inputs != nullptr)
        static_cast<ProgramVertexInputs&>(m_Inputs) = *inputs;
    else
        m_Inputs = m_DefaultInputs;
    m_Primitive = primitive;
    Map();
    // Attributes set before Begin are lost here, so callers have to set them after it.
    ResetAttributes();
}

void ImmediateModeState::Vertex(float x, float y, float z)
{
    if (m_Write == nullptr)
        return;
    m_Current.position[0] = x;
    m_Current.position[1] = y;
    m_Current.position[2] = z;
    std::memcpy(m_Write, &m_Current, kStride);
    m_Write += kStride;
    const uint32_t n = ++m_Count;
    // Keeps the second-to-last vertex of the batch, because the mapped memory is gone after the
    // flush; the last one is still in m_Current.
    if (n == kMaxBatchVertices - 1 && m_Primitive == kPrimitiveTriangleStrip)
        m_Saved = m_Current;
    // 768 divides by 2, 3 and 4, so a full batch never splits a line, triangle or quad of a list.
    if (n == kMaxBatchVertices)
    {
        Flush();
        // A strip goes on from the batch's last two vertices.
        if (Map() && m_Primitive == kPrimitiveTriangleStrip)
        {
            // The carried pair takes the place of vertices 766 and 767, counting from 0. As 766 is
            // even, the next triangle keeps its winding when it becomes triangle 0 of the new
            // batch.
            std::memcpy(m_Write, &m_Saved, kStride);
            std::memcpy(m_Write + kStride, &m_Current, kStride);
            m_Write += 2 * kStride;
            m_Count = 2;
        }
    }
}

void ImmediateModeState::Normal(float x, float y, float z)
{
    m_Current.normal[0] = x;
    m_Current.normal[1] = y;
    m_Current.normal[2] = z;
}

void ImmediateModeState::Color(float r, float g, float b, float a)
{
    m_Current.color[0] = r;
    m_Current.color[1] = g;
    m_Current.color[2] = b;
    m_Current.color[3] = a;
}

void ImmediateModeState::TexCoord(int unit, float x, float y, float z)
{
    if (unit < 0 || unit > 3)
        return;
    m_Current.texCoords[unit][0] = x;
    m_Current.texCoords[unit][1] = y;
    m_Current.texCoords[unit][2] = z;
}

void ImmediateModeState::End()
{
    if (m_Write != nullptr)
        Flush();
}

void ImmediateModeState::Flush()
{
    // May be 0, for instance when End follows right after a full batch: a strip then holds just
    // its 2 carried vertices. The mapped memory must still be released below, so only the draw is
    // skipped.
    const int primitives = PrimitiveCount(m_Primitive, m_Count);
    const uint32_t channelMask = m_Inputs.channelMask & 0x7Fu;
    VertexDeclaration* declaration = m_Device.GetVertexDeclaration(LayoutForChannels(channelMask));
    if (m_UseDynamicVBO)
    {
        DynamicVBO& vbo = m_Device.GetDynamicVBO();
        vbo.ReleaseChunk(m_Chunk, m_Count, 0);
        if (primitives > 0)
            vbo.DrawChunk(m_Chunk, m_Inputs, channelMask, declaration, nullptr);
        // Drops the finished chunk so that the next Map starts from an empty handle.
        m_Chunk = DynamicVBOChunkHandle();
    }
    else
    {
        m_Device.EndBufferWrite(m_OwnBuffer, size_t(kStride) * m_Count);
        if (primitives > 0)
        {
            DrawBuffersRange range;
            range.topology = m_Primitive;
            range.vertexCount = int32_t(m_Count);
            IndexBuffer* indices = nullptr;
            bool drawable = true;
            if (m_Primitive == kPrimitiveQuads && !GetGraphicsCapabilities().hasNativeQuads)
            {
                if (m_QuadIndices == nullptr)
                {
                    m_QuadIndices = m_Device.CreateIndexBuffer();
                    uint16_t data[kQuadIndexCount];
                    for (int k = 0; k < kQuadIndexCount / 6; ++k)
                    {
                        // Quad k uses vertices 4k to 4k + 3, as two triangles sharing one
                        // diagonal: k = 1 gives 5, 6, 4 and 6, 7, 4. The highest index is 767,
                        // which fits 16 bits.
                        const uint16_t c = uint16_t(4 * k);
                        const uint16_t quad[6] = {uint16_t(c + 1), uint16_t(c + 2), c, uint16_t(c + 2),
                                                  uint16_t(c + 3), c};
                        std::memcpy(&data[6 * k], quad, sizeof(quad));
                    }
                    if (m_QuadIndices != nullptr)
                        m_Device.UpdateBuffer(m_QuadIndices, 0, 1, sizeof(data), data, 0);
                }
                indices = m_QuadIndices;
                // Without the index buffer the batch is dropped rather than drawn with the wrong
                // topology; the next quad batch tries to create it again.
                drawable = indices != nullptr;
                range.topology = kPrimitiveTriangles;
                // Divides first so that an incomplete quad adds no indices: 10 vertices give 2
                // quads and 12 indices.
                range.indexCount = int32_t(m_Count / 4 * 6);
            }
            VertexStreamSource stream;
            stream.buffer = m_OwnBuffer;
            stream.stride = kStride;
            if (drawable)
                m_Device.DrawBuffers(indices, &stream, 1, &range, 1, declaration, m_Inputs);
        }
    }
    m_Write = nullptr;
    m_Count = 0;
}

