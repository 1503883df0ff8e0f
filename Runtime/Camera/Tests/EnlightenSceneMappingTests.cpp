// The realtime-GI scene mapping: lookups, scene ranges, and appending and
// removing additively loaded scenes.
#include <gtest/gtest.h>

#include "Runtime/Camera/EnlightenSceneMapping.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// Builds small scene mappings in memory and checks lookups, scene ranges, merging and removal
// against hand-computed indices. MakeScene derives each hash from a per-scene base, so after an
// append or removal has moved the indices a test can still tell by hash which scene a system came
// from. InputSystemHashOf follows the chain from renderer ID to record to system, which exercises
// the renderer index and the renumbered system IDs in one step. Ranges are set on the first scene
// before another is appended, because the expected range positions count from it.
Hash128 H(uint64_t n)
{
    Hash128 hash;
    hash.hashData.u64[0] = n;
    return hash;
}

// One scene: systems with `renderersPerSystem` renderers each (IDs from
// firstRenderer), every system in its own atlas.
EnlightenSceneMapping MakeScene(int systems, int renderersPerSystem, InstanceID firstRenderer, uint64_t hashBase)
{
    EnlightenSceneMapping mapping;
    for (int s = 0; s < systems; ++s)
    {
        EnlightenSystemInformation system;
        // Renderers of one system lie side by side, so a start and a size describe them.
        // MakeScene(3, 2, 10, 1000) gives system 1 the start 2, the renderers 12 and 13 and the
        // input hash 1001.
        system.rendererIndex = uint32_t(s * renderersPerSystem);
        system.rendererSize = uint32_t(renderersPerSystem);
        system.atlasIndex = s;
        system.inputSystemHash = H(hashBase + uint64_t(s));
        // The offsets 100 and 200 keep the three kinds of hash apart as long as a scene has at
        // most 100 systems.
        system.radiositySystemHash = H(hashBase + 100 + uint64_t(s));
        mapping.m_Systems.push_back(system);
        EnlightenSystemAtlasInformation atlas;
        atlas.firstSystemId = s;
        atlas.atlasHash = H(hashBase + 200 + uint64_t(s));
        mapping.m_SystemAtlases.push_back(atlas);
        for (int r = 0; r < renderersPerSystem; ++r)
        {
            EnlightenRendererInformation info;
            info.renderer = firstRenderer + s * renderersPerSystem + r;
            info.systemId = s;
            mapping.m_Renderers.push_back(info);
        }
    }
    // The records were pushed straight into m_Renderers, so the index behind
    // FindRendererInformation has to be built before the mapping is handed out.
    mapping.RebuildRendererIndex();
    return mapping;
}

// The input hash of the system that lights the renderer, zero without one.
Hash128 InputSystemHashOf(const EnlightenSceneMapping& mapping, InstanceID renderer)
{
    const EnlightenRendererInformation* info = mapping.FindRendererInformation(renderer);
    // A record can exist and still name a system outside the array, such as ID 7 with two systems;
    // that answers the zero hash just like an unknown renderer.
    if (info == nullptr || info->systemId < 0 || size_t(info->systemId) >= mapping.m_Systems.size())
        return Hash128();
    return mapping.m_Systems[size_t(info->systemId)].inputSystemHash;
}

TEST(EnlightenSceneMappingLookups, SystemsRenderersHashesAndAtlases)
{
    EnlightenSceneMapping mapping = MakeScene(3, 2, 10, 1000);
    // System 1 starts at 1 x 2 = 2. The pointer leads into m_Renderers itself, so it holds only
    // until that array is resized.
    EXPECT_EQ(GetSystemRenderers(mapping, 1), &mapping.m_Renderers[2]);
    EXPECT_EQ(GetSystemRendererCount(mapping, 2), 2);
    EXPECT_EQ(GetSystemRenderers(mapping, 3), nullptr);
    EXPECT_EQ(GetSystemRenderers(mapping, -1), nullptr);
    EXPECT_EQ(GetSystemRendererCount(mapping, 3), 0);
    // Renderer 13 is 10 + 1 x 2 + 1, the second one of system 1, hence hash 1001.
    EXPECT_EQ(InputSystemHashOf(mapping, 13), H(1001));
    EXPECT_EQ(InputSystemHashOf(mapping, 99), Hash128());
    EXPECT_EQ(FindSystemIndex(mapping, H(1002)), 2);
    EXPECT_EQ(FindSystemIndex(mapping, H(5)), -1);
    EXPECT_EQ(FindSystem(mapping, H(1001)), &mapping.m_Systems[1]);
    EXPECT_EQ(FindSystem(mapping, H(5)), nullptr);
    EXPECT_EQ(GetSystemAtlas(mapping, &mapping.m_Systems[2]), &mapping.m_SystemAtlases[2]);
    EXPECT_EQ(GetSystemAtlas(mapping, nullptr), nullptr);
}

