// DrawBuffers and the draws without vertex buffers: attribute bindings from
// the vertex declaration and the program's inputs, the built-in update, the
// GL draws per range and the statistics.
#include "Runtime/GraphicsBackends/OpenGLES/DrawPathGLES.h"

#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/BufferBindingGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"

namespace
{
// Channel numbers pick the default stream kind, and format numbers pick how an attribute is sent:
// format 2 is sent as four components, format 4 through the integer entry point.
enum
{
    kChannelNormal = 1,
    kChannelTangent = 7,
    kFormatColor = 2,
    kFormatInteger = 4,
};

// The context must be the GfxDevice pointer that DeviceDefaultStreams stored, because the cast
// back from void* is unchecked.
VertexStreamSource DeviceDefaultStream(void* context, int kind, int vertexCount)
{
    const DefaultVertexStream stream = static_cast<GfxDevice*>(context)->GetDefaultVertexStream(kind, vertexCount);
    VertexStreamSource source;
    source.buffer = stream.buffer;
    source.stride = stream.stride;
    return source;
}
}

// --- Declarations.

VertexDeclaration* VertexDeclarationCacheGLES::CreateVertexDeclaration(const VertexChannelsLayout& layout)
{
    return new VertexDeclarationGLES(layout);
}

void VertexDeclarationCacheGLES::DestroyVertexDeclaration(VertexDeclaration* declaration) { delete declaration; }

// A cross-cast: DrawBufferGLES derives from both the engine buffer class and BufferBindingGLES, so
// this needs the run-time type. A buffer of another class gives null, which the callers must
// handle.
BufferBindingGLES* GetBufferBinding(VertexBuffer* buffer) { return dynamic_cast<BufferBindingGLES*>(buffer); }
BufferBindingGLES* GetBufferBinding(IndexBuffer* buffer) { return dynamic_cast<BufferBindingGLES*>(buffer); }

// The provider keeps a plain pointer to the device, so it must not outlive it.
DefaultStreamProviderGLES DeviceDefaultStreams(GfxDevice& device) { return {&DeviceDefaultStream, &device}; }

int PrimitiveCountOf(int topology, int n) { return PrimitiveCountOfTopology(topology, n); }

