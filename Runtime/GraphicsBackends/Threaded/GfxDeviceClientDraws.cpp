#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClientInternal.h"
#include "Runtime/Math/Color.h"

using namespace ThreadedClient;
using namespace ThreadedStream;
namespace P = ThreadedPayload;

// --- Clears and draws.

void GfxDeviceClient::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    if (m_SurfaceTracking)
    {
        if (clearFlags & kGfxClearColor)
            for (int i = 0; i < m_ActiveColorCount; ++i)
                if (m_ActiveColor[i] != nullptr)
                    Surface(m_ActiveColor[i])->tracking = 1;
        if ((clearFlags & (kGfxClearDepth | kGfxClearStencil)) && m_ActiveDepth != nullptr)
            Surface(m_ActiveDepth)->tracking = 1;
    }
    Send<kGfxCmd_Clear>(clearFlags, color, depth, stencil);
}

void GfxDeviceClient::BeforeDrawCall() { TrackSurfaces(2); }

void GfxDeviceClient::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                                  const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                                  const ChannelAssigns& channels)
{
    if (streamCount < 0)
        streamCount = 0;
    if (rangeCount < 0)
        rangeCount = 0;
    if (!m_Threaded)
    {
        VertexStreamSource real[kMaxVertexStreams];
        const int count = streamCount < kMaxVertexStreams ? streamCount : kMaxVertexStreams;
        for (int i = 0; i < count; ++i)
            real[i] = {RealVertexBuffer(streams[i].buffer), streams[i].stride};
        Real().DrawBuffers(RealIndexBuffer(indexBuffer), real, count, ranges, rangeCount,
                           RealVertexDeclaration(declaration), channels);
        return;
    }
    WriteCommand(kGfxCmd_DrawBuffers);
    P::DrawBuffers header = {};
    header.indexBuffer = indexBuffer;
    header.streamCount = uint32_t(streamCount);
    header.rangeCount = uint32_t(rangeCount);
    header.declaration = declaration;
    header.channels = channels;
    PutA8(S(), header);
    if (streamCount > 0)
    {
        void* destination = S().GetWriteDataPointer(uint32_t(streamCount) * sizeof(VertexStreamSource), 8);
        if (destination != nullptr)
            std::memcpy(destination, streams, size_t(streamCount) * sizeof(VertexStreamSource));
    }
    PutBytes(S(), ranges, uint32_t(rangeCount) * sizeof(DrawBuffersRange));
    Submit();
}

void GfxDeviceClient::DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    Send<kGfxCmd_DrawNullGeometry>(topology, vertexCount, instanceCount);
}

void GfxDeviceClient::DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                               uint32_t argsOffset)
{
    Send<kGfxCmd_DrawNullGeometryIndirect>(topology, argsBuffer, argsOffset);
}

// --- Immediate mode.

void GfxDeviceClient::ImmediateVertex(float x, float y, float z) { Send<kGfxCmd_ImmediateVertex>(x, y, z); }

void GfxDeviceClient::ImmediateNormal(float x, float y, float z) { Send<kGfxCmd_ImmediateNormal>(x, y, z); }

void GfxDeviceClient::ImmediateColor(float r, float g, float b, float a) { Send<kGfxCmd_ImmediateColor>(r, g, b, a); }

void GfxDeviceClient::ImmediateTexCoordAll(float x, float y, float z)
{
    Send<kGfxCmd_ImmediateTexCoordAll>(x, y, z);
}

void GfxDeviceClient::ImmediateTexCoord(int unit, float x, float y, float z)
{
    Send<kGfxCmd_ImmediateTexCoord>(unit, x, y, z);
}

void GfxDeviceClient::ImmediateBegin(GfxPrimitiveType type, const ProgramVertexInputs* inputs)
{
    if (!Records())
    {
        Real().ImmediateBegin(type, inputs);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateBegin);
    Put(S(), P::ImmediateBegin{uint32_t(type), inputs != nullptr ? 1u : 0u});
    if (inputs != nullptr)
        Put(S(), *inputs);
    Submit();
}

void GfxDeviceClient::ImmediateEnd() { Send<kGfxCmd_ImmediateEnd>(); }