TEST(EnlightenSceneMappingLookups, OutOfRangeIndicesAnswerAsAbsentAndRebuildLogsOnce)
{
    EnlightenSceneMapping mapping = MakeScene(2, 1, 10, 1000);
    mapping.m_Renderers[0].systemId = 7; // two systems
    // Each edit breaks a different link: renderer to system, system to renderers, system to atlas,
    // and terrain chunk to system. Start 5 lies beyond the two renderers.
    mapping.m_Systems[1].rendererIndex = 5;
    mapping.m_Systems[0].atlasIndex = 9;
    EnlightenTerrainChunksInformation chunks;
    chunks.firstSystemId = 40;
    chunks.numChunksInX = chunks.numChunksInY = 1;
    mapping.m_TerrainChunks.push_back(chunks);
    LogCapture log;
    mapping.RebuildRendererIndex();
    EXPECT_EQ(log.CountContaining("indices outside its arrays"), 1u);
    // Four bad indices give one message in total, so the rebuild reports per call and not per
    // index.
    EXPECT_EQ(log.GetCount(), 1u);
    EXPECT_EQ(InputSystemHashOf(mapping, 10), Hash128());
    EXPECT_EQ(GetSystemRenderers(mapping, 1), nullptr);
    EXPECT_EQ(GetSystemRendererCount(mapping, 1), 0);
    EXPECT_EQ(GetSystemAtlas(mapping, &mapping.m_Systems[0]), nullptr);
}

TEST(EnlightenSceneMappingRanges, AppendRenumbersAndEmptyScenesStillGetARange)
{
    EnlightenSceneMapping mapping = MakeScene(2, 2, 10, 1000);
    mapping.SetSingleSceneRange(1);
    ASSERT_EQ(mapping.m_SceneRanges.size(), 1u);
    EnlightenSceneMapping other = MakeScene(1, 3, 30, 3000);
    EnlightenTerrainChunksInformation chunks;
    // firstSystemId keeps its default here and is expected to come out as 2, the number of systems
    // ahead of the appended scene.
    other.m_TerrainChunks.push_back(chunks);
    AppendSceneMapping(mapping, 2, other);
    ASSERT_EQ(mapping.m_Systems.size(), 3u);
    // Two systems of two renderers come first, so the appended system's renderers start at 4 and
    // run to 6.
    EXPECT_EQ(mapping.m_Systems[2].rendererIndex, 4u);
    EXPECT_EQ(mapping.m_Systems[2].atlasIndex, 2);
    EXPECT_EQ(mapping.m_SystemAtlases[2].firstSystemId, 2);
    EXPECT_EQ(mapping.m_TerrainChunks[0].firstSystemId, 2);
    EXPECT_EQ(mapping.m_Renderers[6].systemId, 2);
    // Renderer 31 is found without a rebuild in the test, so the append has to refresh the
    // renderer index itself.
    EXPECT_EQ(InputSystemHashOf(mapping, 31), H(3000));
    EXPECT_EQ(mapping.m_SceneRanges[1].firstIndex, 2);
    EXPECT_EQ(mapping.m_SceneRanges[1].count, 1);

    // A scene without systems adds nothing to the arrays but still gets an entry with count 0, so
    // its handle can be found later.
    AppendSceneMapping(mapping, 3, EnlightenSceneMapping());
    ASSERT_EQ(mapping.m_SceneRanges.size(), 3u);
    EXPECT_EQ(mapping.m_SceneRanges[2].sceneHandle, 3);
    EXPECT_EQ(mapping.m_SceneRanges[2].count, 0);
    EXPECT_EQ(FindSceneRange(mapping.m_SceneRanges, 3), 2);
    EXPECT_EQ(FindSceneRange(mapping.m_SceneRanges, 9), -1);

    // A count of 0 here leaves no range at all, neither for handle 4 nor for the three scenes
    // before it, unlike the append of an empty scene.
    SetSingleSceneRange(4, 0, mapping.m_SceneRanges);
    EXPECT_TRUE(mapping.m_SceneRanges.empty());
}

