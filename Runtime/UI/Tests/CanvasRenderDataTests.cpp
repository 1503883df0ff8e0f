/*
 * Builds small canvas hierarchies and checks the flat list of entries and slots that batching
 * makes from them. A test creates canvases and renderers, calls Batch to rebuild and sync, then
 * reads entries, totals and depths from GetRenderData. Entries turns the slots back into names by
 * matching their addresses against the renderers recorded in m_All, so a renderer has to be made
 * through Renderer to be named. Some tests call SyncToRenderData in place of Batch after a change,
 * which shows the copying of one renderer's changes apart from a rebuild.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/UI/Tests/CanvasTestFixture.h"

namespace
{
class CanvasRenderDataTest : public CanvasTest
{
protected:
    // "marker" for nested markers, else the owning renderer's name (from the
    // slots), in entry order.
    std::vector<std::string> Entries(UI::Canvas* canvas)
    {
        UI::CanvasRenderData& data = canvas->GetRenderData();
        std::vector<std::string> names;
        // Slots stand for renderer entries and not for markers, so they need an index of their
        // own. With R1, marker, R4 the entries are 0, 1 and 2, while R4's slot is 1.
        size_t slot = 0;
        for (const UI::CanvasRenderEntry& entry : data.GetEntries())
        {
            if (entry.nestedMarker)
            {
                names.push_back("marker");
                continue;
            }
            UI::CanvasRendererSlot* owner = data.GetSlots()[slot++];
            // A detached renderer leaves its entry in place with a null slot, so the slot is
            // tested before an owner is looked up.
            names.push_back(owner == nullptr ? "null" : FindSlotOwner(owner));
        }
        return names;
    }
    // Matches by address, calling into the renderers held in m_All, so those must still be alive.
    // A slot whose renderer was not recorded there gives "?", which makes the list comparison fail
    // visibly.
    std::string FindSlotOwner(UI::CanvasRendererSlot* slot)
    {
        for (UI::CanvasRenderer* renderer : m_All)
        {
            if (&renderer->GetMainSlot() == slot)
                return renderer->GetName();
            if (&renderer->GetPopSlot() == slot)
                return std::string(renderer->GetName()) + "/pop";
        }
        return "?";
    }
    // Siblings are visited in the order they are created here, and the expected lists in the tests
    // depend on that order.
    UI::CanvasRenderer* Renderer(const char* name, GameObject* parent, int submeshes = 1)
    {
        UI::CanvasRenderer* renderer = MakeRenderer(name, parent, submeshes);
        m_All.push_back(renderer);
        return renderer;
    }
    // Plain pointers that own nothing. A test that destroys a renderer takes its pointer out
    // first.
    std::vector<UI::CanvasRenderer*> m_All;
};

// A renderer with a pop instruction gets a second entry, placed after its last descendant and
// before its next sibling.
TEST_F(CanvasRenderDataTest, PopInstructionWrapsTheDescendants)
{
    UI::Canvas* canvas = MakeCanvas("Root");
    UI::CanvasRenderer* mask = Renderer("Mask", ObjectOf(canvas));
    mask->SetHasPopInstruction(true);
    Renderer("Child", ObjectOf(mask));
    Renderer("After", ObjectOf(canvas));
    Batch();
    EXPECT_EQ((std::vector<std::string>{"Mask", "Child", "Mask/pop", "After"}), Entries(canvas));
    // The mask's quad of 4 vertices and 6 indices counts twice, once for the main entry and once
    // for the pop entry: 8 and 12. Child and After add 4 and 6 each, which gives the totals 16 and
    // 24.
    EXPECT_EQ(8, mask->GetVertexContribution());
    EXPECT_EQ(12, mask->GetIndexContribution());
    EXPECT_EQ(16, canvas->GetRenderData().vertexTotal);
    EXPECT_EQ(24, canvas->GetRenderData().indexTotal);
    // The depth is that of the main entry at 0, not of the pop entry at 2.
    EXPECT_EQ(0, mask->GetAbsoluteDepth());
    // The pop entry carries the same data as the main one.
    const auto& entries = canvas->GetRenderData().GetEntries();
    EXPECT_EQ(entries[0].meshData, entries[2].meshData);
    EXPECT_EQ(2, entries[2].entryIndex);
}

// The parent's list holds one marker for a nested canvas however many renderers that canvas has;
// R2 and R3 appear in the nested canvas's own list.
TEST_F(CanvasRenderDataTest, NestedCanvasGetsOneMarkerAtItsFirstRenderer)
{
    UI::Canvas* canvas = MakeCanvas("Root");
    Renderer("R1", ObjectOf(canvas));
    UI::Canvas* nested = MakeCanvas("Nested", ObjectOf(canvas));
    Renderer("R2", ObjectOf(nested));
    Renderer("R3", ObjectOf(nested));
    UI::Canvas* empty = MakeCanvas("Empty", ObjectOf(canvas));
    Renderer("R4", ObjectOf(canvas));
    Batch();
    EXPECT_EQ((std::vector<std::string>{"R1", "marker", "R4"}), Entries(canvas));
    EXPECT_EQ((std::vector<std::string>{"R2", "R3"}), Entries(nested));
    // The nested canvas with a marker reports 0. Empty has no renderer at which a marker could be
    // placed, so it adds no entry and reports -1.
    EXPECT_EQ(0.0f, nested->GetOrderInParent());
    EXPECT_EQ(-1.0f, empty->GetOrderInParent());
    // The marker spans the nested canvas's rectangle in root space.
    const UI::CanvasRenderEntry& marker = canvas->GetRenderData().GetEntries()[1];
    EXPECT_EQ(1, marker.entryIndex);
    EXPECT_TRUE(marker.canvasBounds.IsValid());
}

// Culling takes a renderer out of the totals but leaves its entry in the list, flagged, so the
// entries after it keep their indices.
TEST_F(CanvasRenderDataTest, CulledRendererContributesNothing)
{
    UI::Canvas* canvas = MakeCanvas("Root");
    UI::CanvasRenderer* kept = Renderer("Kept", ObjectOf(canvas), 2);
    UI::CanvasRenderer* culled = Renderer("Culled", ObjectOf(canvas));
    culled->SetCull(true);
    Batch();
    EXPECT_EQ(0, culled->GetVertexContribution());
    EXPECT_EQ(0, culled->GetIndexContribution());
    // Two submeshes of 4 vertices make 8. Culled adds its 4 once it is shown again, for a total of
    // 12.
    EXPECT_EQ(8, kept->GetVertexContribution());
    EXPECT_EQ(8, canvas->GetRenderData().vertexTotal);
    EXPECT_TRUE(canvas->GetRenderData().GetEntries()[1].cull);
    culled->SetCull(false);
    Batch();
    EXPECT_EQ(12, canvas->GetRenderData().vertexTotal);
}

// Detaching blanks the slot and the mesh pointer in place and does not shrink the list, so the
// depths of the remaining renderers hold until the next rebuild.
TEST_F(CanvasRenderDataTest, DetachingLeavesANullSlotUntilTheRebuild)
{
    UI::Canvas* canvas = MakeCanvas("Root");
    UI::CanvasRenderer* first = Renderer("First", ObjectOf(canvas));
    UI::CanvasRenderer* second = Renderer("Second", ObjectOf(canvas));
    UI::CanvasRenderer* third = Renderer("Third", ObjectOf(canvas));
    Batch();
    ASSERT_EQ(2, third->GetAbsoluteDepth());

    UI::CanvasRenderData& data = canvas->GetRenderData();
    data.DetachSlot(second->GetMainSlot());
    EXPECT_EQ(nullptr, data.GetSlots()[1]);
    EXPECT_EQ(3u, data.GetEntries().size());
    EXPECT_EQ(nullptr, data.GetEntries()[1].meshData);
    // A depth of -1 marks a renderer with no place in the list. Third stays at 2 and does not move
    // up to 1.
    EXPECT_EQ(-1, second->GetAbsoluteDepth());
    EXPECT_EQ(0, first->GetAbsoluteDepth());
    EXPECT_EQ(2, third->GetAbsoluteDepth());
    // This flag is what makes the next Batch rebuild the list.
    EXPECT_TRUE(canvas->HasCanvasFlags(UI::kCanvasRenderDataDirty));

    // The rebuild walks the hierarchy again: the renderer is still there.
    Batch();
    EXPECT_EQ(1, second->GetAbsoluteDepth());
    EXPECT_EQ(2, third->GetAbsoluteDepth());
}

// Disabling the nested canvas before the first Batch leaves its renderer unattached. It is not
// handed to the enabled canvas above, and the parent gets no marker either.
TEST_F(CanvasRenderDataTest, RendererUnderADisabledNestedCanvasHasNoEntry)
{
    UI::Canvas* canvas = MakeCanvas("Root");
    Renderer("R1", ObjectOf(canvas));
    UI::Canvas* nested = MakeCanvas("Nested", ObjectOf(canvas));
    UI::CanvasRenderer* hidden = Renderer("Hidden", ObjectOf(nested));
    nested->SetEnabled(false);
    Batch();
    EXPECT_EQ((std::vector<std::string>{"R1"}), Entries(canvas));
    EXPECT_EQ(-1, hidden->GetAbsoluteDepth());
    EXPECT_FALSE(hidden->GetMainSlot().IsAttached());
}

// Depth counts straight through nested canvases in hierarchy order, until one of them overrides
// sorting and starts a count of its own.
TEST_F(CanvasRenderDataTest, AbsoluteDepthNumbersFromTheSortingRoot)
{
    UI::Canvas* canvas = MakeCanvas("Root");
    UI::CanvasRenderer* r1 = Renderer("R1", ObjectOf(canvas));
    UI::Canvas* nested = MakeCanvas("N", ObjectOf(canvas));
    UI::CanvasRenderer* r2 = Renderer("R2", ObjectOf(nested));
    UI::CanvasRenderer* r3 = Renderer("R3", ObjectOf(nested));
    UI::CanvasRenderer* r4 = Renderer("R4", ObjectOf(canvas));
    Batch();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), (std::vector<int>{r1->GetAbsoluteDepth(), r2->GetAbsoluteDepth(),
                                                                r3->GetAbsoluteDepth(), r4->GetAbsoluteDepth()}));

    nested->SetOverrideSorting(true);
    Batch();
    // The order of the list changes here: r1 and r4 close up to 0 and 1 under the root, while r2
    // and r3 count from 0 under the nested canvas.
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1}), (std::vector<int>{r1->GetAbsoluteDepth(), r4->GetAbsoluteDepth(),
                                                                r2->GetAbsoluteDepth(), r3->GetAbsoluteDepth()}));
}

TEST_F(CanvasRenderDataTest, EntriesAreInRootCanvasSpaceAndMovingTheCanvasDoesNotRebatch)
{
    // World mode leaves the canvas where the test puts it; an overlay root has its position set
    // from the screen.
    UI::Canvas* canvas = MakeCanvas("Root", nullptr, UI::kRenderModeWorld);
    UI::CanvasRenderer* renderer = Renderer("R", ObjectOf(canvas));
    RectOf(ObjectOf(renderer))->SetLocalPosition(Vector3f(3.0f, 0.0f, 0.0f));
    Batch();
    const UI::CanvasRenderEntry& entry = canvas->GetRenderData().GetEntries()[0];
    // The quad spans 0 to 10 in x, so an offset of 3 gives 3 to 13.
    EXPECT_NEAR(3.0f, entry.canvasBounds.m_Min.x, 1e-4f);
    EXPECT_NEAR(13.0f, entry.canvasBounds.m_Max.x, 1e-4f);
    EXPECT_TRUE(entry.flat);

    RectOf(ObjectOf(canvas))->SetPosition(Vector3f(100.0f, 50.0f, 0.0f));
    // Moving the canvas does mark the renderer. The sync then finds the same bounds relative to
    // the canvas, so the batches are not flagged and x still starts at 3, not 103.
    EXPECT_EQ(0x013, renderer->GetDirtyBits());
    renderer->SyncToRenderData();
    EXPECT_FALSE(canvas->HasCanvasFlags(UI::kCanvasBatchesDirty));
    EXPECT_NEAR(3.0f, canvas->GetRenderData().GetEntries()[0].canvasBounds.m_Min.x, 1e-4f);
}

// The change of parent flags both canvases at once: the old one has to drop the entry and the new
// one has to add it. The entry itself moves at the next Batch.
TEST_F(CanvasRenderDataTest, ReparentingAcrossCanvasesMovesTheEntry)
{
    UI::Canvas* left = MakeCanvas("Left");
    UI::Canvas* right = MakeCanvas("Right");
    UI::CanvasRenderer* renderer = Renderer("R", ObjectOf(left));
    Batch();
    ASSERT_EQ((std::vector<std::string>{"R"}), Entries(left));
    RectOf(ObjectOf(renderer))->SetParent(RectOf(ObjectOf(right)));
    EXPECT_TRUE(left->HasCanvasFlags(UI::kCanvasRenderDataDirty));
    EXPECT_TRUE(right->HasCanvasFlags(UI::kCanvasRenderDataDirty));
    Batch();
    EXPECT_TRUE(Entries(left).empty());
    EXPECT_EQ((std::vector<std::string>{"R"}), Entries(right));
    EXPECT_EQ(right, renderer->GetCanvas());
    EXPECT_EQ(0, left->GetRenderData().vertexTotal);
    EXPECT_EQ(4, right->GetRenderData().vertexTotal);
}

TEST_F(CanvasRenderDataTest, DestroyedRendererLeavesItsCanvasConsistent)
{
    UI::Canvas* canvas = MakeCanvas("Root");
    UI::CanvasRenderer* first = Renderer("First", ObjectOf(canvas));
    UI::CanvasRenderer* second = Renderer("Second", ObjectOf(canvas));
    Batch();
    // The list is cut down to the survivor before the destroy, because Entries reads the renderers
    // in m_All and would otherwise touch a dead one.
    m_All.clear();
    m_All.push_back(first);
    DestroyObjectChecked(ObjectOf(second));
    Batch();
    EXPECT_EQ((std::vector<std::string>{"First"}), Entries(canvas));
    EXPECT_EQ(4, canvas->GetRenderData().vertexTotal);
}

// A renderer whose game object is inactive, by itself or through a parent,
// is passed over by the sync and keeps its changes for later, unless the
// process-while-inactive bit asks for the copy.
TEST_F(CanvasRenderDataTest, InactiveRendererKeepsItsChangesUntilActiveOrAskedToProcess)
{
    const ColorRGBAf red(1, 0, 0, 1), blue(0, 0, 1, 1), white(1, 1, 1, 1);
    for (const bool throughParent : {false, true})
    {
        SCOPED_TRACE(throughParent ? "parent inactive" : "own object inactive");
        UI::Canvas* canvas = MakeCanvas("Root");
        GameObject* group = MakeUI("Group", ObjectOf(canvas));
        UI::CanvasRenderer* renderer = Renderer("Element", group);
        Batch();
        // The index is taken while the list is fresh. No Batch follows in this pass, so the entry
        // stays at that index and shows what the sync alone copied.
        const size_t at = size_t(renderer->GetMainSlot().entryIndex);
        GameObject* switched = throughParent ? group : ObjectOf(renderer);
        switched->SetActive(false);
        ASSERT_FALSE(ObjectOf(renderer)->IsActiveInHierarchy());

        renderer->SetColor(red);
        renderer->SyncToRenderData();
        EXPECT_EQ(white, canvas->GetRenderData().GetEntries()[at].color);
        EXPECT_NE(0, renderer->GetDirtyBits() & UI::kDirtyColor) << "the change waits";

        // The bit lets one sync through: red is copied and the bits are cleared, the request
        // itself included. The blue set next has to wait again.
        renderer->MarkDirty(UI::kDirtyProcessInactive);
        renderer->SyncToRenderData();
        EXPECT_EQ(red, canvas->GetRenderData().GetEntries()[at].color);
        EXPECT_EQ(0, renderer->GetDirtyBits());

        renderer->SetColor(blue);
        renderer->SyncToRenderData();
        EXPECT_EQ(red, canvas->GetRenderData().GetEntries()[at].color);
        // Activation alone is enough for the waiting blue to be copied at the next sync; the
        // colour is not set again.
        switched->SetActive(true);
        renderer->SyncToRenderData();
        EXPECT_EQ(blue, canvas->GetRenderData().GetEntries()[at].color);
        EXPECT_EQ(0, renderer->GetDirtyBits());
        // The next pass builds a hierarchy of its own, so this one's pointers are dropped before
        // its objects go.
        m_All.clear();
        DestroyObjectChecked(ObjectOf(canvas));
    }
}

// An object whose activity has not been worked out since its fields were
// copied (as a clone's are) is tested in full by the sync.
TEST_F(CanvasRenderDataTest, SyncWorksOutAnActivityNotYetKnown)
{
    const ColorRGBAf red(1, 0, 0, 1), white(1, 1, 1, 1);
    for (const bool active : {true, false})
    {
        SCOPED_TRACE(active ? "active" : "inactive");
        UI::Canvas* canvas = MakeCanvas("Root");
        UI::CanvasRenderer* renderer = Renderer("Element", ObjectOf(canvas));
        // A separate root that serves as the origin of the copied active flag. It is not below the
        // canvas, so it is destroyed on its own at the end.
        GameObject* source = MakeUI("Source", nullptr);
        source->SetActive(active);
        Batch();
        source->CopyFieldsForClone(*ObjectOf(renderer));
        // The copy leaves the cache at 255, its not-yet-known value. Without this check the test
        // could pass on an activity cached earlier.
        ASSERT_EQ(255, ObjectOf(renderer)->GetActiveInHierarchyCache());
        renderer->SetColor(red);
        renderer->SyncToRenderData();
        const size_t at = size_t(renderer->GetMainSlot().entryIndex);
        // An active object takes red and ends with no dirty bits; an inactive one still shows
        // white and keeps its bits.
        EXPECT_EQ(active ? red : white, canvas->GetRenderData().GetEntries()[at].color);
        EXPECT_EQ(active, renderer->GetDirtyBits() == 0);
        m_All.clear();
        DestroyObjectChecked(ObjectOf(canvas));
        DestroyObjectChecked(source);
    }
}
}
