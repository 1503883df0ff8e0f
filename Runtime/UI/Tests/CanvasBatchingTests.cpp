// Batching of canvas entries: depths, sorting and batches on instruction
// tables, what the instruction build drops, the batch sheets and the
// geometry written into the vertex and index memory.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/UI/CanvasBatchData.h"
#include "Runtime/UI/Tests/CanvasTestFixture.h"
#include "Runtime/UI/UIVertex.h"

namespace
{
// One element of a table: its rectangle, material, texture, flatness and clip.
struct Element
{
    // The tables fill these fields by position, so their order here must stay as it is. Two
    // elements that leave the rest at the defaults can share a batch.
    float x0, y0, x1, y1;
    InstanceID material = 1;
    TextureID texture = 1;
    bool flat = true;
    bool clip = false;
    // Left edge of the clip rectangle, and the one part of it that a table can vary.
    float clipX = 0.0f;
    int vertices = 4;
};

// Turns a table into instructions without any mesh behind them: the vertex count is just a number
// here, which lets a row ask for 30000 vertices without making them.
UI::CanvasInstructionArray Instructions(const std::vector<Element>& elements)
{
    UI::CanvasInstructionArray out;
    for (size_t i = 0; i < elements.size(); ++i)
    {
        const Element& e = elements[i];
        UI::CanvasRenderInstruction instruction;
        instruction.material = e.material;
        instruction.texture = e.texture;
        instruction.canvasBounds = MinMaxAABB(Vector3f(e.x0, e.y0, 0), Vector3f(e.x1, e.y1, 0));
        instruction.flat = e.flat;
        instruction.rectClipping = e.clip;
        instruction.clipRect[0] = e.clipX;
        // Elements 2 and 3 are a width and a height: the batch sheet test sets x to 3 and expects
        // a right edge of 103.
        instruction.clipRect[2] = 100.0f;
        instruction.clipRect[3] = 100.0f;
        instruction.submesh.vertexCount = uint32_t(e.vertices);
        // The same for every element whatever its vertex count; the split test derives its byte
        // offset from this 6.
        instruction.submesh.indexCount = 6;
        // The position in the table, which BatchesText later turns into a letter.
        instruction.index = int32_t(i);
        out.push_back(instruction);
    }
    return out;
}

MinMaxAABB BoundsOf(const UI::CanvasInstructionArray& instructions)
{
    MinMaxAABB bounds;
    for (const UI::CanvasRenderInstruction& instruction : instructions)
    {
        bounds.Encapsulate(instruction.canvasBounds.m_Min);
        bounds.Encapsulate(instruction.canvasBounds.m_Max);
    }
    return bounds;
}

// "A,C|B": the original indices of each batch in drawing order.
std::string BatchesText(const UI::CanvasBatchData& data, const UI::CanvasGeometryArray& geometry,
                        const UI::CanvasInstructionArray& instructions,
                        const dynamic_array<int32_t, kMemDynamicArray>& drawn)
{
    std::string text;
    // Runs on across the batches without a reset, since the geometry records lie in drawing order,
    // one batch after the other.
    size_t next = 0;
    for (int b = 0; b < data.GetBatchesUsed(); ++b)
    {
        if (b != 0)
            text += "|";
        int vertices = 0;
        bool first = true;
        // A batch does not list its elements, so records are taken until their vertices add up to
        // its count: a batch of 60000 takes two records of 30000. The size check ends the walk if
        // the counts never meet.
        while (next < geometry.size() && vertices < data.GetBatches()[b].range.vertexCount)
        {
            if (!first)
                text += ",";
            // drawn gives the instruction's position for each drawing place, and its index gives
            // the letter, 0 being A. This reads well for up to 26 elements.
            text += char('A' + instructions[size_t(drawn[next])].index);
            vertices += geometry[next].vertexCount;
            first = false;
            ++next;
        }
    }
    return text;
}

// The depth rule cell by cell over an ordered map of grid cells, as the
// rule is stated: the search under test must give the same depths.
std::vector<int32_t> GridCellDepths(const UI::CanvasInstructionArray& instructions, float cell)
{
    // An element already laid into a cell, with its depth counted from base rather than from 0.
    struct Placed
    {
        size_t instruction;
        int32_t relativeDepth;
    };
    std::map<std::pair<int64_t, int64_t>, std::vector<Placed>> grid;
    std::vector<int32_t> depths(instructions.size());
    // base is the depth at which the current stretch of flat elements starts, runningMax the
    // highest depth given so far, and nextRunDepth the next one for a run of elements that are
    // rotated or marked as nested.
    int32_t base = 0, runningMax = 0, nextRunDepth = 0;
    bool inRun = false;
    for (size_t i = 0; i < instructions.size(); ++i)
    {
        const UI::CanvasRenderInstruction& current = instructions[i];
        if (!current.flat || current.nestedMarker)
        {
            // A run starts above everything before it, and each of its members takes a depth of
            // its own. Since runningMax starts at 0, a run that opens the canvas begins at depth
            // 1.
            if (!inRun)
                nextRunDepth = runningMax + 1;
            inRun = true;
            depths[i] = nextRunDepth++;
            runningMax = std::max(runningMax, depths[i]);
            continue;
        }
        if (inRun)
        {
            // Flat elements after a run start above it, so nothing placed earlier can matter to
            // them any more. With depths 0 for a flat element and 1 for a rotated one, the next
            // flat element gets base 2.
            grid.clear();
            base = nextRunDepth;
            inRun = false;
        }
        const MinMaxAABB& b = current.canvasBounds;
        // The range leaves out its upper end, so an edge on a cell boundary does not reach into
        // the next cell: with cells of 4, an element from 2.5 to 8 takes cells 0 and 1. An element
        // of no width that lies on a boundary takes no cell, so it gets depth base and is not seen
        // by later ones.
        const int64_t x0 = int64_t(std::floor(b.m_Min.x / cell)), x1 = int64_t(std::ceil(b.m_Max.x / cell));
        const int64_t y0 = int64_t(std::floor(b.m_Min.y / cell)), y1 = int64_t(std::ceil(b.m_Max.y / cell));
        int32_t e = 0;
        for (int64_t x = x0; x < x1; ++x)
            for (int64_t y = y0; y < y1; ++y)
            {
                // -1 means nothing in this cell overlaps the element. Sharing a cell is not
                // enough: the rectangles themselves must overlap, and touching edges do not count.
                int32_t top = -1;
                bool shareAll = true;
                for (const Placed& placed : grid[{x, y}])
                {
                    const MinMaxAABB& o = instructions[placed.instruction].canvasBounds;
                    if (!(b.m_Max.x > o.m_Min.x && b.m_Max.y > o.m_Min.y && b.m_Min.x < o.m_Max.x && b.m_Min.y < o.m_Max.y))
                        continue;
                    const bool share = UI::CanShareCanvasBatch(instructions[placed.instruction], current);
                    // Only the topmost overlapped depth decides, so finding a higher one throws
                    // away what was learned about sharing below it. At equal depth, one element
                    // that cannot share is enough to turn the answer to no.
                    if (placed.relativeDepth > top)
                    {
                        top = placed.relativeDepth;
                        shareAll = share;
                    }
                    else if (placed.relativeDepth == top)
                        shareAll = shareAll && share;
                }
                // The element joins the top depth if it can share with everything there, else it
                // goes one above. Over an element of another texture at depth 0 it gets 1; the
                // cell that asks for the highest depth wins.
                if (top >= 0)
                    e = std::max(e, shareAll ? top : top + 1);
            }
        // Placed only after all cells were searched, so the element never finds itself.
        for (int64_t x = x0; x < x1; ++x)
            for (int64_t y = y0; y < y1; ++y)
                grid[{x, y}].push_back(Placed{i, e});
        depths[i] = base + e;
        runningMax = std::max(runningMax, depths[i]);
    }
    return depths;
}

// One row of the table: the elements with the depths and the batch text they must give.
struct DepthCase
{
    const char* name;
    std::vector<Element> elements;
    std::vector<int> depths; // in element order
    const char* batches;
};
}

