/*
 * Checks how shadow casters are sorted, culled and drawn, using a recording device instead of a
 * real one. The fixture builds boxes, entries and passes; DrawShadowCasters puts them in order and
 * calls back into a recording drawer, whose vectors are compared, along with the device's call
 * log, against the expected order and state. Other tests call the sort key, the sort, the face
 * culling and the cascade viewport directly. The sort test creates a job queue under a forced
 * processor count and undoes both before it ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/RenderLoops/ShadowMapRendering.h"
#include "Runtime/RenderLoops/ShadowMapTarget.h"
#include "Runtime/RenderLoops/ShadowMaps.h"

namespace
{
// Records the order of pass applications and draws, and the device state
// seen while drawing.
class ShadowRecordingDrawer : public ShadowCasterDrawer
{
public:
    explicit ShadowRecordingDrawer(GfxDevice& device) : m_Device(device) {}
    bool ApplyPass(const ShadowCasterPass& pass) override
    {
        applied.push_back(pass.materialID);
        // The bias has to be sampled here: it is back at 0 once DrawShadowCasters returns, so a
        // check after the call could not tell whether it was ever 1.
        biasDuring.push_back(m_Device.GetGlobalDepthBias() == 1.0f && m_Device.GetGlobalSlopeDepthBias() == 1.0f);
        return true;
    }
    void Draw(const ShadowCasterEntry& entry, const ShadowCasterPass&) override { drawn.push_back(entry.bounds); }
    void Flush() override {}

    std::vector<uint32_t> applied;
    std::vector<bool> biasDuring;
    std::vector<const AABB*> drawn;

private:
    GfxDevice& m_Device;
};

struct ShadowCasterFixture
{
    std::vector<AABB> bounds;
    std::vector<ShadowCasterEntry> entries;
    std::vector<ShadowCasterPass> passes;

    // Call this before Add, with at least the number of casters to come. Entries point into
    // bounds, and a vector that grows moves its boxes, which would leave the earlier entries with
    // dangling pointers.
    void Reserve(size_t n) { bounds.reserve(n); }
    void Add(uint32_t material, bool twoSided, uint32_t mask, const Vector3f& at)
    {
        bounds.push_back(AABB(at, Vector3f(0.5f, 0.5f, 0.5f)));
        ShadowCasterPass pass;
        pass.materialID = material;
        passes.push_back(pass);
        ShadowCasterEntry entry;
        entry.bounds = &bounds.back();
        entry.cascadeMask = mask;
        entry.twoSided = twoSided;
        entry.sortGroup = 0;
        // The pass range is half open: the third caster added gets firstPass 2 and endPass 3, so
        // it owns just passes[2].
        entry.firstPass = int32_t(passes.size() - 1);
        entry.endPass = int32_t(passes.size());
        entries.push_back(entry);
    }
};
}

TEST(ShadowMapRendering, OrderMasksAndDeviceState)
{
    ScopedFakeGfxDevice device;
    ShadowCasterFixture fixture;
    fixture.Reserve(8);
    fixture.Add(7, true, 1, Vector3f(0, 0, -5));  // two-sided
    fixture.Add(3, false, 1, Vector3f(0, 0, -9));
    fixture.Add(3, false, 3, Vector3f(0, 0, -2));
    fixture.Add(9, false, 2, Vector3f(0, 0, -4)); // cascade 1 only

    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    const Matrix4x4f view0 = device->GetViewMatrix();

    ShadowRecordingDrawer drawer(device.Get());
    device->ClearCalls();
    ShadowDrawReport report = DrawShadowCasters(device.Get(), 0, projection, fixture.entries.data(),
                                                fixture.entries.size(), fixture.passes.data(), drawer);
    // Masks 1, 1 and 3 contain bit 0 and mask 2 does not, so three of the four casters become
    // items.
    EXPECT_EQ(report.itemCount, 3);
    EXPECT_EQ(report.sortJobs, 0);
    // Material 3 (two casters, one application), then the two-sided one last.
    ASSERT_EQ(drawer.applied, (std::vector<uint32_t>{3, 7}));
    EXPECT_EQ(report.passApplications, 2);
    // Within material 3, front to back: the caster at -2 before the one at -9.
    ASSERT_EQ(drawer.drawn.size(), 3u);
    EXPECT_EQ(drawer.drawn[0], &fixture.bounds[2]);
    EXPECT_EQ(drawer.drawn[1], &fixture.bounds[1]);
    EXPECT_EQ(drawer.drawn[2], &fixture.bounds[0]);
    for (bool during : drawer.biasDuring)
        EXPECT_TRUE(during);
    EXPECT_EQ(device->GetGlobalDepthBias(), 0.0f);
    EXPECT_EQ(device->GetGlobalSlopeDepthBias(), 0.0f);
    // Culling goes off for the two-sided run and back to -1 at the end.
    const std::vector<FakeGfxCall>& calls = device->GetCalls();
    std::vector<int> cullModes;
    for (const FakeGfxCall& call : calls)
        if (call.name == "SetForceCullMode")
            cullModes.push_back(int(call.args.at(0)));
    EXPECT_EQ(cullModes, (std::vector<int>{-1, 0, -1}));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(device->GetViewMatrix()[i], view0[i]);

    // Cascade 1: only the casters whose mask has bit 1.
    ShadowRecordingDrawer second(device.Get());
    report = DrawShadowCasters(device.Get(), 1, projection, fixture.entries.data(), fixture.entries.size(),
                               fixture.passes.data(), second);
    // Bit 1 is set in masks 3 and 2, which leaves one caster of material 3 and the one of material
    // 9; the two-sided caster has mask 1 and drops out.
    EXPECT_EQ(report.itemCount, 2);
    EXPECT_EQ(second.applied, (std::vector<uint32_t>{3, 9}));
}

TEST(ShadowMapRendering, SortKeysAndSortJobs)
{
    SetForcedProcessorCount(3);
    CreateJobQueue("Shadow Sort Jobs", "Shadow Sort Worker");
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    // Keys compare as plain integers, so the upper bits decide first: two-sidedness, then the
    // material, then the distance. That is why material 4 at 90 units sorts before material 5 at 2
    // units.
    const uint64_t nearKey = MakeShadowCasterSortKey(false, 5, 0, Vector3f(0, 0, -2), projection);
    const uint64_t farKey = MakeShadowCasterSortKey(false, 5, 0, Vector3f(0, 0, -50), projection);
    const uint64_t otherMaterial = MakeShadowCasterSortKey(false, 4, 0, Vector3f(0, 0, -90), projection);
    const uint64_t twoSided = MakeShadowCasterSortKey(true, 1, 0, Vector3f(0, 0, -2), projection);
    EXPECT_LT(nearKey, farKey);
    EXPECT_LT(otherMaterial, nearKey);
    EXPECT_GT(twoSided, farKey);
    EXPECT_EQ(nearKey >> 32, 5u);

    std::vector<ShadowCasterItem> items;
    // 7919 leaves 14 modulo 31, so the keys start 0, 14, 28, 11 and take each value from 0 to 30
    // once, in shuffled order.
    for (int i = 0; i < 31; ++i)
        items.push_back(ShadowCasterItem{uint64_t((i * 7919) % 31), i, i});
    EXPECT_EQ(SortShadowCasterItems(items.data(), items.size()), 0);
    for (size_t i = 1; i < items.size(); ++i)
        ASSERT_LE(items[i - 1].key, items[i].key);
    items.clear();
    // 4001 is prime, so the 4000 items get distinct keys in shuffled order. The largest product,
    // 3999 * 7919, is about 31.7 million and fits an int.
    for (int i = 0; i < 4000; ++i)
        items.push_back(ShadowCasterItem{uint64_t((i * 7919) % 4001), i, i});
    EXPECT_EQ(SortShadowCasterItems(items.data(), items.size()), 4); // four sub-sorts from 512 items
    for (size_t i = 1; i < items.size(); ++i)
        EXPECT_LE(items[i - 1].key, items[i].key);
    DestroyJobQueue();
    SetForcedProcessorCount(0);
}

TEST(ShadowMapRendering, PointFaceDropsCastersOutsideItsSides)
{
    Matrix4x4f view, projection;
    Vector3f direction;
    ComputePointFaceMatrices(0, Vector3f(0, 0, 0), 0.1f, 10.0f, view, projection, direction); // looks along +x
    AABB ahead(Vector3f(5, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    AABB behind(Vector3f(-5, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    // This box spans x -0.5 to 0.5 and y 4.5 to 5.5. A cube face sees 90 degrees, so at x = 0.5
    // the view reaches only y = 0.5 and the box falls outside.
    AABB above(Vector3f(0, 5, 0), Vector3f(0.5f, 0.5f, 0.5f));
    ShadowCasterEntry entries[3];
    entries[0].bounds = &ahead;
    entries[1].bounds = &behind;
    entries[2].bounds = &above;
    CullCasterEntriesToFace(projection * view, entries, 3);
    EXPECT_EQ(entries[0].cascadeMask & 1u, 1u);
    EXPECT_EQ(entries[1].cascadeMask & 1u, 0u);
    EXPECT_EQ(entries[2].cascadeMask & 1u, 0u);
}

TEST(ShadowMapRendering, CascadeViewportsAndSingleCascadeBorder)
{
    // One cascade: a one-texel border stays cleared around the drawn area.
    const RectInt single = GetShadowCascadeViewport(0, 0, 512, 512, 1);
    EXPECT_EQ(single.x, 1);
    EXPECT_EQ(single.y, 1);
    EXPECT_EQ(single.width, 510);
    EXPECT_EQ(single.height, 510);
    // Four cascades: whole tiles, cell (1, 1) of 2 x 2.
    const RectInt tile = GetShadowCascadeViewport(1, 1, 1024, 1024, 4);
    // The size arguments are those of one tile, so cell (1, 1) starts at 1 * 1024 and keeps its
    // full 1024 texels.
    EXPECT_EQ(tile.x, 1024);
    EXPECT_EQ(tile.y, 1024);
    EXPECT_EQ(tile.width, 1024);
    EXPECT_EQ(tile.height, 1024);
}
