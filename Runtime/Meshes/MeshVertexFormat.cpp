/*
 * Turns the channel layout of a mesh into the vertex declarations the device draws with. The
 * manager keeps one format per distinct layout, so meshes with equal layouts share a format and
 * its cache. A format looks a declaration up by the requested channels and the optional extra
 * format; on a miss it builds a layout and asks the device for the declaration. The epoch counter
 * rises whenever cached declarations are dropped, which marks copies held elsewhere as out of
 * date.
 */
#include "Runtime/Meshes/MeshVertexFormat.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Meshes/MeshBuffers.h"
#include "Runtime/Meshes/MeshDevice.h"

namespace
{
// Bits 3 to 6, which has to agree with the range in IsTexCoordChannel.
constexpr ShaderChannelMask kTexCoordChannels = 0x78;

bool IsTexCoordChannel(int channel) { return channel >= 3 && channel <= 6; }
// Normal and tangent come from default stream kind 1, the others from kind 0.
int DefaultStreamKind(int channel) { return channel == 1 || channel == 7 ? 1 : 0; }

// Gives -1 when no channel is present. The loop ends once a channel's bit exceeds the mask: for
// 0x09 it looks at channels 0 to 3.
int HighestStream(const ChannelInfo* channels, ShaderChannelMask mask)
{
    int highest = -1;
    for (int c = 0; c < kShaderChannelCount && (1u << c) <= mask; ++c)
        if (channels[c].dimension != 0)
            highest = std::max(highest, int(channels[c].stream));
    return highest;
}
} // namespace

MeshVertexFormat::MeshVertexFormat(int32_t id, const ChannelInfoArray channels, bool useExecutingDevice)
    : m_ID(id), m_UseExecutingDevice(useExecutingDevice)
{
    CopyChannelLayout(channels, m_Channels);
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (m_Channels[c].dimension != 0)
            m_ChannelMask |= 1u << c;
}

uint32_t g_MeshDeclarationEpoch = 0;

void MeshVertexFormat::ClearDeclarationCache()
{
    m_Declarations.clear();
    ++g_MeshDeclarationEpoch;
}

int MeshVertexFormat::GetStreamCount() const
{
    // A format without channels still counts as one stream, since max(-1, 0) + 1 is 1.
    return std::max(HighestStream(m_Channels, m_ChannelMask), 0) + 1;
}

void MeshVertexFormat::BuildDeclarationLayout(ShaderChannelMask requested, const MeshVertexFormat* extra,
                                              ChannelInfoArray out) const
{
    std::fill(out, out + kShaderChannelCount, ChannelInfo{});
    int streamCount = GetStreamCount();
    ChannelInfoArray extraChannels = {};
    if (extra != nullptr)
    {
        CopyChannelLayout(extra->m_Channels, extraChannels);
        // The extra format's streams are numbered after this format's own: with two streams here,
        // its stream 0 becomes 2.
        for (ChannelInfo& channel : extraChannels)
            if (channel.dimension != 0)
                channel.stream = uint8_t(channel.stream + streamCount);
        streamCount += extra->GetStreamCount();
    }

    const ShaderChannelMask defaultable = GetMeshDefaultableChannels();
    int defaultStream[2] = {-1, -1};
    const ChannelInfo* lastTexCoord = nullptr;
    for (int c = 0; c < kShaderChannelCount && (1u << c) <= requested; ++c)
    {
        const ChannelInfo& source =
            extra != nullptr && extraChannels[c].dimension != 0 ? extraChannels[c] : m_Channels[c];
        const bool present = source.dimension != 0;
        // Recorded before the request test, so a texture coordinate that was not asked for can
        // still stand in for a later one that is missing.
        if (present && IsTexCoordChannel(c))
            lastTexCoord = &source;
        if ((requested & (1u << c)) == 0)
            continue;
        // The channel's own data comes first, then the nearest lower texture coordinate, then a
        // default stream. A channel with none of these stays empty.
        if (present)
            out[c] = source;
        else if (IsTexCoordChannel(c) && lastTexCoord != nullptr)
            out[c] = *lastTexCoord;
        else if ((defaultable & (1u << c)) != 0)
        {
            // Each kind of default stream gets its number on first use, after all real streams,
            // and is shared by later channels of that kind.
            int& stream = defaultStream[DefaultStreamKind(c)];
            if (stream < 0)
                stream = streamCount++;
            // A default stream holds two four-byte values; normal at 0 and tangent at 4 share kind
            // 1.
            const uint8_t offset = c == 1 || c == 2 ? 0 : 4;
            out[c] = ChannelInfo{uint8_t(stream), offset, uint8_t(VertexChannelFormat::UNorm8), 4};
        }
    }
}