class CanvasBatchingTest : public CanvasTest
{
protected:
    // Depths, then the batches built in drawing order.
    void Run(const DepthCase& row)
    {
        UI::CanvasInstructionArray instructions = Instructions(row.elements);
        const MinMaxAABB bounds = BoundsOf(instructions);
        UI::CanvasBatchSettings settings;
        settings.rectCellSize = 0;
        UI::CanvasInstructionOrder order;
        UI::OrderCanvasInstructions(instructions, settings, bounds, order);
        const dynamic_array<int32_t, kMemDynamicArray>& depths = order.depths;
        // The loop below indexes both lists, so a difference in size has to stop the row here.
        ASSERT_EQ(depths.size(), row.depths.size()) << row.name;
        for (size_t i = 0; i < depths.size(); ++i)
            EXPECT_EQ(depths[i], row.depths[i]) << row.name << " element " << char('A' + i);
        UI::CanvasBatchData data;
        UI::CanvasGeometryArray geometry;
        // Takes the drawing order just computed; the tests that pass nullptr instead expect their
        // instructions in the order given.
        data.BuildBatches(instructions, order.drawn.data(), ColorRGBAf(1, 1, 1, 1), false, geometry);
        EXPECT_EQ(BatchesText(data, geometry, instructions, order.drawn), row.batches) << row.name;
        data.Release();
    }
};

