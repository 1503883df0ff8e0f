/*
 * Puts a recording FakeGfxDevice in place of the main thread's graphics device and reads back what
 * was drawn through it. The constructor installs the device and Release takes it out again; in
 * between, the accessors decode the recorded streams, index buffers and ranges. Vertex and index
 * contents come from the first range of the last draw, while the accessors taking k index the list
 * of all ranges, so the draw asked about must already be recorded. The free functions let tests
 * reach texture, property sheet and camera code through forward-declared types.
 */
#include "Runtime/Meshes/Tests/SpriteTestDevice.h"

#include <cstring>
#include <map>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Texture2D.h"

struct SpriteTestDevice::Impl
{
    FakeGfxDevice device;
};

SpriteTestDevice::SpriteTestDevice() : m_Impl(new Impl)
{
    ResetGraphicsCapabilities();
    m_Impl->device.SetGenericDynamicVBO(true);
    SetMainThreadGfxDevice(&m_Impl->device);
    AdvanceDynamicVBOFrameCounter();
}

SpriteTestDevice::~SpriteTestDevice()
{
    // Has to precede the delete, or the main thread's device pointer could go on naming freed
    // memory.
    Release();
    delete m_Impl;
}

void SpriteTestDevice::Release()
{
    m_Impl->device.EndGeometryJobFrame();
    // A fixture may have called Release before the destructor does, so the pointer is cleared only
    // while it still names this device; one installed since then stays.
    if (HasMainThreadGfxDevice() && &GraphicsDeviceForMainThread() == &m_Impl->device)
        SetMainThreadGfxDevice(nullptr);
}

int SpriteTestDevice::CountCalls(const char* name) const
{
    return m_Impl->device.CountCalls(name);
}

uint32_t SpriteTestDevice::LastStride() const
{
    return m_Impl->device.GetLastDrawStream().stride;
}

// Indexed draws start at baseVertex and others at firstVertex. With baseVertex 8, stride 24 and i
// = 2 the result points at byte 240 of the buffer's own storage, not at a copy.
const uint8_t* SpriteTestDevice::DrawnVertex(uint32_t i) const
{
    const VertexStreamSource& stream = m_Impl->device.GetLastDrawStream();
    const auto* buffer = static_cast<const FakeVertexBuffer*>(stream.buffer);
    const DrawBuffersRange& range = m_Impl->device.GetLastDrawRanges()[0];
    const int32_t first = range.indexCount != 0 ? range.baseVertex : range.firstVertex;
    return buffer->data.data() + (size_t(first) + i) * stream.stride;
}

// firstIndexByte is already in bytes, so only j is scaled: start 12 and j = 3 read bytes 18 and
// 19. The value is as stored, without baseVertex added.
uint16_t SpriteTestDevice::DrawnIndex(uint32_t j) const
{
    const auto* buffer = static_cast<const FakeIndexBuffer*>(m_Impl->device.GetLastDrawIndexBuffer());
    uint16_t value;
    std::memcpy(&value, buffer->data.data() + m_Impl->device.GetLastDrawRanges()[0].firstIndexByte + 2 * j, 2);
    return value;
}

int SpriteTestDevice::DrawIndexCount(int k) const
{
    return m_Impl->device.GetAllDrawRanges()[size_t(k)].indexCount;
}

int SpriteTestDevice::DrawVertexCount(int k) const
{
    return m_Impl->device.GetAllDrawRanges()[size_t(k)].vertexCount;
}

int SpriteTestDevice::DrawTopology(int k) const
{
    return m_Impl->device.GetAllDrawRanges()[size_t(k)].topology;
}

uint32_t SpriteTestDevice::AllocateGeometryJobHandle()
{
    return m_Impl->device.AllocateGeometryJobHandle();
}

bool SpriteTestDevice::IsChunkValid(const DynamicVBOChunkHandle& handle)
{
    return IsDynamicVBOChunkHandleValid(m_Impl->device.GetDynamicVBO(), handle);
}

// Bit c of the mask binds channel c to itself, so mask 5 adds channels 0 and 2. The returned
// reference stays valid through later calls because std::map does not move its elements on
// insertion.
const ChannelAssigns& PassChannels(uint32_t mask)
{
    static std::map<uint32_t, ChannelAssigns> cache;
    auto it = cache.find(mask);
    if (it == cache.end())
    {
        ChannelAssigns channels;
        for (int c = 0; c < 8; ++c)
            if (mask & (1u << c))
                channels.Add(c, c);
        it = cache.emplace(mask, channels).first;
    }
    return it->second;
}

int32_t NewTestTexture(int width, int height)
{
    auto* texture = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->InitTexture(width, height, kTexFormatRGBA32, 0);
    return texture->GetInstanceID();
}

void ReloadAllTestTextures()
{
    Texture::ReloadAllTextures(false, false);
}

void RegisterTestTextureClasses()
{
    RegisterTexturesClassCallbacks();
}

bool SheetHasTexture(const ShaderPropertySheet& sheet, const char* name)
{
    return sheet.FindTexture(FastPropertyName::IndexOf(name)) >= 0;
}

void SheetVector(const ShaderPropertySheet& sheet, const char* name, float out[4])
{
    const int position = sheet.FindPosition(kShaderPropVector, FastPropertyName::IndexOf(name));
    const Vector4f value = position >= 0 ? sheet.GetVectorAt(position) : Vector4f(0, 0, 0, 0);
    out[0] = value.x, out[1] = value.y, out[2] = value.z, out[3] = value.w;
}

void InvokeTrailCallbacks(BaseRenderer* renderer, Object& camera)
{
    BaseRenderer* list[1] = {renderer};
    // The cast is unchecked, so the object passed in must really be a Camera.
    GetGlobalEventCallbacks().visibleRenderers[kRendererTypeTrail].Invoke(list, 1, static_cast<Camera&>(camera));
}

void ShiftCameraView(Object& object, float dx)
{
    Camera& camera = static_cast<Camera&>(object);
    Matrix4x4f moved = camera.GetWorldToViewMatrix();
    // Row 0, column 3 is the x translation of the view matrix, so the shift is along the camera's
    // own x axis, whatever its rotation in the world.
    moved.Get(0, 3) += dx;
    camera.SetWorldToViewMatrix(moved);
}
