#pragma once
// The realtime-GI scene mapping the lightmap settings carry: which radiosity
// system lights which renderer, the systems' atlases and terrain chunks, the
// run of systems each loaded scene contributed, and a renderer lookup sorted
// by instance ID (rebuilt after every read). Main thread only.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTypes.h"
#include "Runtime/Utilities/Hash128.h"

// The run of an array one loaded scene contributed.
struct SceneRange
{
    Hash128 reserved; // always zero
    int32_t sceneHandle = 0;
    int32_t firstIndex = 0;
    int32_t count = 0;
};

// How indices behind a removed run move: low word the first index after the
// run, high word the signed change. The empty shift moves nothing.
struct IndexShift
{
    uint32_t firstIndex = 0xFFFFFFFFu;
    int32_t change = 0;
    bool IsEmpty() const { return firstIndex == 0xFFFFFFFFu && change == 0; }
    uint64_t GetPacked() const { return uint64_t(firstIndex) | (uint64_t(uint32_t(change)) << 32); }
};

struct EnlightenRendererInformation
{
    InstanceID renderer = 0; // PPtr<Object>
    Vector4f dynamicLightmapSTInSystem = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    int32_t systemId = 0;
    Hash128 instanceHash;
    DECLARE_SERIALIZE(EnlightenRendererInformation)
};

struct EnlightenSystemInformation
{
    uint32_t rendererIndex = 0;
    uint32_t rendererSize = 0;
    int32_t atlasIndex = 0;
    int32_t atlasOffsetX = 0;
    int32_t atlasOffsetY = 0;
    Hash128 inputSystemHash;
    Hash128 radiositySystemHash;
    DECLARE_SERIALIZE(EnlightenSystemInformation)
};

struct EnlightenSystemAtlasInformation
{
    int32_t atlasSize = 0;
    Hash128 atlasHash;
    int32_t firstSystemId = 0;
    DECLARE_SERIALIZE(EnlightenSystemAtlasInformation)
};

struct EnlightenTerrainChunksInformation
{
    int32_t firstSystemId = 0;
    int32_t numChunksInX = 0;
    int32_t numChunksInY = 0;
    DECLARE_SERIALIZE(EnlightenTerrainChunksInformation)
};

class EnlightenSceneMapping
{
public:
    static const char* GetTypeString() { return "EnlightenSceneMapping"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Sorted by renderer ID, one entry per renderer (the first wins). Logs
    // one error when the mapping holds indices outside its arrays.
    void RebuildRendererIndex();
    // The record of a renderer, or null.
    const EnlightenRendererInformation* FindRendererInformation(InstanceID renderer) const;
    // Index of the scene's system range, or -1.
    int FindSceneRange(int sceneHandle) const;
    // One range covering every system (none without systems).
    void SetSingleSceneRange(int sceneHandle);

    dynamic_array<EnlightenRendererInformation, kMemRenderer> m_Renderers;
    dynamic_array<EnlightenSystemInformation, kMemRenderer> m_Systems;
    dynamic_array<Hash128, kMemRenderer> m_Probesets;
    dynamic_array<SceneRange, kMemRenderer> m_SceneRanges;
    dynamic_array<EnlightenSystemAtlasInformation, kMemRenderer> m_SystemAtlases;
    dynamic_array<EnlightenTerrainChunksInformation, kMemRenderer> m_TerrainChunks;
    struct RendererIndexEntry
    {
        InstanceID renderer;
        int32_t index;
    };
    dynamic_array<RendererIndexEntry, kMemRenderer> m_RendererIndex;
};

// The append and remove operations of the mapping belong to the GI layer;
// lightmap settings reach them through these (null: nothing is merged and
// nothing shifts).
struct SceneMappingOperations
{
    void (*appendScene)(EnlightenSceneMapping& mapping, int sceneHandle, const EnlightenSceneMapping& other) = nullptr;
    // Removes range k; answers the atlas shift.
    IndexShift (*removeScene)(EnlightenSceneMapping& mapping, int rangeIndex) = nullptr;
};
SceneMappingOperations& GetSceneMappingOperations();
// Fills the operations above with the ones below (null: empties them).
void InstallSceneMappingOperations(bool install);

// Lookups. Indices come from scene data: an entry pointing outside its
// arrays answers as absent (null, zero hash, -1, false, 0).
const EnlightenRendererInformation* GetSystemRenderers(const EnlightenSceneMapping& mapping, int systemIndex);
int GetSystemRendererCount(const EnlightenSceneMapping& mapping, int systemIndex);
int FindSceneRange(const dynamic_array<SceneRange, kMemRenderer>& ranges, int sceneHandle);
int FindSystemIndex(const EnlightenSceneMapping& mapping, const Hash128& inputSystemHash);
const EnlightenSystemInformation* FindSystem(const EnlightenSceneMapping& mapping, const Hash128& inputSystemHash);
const EnlightenSystemAtlasInformation* GetSystemAtlas(const EnlightenSceneMapping& mapping,
                                                      const EnlightenSystemInformation* system);

// Scene ranges.
void SetSingleSceneRange(int sceneHandle, int systemCount, dynamic_array<SceneRange, kMemRenderer>& ranges);
void AddSceneRange(int sceneHandle, int firstSystem, int systemCount, dynamic_array<SceneRange, kMemRenderer>& ranges);
// Appends another scene's mapping behind this one's, renumbered.
void AppendSceneMapping(EnlightenSceneMapping& mapping, int sceneHandle, const EnlightenSceneMapping& other);
// Removes range k with its systems, renderers and atlases; the empty shift
// when it was the last range, else the removed atlas span {end, -length}.
IndexShift RemoveSceneMapping(EnlightenSceneMapping& mapping, int rangeIndex);