TEST_F(CanvasBatchingTest, DepthsSortAndBatches)
{
    // In the second row C overlaps A but not B, so it stays at depth 0 and the sort moves it next
    // to A, ahead of B. In the third all depths are 0 and the lower texture ID comes first, which
    // puts B in front. In the last, two elements make 60000 vertices and the third would make
    // 90000, so it opens a new batch.
    const std::vector<DepthCase> rows = {
        {"overlapping, same material and texture", {{0, 0, 10, 10}, {5, 5, 15, 15}}, {0, 0}, "A,B"},
        {"A t1, B t2 over A, C t1 over A only",
         {{0, 0, 10, 10, 1, 1}, {5, 5, 15, 15, 1, 2}, {-5, -5, 2, 2, 1, 1}},
         {0, 1, 0},
         "A,C|B"},
        {"apart, different textures: grouped by texture",
         {{0, 0, 10, 10, 1, 2}, {20, 0, 30, 10, 1, 1}, {40, 0, 50, 10, 1, 2}},
         {0, 0, 0},
         "B|A,C"},
        {"a rotated element gets its own depth and what follows draws after it",
         {{0, 0, 10, 10}, {20, 0, 30, 10, 1, 2, false}, {40, 0, 50, 10}},
         {0, 1, 2},
         "A|B|C"},
        {"clip rectangles 2e-6 apart do not share",
         {{0, 0, 10, 10, 1, 1, true, true, 0.0f}, {5, 5, 15, 15, 1, 1, true, true, 2e-6f}},
         {0, 1},
         "A|B"},
        {"clip rectangles within 1e-6 share",
         {{0, 0, 10, 10, 1, 1, true, true, 0.0f}, {5, 5, 15, 15, 1, 1, true, true, 5e-7f}},
         {0, 0},
         "A,B"},
        {"over 65535 vertices of one material split",
         {{0, 0, 10, 10, 1, 1, true, false, 0, 30000},
          {20, 0, 30, 10, 1, 1, true, false, 0, 30000},
          {40, 0, 50, 10, 1, 1, true, false, 0, 30000}},
         {0, 0, 0},
         "A,B|C"},
    };
    // A failed ASSERT inside Run leaves only Run, so the remaining rows are still tested.
    for (const DepthCase& row : rows)
        Run(row);
}

// Batches past the vertex limit count their indices from their own base vertex.
TEST_F(CanvasBatchingTest, SplitBatchesStartAtTheirBaseVertex)
{
    // Together 80000 vertices, more than 16-bit indices can address from one base, though the
    // material, texture and depth would allow a single batch.
    UI::CanvasInstructionArray instructions = Instructions({{0, 0, 10, 10, 1, 1, true, false, 0, 40000},
                                                            {20, 0, 30, 10, 1, 1, true, false, 0, 40000}});
    UI::CanvasBatchData data;
    UI::CanvasGeometryArray geometry;
    data.BuildBatches(instructions, nullptr, ColorRGBAf(1, 1, 1, 1), false, geometry);
    ASSERT_EQ(data.GetBatchesUsed(), 2);
    // Splitting for the vertex limit does not split the draw record: one record covers both
    // batches.
    ASSERT_EQ(data.GetDrawRecords().size(), 1u);
    EXPECT_EQ(data.GetDrawRecords()[0].batchCount, 2);
    EXPECT_EQ(data.GetBatches()[1].range.baseVertex, 40000);
    // The first batch holds 6 indices of 2 bytes each, so the second starts at byte 12.
    EXPECT_EQ(data.GetBatches()[1].range.firstIndexByte, 12);
    EXPECT_EQ(geometry[1].baseVertex, 40000);

    // Written indices: a record of the second batch starts again at 0.
    Mesh* mesh = MakeQuadMesh(1);
    // Takes a reference that the Release at the end of the test gives back.
    SharedMeshData* shared = mesh->AcquireSharedMeshData();
    UI::CanvasGeometryRecord records[2];
    for (int i = 0; i < 2; ++i)
    {
        records[i].meshData = shared;
        records[i].vertexCount = 4;
        records[i].indexCount = 6;
        records[i].valid = true;
    }
    // The second record's vertices start at 4 and so does its batch, so its indices are written as
    // 0 to 3, not 4 to 7.
    records[1].baseVertex = 4;
    UIVertex vertices[8];
    uint16_t indices[12];
    // The result is the number of vertices written, 4 for each of the two records.
    EXPECT_EQ(UI::FillCanvasGeometry(records, 2, false, vertices, indices), 8);
    const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(indices[i], expected[i]) << i;
    ThreadSharedObject::Release(shared, kMemVertexData);
    data.Release();
}

