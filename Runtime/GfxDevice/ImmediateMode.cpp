#include "Runtime/GfxDevice/ImmediateMode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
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

// A regular dodecahedron of circumradius 1: 12 pentagons, each a fan of three
// triangles (108 vertices). Built from the icosahedron's vertices as face
// normals: each face holds the five corners nearest to its normal.
struct Dodecahedron
{
    float vertices[108][3];

    Dodecahedron()
    {
        const float phi = (1.0f + std::sqrt(5.0f)) * 0.5f;
        const float inv = 1.0f / phi;
        float corners[20][3];
        int n = 0;
        for (int i = 0; i < 8; ++i)
        {
            corners[n][0] = (i & 1) ? 1.0f : -1.0f;
            corners[n][1] = (i & 2) ? 1.0f : -1.0f;
            corners[n][2] = (i & 4) ? 1.0f : -1.0f;
            ++n;
        }
        for (int i = 0; i < 4; ++i)
        {
            const float a = (i & 1) ? inv : -inv, b = (i & 2) ? phi : -phi;
            const float set[3][3] = {{0, a, b}, {a, b, 0}, {b, 0, a}};
            for (const float* c : set)
            {
                std::memcpy(corners[n], c, sizeof(float) * 3);
                ++n;
            }
        }
        const float scale = 1.0f / std::sqrt(3.0f);
        for (float* c : corners)
            for (int k = 0; k < 3; ++k)
                c[k] *= scale;

        int out = 0;
        for (int i = 0; i < 4; ++i)
        {
            const float a = (i & 1) ? 1.0f : -1.0f, b = (i & 2) ? phi : -phi;
            const float normals[3][3] = {{0, a, b}, {a, b, 0}, {b, 0, a}};
            for (const float* normal : normals)
            {
                int face[20];
                for (int k = 0; k < 20; ++k)
                    face[k] = k;
                auto dot = [&](int k)
                { return corners[k][0] * normal[0] + corners[k][1] * normal[1] + corners[k][2] * normal[2]; };
                std::sort(face, face + 20, [&](int l, int r) { return dot(l) > dot(r); });
                // Order the five corners around the normal.
                float centre[3] = {0, 0, 0};
                for (int k = 0; k < 5; ++k)
                    for (int c = 0; c < 3; ++c)
                        centre[c] += corners[face[k]][c] / 5.0f;
                float u[3], v[3];
                for (int c = 0; c < 3; ++c)
                    u[c] = corners[face[0]][c] - centre[c];
                v[0] = normal[1] * u[2] - normal[2] * u[1];
                v[1] = normal[2] * u[0] - normal[0] * u[2];
                v[2] = normal[0] * u[1] - normal[1] * u[0];
                auto angle = [&](int k)
                {
                    float d[3];
                    for (int c = 0; c < 3; ++c)
                        d[c] = corners[k][c] - centre[c];
                    return std::atan2(d[0] * v[0] + d[1] * v[1] + d[2] * v[2], d[0] * u[0] + d[1] * u[1] + d[2] * u[2]);
                };
                std::sort(face, face + 5, [&](int l, int r) { return angle(l) < angle(r); });
                for (int t = 0; t < 3; ++t)
                    for (int k : {face[0], face[t + 1], face[t + 2]})
                        std::memcpy(vertices[out++], corners[k], sizeof(float) * 3);
            }
        }
    }
};

const Dodecahedron& GetDodecahedron()
{
    static const Dodecahedron shape;
    return shape;
}
}

ImmediateModeState::ImmediateModeState(GfxDevice& device, bool useDynamicVBO)
    : m_Device(device), m_UseDynamicVBO(useDynamicVBO)
{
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
    if (n == kMaxBatchVertices - 1 && m_Primitive == kPrimitiveTriangleStrip)
        m_Saved = m_Current;
    if (n == kMaxBatchVertices)
    {
        Flush();
        // A strip goes on from the batch's last two vertices.
        if (Map() && m_Primitive == kPrimitiveTriangleStrip)
        {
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
    const int primitives = PrimitiveCount(m_Primitive, m_Count);
    const uint32_t channelMask = m_Inputs.channelMask & 0x7Fu;
    VertexDeclaration* declaration = m_Device.GetVertexDeclaration(LayoutForChannels(channelMask));
    if (m_UseDynamicVBO)
    {
        DynamicVBO& vbo = m_Device.GetDynamicVBO();
        vbo.ReleaseChunk(m_Chunk, m_Count, 0);
        if (primitives > 0)
            vbo.DrawChunk(m_Chunk, m_Inputs, channelMask, declaration, nullptr);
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
                        const uint16_t c = uint16_t(4 * k);
                        const uint16_t quad[6] = {uint16_t(c + 1), uint16_t(c + 2), c, uint16_t(c + 2),
                                                  uint16_t(c + 3), c};
                        std::memcpy(&data[6 * k], quad, sizeof(quad));
                    }
                    if (m_QuadIndices != nullptr)
                        m_Device.UpdateBuffer(m_QuadIndices, 0, 1, sizeof(data), data, 0);
                }
                indices = m_QuadIndices;
                drawable = indices != nullptr;
                range.topology = kPrimitiveTriangles;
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

void ImmediateModeState::DrawShape(ImmediateShape shape, float x, float y, float z, float size)
{
    if (shape == kImmediateShapeCube)
    {
        Begin(kPrimitiveQuads, nullptr);
        Normal(0.0f, 0.0f, 0.0f);
        const float lo[3] = {x - size, y - size, z - size}, hi[3] = {x + size, y + size, z + size};
        // Per axis, the low then the high face; corners go round the face.
        for (int axis = 0; axis < 3; ++axis)
        {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (int side = 0; side < 2; ++side)
            {
                const float corners[4][2] = {{lo[u], lo[v]}, {hi[u], lo[v]}, {hi[u], hi[v]}, {lo[u], hi[v]}};
                for (int k = 0; k < 4; ++k)
                {
                    const int corner = side == 0 ? 3 - k : k;
                    float p[3];
                    p[axis] = side == 0 ? lo[axis] : hi[axis];
                    p[u] = corners[corner][0];
                    p[v] = corners[corner][1];
                    Vertex(p[0], p[1], p[2]);
                }
            }
        }
    }
    else if (shape == kImmediateShapeSphere)
    {
        Begin(kPrimitiveTriangles, nullptr);
        Normal(0.0f, 0.0f, 0.0f);
        // Inscribed radius = size.
        const float radius = 1.258408f * size;
        for (const float* p : GetDodecahedron().vertices)
            Vertex(x + p[0] * radius, y + p[1] * radius, z + p[2] * radius);
    }
    else
        ErrorString("Unknown ImmediateShape");
    End();
}