TEST(EnlightenSceneMappingRanges, RemovingTheOnlyRangeLeavesEmptyArrays)
{
    EnlightenSceneMapping mapping = MakeScene(2, 2, 10, 1000);
    mapping.SetSingleSceneRange(1);
    // With the only scene gone no later atlas is left to move, so the returned shift is empty.
    EXPECT_TRUE(RemoveSceneMapping(mapping, 0).IsEmpty());
    EXPECT_TRUE(mapping.m_Renderers.empty());
    EXPECT_TRUE(mapping.m_Systems.empty());
    EXPECT_TRUE(mapping.m_SystemAtlases.empty());
    EXPECT_TRUE(mapping.m_SceneRanges.empty());
    EXPECT_TRUE(mapping.m_RendererIndex.empty());
}

TEST(EnlightenSceneMappingRanges, RemovingAMiddleRangeAnswersTheAtlasSpanAndRenumbersTheRest)
{
    // After both appends system 0 belongs to scene 1, systems 1 and 2 to scene 2, and system 3 to
    // scene 3; the atlases are numbered the same way.
    EnlightenSceneMapping mapping = MakeScene(1, 1, 10, 1000);
    mapping.SetSingleSceneRange(1);
    AppendSceneMapping(mapping, 2, MakeScene(2, 2, 20, 2000));
    EnlightenSceneMapping third = MakeScene(1, 1, 40, 4000);
    EnlightenTerrainChunksInformation chunks;
    third.m_TerrainChunks.push_back(chunks);
    AppendSceneMapping(mapping, 3, third);
    // A chunk entry inside the removed scene goes with it.
    chunks.firstSystemId = 1;
    // The list now holds scene 3's chunk first and this one second, so the removal has to pick by
    // system ID and not by position.
    mapping.m_TerrainChunks.push_back(chunks);

    // The second argument is a position in m_SceneRanges, not a handle: position 1 is the scene
    // with handle 2.
    const IndexShift shift = RemoveSceneMapping(mapping, 1);
    // Atlases 1 and 2 went: later ones move down by two from index 3.
    EXPECT_EQ(shift.firstIndex, 3u);
    EXPECT_EQ(shift.change, -2);
    // The packed form has the first index in the low 32 bits and the change in two's complement in
    // the high 32, where -2 is 0xFFFFFFFE.
    EXPECT_EQ(shift.GetPacked(), uint64_t(3) | (uint64_t(0xFFFFFFFEu) << 32));
    ASSERT_EQ(mapping.m_Systems.size(), 2u);
    ASSERT_EQ(mapping.m_Renderers.size(), 2u);
    ASSERT_EQ(mapping.m_SystemAtlases.size(), 2u);
    ASSERT_EQ(mapping.m_SceneRanges.size(), 2u);
    EXPECT_EQ(mapping.m_SceneRanges[1].sceneHandle, 3);
    // Scene 3 began at system 3 and moves down by the two removed systems to 1.
    EXPECT_EQ(mapping.m_SceneRanges[1].firstIndex, 1);
    EXPECT_EQ(mapping.m_Systems[1].rendererIndex, 1u);
    EXPECT_EQ(mapping.m_Systems[1].atlasIndex, 1);
    EXPECT_EQ(mapping.m_SystemAtlases[1].firstSystemId, 1);
    EXPECT_EQ(mapping.m_Renderers[1].systemId, 1);
    ASSERT_EQ(mapping.m_TerrainChunks.size(), 1u);
    EXPECT_EQ(mapping.m_TerrainChunks[0].firstSystemId, 1);
    EXPECT_EQ(InputSystemHashOf(mapping, 40), H(4000));
    EXPECT_EQ(mapping.FindRendererInformation(20), nullptr);
}

TEST(EnlightenSceneMappingRanges, TheLightmapSettingsSeamIsFilledByInstall)
{
    // The operations are reached through function pointers; the closing call with false empties
    // the table, so nothing stays installed after the test.
    InstallSceneMappingOperations(true);
    EXPECT_EQ(GetSceneMappingOperations().appendScene, &AppendSceneMapping);
    EXPECT_EQ(GetSceneMappingOperations().removeScene, &RemoveSceneMapping);
    InstallSceneMappingOperations(false);
    EXPECT_EQ(GetSceneMappingOperations().appendScene, nullptr);
}
}