// A canvas of 2 x 2 units: both cell sizes truncate to 0, yet the grid has
// cells of at least 1 and overlapping elements still stack.
TEST_F(CanvasBatchingTest, TinyCanvasHasFiniteCells)
{
    UI::CanvasBatchSettings settings;
    settings.rectCellSize = 0;
    const MinMaxAABB bounds(Vector3f(0, 0, 0), Vector3f(2, 2, 0));
    EXPECT_EQ(UI::CalculateCanvasGridCellSize(settings, bounds), 1);
    // The second element lies inside the first and has another texture, so it must land on depth
    // 1; that works only if the grid finds the overlap.
    UI::CanvasInstructionArray instructions = Instructions({{0, 0, 2, 2, 1, 1}, {0.5f, 0.5f, 1.5f, 1.5f, 1, 2}});
    UI::CanvasInstructionOrder order;
    UI::OrderCanvasInstructions(instructions, settings, bounds, order);
    EXPECT_EQ(order.depths[0], 0);
    EXPECT_EQ(order.depths[1], 1);
}

// Crowded random canvases (overlaps, three textures, clipping, elements of
// no width, some on cell edges, rotated elements between) at grid cells
// from 1 unit to the whole canvas: the depths follow the cell-by-cell rule.
TEST_F(CanvasBatchingTest, DepthsFollowTheGridCellRuleOnCrowdedCanvases)
{
    // A fixed seed repeats the same scenes on every run with the same standard library; the
    // distributions may give other numbers with another one. One generator serves all scenes, so
    // adding or moving a draw changes every scene after it.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(0, 40);
    std::uniform_int_distribution<int> size(0, 12);
    std::uniform_int_distribution<int> pick(0, 19);
    for (int cell : {1, 4, 10, 25, 1000})
    {
        for (int scene = 0; scene < 4; ++scene)
        {
            std::vector<Element> elements;
            for (int i = 0; i < 300; ++i)
            {
                Element e;
                // Half units: edges fall on cell boundaries often.
                e.x0 = coordinate(random) * 0.5f * 5.0f;
                // Both coordinates are multiples of 2.5 from 0 to 100, and sizes go from 0 to 30.
                // With 300 elements on that area many must overlap, and a size of 0 gives the
                // elements of no width.
                e.y0 = coordinate(random) * 0.5f * 5.0f;
                e.x1 = e.x0 + size(random) * 2.5f;
                e.y1 = e.y0 + size(random) * 2.5f;
                e.texture = TextureID(1 + pick(random) % 3);
                // About one element in 20 gets the second material and one in 20 is rotated, so
                // flat stretches stay long enough to stack between the runs.
                e.material = pick(random) == 0 ? 2 : 1;
                e.flat = pick(random) != 0;
                e.clip = pick(random) < 3;
                // Clip edges of 0 or 1 are far enough apart that two clipped elements often cannot
                // share.
                e.clipX = float(pick(random) % 2);
                elements.push_back(e);
            }
            UI::CanvasInstructionArray instructions = Instructions(elements);
            const std::vector<int32_t> expected = GridCellDepths(instructions, float(cell));
            UI::CanvasBatchSettings settings;
            // Set outright so that the search uses the very cell size given to GridCellDepths; the
            // rule's depths depend on it.
            settings.rectCellSize = cell;
            settings.bucketSize = 0.0f;
            UI::CanvasInstructionOrder order;
            UI::OrderCanvasInstructions(instructions, settings, BoundsOf(instructions), order);
            const dynamic_array<int32_t, kMemDynamicArray>& depths = order.depths;
            ASSERT_EQ(depths.size(), expected.size());
            // Without this, a scene that hardly overlaps would pass while proving little.
            ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 10) << "a crowded scene stacks";
            // Counted rather than checked one by one, so a broken rule gives one message per scene
            // instead of up to 300.
            int mismatches = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                mismatches += depths[i] != expected[i] ? 1 : 0;
            EXPECT_EQ(mismatches, 0) << "cell " << cell << ", scene " << scene;
        }
    }
}

