#pragma once
// The recording fake device as the main-thread device, seen from mesh tests,
// which inspect the fake through this.
#include <cstdint>
#include <string>
#include <vector>

class IndexBuffer;
class VertexBuffer;
class VertexDeclaration;
class ChannelAssigns;
class Renderer;

class MeshDrawTestDevice
{
public:
    MeshDrawTestDevice();
    ~MeshDrawTestDevice();
    MeshDrawTestDevice(const MeshDrawTestDevice&) = delete;
    MeshDrawTestDevice& operator=(const MeshDrawTestDevice&) = delete;

    int CountCalls(const char* name) const;
    std::string CallNames() const;
    void ClearCalls();
    // Arguments of every recorded call of that name, oldest first.
    std::vector<std::vector<double>> CallArgs(const char* name) const;
    int LiveBuffers() const;
    int DeclarationCreates() const;
    int LastDrawStreamCount() const;

    std::vector<uint8_t> Bytes(const VertexBuffer* buffer) const;
    std::vector<uint8_t> Bytes(const IndexBuffer* buffer) const;
    std::vector<uint16_t> Indices(const IndexBuffer* buffer) const;
    std::string Name(const VertexBuffer* buffer) const;
    std::string Name(const IndexBuffer* buffer) const;
    int Usage(const VertexBuffer* buffer) const;
    int Updates(const VertexBuffer* buffer) const;
    int Updates(const IndexBuffer* buffer) const;
    // An empty channel binding, and a property block with one float set on a
    // renderer (both need the device headers).
    const ChannelAssigns& NoChannels() const;
    static void SetFloatPropertyBlock(Renderer& renderer, const char* name, float value);
    // The device's default stream buffer of a kind.
    VertexBuffer* DefaultStream(int kind) const;

private:
    struct Impl;
    Impl* m_Impl;
};