VertexDeclaration* MeshVertexFormat::GetVertexDeclaration(ShaderChannelMask requested, const MeshVertexFormat* extra)
{
    // Drops channels that could not be filled, so requests differing just in those share one cache
    // entry.
    if ((requested & ~(m_ChannelMask | kTexCoordChannels)) != 0)
        requested &= m_ChannelMask | GetMeshDefaultableChannels() | kTexCoordChannels;
    // The mask fills the low half and the extra format's ID the high half: mask 0x9 with ID 5
    // gives 0x500000009.
    uint64_t key = requested;
    if (extra != nullptr)
        key |= uint64_t(uint32_t(extra->m_ID)) << 32;

    auto less = [](const CachedDeclaration& entry, uint64_t value) { return entry.key < value; };
    auto it = std::lower_bound(m_Declarations.begin(), m_Declarations.end(), key, less);
    if (it != m_Declarations.end() && it->key == key)
        return it->declaration;

    ChannelInfoArray layout;
    BuildDeclarationLayout(requested, extra, layout);
    static_assert(sizeof(ChannelInfoArray) == 32, "a declaration layout is 32 bytes");
    VertexDeclaration* declaration = GetMeshDeviceVertexDeclaration(layout, m_UseExecutingDevice);
    // Inserting at the lower bound keeps the array sorted, as the search needs. Nothing may change
    // the array between the two.
    m_Declarations.insert(it, CachedDeclaration{key, declaration});
    return declaration;
}

// --- The manager.

namespace
{
struct LayoutKey
{
    ChannelInfoArray channels;
};
struct LayoutLess
{
    bool operator()(const LayoutKey& a, const LayoutKey& b) const { return ChannelLayoutLess(a.channels, b.channels); }
};
} // namespace

struct MeshVertexFormatManager::Map
{
    core_map<LayoutKey, MeshVertexFormat*, kMemVertexData, LayoutLess> formats;
};

MeshVertexFormatManager::MeshVertexFormatManager() : m_Map(VELMO_NEW(Map, kMemVertexData)()) {}

MeshVertexFormatManager::~MeshVertexFormatManager()
{
    ReleaseFormats();
    VELMO_DELETE(m_Map, kMemVertexData);
}

// Deletes the formats, so pointers from GetVertexFormat end here.
void MeshVertexFormatManager::ReleaseFormats()
{
    ++g_MeshDeclarationEpoch;
    for (auto& entry : m_Map->formats)
        VELMO_DELETE(entry.second, kMemVertexData);
    m_Map->formats.clear();
}

MeshVertexFormat* MeshVertexFormatManager::GetVertexFormat(const ChannelInfoArray channels)
{
    LayoutKey key;
    CopyChannelLayout(channels, key.channels);
    auto it = m_Map->formats.find(key);
    if (it != m_Map->formats.end())
        return it->second;
    // ReleaseFormats does not reset the ID counter, so a new format does not take over a released
    // one's ID.
    MeshVertexFormat* format = VELMO_NEW(MeshVertexFormat, kMemVertexData)(m_NextID++, channels, false);
    m_Map->formats.emplace(key, format);
    return format;
}

MeshVertexFormat* MeshVertexFormatManager::GetVertexFormatForChannels(ShaderChannelMask channels)
{
    ChannelInfoArray layout = {};
    CalculateChannelLayout(channels, kDefaultVertexChannelFormats, layout);
    return GetVertexFormat(layout);
}

// Formats survive this, so pointers to them stay valid; declarations are rebuilt on demand.
void MeshVertexFormatManager::ClearDeclarationCaches()
{
    for (auto& entry : m_Map->formats)
        entry.second->ClearDeclarationCache();
}

namespace
{
StaticObjectHolder<MeshVertexFormatManager> s_FormatManager(kMemVertexData);
const int s_FormatManagerRegistration =
    (RegisterStaticObject(s_FormatManager, "Managers", "MeshVertexFormatManager", StaticObjectHolderBase::kCreateOnInitialize, 0),
     0);
} // namespace

MeshVertexFormatManager& GetMeshVertexFormatManager()
{
    (void)s_FormatManagerRegistration;
    // Code running before the initialisers (tests, tools) still finds one.
    if (!s_FormatManager.HasObject())
        s_FormatManager.Create();
    return *s_FormatManager.Get();
}

void ReleaseMeshVertexFormats()
{
    // Tests for the object instead of calling the getter, which would create a manager just to
    // empty it.
    if (s_FormatManager.HasObject())
        s_FormatManager.Get()->ReleaseFormats();
}

void ClearMeshVertexDeclarationCaches()
{
    if (s_FormatManager.HasObject())
        s_FormatManager.Get()->ClearDeclarationCaches();
}