// The sorted order is depth, then material (signed IDs: runtime objects
// have negative ones), then texture, then index, whatever bytes of those
// differ and whether the instructions come in index order or not.
TEST_F(CanvasBatchingTest, SortOrdersByDepthMaterialTextureAndIndex)
{
    // Each element picks one material and one texture from these lists at random.
    struct Row
    {
        const char* name;
        std::vector<InstanceID> materials;
        std::vector<TextureID> textures;
        bool shuffledIndices;
    };
    // Each row puts the differences into other bytes of the keys. Compared as unsigned numbers, -3
    // would sort after 4; 0xFF000000 must sort last among its textures, as it would not if it were
    // taken as negative.
    const Row rows[] = {
        {"one material, textures differing in the low byte", {5}, {1, 2, 3, 9}, false},
        {"negative and positive materials", {-70000, -3, 4, 1 << 20}, {7}, false},
        {"textures differing in the high bytes only", {2}, {0x01000000u, 0x02000000u, 0x7F000000u, 0xFF000000u}, false},
        {"all mixed", {-(1 << 30), -1, 1, 300, 1 << 30}, {1, 256, 65536, 0xFFFFFFFFu}, false},
        {"all mixed, indices not in instruction order", {-(1 << 30), -1, 1, 300}, {1, 256, 0xFFFFFFFFu}, true},
    };
    std::mt19937 random(11);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The upper bound is included, hence the size less 1.
        std::uniform_int_distribution<size_t> material(0, row.materials.size() - 1);
        std::uniform_int_distribution<size_t> texture(0, row.textures.size() - 1);
        std::uniform_int_distribution<int> place(0, 30);
        std::vector<Element> elements;
        for (int i = 0; i < 600; ++i)
        {
            Element e;
            // Crowded: overlaps and a few rotated elements give many depths.
            e.x0 = float(place(random)) * 4.0f;
            e.y0 = float(place(random)) * 4.0f;
            e.x1 = e.x0 + 10.0f;
            e.y1 = e.y0 + 10.0f;
            e.material = row.materials[material(random)];
            e.texture = row.textures[texture(random)];
            // One element in 31 on average is rotated.
            e.flat = place(random) != 0;
            elements.push_back(e);
        }
        UI::CanvasInstructionArray instructions = Instructions(elements);
        // With shuffled indices the index no longer equals the position, so a sort that breaks
        // ties by position is caught.
        if (row.shuffledIndices)
        {
            std::vector<int32_t> indices(instructions.size());
            for (size_t i = 0; i < indices.size(); ++i)
                indices[i] = int32_t(i);
            std::shuffle(indices.begin(), indices.end(), random);
            for (size_t i = 0; i < indices.size(); ++i)
                instructions[i].index = indices[i];
        }
        // A reference, not a copy: the expected keys below are read from the array as the ordering
        // call left it, and depths[i] is taken to belong to instruction i.
        const UI::CanvasInstructionArray& before = instructions;
        UI::CanvasBatchSettings settings;
        settings.rectCellSize = 0;
        UI::CanvasInstructionOrder order;
        UI::OrderCanvasInstructions(instructions, settings, BoundsOf(before), order);
        const dynamic_array<int32_t, kMemDynamicArray>& depths = order.depths;
        ASSERT_EQ(depths.size(), before.size());
        ASSERT_GT(*std::max_element(depths.begin(), depths.end()), 5) << "the scene stacks";

        // The sort key spelled out, in order of weight.
        struct Key
        {
            int32_t depth;
            InstanceID material;
            TextureID texture;
            int32_t index;
        };
        std::vector<Key> expected;
        for (size_t i = 0; i < before.size(); ++i)
            expected.push_back(Key{depths[i], before[i].material, before[i].texture, before[i].index});
        // std::tie compares field by field and moves on only when the earlier ones are equal.
        // Indices are unique, so there is exactly one right order and an unstable sort is enough.
        std::sort(expected.begin(), expected.end(), [](const Key& x, const Key& y) {
            return std::tie(x.depth, x.material, x.texture, x.index) <
                   std::tie(y.depth, y.material, y.texture, y.index);
        });
        ASSERT_EQ(order.drawn.size(), expected.size());
        int misplaced = 0;
        // drawn holds positions in the instruction array, so the comparison goes through each
        // instruction's index, which also names the element when the indices are shuffled.
        for (size_t i = 0; i < expected.size(); ++i)
            misplaced += instructions[size_t(order.drawn[i])].index != expected[i].index ? 1 : 0;
        EXPECT_EQ(misplaced, 0);
    }
}