// Walks the program's input slots, finds the channel and stream that feed each one, and points the
// matching attribute location at that buffer. An input that can't be fed is skipped, and its
// location ends up disabled by the last loop unless it is location 0.
void SetVertexAttribsGLES(ApiWrapperGLES& api, const DefaultStreamProviderGLES& defaults,
                          const ProgramVertexInputs& inputs, const VertexChannelsLayout& layout,
                          const VertexStreamSource* streams, int baseVertex, int streamCount, int maxVertexCount)
{
    const int limit = GetGraphicsCapsGLES().maxVertexAttributes;
    const uint32_t* componentTypes = api.Tables().vertexComponentTypes;
    uint32_t used = 0;
    // The shift ends the loop once no higher slot is in use: mask 0b1001 visits slots 0 to 3 and
    // stops at 4.
    for (int slot = 0; slot < ProgramVertexInputs::kInputSlotCount && (inputs.inputSlotMask >> slot) != 0; ++slot)
    {
        if ((inputs.inputSlotMask & (1u << slot)) == 0)
            continue;
        const int channel = inputs.slotChannels[slot];
        if (channel >= kShaderChannelCount)
            continue;
        const ChannelInfo& ch = layout.channels[channel];
        // A stream number equal to streamCount is no error: it means the device's default stream.
        // Larger numbers name nothing and are skipped before streams is indexed.
        if (ch.dimension == 0 || ch.stream > streamCount)
            continue;
        VertexStreamSource source;
        if (ch.stream == streamCount)
        {
            if (maxVertexCount == 0)
                continue;
            const int kind = channel == kChannelNormal || channel == kChannelTangent ? 1 : 0;
            source = defaults.get(defaults.context, kind, maxVertexCount);
        }
        else
            source = streams[ch.stream];
        BufferBindingGLES* buffer = source.buffer != nullptr ? GetBufferBinding(source.buffer) : nullptr;
        if (buffer == nullptr)
            continue;

        int location;
        bool normalized;
        if (slot == 3)
        {
            PrintfConsole("Warning: unspecified texcoord bound\n");
            continue;
        }
        // Slots 0 to 2 keep their number as location, slots 4 to 11 move down by one because slot
        // 3 has none, and slots from 12 start again at location 0 with normalised values. Slot 5
        // thus lands on location 4, slot 14 on location 2.
        if (slot < 3)
        {
            location = slot;
            normalized = slot == 1;
        }
        else if (slot < 12)
        {
            location = slot - 1;
            normalized = false;
        }
        else
        {
            location = slot - 12;
            normalized = true;
        }
        if (location >= limit)
        {
            PrintfConsole("Warning: Exceeds maximum vertex attributes.\n");
            continue;
        }
        const int components = ch.format == kFormatColor ? 4 : ch.dimension;
        // The base vertex is folded in as bytes: channel offset 12, base vertex 100 and stride 32
        // give 3212 past the buffer's own offset. Widening baseVertex first keeps the product from
        // being computed in int.
        const intptr_t offset = buffer->GetGLBufferOffset() + ch.offset + intptr_t(baseVertex) * source.stride;
        const uint32_t type = ch.format < 5 ? componentTypes[ch.format] : GL_FLOAT;
        // Integer channels must reach the shader unconverted, hence glVertexAttribIPointer. It
        // records whichever buffer is bound to GL_ARRAY_BUFFER at the call, so the bind has to
        // come first.
        if (ch.format == kFormatInteger)
        {
            api.BindBufferGL(1, buffer->GetGLBufferName());
            api.EnableVertexAttribGL(location, true);
            GLES_CALL(api, glVertexAttribIPointer, GLuint(location), GLint(components), GLenum(type),
                      GLsizei(source.stride), reinterpret_cast<const void*>(offset));
        }
        else
            api.VertexAttribPointerGL(location, buffer->GetGLBufferName(), components, type, normalized,
                                      int(source.stride), offset);
        used |= 1u << location;
    }
    // Arrays left enabled by an earlier draw would still be fetched from their old buffers, so
    // unused locations are switched off. Location 0 is left as it is.
    for (int location = 1; location < limit; ++location)
        if ((used & (1u << location)) == 0)
            api.EnableVertexAttribGL(location, false);
}

// --- Device operations.

VertexDeclaration* GfxDeviceGLES::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    return m_DrawState->declarations.GetVertexDeclaration(layout);
}

