#pragma once
// Vertex layouts interned as shared formats, each with the device
// declarations it has needed, keyed by the channels a pass reads and an
// optional second format (additional vertex streams). The device keeps its
// own cache by layout beneath this one; this cache spares the layout building
// and the device's map search on every draw.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Meshes/VertexData.h"

class VertexDeclaration;

class MeshVertexFormat
{
public:
    MeshVertexFormat(int32_t id, const ChannelInfoArray channels, bool useExecutingDevice);
    MeshVertexFormat(const MeshVertexFormat&) = delete;
    MeshVertexFormat& operator=(const MeshVertexFormat&) = delete;

    ShaderChannelMask GetChannelMask() const { return m_ChannelMask; }
    const ChannelInfo* GetChannels() const { return m_Channels; }
    // 1 + the highest stream index of a present channel; 1 when none.
    int GetStreamCount() const;
    size_t GetCachedDeclarationCount() const { return m_Declarations.size(); }
    // Also raises the declaration epoch.
    void ClearDeclarationCache();

    // The declaration for a pass reading requested, with extra's streams
    // following this format's; made once per key.
    VertexDeclaration* GetVertexDeclaration(ShaderChannelMask requested, const MeshVertexFormat* extra);
    // The layout a declaration is made from (exposed for the draw tests).
    void BuildDeclarationLayout(ShaderChannelMask requested, const MeshVertexFormat* extra, ChannelInfoArray out) const;

private:
    struct CachedDeclaration
    {
        uint64_t key;
        VertexDeclaration* declaration;
    };

    int32_t m_ID;
    ShaderChannelMask m_ChannelMask = 0;
    ChannelInfoArray m_Channels;
    dynamic_array<CachedDeclaration, kMemVertexData> m_Declarations;
    bool m_UseExecutingDevice;
};

// Raised whenever a format forgets its declarations or the formats are
// freed: a buffer set kept with its epoch is current while the epoch is.
extern uint32_t g_MeshDeclarationEpoch;
inline uint32_t GetMeshDeclarationEpoch()
{
    return g_MeshDeclarationEpoch;
}

class MeshVertexFormatManager
{
public:
    MeshVertexFormatManager();
    ~MeshVertexFormatManager();
    MeshVertexFormatManager(const MeshVertexFormatManager&) = delete;
    MeshVertexFormatManager& operator=(const MeshVertexFormatManager&) = delete;

    // The format of exactly this layout, made on first request.
    MeshVertexFormat* GetVertexFormat(const ChannelInfoArray channels);
    // The packed single-stream layout of these channels in their default formats.
    MeshVertexFormat* GetVertexFormatForChannels(ShaderChannelMask channels);
    // Forgets every format's declarations: they belong to the device, and a
    // new device (after the old one is destroyed) makes its own.
    void ClearDeclarationCaches();
    // Frees every format; no mesh may still point at one.
    void ReleaseFormats();

private:
    struct Map;
    Map* m_Map;
    int32_t m_NextID = 1;
};

// The process-wide manager (static object "MeshVertexFormatManager" of "Managers").
MeshVertexFormatManager& GetMeshVertexFormatManager();