// Each row changes one thing about an entry that would otherwise be drawn and looks at two
// results: whether an instruction came out, and whether the mesh data gained exactly one reference
// for it.
TEST_F(CanvasBatchingTest, InstructionBuildDropsWhatCannotBeSeen)
{
    Material* material = MakeMaterial(MakeShader(""));
    Mesh* mesh = MakeQuadMesh(1);
    SharedMeshData* shared = mesh->AcquireSharedMeshData();
    // An entry with one submesh, 10 units high; its colour and alpha are left for the rows to set.
    auto entry = [&](float width) {
        UI::CanvasRenderEntry e;
        e.instructionCount = 1;
        e.materials[0] = material->GetInstanceID();
        e.submeshes[0] = shared->m_SubMeshes[0];
        e.meshData = shared;
        e.canvasBounds = MinMaxAABB(Vector3f(0, 0, 0), Vector3f(width, 10, 0));
        return e;
    };
    struct Row
    {
        const char* name;
        float width;
        bool screenSpace;
        float alpha;
        float inheritedAlpha;
        bool unloadedMaterial;
        bool kept;
    };
    // Zero width drops an entry only on screen: in the world it is kept, since a canvas seen there
    // may be turned. Either alpha at 0 is enough to drop it.
    const Row rows[] = {
        {"visible", 10, true, 1, 1, false, true},
        {"zero width on screen", 0, true, 1, 1, false, false},
        {"zero width in the world", 0, false, 1, 1, false, true},
        {"colour alpha 0", 10, true, 0, 1, false, false},
        {"group alpha 0", 10, true, 1, 0, false, false},
        {"material not loaded", 10, true, 1, 1, true, false},
    };
    for (const Row& row : rows)
    {
        UI::CanvasRenderEntry e = entry(row.width);
        e.color.a = row.alpha;
        e.inheritedAlpha = row.inheritedAlpha;
        // An ID with no object behind it; the check after the loop confirms that.
        if (row.unloadedMaterial)
            e.materials[0] = 0x7FFF0000;
        // Read anew for each row, so the check measures only what this build added.
        const int before = shared->GetRefCount();
        UI::CanvasInstructionArray out;
        MinMaxAABB bounds;
        UI::CanvasMaterialSet loaded;
        // The loaded materials are collected first because the build is handed this set to tell
        // which IDs are present.
        UI::CollectLoadedCanvasMaterials(&e, 1, loaded);
        UI::BuildCanvasInstructions(&e, 1, row.screenSpace, loaded, out, bounds);
        EXPECT_EQ(out.size(), row.kept ? 1u : 0u) << row.name;
        EXPECT_EQ(shared->GetRefCount(), before + (row.kept ? 1 : 0)) << row.name << ": one reference per instruction";
        // Each instruction holds a reference of its own, which the test has to give back or the
        // mesh data would outlive it.
        for (UI::CanvasRenderInstruction& instruction : out)
            ThreadSharedObject::Release(instruction.meshData, kMemVertexData);
        e.meshData = nullptr;
    }
    // If this ID did resolve to an object, the row for the material not loaded would prove
    // nothing.
    EXPECT_EQ(DereferenceInstanceID(0x7FFF0000), nullptr);
    ThreadSharedObject::Release(shared, kMemVertexData);
}

