/*
 * Puts the recording fake graphics device in place as the main-thread device for as long as the
 * object lives, and answers questions about the calls and buffers it saw. Callers hold plain
 * buffer pointers, which are cast here to the fake's own types, so they must come from this
 * device. Buffer contents are returned as copies, which stay usable after the buffer is gone.
 */
#include "Runtime/Meshes/Tests/MeshDrawTestDevice.h"

#include <cstring>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Meshes/MeshBuffers.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

struct MeshDrawTestDevice::Impl
{
    ScopedFakeGfxDevice scope;
    // Looks the device up on each use; the cast holds because scope has made the fake the current
    // device.
    FakeGfxDevice& Device() { return static_cast<FakeGfxDevice&>(GraphicsDeviceForMainThread()); }
};


// Declarations cached by the shared formats belong to the device that made them.
MeshDrawTestDevice::MeshDrawTestDevice() : m_Impl(new Impl()) { ClearMeshVertexDeclarationCaches(); }
MeshDrawTestDevice::~MeshDrawTestDevice()
{
    // The device goes first, then the caches are emptied so that the next device does not meet
    // declarations of this one.
    delete m_Impl;
    ClearMeshVertexDeclarationCaches();
}

int MeshDrawTestDevice::CountCalls(const char* name) const { return m_Impl->Device().CountCalls(name); }
std::string MeshDrawTestDevice::CallNames() const { return m_Impl->Device().CallNames(); }
void MeshDrawTestDevice::ClearCalls() { m_Impl->Device().ClearCalls(); }

std::vector<std::vector<double>> MeshDrawTestDevice::CallArgs(const char* name) const
{
    std::vector<std::vector<double>> out;
    for (const FakeGfxCall& call : m_Impl->Device().GetCalls())
        if (call.name == name)
            out.push_back(call.args);
    return out;
}

int MeshDrawTestDevice::LiveBuffers() const { return m_Impl->Device().GetLiveBufferCount(); }
int MeshDrawTestDevice::DeclarationCreates() const { return m_Impl->Device().GetDeclarationCreateCount(); }
int MeshDrawTestDevice::LastDrawStreamCount() const { return m_Impl->Device().GetLastDrawStreamCount(); }

std::vector<uint8_t> MeshDrawTestDevice::Bytes(const VertexBuffer* buffer) const
{
    // A null buffer gives no bytes. Name, Usage and Updates have no such check and need a real
    // buffer.
    return buffer != nullptr ? static_cast<const FakeVertexBuffer*>(buffer)->data : std::vector<uint8_t>();
}
std::vector<uint8_t> MeshDrawTestDevice::Bytes(const IndexBuffer* buffer) const
{
    return buffer != nullptr ? static_cast<const FakeIndexBuffer*>(buffer)->data : std::vector<uint8_t>();
}
std::vector<uint16_t> MeshDrawTestDevice::Indices(const IndexBuffer* buffer) const
{
    const std::vector<uint8_t> bytes = Bytes(buffer);
    // Two bytes make one index, so 12 bytes give 6.
    std::vector<uint16_t> out(bytes.size() / 2);
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}
std::string MeshDrawTestDevice::Name(const VertexBuffer* buffer) const
{
    return static_cast<const FakeVertexBuffer*>(buffer)->name;
}
std::string MeshDrawTestDevice::Name(const IndexBuffer* buffer) const
{
    return static_cast<const FakeIndexBuffer*>(buffer)->name;
}
int MeshDrawTestDevice::Usage(const VertexBuffer* buffer) const { return static_cast<const FakeVertexBuffer*>(buffer)->usage; }
int MeshDrawTestDevice::Updates(const VertexBuffer* buffer) const { return static_cast<const FakeVertexBuffer*>(buffer)->updates; }
int MeshDrawTestDevice::Updates(const IndexBuffer* buffer) const { return static_cast<const FakeIndexBuffer*>(buffer)->updates; }

VertexBuffer* MeshDrawTestDevice::DefaultStream(int kind) const
{
    return m_Impl->Device().GetDefaultVertexStream(kind, 1).buffer;
}

const ChannelAssigns& MeshDrawTestDevice::NoChannels() const
{
    // Static, so the reference handed out stays good after the call.
    static const ChannelAssigns kNone;
    return kNone;
}

void MeshDrawTestDevice::SetFloatPropertyBlock(Renderer& renderer, const char* name, float value)
{
    // The name can only be turned into an index once the registry exists; it is made on first need
    // and left in place.
    if (!IsFastPropertyNameRegistryCreated())
        InitializeFastPropertyNameRegistry();
    ShaderPropertySheet block(kMemTempAlloc);
    block.SetFloat(FastPropertyName::IndexOf(name), false, value);
    renderer.SetPropertyBlock(block);
}