void GfxDeviceGLES::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                                const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                                const ChannelAssigns& channels)
{
    // An empty range list must stop here, since ranges[0] is read below.
    if (declaration == nullptr || rangeCount <= 0)
        return;
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const VertexChannelsLayout& layout = static_cast<VertexDeclarationGLES*>(declaration)->layout;
    // Attributes are set up for several ranges at once, so a default stream must hold enough
    // vertices for the largest of them.
    int maxVertices = 0;
    for (int r = 0; r < rangeCount; ++r)
        if (ranges[r].vertexCount > maxVertices)
            maxVertices = ranges[r].vertexCount;

    // Each range draws with its own base vertex: passed to the draw when the
    // driver can, otherwise folded into the attribute offsets, which are then
    // set again for every range whose base vertex differs.
    const bool drawBaseVertex = caps.hasBaseVertex;
    const DefaultStreamProviderGLES defaults = DeviceDefaultStreams(*this);
    // Starting from the first range's base vertex saves a second setup when the loop reaches that
    // range.
    int attribBase = drawBaseVertex ? 0 : ranges[0].baseVertex;
    SetVertexAttribsGLES(m_Api, defaults, channels, layout, streams, attribBase, streamCount, maxVertices);
    BeforeDrawCall();

    BufferBindingGLES* index = indexBuffer != nullptr ? GetBufferBinding(indexBuffer) : nullptr;
    GlslGpuProgramGLES* program = m_DrawState->program;
    // Both uses below also require a desktop level, so nothing is toggled on ES3, where the
    // shader's gl_PointSize applies without an enable.
    const bool pointSizeControl = IsDesktopLevel(m_Level) || IsES3Level(m_Level);
    for (int r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        // The counter lets just the first mismatch be logged, not one per draw; the draw itself
        // still goes ahead.
        if (program != nullptr && program->HasGeometry() && range.topology != program->GetGeometryInputTopology() &&
            m_DrawState->geometryMismatchLogged++ == 0)
            ErrorString("The given primitive topology does not match with the topology expected by the geometry shader");
        const bool points = range.topology == kPrimitivePoints && pointSizeControl;
        if (points && IsDesktopLevel(m_Level))
            GLES_CALL(m_Api, glEnable, GLenum(0x8642 /* PROGRAM_POINT_SIZE */));
        if (index != nullptr)
        {
            // Base vertices 0, 0, 64 cause one more setup, at the third range.
            if (!drawBaseVertex && range.baseVertex != attribBase)
            {
                attribBase = range.baseVertex;
                SetVertexAttribsGLES(m_Api, defaults, channels, layout, streams, attribBase, streamCount, maxVertices);
            }
            m_Api.BindBufferGL(0, index->GetGLBufferName());
            // firstIndexByte is a byte offset, not an index number, so it adds directly to the
            // buffer offset.
            m_Api.DrawElementsGL(range.topology, index->GetGLBufferOffset() + range.firstIndexByte, range.indexCount,
                                 drawBaseVertex ? range.baseVertex : 0, range.instanceCount);
        }
        else
            m_Api.DrawArraysGL(range.topology, range.firstVertex, range.vertexCount, range.instanceCount);
        if (points && IsDesktopLevel(m_Level))
            GLES_CALL(m_Api, glDisable, GLenum(0x8642));

        const int elements = index != nullptr ? range.indexCount : range.vertexCount;
        const int primitives = PrimitiveCountOf(range.topology, elements);
        // One call counts as one batch, measured by its first range, while every range counts as a
        // draw call. Instances are not multiplied in.
        if (r == 0)
            m_Stats.AddBatch(primitives, range.vertexCount, 0);
        m_Stats.AddDrawCall(primitives, range.vertexCount, 0);
    }

    // Marking tells the pool that this frame's draws read these buffers, so they are not handed
    // out for new data too early. Default streams are not in the streams array and are not marked
    // here.
    if (index != nullptr)
        index->MarkUsedThisFrame();
    for (int s = 0; s < streamCount; ++s)
        if (BufferBindingGLES* stream = streams[s].buffer != nullptr ? GetBufferBinding(streams[s].buffer) : nullptr)
            stream->MarkUsedThisFrame();
}

// No attributes are set up and no statistics are added; the vertex shader has to make its vertices
// without buffers, for instance from gl_VertexID.
void GfxDeviceGLES::DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    BeforeDrawCall();
    m_Api.DrawArraysGL(topology, 0, vertexCount, instanceCount);
}

void GfxDeviceGLES::DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    // An unknown or zero buffer id drops the draw silently.
    auto found = m_DrawState->computeBuffers.find(argsBuffer);
    if (argsBuffer == 0 || found == m_DrawState->computeBuffers.end())
        return;
    // This set is the normal draw set plus bit 0x40, the GL command barrier, so arguments written
    // by a shader are visible when the GPU fetches them. It is chosen ahead of BeforeDrawCall.
    m_DrawState->barriers.required = MemoryBarrierStateGLES::kIndirectDrawSet;
    BeforeDrawCall();
    m_Api.BindBufferGL(7, found->second.buffer);
    // With a buffer bound to the indirect target, GL reads the pointer argument as a byte offset
    // into it.
    GLES_CALL(m_Api, glDrawArraysIndirect, GLenum(GetTopologyGL(topology)),
              reinterpret_cast<const void*>(uintptr_t(argsOffset)));
}