TEST_F(CanvasBatchingTest, BatchSheetsCarryTextureAndClip)
{
    // The first element is unclipped and the second clipped; their textures differ too, so they
    // end up in separate batches with separate sheets.
    UI::CanvasInstructionArray instructions =
        Instructions({{0, 0, 10, 10, 1, 1}, {20, 0, 30, 10, 1, 2, true, true, 3.0f}});
    instructions[0].alphaTexture = true;
    UI::CanvasBatchData data;
    UI::CanvasGeometryArray geometry;
    data.BuildBatches(instructions, nullptr, ColorRGBAf(1, 1, 1, 1), false, geometry);
    ASSERT_EQ(data.GetBatchesUsed(), 2);
    // A sheet is searched by property index: the name gives the index, the index gives the place
    // in the sheet, and that place gives the value.
    const int32_t add = FastPropertyName::IndexOf("_TextureSampleAdd");
    const int32_t useClip = FastPropertyName::IndexOf("_UseClipRect");
    const int32_t clip = FastPropertyName::IndexOf("_ClipRect");
    const ShaderPropertySheet& alpha = *data.GetBatches()[0].properties;
    // An alpha texture gets 1 added to red, green and blue but 0 to alpha, so the colour comes out
    // white while the sampled alpha is kept.
    EXPECT_EQ(alpha.GetVectorValue(alpha.FindVector(add)), Vector4f(1, 1, 1, 0));
    EXPECT_EQ(alpha.GetFloatValue(alpha.FindFloat(useClip)), 0.0f);
    // Without clipping the rectangle is still written, with infinite extent, beside a switch of 0.
    EXPECT_TRUE(std::isinf(alpha.GetVectorValue(alpha.FindVector(clip)).x));
    const ShaderPropertySheet& clipped = *data.GetBatches()[1].properties;
    EXPECT_EQ(clipped.GetVectorValue(clipped.FindVector(add)), Vector4f(0, 0, 0, 0));
    EXPECT_EQ(clipped.GetFloatValue(clipped.FindFloat(useClip)), 1.0f);
    // The rectangle goes in as x, y, width and height and comes out as two corners: 3 + 100 = 103
    // and 0 + 100 = 100.
    EXPECT_EQ(clipped.GetVectorValue(clipped.FindVector(clip)), Vector4f(3, 0, 103, 100));
    data.Release();
}

TEST_F(CanvasBatchingTest, ColoursAndDefaultChannels)
{
    // The sRGB curve at one half: ((0.5 + 0.055) / 1.055) to the power 2.4 is about 0.21404.
    EXPECT_NEAR(UI::CanvasGammaToLinear(0.5f), 0.21404f, 1e-5f);

    // In linear space the element colour is converted before the tint.
    UI::CanvasInstructionArray instructions = Instructions({{0, 0, 10, 10}});
    instructions[0].color = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    instructions[0].inheritedAlpha = 0.5f;
    UI::CanvasBatchData data;
    UI::CanvasGeometryArray geometry;
    data.BuildBatches(instructions, nullptr, ColorRGBAf(1, 1, 1, 1), true, geometry);
    ASSERT_EQ(geometry.size(), 1u);
    EXPECT_NEAR(geometry[0].color[0], 0.21404f, 1e-5f);
    // Alpha is not converted: 1 times the inherited 0.5 stays 0.5, where the curve would have
    // given 0.214.
    EXPECT_NEAR(geometry[0].color[3], 0.5f, 1e-6f);
    data.Release();

    // A quad with positions only: normal (0, 0, -1), tangent (1, 0, 0, -1),
    // white colour times the record colour, moved by the matrix.
    Mesh* mesh = MakeQuadMesh(1);
    SharedMeshData* shared = mesh->AcquireSharedMeshData();
    UI::CanvasGeometryRecord record;
    record.meshData = shared;
    record.vertexCount = 4;
    record.indexCount = 6;
    record.valid = true;
    record.matrix.SetTranslate(Vector3f(5, 0, 0));
    // Green alone is set to 0, so the check on the vertex colour can tell the channels apart.
    record.color[1] = 0.0f;
    UIVertex vertices[4];
    uint16_t indices[6];
    UI::FillCanvasGeometry(&record, 1, false, vertices, indices);
    // The quad's third corner at (10, 10) moved by 5 along x.
    EXPECT_EQ(vertices[2].position, Vector3f(15, 10, 0));
    EXPECT_EQ(vertices[0].normal, Vector3f(0, 0, -1));
    EXPECT_EQ(vertices[0].tangent, Vector4f(1, 0, 0, -1));
    EXPECT_EQ(vertices[0].color, ColorRGBA32(255, 0, 255, 255));
    ThreadSharedObject::Release(shared, kMemVertexData);
}

// Points along the split into ranges: 1000 instructions stay in one range even with 8, 10000 with
// 0 still give one range rather than none, and 100000 with 64 give only 16.
TEST_F(CanvasBatchingTest, InstructionRanges)
{
    EXPECT_EQ(UI::CalculateCanvasInstructionRanges(10000, 2), 6);
    EXPECT_EQ(UI::CalculateCanvasInstructionRanges(10000, 0), 1);
    EXPECT_EQ(UI::CalculateCanvasInstructionRanges(1000, 8), 1);
    EXPECT_EQ(UI::CalculateCanvasInstructionRanges(100000, 64), 16);
}

// One batch data built again with fewer, then with more entries than before
// gives what a fresh one gives for the same entries, and every build gives
// its mesh references back: nothing of an earlier build is left over in the
// storage kept from build to build.
TEST_F(CanvasBatchingTest, RebuildsMatchFreshBuilds)
{
    Material* material = MakeMaterial(MakeShader(""));
    Mesh* mesh = MakeQuadMesh(1);
    SharedMeshData* shared = mesh->AcquireSharedMeshData();
    // The baseline includes the reference just taken, and every step must come back to it.
    const int references = shared->GetRefCount();
    // count quads of 10 units in rows of 50, spacing apart, with textures
    // cycling through textures.
    auto entries = [&](int count, int textures, float spacing) {
        std::vector<UI::CanvasRenderEntry> out(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            UI::CanvasRenderEntry& e = out[size_t(i)];
            e.instructionCount = 1;
            e.materials[0] = material->GetInstanceID();
            e.submeshes[0] = shared->m_SubMeshes[0];
            e.meshData = shared;
            e.texture = TextureID(1 + i % textures);
            // Column and row from the running number: with a spacing of 12, quad 123 is in column
            // 23 of row 2, at x 276 and y 24.
            const float x = float(i % 50) * spacing, y = float(i / 50) * spacing;
            e.matrix.SetTranslate(Vector3f(x, y, 0));
            e.canvasBounds = MinMaxAABB(Vector3f(x, y, 0), Vector3f(x + 10, y + 10, 0));
        }
        return out;
    };
    // Records, batch ranges and bounds as text.
    auto describe = [](const UI::CanvasBatchData& data) {
        // Plain text lets a failed comparison print both results whole. It leaves out the property
        // sheets, whose pointers would differ between two objects even when the builds agree.
        std::string text;
        for (const UI::CanvasDrawRecord& record : data.GetDrawRecords())
            text += "record " + std::to_string(record.material) + " " + std::to_string(record.firstBatch) + "+" +
                    std::to_string(record.batchCount) + "\n";
        for (int b = 0; b < data.GetBatchesUsed(); ++b)
        {
            const DrawBuffersRange& range = data.GetBatches()[b].range;
            text += "batch " + std::to_string(range.firstIndexByte) + " " + std::to_string(range.indexCount) + " " +
                    std::to_string(range.baseVertex) + " " + std::to_string(range.vertexCount) + "\n";
        }
        const MinMaxAABB& bounds = data.GetBounds();
        text += "bounds " + std::to_string(bounds.m_Min.x) + " " + std::to_string(bounds.m_Min.y) + " " +
                std::to_string(bounds.m_Max.x) + " " + std::to_string(bounds.m_Max.y) + "\n";
        return text;
    };
    // The totals are 4 vertices and 6 indices for each quad. Results and reference counts are read
    // only after Sync has returned.
    auto build = [](UI::CanvasBatchData& data, const std::vector<UI::CanvasRenderEntry>& list) {
        const int count = int(list.size());
        data.Build(count, list.data(), count * 4, count * 6, UI::CanvasBatchSettings(), 1.0f);
        data.Sync();
    };
    struct Step
    {
        int count;
        int textures;
        float spacing; // below 10 the quads overlap and stack by texture
    };
    // The counts fall, rise and fall again, so a build meets storage that is larger than it needs
    // as well as storage it must outgrow. Overlapping and separate layouts alternate, which
    // changes the depths and batches too. Even 5000 quads make only 20000 vertices, well below the
    // split limit.
    const Step steps[] = {{3000, 2, 12}, {120, 3, 4}, {5000, 1, 12}, {2000, 3, 6}, {1, 1, 12}};
    // Lives outside the loop, since keeping it from step to step is what the test is about.
    UI::CanvasBatchData reused;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::to_string(step.count) + " quads, " + std::to_string(step.textures) + " textures, " +
                     std::to_string(step.spacing) + " apart");
        const std::vector<UI::CanvasRenderEntry> list = entries(step.count, step.textures, step.spacing);
        build(reused, list);
        UI::CanvasBatchData fresh;
        build(fresh, list);
        // Two empty results would also compare equal, so there must be something to compare.
        EXPECT_FALSE(reused.GetDrawRecords().empty());
        EXPECT_EQ(describe(reused), describe(fresh));
        fresh.Release();
        // Checked while reused still holds its finished build, so this shows that a finished build
        // keeps no mesh references, not merely that Release returns them.
        EXPECT_EQ(shared->GetRefCount(), references);
    }
    reused.Release();
    ThreadSharedObject::Release(shared, kMemVertexData);
}
