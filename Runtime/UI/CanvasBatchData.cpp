/*
 * Turns a canvas's render entries into draw records, batches and one vertex and index buffer pair,
 * mostly in jobs. Build sizes the buffers and schedules a chain: range jobs filter entries into
 * instructions, a combine step joins and numbers them, a sort orders them by overlap depth, the
 * batch job groups neighbours, and a geometry job writes the transformed vertices. The jobs share
 * one JobContext per build and the owner's InstructionStorage, so Sync comes before either is
 * reused. Each drawable instruction carries one mesh reference from the range job to the geometry
 * job, which gives it back.
 */
#include "Runtime/UI/CanvasBatchData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Meshes/VertexData.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/UI/UIVertex.h"

namespace UI
{
namespace
{
// Property indices, with -1 meaning not looked up yet.
struct CanvasPropertyNames
{
    int32_t mainTex = -1;
    int32_t textureSampleAdd = -1;
    int32_t useClipRect = -1;
    int32_t clipRect = -1;
};

// Interned on first use (the registry exists by then); main thread.
const CanvasPropertyNames& GetPropertyNames()
{
    static CanvasPropertyNames names;
    // mainTex stands for all four, which are filled together. Build calls this before it schedules
    // anything, so BuildBatches finds the values in place when it runs in a job and does not write
    // them there.
    if (names.mainTex == -1)
    {
        names.mainTex = FastPropertyName::IndexOf("_MainTex");
        names.textureSampleAdd = FastPropertyName::IndexOf("_TextureSampleAdd");
        names.useClipRect = FastPropertyName::IndexOf("_UseClipRect");
        names.clipRect = FastPropertyName::IndexOf("_ClipRect");
    }
    return names;
}

// Buffer usage of data rewritten every build.
constexpr int kDynamicBufferUsage = 1;

// These are the channels FillCanvasGeometry writes into each UIVertex. Build makes the vertex
// declaration from this mask, so a channel added here also needs a value there.
constexpr ShaderChannelMask kUIVertexChannels =
    ChannelBit(ShaderChannel::Position) | ChannelBit(ShaderChannel::Normal) | ChannelBit(ShaderChannel::Color) |
    ChannelBit(ShaderChannel::TexCoord0) | ChannelBit(ShaderChannel::TexCoord1) | ChannelBit(ShaderChannel::Tangent);

// Compares with an absolute tolerance, so rectangles that differ by rounding alone can still share
// a batch.
bool SameClip(const float a[4], const float b[4])
{
    for (int i = 0; i < 4; ++i)
    {
        if (std::fabs(a[i] - b[i]) > 1e-6f)
            return false;
    }
    return true;
}

// Same material, clipping, texture and alpha flag (and clip rectangle when
// clipping): what a batch's instructions have in common.
bool SameBatchState(const CanvasRenderInstruction& a, const CanvasRenderInstruction& b)
{
    // The clip rectangles are compared only when clipping is on; without it their contents do not
    // matter, because BuildBatches then binds an infinite rectangle.
    return a.material == b.material && a.rectClipping == b.rectClipping && a.texture == b.texture &&
           a.alphaTexture == b.alphaTexture && (!a.rectClipping || SameClip(a.clipRect, b.clipRect));
}

// Widens a 16-bit float by rebuilding its bits: the sign moves from bit 15 to bit 31, the
// exponent's bias changes from 15 to 127, and the 10 mantissa bits become the top of the 23. For
// 0x3C00 the exponent 15 becomes 127, which gives 1.0.
float HalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1Fu;
    uint32_t mantissa = h & 0x3FFu;
    uint32_t bits;
    // Exponent 0 means zero or a subnormal, and 31 means infinity or NaN, which maps to the
    // float's all-ones exponent. The other values just change bias.
    if (exponent == 0)
    {
        if (mantissa == 0)
            bits = sign;
        else
        {
            // A subnormal half is a normal float, so the mantissa is shifted up until its implicit
            // bit appears, and the exponent drops by one per shift. For 0x0001 that takes 10
            // shifts: 113 becomes 103, which is 2 to the power -24.
            exponent = 127 - 15 + 1;
            while ((mantissa & 0x400u) == 0)
            {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
        }
    }
    else if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    // Copying the bytes reinterprets the bits without breaking the aliasing rules.
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Reads up to four components of one channel of one vertex; absent
// components keep their value in out.
void ReadChannel(const VertexData& data, ShaderChannel channel, uint32_t vertex, float out[4])
{
    const ChannelInfo& info = data.GetChannel(int(channel));
    const uint8_t* base = data.GetDataPtr();
    // A missing channel leaves out untouched, so callers preset it with the default they want.
    if (!info.IsValid() || base == nullptr)
        return;
    const StreamInfo& stream = data.GetStream(info.stream);
    // Streams lie one after another in the same block, each with its own stride. With a stream
    // offset of 0, a stride of 24 and a channel offset of 12, vertex 2 is read at byte 60.
    const uint8_t* p = base + stream.offset + size_t(vertex) * stream.stride + info.offset;
    const int dims = std::min<int>(info.dimension, 4);
    for (int i = 0; i < dims; ++i)
    {
        switch (VertexChannelFormat(info.format))
        {
            case VertexChannelFormat::Float32:
                std::memcpy(&out[i], p + i * 4, 4);
                break;
            case VertexChannelFormat::Float16:
            {
                uint16_t h;
                std::memcpy(&h, p + i * 2, 2);
                out[i] = HalfToFloat(h);
                break;
            }
            case VertexChannelFormat::UNorm8:
                out[i] = p[i] / 255.0f;
                break;
            case VertexChannelFormat::SNorm8:
                // A signed byte reaches -128, and -128 / 127 is slightly below -1, hence the
                // clamp.
                out[i] = std::max(-1.0f, int8_t(p[i]) / 127.0f);
                break;
        }
    }
}
}

// ---- The steps --------------------------------------------------------------------

int CalculateCanvasInstructionRanges(int entryCount, int workerCount)
{
    // At least one range comes back, even when the count or the number of workers is 0.
    return std::max(1, CalculateJobCountForRange(entryCount, kMinCanvasEntriesPerRange, workerCount));
}

// Gathers the materials that are in memory, before any job starts, so that the workers just search
// a finished list. The result is sorted and free of duplicates, which the binary search in
// BuildCanvasInstructions depends on.
void CollectLoadedCanvasMaterials(const CanvasRenderEntry* entries, int count, CanvasMaterialSet& out)
{
    out.clear();
    // Runs of one material (the usual canvas) ask the map once.
    InstanceID lookedUp = 0;
    for (int e = 0; e < count; ++e)
    {
        const CanvasRenderEntry& entry = entries[e];
        // The entry's arrays are read only up to kMaxCanvasSubmeshes, whatever count it states.
        const int instructions = std::min(entry.instructionCount, int(kMaxCanvasSubmeshes));
        for (int k = 0; k < instructions; ++k)
        {
            const InstanceID material = entry.materials[k];
            if (material == lookedUp)
                continue;
            lookedUp = material;
            if (FindObjectThreadSafe(material, kFindObjectLockedLookup) != nullptr)
                out.push_back(material);
        }
    }
    // The run check above catches neighbours alone: materials A, B, A put A in the list twice.
    // Sorting brings the copies together for unique to drop.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Expands each entry into one instruction per submesh and drops those that would draw nothing. It
// appends to out and grows bounds without resetting either. One mesh reference is taken for each
// drawable instruction kept; markers of nested canvases take none. The index field is left for
// CombineJob, since a range does not know how many instructions come before it.
void BuildCanvasInstructions(const CanvasRenderEntry* entries, int count, bool screenSpace,
                             const CanvasMaterialSet& loadedMaterials, CanvasInstructionArray& out,
                             MinMaxAABB& bounds)
{
    // Starting from material 0 marked as not loaded means a leading run without a material is
    // dropped without a search.
    InstanceID lookedUpMaterial = 0;
    bool lookedUpLoaded = false;
    SharedMeshData* retainMesh = nullptr;
    int32_t retainCount = 0;
    // A negative count would turn into a huge size in the conversion, so it is raised to 0 first.
    out.reserve(out.size() + size_t(std::max(count, 0)));
    for (int e = 0; e < count; ++e)
    {
        const CanvasRenderEntry& entry = entries[e];
        // An entry without submeshes still passes through once. A nested canvas's marker needs
        // that, as it has to keep its place in the order.
        const int instructions = std::max(entry.instructionCount, 1);
        for (int k = 0; k < instructions; ++k)
        {
            CanvasRenderInstruction instruction;
            // Past the end of the entry's arrays, the material is 0 and the submesh a default one.
            const bool inRange = k < entry.instructionCount && k < kMaxCanvasSubmeshes;
            instruction.material = inRange ? entry.materials[k] : 0;
            instruction.submesh = inRange ? entry.submeshes[k] : SubMesh();
            instruction.texture = entry.texture;
            std::memcpy(instruction.textureInfo, entry.textureInfo, sizeof(instruction.textureInfo));
            instruction.meshData = entry.meshData;
            instruction.matrix = entry.matrix;
            instruction.canvasBounds = entry.canvasBounds;
            instruction.color = entry.color;
            instruction.inheritedAlpha = entry.inheritedAlpha;
            std::memcpy(instruction.clipRect, entry.clipRect, sizeof(instruction.clipRect));
            instruction.alphaTexture = entry.alphaTexture;
            instruction.rectClipping = entry.rectClipping;
            instruction.nestedMarker = entry.nestedMarker;
            instruction.flat = entry.flat;
            instruction.cull = entry.cull;
            // Markers skip all the tests below. They carry no geometry of their own, but they
            // split the drawing around the nested canvas.
            if (!instruction.nestedMarker)
            {
                const MinMaxAABB& b = entry.canvasBounds;
                // On a screen-space canvas, bounds without width or height cover nothing.
                // Elsewhere such bounds are kept, as an element seen edge-on along one axis may
                // still be visible.
                if (screenSpace && (b.m_Min.x >= b.m_Max.x || b.m_Min.y >= b.m_Max.y))
                    continue;
                if (instruction.meshData == nullptr || instruction.submesh.vertexCount == 0 ||
                    instruction.submesh.indexCount == 0)
                    continue;
                // The negated comparisons also drop an alpha that is NaN, which a plain "<= 0"
                // would let through.
                if (instruction.cull || !(instruction.inheritedAlpha > 0.0f) || !(instruction.color.a > 0.0f))
                    continue;
                // Only what is already in memory: a worker must not load.
                if (instruction.material != lookedUpMaterial)
                {
                    lookedUpMaterial = instruction.material;
                    lookedUpLoaded = std::binary_search(loadedMaterials.begin(), loadedMaterials.end(),
                                                        instruction.material);
                }
                if (!lookedUpLoaded)
                    continue;
                // Runs of one mesh (a canvas of like quads) take their
                // references in one step: every worker counts on the same
                // object.
                if (instruction.meshData != retainMesh)
                {
                    // The references counted so far belong to the previous mesh, so they are taken
                    // before the pointer changes. Three quads of mesh A and then one of B give
                    // Retain(3) on A here and Retain(1) on B after the loop.
                    if (retainMesh != nullptr)
                        retainMesh->Retain(retainCount);
                    retainMesh = instruction.meshData;
                    retainCount = 0;
                }
                ++retainCount;
                bounds.Encapsulate(b.m_Min);
                bounds.Encapsulate(b.m_Max);
            }
            out.push_back(instruction);
        }
    }
    // The last run has no change of mesh after it to trigger its references.
    if (retainMesh != nullptr)
        retainMesh->Retain(retainCount);
}

// Picks the larger of the fixed cell size and a share of the canvas's larger side. With a
// bucketSize of 0.25, a rectCellSize of 100 and bounds of 1000 by 600, the share is 250 and wins.
// Invalid bounds give a side of 0, which leaves rectCellSize to decide.
int CalculateCanvasGridCellSize(const CanvasBatchSettings& settings, const MinMaxAABB& bounds)
{
    float side = 0.0f;
    if (bounds.IsValid())
        side = std::max(bounds.m_Max.x - bounds.m_Min.x, bounds.m_Max.y - bounds.m_Min.y);
    const float scaled = settings.bucketSize * side;
    // Converting a float that does not fit an int is undefined, so a huge or non-finite product
    // becomes a fixed large cell instead.
    const int fromBounds = std::isfinite(scaled) && scaled < 1e9f ? int(scaled) : 1000000000;
    // Both sizes truncate to 0 on a small canvas; floor(x / 0) has no cell.
    return std::max(1, std::max(settings.rectCellSize, fromBounds));
}

// Only next is tested for being flat and not a marker: OrderCanvasInstructions places no other
// kind, so placed has already met both conditions.
bool CanShareCanvasBatch(const CanvasRenderInstruction& placed, const CanvasRenderInstruction& next)
{
    return next.flat && !next.nestedMarker && SameBatchState(placed, next);
}

namespace
{
// The depth search's spatial index. The rule works per grid cell of the
// canvas's cell size (the highest depth among the placed instructions that
// strictly overlap the new one in that cell, plus one unless all of those
// can share its batch; the maximum over its cells). Two placed instructions
// that overlap strictly always share a cell, so the rule equals the same
// test over all overlapping placed instructions, which this index finds in
// cells of about one element's size: a dense canvas whose grid cells hold
// thousands of elements stays linear. Only instructions that cover a grid
// cell are placed.
//
// The cells are a flat table over the span of the placed instructions when
// that span is small against their number (the usual canvas), else a hash
// map (a few elements far apart). A cell's list is valid only while its
// stamp is the current one, so a clear touches no cell.
class CanvasOverlapIndex
{
public:
    // Starts over for count instructions whose placed bounds all lie within
    // span (their union), in cells of cellSize.
    void Reset(float cellSize, size_t count, const MinMaxAABB& span)
    {
        m_Cell = cellSize;
        // Stamps start at 0 and ForEachCandidate raises m_Stamp before it compares, so no
        // instruction counts as seen at the first query.
        m_Seen.assign(count, 0);
        m_Stamp = 0;
        m_Heads.clear();
        m_Dense = false;
        int64_t x0, x1, y0, y1;
        if (span.IsValid() && Range(span, x0, x1, y0, y1))
        {
            // The upper cell of an element of no width on the span's far edge.
            x1 = std::max(x1, int64_t(std::floor(span.m_Max.x / m_Cell)));
            // With a cell of 10 and a span ending at 20, Range gives 1 as the last cell. An
            // element of no height lying exactly at 20 belongs to cell 2, so the table gets that
            // row too.
            y1 = std::max(y1, int64_t(std::floor(span.m_Max.y / m_Cell)));
            const int64_t columns = x1 - x0 + 1, rows = y1 - y0 + 1;
            const int64_t limit = 4 * int64_t(count) + 4096;
            // Each side is checked before the product, because two very large sides would overflow
            // the multiplication. For 100 instructions the limit is 4496 cells, so a table of 60
            // by 34 (2040 cells) is built and one of 100 by 100 is not.
            if (columns <= limit && rows <= limit && columns * rows <= limit)
            {
                m_Dense = true;
                m_X0 = x0;
                m_Y0 = y0;
                m_Columns = columns;
                m_Rows = rows;
                // Cells start at generation 0 and the current one starts at 1, so each reads as
                // empty until HeadSlot renews it.
                m_Table.assign(size_t(columns * rows), DenseCell{0, -1});
            }
        }
        m_Generation = 1;
        ClearPlaced();
    }

    // Raising the generation makes the whole dense table stale at once. The hash map has no
    // generations, so it is really emptied.
    void Clear()
    {
        ++m_Generation;
        m_Heads.clear();
        ClearPlaced();
    }

    // Calls visit(j) once for every placed instruction j that may overlap b.
    template<class Visit>
    void ForEachCandidate(const MinMaxAABB& b, Visit&& visit)
    {
        ++m_Stamp;
        int64_t x0, x1, y0, y1;
        // A query with no usable range, or one over too many cells, goes through the full list of
        // placed instructions. Each is in that list once, so no check for repeats is needed.
        if (!Range(b, x0, x1, y0, y1) || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerInstruction)
        {
            for (int32_t j : m_Placed)
                visit(j);
            return;
        }
        // Wide instructions are in no cell, so each query has to be offered them separately.
        for (int32_t j : m_Wide)
            Offer(j, visit);
        if (m_Dense)
        {
            // Cells outside the span hold nothing.
            x0 = std::max(x0, m_X0);
            y0 = std::max(y0, m_Y0);
            x1 = std::min(x1, m_X0 + m_Columns - 1);
            y1 = std::min(y1, m_Y0 + m_Rows - 1);
        }
        // Clamping can leave x0 above x1, or y0 above y1. The loops then do nothing, which is
        // right for a query wholly outside the span.
        for (int64_t x = x0; x <= x1; ++x)
        {
            for (int64_t y = y0; y <= y1; ++y)
            {
                for (int32_t n = Head(x, y); n != -1; n = m_Nodes[size_t(n)].next)
                    Offer(m_Nodes[size_t(n)].instruction, visit);
            }
        }
    }

    // Records the instruction in m_Placed and then in either m_Wide or the lists of the cells it
    // covers, not both. A dense table has no cell outside its span, so a box that sticks out of it
    // goes to m_Wide.
    void Place(int32_t instruction, const MinMaxAABB& b)
    {
        m_Placed.push_back(instruction);
        int64_t x0, x1, y0, y1;
        if (!Range(b, x0, x1, y0, y1) || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerInstruction ||
            (m_Dense && (x0 < m_X0 || y0 < m_Y0 || x1 >= m_X0 + m_Columns || y1 >= m_Y0 + m_Rows)))
        {
            m_Wide.push_back(instruction);
            return;
        }
        for (int64_t x = x0; x <= x1; ++x)
        {
            for (int64_t y = y0; y <= y1; ++y)
            {
                // The reference points into m_Table or m_Heads, not into m_Nodes, so it stays
                // valid when push_back moves the nodes. The new node takes the old head as its
                // next, which puts it at the front of the cell's list.
                int32_t& head = HeadSlot(x, y);
                m_Nodes.push_back(Node{instruction, head});
                head = int32_t(m_Nodes.size() - 1);
            }
        }
    }

private:
    // Beyond this many cells an instruction is checked against (or by)
    // every query instead.
    static constexpr int64_t kMaxCellsPerInstruction = 64;

    // One link in a cell's list. Links are positions in m_Nodes rather than pointers, so they
    // survive the vector's growth; -1 ends a list.
    struct Node
    {
        int32_t instruction;
        int32_t next;
    };

    // The head of one cell's list, which counts only while generation equals m_Generation.
    struct DenseCell
    {
        uint32_t generation;
        int32_t head;
    };

    // The mask cuts y to its low 32 bits. Without it, a negative y would carry its sign bits into
    // the upper half and change the x part of the key.
    static int64_t Key(int64_t x, int64_t y) { return (x << 32) ^ (y & 0xFFFFFFFFll); }

    void ClearPlaced()
    {
        m_Nodes.clear();
        m_Wide.clear();
        m_Placed.clear();
    }

    int32_t Head(int64_t x, int64_t y) const
    {
        if (m_Dense)
        {
            const DenseCell& cell = m_Table[size_t((y - m_Y0) * m_Columns + (x - m_X0))];
            return cell.generation == m_Generation ? cell.head : -1;
        }
        auto found = m_Heads.find(Key(x, y));
        return found != m_Heads.end() ? found->second : -1;
    }

    // Gives the head to write to, renewing a stale dense cell first. Without that, a new node
    // would link to nodes from before the last Clear.
    int32_t& HeadSlot(int64_t x, int64_t y)
    {
        if (m_Dense)
        {
            DenseCell& cell = m_Table[size_t((y - m_Y0) * m_Columns + (x - m_X0))];
            if (cell.generation != m_Generation)
                cell = DenseCell{m_Generation, -1};
            return cell.head;
        }
        return m_Heads.emplace(Key(x, y), -1).first->second;
    }

    // At least one cell per axis, so that an element of no width is found by
    // (and finds) those it lies strictly inside.
    bool Range(const MinMaxAABB& b, int64_t& x0, int64_t& x1, int64_t& y0, int64_t& y1) const
    {
        // The negated comparison rejects NaN, infinity and values too large to convert. Both
        // callers then fall back to a full list instead of cells.
        const float limit = 1e15f;
        // The upper cell is exclusive at its edge: with a cell of 10, a box from 5 to 20 covers
        // cells 0 and 1. A box that starts at 20 begins in cell 2, so boxes that merely touch
        // there do not meet.
        const float lx = std::floor(b.m_Min.x / m_Cell), hx = std::ceil(b.m_Max.x / m_Cell) - 1.0f;
        const float ly = std::floor(b.m_Min.y / m_Cell), hy = std::ceil(b.m_Max.y / m_Cell) - 1.0f;
        if (!(std::fabs(lx) < limit && std::fabs(hx) < limit && std::fabs(ly) < limit && std::fabs(hy) < limit))
            return false;
        x0 = int64_t(lx);
        y0 = int64_t(ly);
        // A box of no width at 20 gives a lower cell of 2 and an upper one of 1. This raises the
        // upper one to 2.
        x1 = std::max(x0, int64_t(hx));
        y1 = std::max(y0, int64_t(hy));
        return true;
    }

    // An instruction can sit in several of the cells a query walks. The stamp lets it through the
    // first time and stops the repeats, with no set to clear between queries.
    template<class Visit>
    void Offer(int32_t j, Visit& visit)
    {
        if (m_Seen[size_t(j)] == m_Stamp)
            return;
        m_Seen[size_t(j)] = m_Stamp;
        visit(j);
    }

    float m_Cell = 1.0f;
    bool m_Dense = false;
    int64_t m_X0 = 0, m_Y0 = 0, m_Columns = 0, m_Rows = 0;
    uint32_t m_Generation = 1;
    // Used only while m_Dense is set; otherwise m_Heads holds the list heads by key.
    std::vector<DenseCell> m_Table;
    std::unordered_map<int64_t, int32_t> m_Heads;
    std::vector<Node> m_Nodes;
    std::vector<int32_t> m_Wide;
    std::vector<int32_t> m_Placed;
    // The stamp of the last query that visited each instruction, by its position in the
    // instruction array.
    std::vector<uint32_t> m_Seen;
    uint32_t m_Stamp = 0;
};

// Whether an instruction covers a cell of the grid (cells floor(min / c) to
// ceil(max / c) - 1 on each axis); what covers none has depth 0 there and
// is found by nothing.
bool CoversGridCell(const MinMaxAABB& b, float cell)
{
    // A box with no extent that lies exactly on a grid line gives equal ends and covers nothing.
    // Off the line, say at 5 with a cell of 10, it gives 0 and 1 and covers one cell.
    const float lx = std::floor(b.m_Min.x / cell), hx = std::ceil(b.m_Max.x / cell);
    const float ly = std::floor(b.m_Min.y / cell), hy = std::ceil(b.m_Max.y / cell);
    return std::isfinite(lx) && std::isfinite(hx) && std::isfinite(ly) && std::isfinite(hy) && lx < hx && ly < hy;
}

// The index's cell: the mean larger side of the flat instructions, at
// least 1 and at most the grid's cell. Any cell finds the same overlaps, so
// a sample of about a thousand instructions spread over the canvas is
// enough, and a large canvas is not read once more for it.
float OverlapIndexCell(const CanvasInstructionArray& instructions, float gridCell)
{
    double sum = 0.0;
    size_t flat = 0;
    // With 5000 instructions the step is 4 and 1250 are read; below 2048 instructions every one
    // is.
    const size_t step = std::max<size_t>(1, instructions.size() / 1024);
    for (size_t i = 0; i < instructions.size(); i += step)
    {
        const CanvasRenderInstruction& instruction = instructions[i];
        const MinMaxAABB& b = instruction.canvasBounds;
        const float side = std::max(b.m_Max.x - b.m_Min.x, b.m_Max.y - b.m_Min.y);
        if (instruction.flat && !instruction.nestedMarker && std::isfinite(side) && side > 0.0f)
        {
            sum += side;
            ++flat;
        }
    }
    // Without a usable sample the grid's own cell serves.
    const float mean = flat != 0 ? float(sum / double(flat)) : gridCell;
    return std::min(gridCell, std::max(1.0f, mean));
}

// The sort's compact keys: comparing through the instructions themselves
// misses the cache on every look once a canvas holds more of them than it
// keeps.
struct CanvasSortKey
{
    int32_t depth;
    InstanceID material;
    TextureID texture;
    int32_t index;
    int32_t position;
};

// Depth comes first, because it decides what may be drawn before what. Material and texture only
// bring together instructions of the same depth that are likely to share a batch.
bool SortKeyLess(const CanvasSortKey& x, const CanvasSortKey& y)
{
    if (x.depth != y.depth)
        return x.depth < y.depth;
    if (x.material != y.material)
        return x.material < y.material;
    if (x.texture != y.texture)
        return x.texture < y.texture;
    return x.index < y.index;
}

// Byte d (0 lowest) of the key's depth, material and texture taken as one
// unsigned number that orders as they compare.
inline uint32_t SortKeyByte(const CanvasSortKey& key, int d)
{
    // Flipping the top bit makes signed values order correctly as unsigned ones: -1 becomes
    // 0x7FFFFFFF and 0 becomes 0x80000000. Bytes 0 to 3 come from the texture, 4 to 7 from the
    // material and 8 to 11 from the depth.
    const uint32_t words[3] = {key.texture, uint32_t(key.material) ^ 0x80000000u, uint32_t(key.depth) ^ 0x80000000u};
    return (words[d >> 2] >> ((d & 3) * 8)) & 0xFFu;
}

// Orders keys as SortKeyLess does. Keys already in index order (as the
// batching hands them over) take a stable radix pass per byte of depth,
// material and texture in which they differ, which costs the same per key
// at any canvas size; others a comparison sort.
void SortCanvasKeys(dynamic_array<CanvasSortKey, kMemDynamicArray>& keys,
                    dynamic_array<CanvasSortKey, kMemDynamicArray>& other)
{
    const size_t count = keys.size();
    for (size_t i = 1; i < count; ++i)
    {
        // The radix passes never look at index. They keep ties in their incoming order, so that
        // order must already be by index.
        if (keys[i].index < keys[i - 1].index)
        {
            std::sort(keys.begin(), keys.end(), &SortKeyLess);
            return;
        }
    }
    constexpr int kBytes = 12;
    // One read of the keys counts all 12 bytes. The counts hold for every pass, since a pass moves
    // keys without changing them.
    std::vector<uint32_t> histogram(size_t(kBytes) * 256, 0);
    for (const CanvasSortKey& key : keys)
    {
        const uint32_t words[3] = {key.texture, uint32_t(key.material) ^ 0x80000000u,
                                   uint32_t(key.depth) ^ 0x80000000u};
        for (int d = 0; d < kBytes; ++d)
            ++histogram[size_t(d) * 256 + ((words[d >> 2] >> ((d & 3) * 8)) & 0xFFu)];
    }
    other.resize(count);
    // Going from the lowest byte to the highest makes the depth decide last. This works only
    // because each pass keeps the order of keys with equal bytes.
    for (int d = 0; d < kBytes; ++d)
    {
        uint32_t* buckets = &histogram[size_t(d) * 256];
        // If the first key's bucket holds all the keys, they all share this byte. On a canvas with
        // few depths and materials, most passes end here.
        if (count == 0 || buckets[SortKeyByte(keys[0], d)] == count)
            continue; // every key has this byte: the pass would change nothing
        uint32_t start = 0;
        for (int b = 0; b < 256; ++b)
        {
            const uint32_t n = buckets[b];
            // Turns the counts into start positions: counts of 3, 0 and 2 become 0, 3 and 3.
            buckets[b] = start;
            start += n;
        }
        for (const CanvasSortKey& key : keys)
            other[buckets[SortKeyByte(key, d)]++] = key;
        // The sorted keys are always back in keys for the next pass, and at the end, whatever
        // number of passes ran. The buffers change roles and keep their memory.
        keys.swap(other);
    }
}
}

// What an order keeps between builds: the depth index, the relative
// depths and the keys, with their capacity.
struct CanvasSortScratch
{
    CanvasOverlapIndex placed;
    std::vector<int32_t> relativeDepths;
    dynamic_array<CanvasSortKey, kMemDynamicArray> order;
    dynamic_array<CanvasSortKey, kMemDynamicArray> orderSpare;
};

CanvasInstructionOrder::~CanvasInstructionOrder()
{
    // The scratch type is complete only in this source, so the destructor has to be defined here
    // as well.
    VELMO_DELETE(scratch, kMemDynamicArray);
}

// Gives each instruction a depth from what it overlaps, then sorts by depth, material and texture.
// Take two separate buttons, each an image with a text of another material on top. The images get
// depth 0 and the texts depth 1, so the order is image, image, text, text and two batches can do
// the work of four.
void OrderCanvasInstructions(const CanvasInstructionArray& instructions, const CanvasBatchSettings& settings,
                             const MinMaxAABB& bounds, CanvasInstructionOrder& result)
{
    if (result.scratch == nullptr)
        result.scratch = VELMO_NEW(CanvasSortScratch, kMemDynamicArray)();
    CanvasSortScratch& work = *result.scratch;
    const size_t count = instructions.size();
    dynamic_array<int32_t, kMemDynamicArray>& depths = result.depths;
    depths.resize(count);
    dynamic_array<CanvasSortKey, kMemDynamicArray>& order = work.order;
    order.resize(count);
    const float cell = float(CalculateCanvasGridCellSize(settings, bounds));
    std::vector<int32_t>& relativeDepths = work.relativeDepths;
    relativeDepths.assign(count, 0);
    // The bounds enclose what is placed; anything outside is still found,
    // through the index's list of wide instructions.
    CanvasOverlapIndex& placed = work.placed;
    placed.Reset(OverlapIndexCell(instructions, cell), count, bounds);
    // base is the depth at which the current stretch of flat instructions starts, runningMax the
    // highest depth given so far, and nextRunDepth the next depth within a run of markers and
    // instructions that are not flat.
    int32_t base = 0, runningMax = 0, nextRunDepth = 0;
    bool inRun = false;
    for (size_t i = 0; i < count; ++i)
    {
        const CanvasRenderInstruction& current = instructions[i];
        order[i] = CanvasSortKey{0, current.material, current.texture, current.index, int32_t(i)};
        // Overlap in the canvas plane says nothing reliable about these, so each takes a depth of
        // its own above everything before it. If the highest depth so far is 2, two of them in a
        // row get 3 and 4.
        if (!current.flat || current.nestedMarker)
        {
            if (!inRun)
            {
                nextRunDepth = runningMax + 1;
                inRun = true;
            }
            depths[i] = nextRunDepth++;
            runningMax = std::max(runningMax, depths[i]);
            order[i].depth = depths[i];
            continue;
        }
        // The first flat instruction after a run starts over: nothing before the run can share a
        // depth with it. After depths 3 and 4, base is 5, and relative depths count from 0 again
        // in an empty index.
        if (inRun)
        {
            placed.Clear();
            base = nextRunDepth;
            inRun = false;
        }
        const MinMaxAABB& b = current.canvasBounds;
        int32_t e = 0;
        if (CoversGridCell(b, cell))
        {
            // -1 means that no overlap was found, which leaves the relative depth at 0.
            int32_t top = -1;
            bool shareAll = true;
            placed.ForEachCandidate(b, [&](int32_t j) {
                const MinMaxAABB& o = instructions[size_t(j)].canvasBounds;
                // Candidates merely share a cell, so the overlap is tested here. The strict
                // comparisons let elements that touch along an edge keep the same depth.
                if (!(b.m_Max.x > o.m_Min.x && b.m_Max.y > o.m_Min.y && b.m_Min.x < o.m_Max.x &&
                      b.m_Min.y < o.m_Max.y))
                    return;
                const bool share = CanShareCanvasBatch(instructions[size_t(j)], current);
                const int32_t depth = relativeDepths[size_t(j)];
                // Only the instructions at the highest depth count towards sharing, so a higher
                // one discards what was gathered before. This makes the result independent of the
                // order in which the index visits them.
                if (depth > top)
                {
                    top = depth;
                    shareAll = share;
                }
                else if (depth == top)
                    shareAll = shareAll && share;
            });
            // Sharing the depth is allowed only if the new instruction can join the batch of
            // everything it covers at that depth. Otherwise the sort by material could draw it
            // beneath one of them.
            if (top >= 0)
                e = shareAll ? top : top + 1;
            relativeDepths[i] = e;
            // Placed after its own query, so that an instruction does not find itself. Its
            // relative depth has to be stored by then, as later queries read it.
            placed.Place(int32_t(i), b);
        }
        depths[i] = base + e;
        runningMax = std::max(runningMax, depths[i]);
        order[i].depth = depths[i];
    }
    SortCanvasKeys(order, work.orderSpare);
    result.drawn.resize(count);
    for (size_t i = 0; i < count; ++i)
        result.drawn[i] = order[i].position;
}

float CanvasGammaToLinear(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    if (c == 1.0f)
        return 1.0f;
    return std::pow(c, 2.2f);
}

// Writes the records' vertices and indices one after another. Its running position has to match
// the totals BuildBatches counted, so the records must come in the order they were made. The
// output buffers must hold the sums of all counts, as no size is checked here. Returns the number
// of vertices written.
int FillCanvasGeometry(const CanvasGeometryRecord* records, int count, bool linear, UIVertex* vertices,
                       uint16_t* indices)
{
    int written = 0;
    size_t indexPosition = 0;
    for (int r = 0; r < count; ++r)
    {
        const CanvasGeometryRecord& record = records[r];
        if (!record.valid || record.meshData == nullptr)
            continue;
        const VertexData& data = record.meshData->m_VertexData;
        const Matrix4x4f& m = record.matrix;
        const Vector3f column0(m.Get(0, 0), m.Get(1, 0), m.Get(2, 0));
        // The length of the matrix's first column stands for the scale. A uniform scale of 2
        // doubles a transformed normal, and dividing by 2 restores its length. A scale near 0
        // skips the division.
        const float scale = Magnitude(column0);
        const bool hasNormals = data.HasChannel(ShaderChannel::Normal);
        const bool hasTangents = data.HasChannel(ShaderChannel::Tangent);
        for (int v = 0; v < record.vertexCount; ++v)
        {
            const uint32_t source = uint32_t(record.firstVertex + v);
            UIVertex& out = vertices[written + v];
            // Values for channels the mesh lacks. White leaves the record's colour as it is.
            float position[4] = {0, 0, 0, 1}, normal[4] = {0, 0, -1, 0}, color[4] = {1, 1, 1, 1};
            float uv0[4] = {0, 0, 0, 0}, uv1[4] = {0, 0, 0, 0}, tangent[4] = {1, 0, 0, -1};
            ReadChannel(data, ShaderChannel::Position, source, position);
            ReadChannel(data, ShaderChannel::Normal, source, normal);
            ReadChannel(data, ShaderChannel::Color, source, color);
            ReadChannel(data, ShaderChannel::TexCoord0, source, uv0);
            ReadChannel(data, ShaderChannel::TexCoord1, source, uv1);
            ReadChannel(data, ShaderChannel::Tangent, source, tangent);
            out.position = m.MultiplyPoint3(Vector3f(position[0], position[1], position[2]));
            // The default normal and tangent are written directly, since the matrix must not turn
            // them.
            if (hasNormals)
            {
                Vector3f n = m.MultiplyVector3(Vector3f(normal[0], normal[1], normal[2]));
                if (scale > 1e-6f)
                    n = n / scale;
                out.normal = n;
            }
            else
                out.normal = Vector3f(0, 0, -1);
            if (hasTangents)
            {
                Vector3f t = m.MultiplyVector3(Vector3f(tangent[0], tangent[1], tangent[2]));
                if (scale > 1e-6f)
                    t = t / scale;
                out.tangent = Vector4f(t.x, t.y, t.z, tangent[3]);
            }
            else
                out.tangent = Vector4f(1, 0, 0, -1);
            // Only red, green and blue are converted; alpha is linear already. BuildBatches has
            // converted record.color in the same way, so both factors are linear when multiplied.
            if (linear)
            {
                for (int c = 0; c < 3; ++c)
                    color[c] = CanvasGammaToLinear(color[c]);
            }
            out.color = ColorRGBAfToColorRGBA32(ColorRGBAf(color[0] * record.color[0], color[1] * record.color[1],
                                                           color[2] * record.color[2], color[3] * record.color[3]));
            out.uv0 = Vector2f(uv0[0], uv0[1]);
            out.uv1 = Vector2f(uv1[0], uv1[1]);
        }
        const uint16_t* source = record.meshData->GetIndices() + record.firstIndexByte / 2;
        const size_t available = record.meshData->GetIndexCount();
        // Makes indices relative to the batch's first vertex, which the draw range adds back as
        // baseVertex. For a batch that starts at 100, a record written at 104 and a submesh that
        // starts at vertex 8, the shift is 4 - 8 = -4. Source index 9 becomes 5, which is vertex
        // 105 in the buffer.
        const int32_t shift = (written - record.baseVertex) - record.firstVertex;
        for (int i = 0; i < record.indexCount; ++i)
        {
            const size_t at = size_t(record.firstIndexByte / 2) + size_t(i);
            // An index past the mesh's end falls back to the submesh's first vertex. An index is
            // still written for it, so the records that follow keep their places in the buffer.
            const int32_t index = at < available ? int32_t(source[i]) : record.firstVertex;
            indices[indexPosition++] = uint16_t(index + shift);
        }
        written += record.vertexCount;
    }
    return written;
}

// ---- Batch data ----------------------------------------------------------------------

// The instruction and geometry record arrays of a build, kept with their
// capacity from build to build: a large canvas would otherwise fault in
// fresh pages for them at every build. Only the jobs of the running build
// use them (Build and Release wait for those first); each job leaves the
// record arrays it used empty, and the sort rewrites its arrays whole.
struct CanvasBatchData::InstructionStorage
{
    // One array per range, so the range jobs append without a lock.
    CanvasInstructionArray ranges[kMaxJobRanges];
    CanvasInstructionArray instructions;
    CanvasInstructionOrder order;
    CanvasGeometryArray geometry;
};

// Everything one build hands to its jobs. Build allocates it and GeometryJob deletes it. entries
// points to the caller's array, which has to stay in place and unchanged until the range jobs have
// read it.
struct CanvasBatchData::JobContext
{
    CanvasBatchData* owner = nullptr;
    const CanvasRenderEntry* entries = nullptr;
    int entryCount = 0;
    CanvasMaterialSet loadedMaterials;
    CanvasBatchSettings settings;
    ColorRGBAf tint;
    bool linear = false;
    int rangeCount = 0;
    JobRange ranges[kMaxJobRanges] = {};
    InstructionStorage* storage = nullptr; // the owner's, empty at the start
    MinMaxAABB rangeBounds[kMaxJobRanges];
    MinMaxAABB bounds;
    JobFence instructionFence;
    JobFence sortFence;
    GeometryJobData geometryJob;
    GeometryJobOutput geometryOutput;
};

CanvasBatchData::~CanvasBatchData()
{
    Release();
}

// Each index writes its own array and its own bounds, and the context is otherwise only read, so
// the ranges can run side by side.
void CanvasBatchData::InstructionRangeJob(void* userData, unsigned index)
{
    JobContext& context = *static_cast<JobContext*>(userData);
    const JobRange& range = context.ranges[index];
    BuildCanvasInstructions(context.entries + range.start, int(range.count), context.settings.screenSpace,
                            context.loadedMaterials, context.storage->ranges[index], context.rangeBounds[index]);
}

// Runs after all the range jobs. Joining the arrays in range order restores the canvas's order,
// which the depth rule depends on.
void CanvasBatchData::CombineJob(void* userData)
{
    JobContext& context = *static_cast<JobContext*>(userData);
    InstructionStorage& storage = *context.storage;
    size_t total = 0;
    for (int r = 0; r < context.rangeCount; ++r)
        total += storage.ranges[r].size();
    storage.instructions.reserve(total);
    for (int r = 0; r < context.rangeCount; ++r)
    {
        for (const CanvasRenderInstruction& instruction : storage.ranges[r])
            storage.instructions.push_back(instruction);
        const MinMaxAABB& b = context.rangeBounds[r];
        // A range that kept no drawable instruction has no valid bounds to add.
        if (b.IsValid())
        {
            context.bounds.Encapsulate(b.m_Min);
            context.bounds.Encapsulate(b.m_Max);
        }
        storage.ranges[r].clear();
    }
    // Numbered after filtering, so the numbers have no gaps and rise with position. That lets
    // SortCanvasKeys take its radix path.
    for (size_t i = 0; i < storage.instructions.size(); ++i)
        storage.instructions[i].index = int32_t(i);
}

void CanvasBatchData::SortJob(void* userData)
{
    JobContext& context = *static_cast<JobContext*>(userData);
    OrderCanvasInstructions(context.storage->instructions, context.settings, context.bounds, context.storage->order);
}

void CanvasBatchData::BatchJob(void* userData)
{
    JobContext& context = *static_cast<JobContext*>(userData);
    context.owner->BuildBatches(context.storage->instructions, context.storage->order.drawn.data(), context.tint,
                                context.linear, context.storage->geometry);
    // The mesh references are now in the hands of the geometry records, so nothing has to be
    // released for the instructions.
    context.storage->instructions.clear();
}

// Writes the vertices and ends the build's use of its context. The references are given back even
// when there is no output to write to.
void CanvasBatchData::GeometryJob(GeometryJobData* data)
{
    // Scheduled behind the batch job: the records are complete.
    JobContext* context = static_cast<JobContext*>(data->userData);
    const GeometryJobOutput& output = *data->output;
    CanvasGeometryArray& geometry = context->storage->geometry;
    if (output.vertices != nullptr && output.indices != nullptr)
        FillCanvasGeometry(geometry.data(), int(geometry.size()), context->linear,
                           static_cast<UIVertex*>(output.vertices), output.indices);
    for (CanvasGeometryRecord& record : geometry)
    {
        if (record.valid)
            ThreadSharedObject::Release(record.meshData, kMemVertexData);
    }
    geometry.clear();
    // Comes last, because data->output and the geometry job description live inside the context.
    VELMO_DELETE(context, kMemTempJobAlloc);
}

// Walks the instructions in drawing order and appends draw records, each covering consecutive
// batches of one material, together with one geometry record per drawable instruction. It adds to
// m_DrawRecords, m_BatchesUsed and m_Bounds, which Build resets beforehand.
void CanvasBatchData::BuildBatches(const CanvasInstructionArray& instructions, const int32_t* drawn,
                                   const ColorRGBAf& tint, bool linear, CanvasGeometryArray& geometry)
{
    // Read through the positions: a sorted copy would cost a large canvas
    // one more write and read of every instruction.
    auto at = [&instructions, drawn](size_t i) -> const CanvasRenderInstruction& {
        // Without an order the instructions are taken as they stand.
        return instructions[drawn != nullptr ? size_t(drawn[i]) : i];
    };
    const size_t count = instructions.size();
    const CanvasPropertyNames& names = GetPropertyNames();
    // The round trip through 8 bits per channel limits the tint to the steps a vertex colour can
    // hold.
    const ColorRGBAf tintColor = ColorRGBA32ToColorRGBAf(ColorRGBAfToColorRGBA32(tint));
    geometry.reserve(geometry.size() + count);
    int32_t vertexSum = 0, indexSum = 0;
    size_t i = 0;
    while (i < count)
    {
        // A nested canvas gets a record without batches, which holds its place between the draws
        // before and after it.
        if (at(i).nestedMarker)
        {
            CanvasDrawRecord record;
            record.nestedCanvas = true;
            m_DrawRecords.push_back(record);
            ++i;
            continue;
        }
        CanvasDrawRecord record;
        record.material = at(i).material;
        record.firstBatch = m_BatchesUsed;
        while (i < count && !at(i).nestedMarker && at(i).material == record.material)
        {
            const CanvasRenderInstruction& first = at(i);
            // Batches and their property sheets are reused from build to build; m_BatchesUsed
            // tells how many belong to this one. The reference below is taken after push_back,
            // which may move the array.
            if (m_BatchesUsed == int32_t(m_Batches.size()))
            {
                CanvasBatch slot;
                slot.properties = VELMO_NEW(ShaderPropertySheet, kMemDynamicArray)(kMemDynamicArray);
                m_Batches.push_back(slot);
            }
            CanvasBatch& batch = m_Batches[size_t(m_BatchesUsed++)];
            ++record.batchCount;
            batch.range = DrawBuffersRange();
            // Indices are 16-bit, so the byte offset is twice the number of indices before this
            // batch.
            batch.range.firstIndexByte = 2 * indexSum;
            batch.range.baseVertex = vertexSum;
            int32_t vertices = 0, indices = 0;
            // The first instruction goes in untested, so each pass makes progress even if that one
            // alone exceeds the vertex limit.
            do
            {
                if (i + 8 < count)
                    __builtin_prefetch(&at(i + 8));
                const CanvasRenderInstruction& instruction = at(i);
                CanvasGeometryRecord out;
                out.meshData = instruction.meshData;
                out.firstVertex = int32_t(instruction.submesh.firstVertex);
                out.vertexCount = int32_t(instruction.submesh.vertexCount);
                out.firstIndexByte = int32_t(instruction.submesh.firstByte);
                out.indexCount = int32_t(instruction.submesh.indexCount);
                out.matrix = instruction.matrix;
                // The batch's first vertex, the same for all its records. vertexSum grows only
                // after the batch is complete.
                out.baseVertex = vertexSum;
                out.valid = true;
                ColorRGBAf c = instruction.color;
                ColorRGBAf t = tintColor;
                if (linear)
                {
                    c.r = CanvasGammaToLinear(c.r);
                    c.g = CanvasGammaToLinear(c.g);
                    c.b = CanvasGammaToLinear(c.b);
                    t.r = CanvasGammaToLinear(t.r);
                    t.g = CanvasGammaToLinear(t.g);
                    t.b = CanvasGammaToLinear(t.b);
                }
                out.color[0] = t.r * c.r;
                out.color[1] = t.g * c.g;
                out.color[2] = t.b * c.b;
                // Alpha carries the fading from the canvas and the parents and is not converted to
                // linear.
                out.color[3] = t.a * c.a * instruction.inheritedAlpha;
                geometry.push_back(out);
                m_Bounds.Encapsulate(instruction.canvasBounds.m_Min);
                m_Bounds.Encapsulate(instruction.canvasBounds.m_Max);
                vertices += out.vertexCount;
                indices += out.indexCount;
                ++i;
            } while (i < count && !at(i).nestedMarker && SameBatchState(first, at(i)) &&
                     vertices + int32_t(at(i).submesh.vertexCount) <= kMaxCanvasBatchVertices);
            // Neighbours were compared with first rather than with each other. The sheet below is
            // filled from first, and small clip differences cannot add up along the batch.
            batch.range.indexCount = indices;
            batch.range.vertexCount = vertices;
            vertexSum += vertices;
            indexSum += indices;

            ShaderPropertySheet& sheet = *batch.properties;
            sheet.Clear(true);
            sheet.SetTextureWithExplicitSize(names.mainTex, first.texture, int(first.textureInfo[2]),
                                             int(first.textureInfo[3]), first.textureInfo[0], first.textureInfo[1]);
            // Adding (1, 1, 1, 0) to a sample whose colour is 0 gives white with the sample's own
            // alpha. Other textures get an addition of 0.
            sheet.SetVector(names.textureSampleAdd,
                            first.alphaTexture ? Vector4f(1, 1, 1, 0) : Vector4f(0, 0, 0, 0), false);
            sheet.SetFloat(names.useClipRect, false, first.rectClipping ? 1.0f : 0.0f);
            const float inf = std::numeric_limits<float>::infinity();
            const float* r = first.clipRect;
            // The rectangle is stored as a corner and a size and bound as two corners: (10, 20,
            // 100, 50) becomes (10, 20, 110, 70). Without clipping the infinite rectangle contains
            // every finite point.
            sheet.SetVector(names.clipRect,
                            first.rectClipping ? Vector4f(r[0], r[1], r[0] + r[2], r[1] + r[3])
                                               : Vector4f(-inf, -inf, inf, inf),
                            false);
        }
        m_DrawRecords.push_back(record);
    }
}

// Starts a new build and returns while its jobs may still be running. vertexTotal and indexTotal
// have to be at least the sums over the instructions that survive filtering, as they size the
// buffers the geometry job writes to.
void CanvasBatchData::Build(int entryCount, const CanvasRenderEntry* entries, int vertexTotal, int indexTotal,
                            const CanvasBatchSettings& settings, float inheritedAlpha)
{
    // The previous build's jobs use the same storage, batches and buffers, so they must be done
    // before anything is reset.
    Sync();
    m_DrawRecords.clear();
    m_BatchesUsed = 0;
    m_Bounds.Init();
    GetPropertyNames();

    if (HasMainThreadGfxDevice())
    {
        GfxDevice& device = GraphicsDeviceForMainThread();
        if (m_VertexDeclaration == nullptr)
        {
            VertexChannelsLayout layout;
            CalculateChannelLayout(kUIVertexChannels, kDefaultVertexChannelFormats, layout.channels);
            m_VertexDeclaration = device.GetVertexDeclaration(layout);
        }
        if (m_VertexBuffer == nullptr)
            m_VertexBuffer = device.CreateVertexBuffer();
        const size_t vertexBytes = size_t(std::max(vertexTotal, 0)) * kCanvasVertexStride;
        // The buffers only grow. A canvas that shrinks and grows again within the earlier size
        // needs no new allocation.
        if (m_VertexBuffer != nullptr && m_VertexBytes < vertexBytes)
        {
            device.UpdateBuffer(m_VertexBuffer, kDynamicBufferUsage, 0, vertexBytes, nullptr, 0);
            m_VertexBytes = vertexBytes;
        }
        if (m_IndexBuffer == nullptr)
            m_IndexBuffer = device.CreateIndexBuffer();
        const size_t indexBytes = size_t(std::max(indexTotal, 0)) * 2;
        if (m_IndexBuffer != nullptr && m_IndexBytes < indexBytes)
        {
            device.UpdateBuffer(m_IndexBuffer, kDynamicBufferUsage, 0, indexBytes, nullptr, 0);
            m_IndexBytes = indexBytes;
        }
    }
    // The records are already cleared, so an empty canvas ends up with nothing to draw and no job
    // pending.
    if (entryCount <= 0 || vertexTotal <= 0 || indexTotal <= 0)
        return;

    if (m_Storage == nullptr)
        m_Storage = VELMO_NEW(InstructionStorage, kMemDynamicArray)();
    JobContext* context = VELMO_NEW(JobContext, kMemTempJobAlloc)();
    context->owner = this;
    context->storage = m_Storage;
    context->entries = entries;
    context->entryCount = entryCount;
    CollectLoadedCanvasMaterials(entries, entryCount, context->loadedMaterials);
    context->settings = settings;
    // Rounds alpha to the nearest of 255 steps: 0.5 gives floor(128.0) / 255, about 0.502.
    context->tint = ColorRGBAf(1, 1, 1, std::floor(inheritedAlpha * 255.0f + 0.5f) / 255.0f);
    context->linear = IsActiveColorSpaceLinear();
    context->rangeCount = BuildJobRangesForJobCount(
        context->ranges, entryCount,
        CalculateCanvasInstructionRanges(entryCount, GetJobQueue() != nullptr ? GetJobQueueThreadCount() : 0));

    // The fences chain the steps: combining follows all the ranges, sorting follows combining, and
    // batching follows sorting. m_JobFence therefore stands for everything up to the batches.
    ScheduleJobForEach(context->instructionFence, &InstructionRangeJob, context, context->rangeCount, &CombineJob);
    ScheduleJobDepends(context->sortFence, &SortJob, context, context->instructionFence);
    ScheduleJobDepends(m_JobFence, &BatchJob, context, context->sortFence);

    if (HasMainThreadGfxDevice() && m_VertexBuffer != nullptr && m_IndexBuffer != nullptr)
    {
        GfxDevice& device = GraphicsDeviceForMainThread();
        m_GeometryJobHandle = device.AllocateGeometryJobHandle();
        GeometryJobData& job = context->geometryJob;
        job.handle = m_GeometryJobHandle;
        job.output = &context->geometryOutput;
        job.userData = context;
        job.vertexBuffer = m_VertexBuffer;
        job.vertexBytes = uint32_t(size_t(vertexTotal) * kCanvasVertexStride);
        job.indexBuffer = m_IndexBuffer;
        job.indexBytes = uint32_t(size_t(indexTotal) * 2);
        // The geometry job reads the records the batch job writes, so it must not start before
        // that fence.
        job.dependsOn = m_JobFence;
        // GeometryJob deletes the context and may run at any time from here on, so the context
        // must not be touched after this call.
        device.ScheduleGeometryJobs(&GeometryJob, &job, 1);
    }
    else
    {
        // No device to write into: the records still give their references back.
        SyncFence(m_JobFence);
        // With an empty output GeometryJob skips the writing, releases the mesh references and
        // deletes the context.
        context->geometryOutput = GeometryJobOutput();
        context->geometryJob.output = &context->geometryOutput;
        context->geometryJob.userData = context;
        GeometryJob(&context->geometryJob);
    }
}

// m_JobFence covers the steps up to the batch job. The geometry job comes after it and is ended
// through its handle. Setting the handle to 0 makes a second call skip that part.
void CanvasBatchData::Sync()
{
    SyncFence(m_JobFence);
    if (m_GeometryJobHandle != 0)
    {
        if (HasMainThreadGfxDevice())
        {
            GfxDevice& device = GraphicsDeviceForMainThread();
            if (device.IsGeometryJobHandleLive(m_GeometryJobHandle))
                device.EndGeometryJob(m_GeometryJobHandle);
        }
        m_GeometryJobHandle = 0;
    }
}

// Gives back everything the object holds and returns it to its initial state, from which Build can
// create it all again. Jobs are finished first, as they write to these arrays and buffers.
void CanvasBatchData::Release()
{
    Sync();
    // Goes over all the slots ever made, not just the ones the last build used, since each has its
    // own sheet.
    for (CanvasBatch& batch : m_Batches)
        ThreadSharedObject::Release(batch.properties, kMemDynamicArray);
    m_Batches = dynamic_array<CanvasBatch, kMemDynamicArray>();
    m_DrawRecords = dynamic_array<CanvasDrawRecord, kMemDynamicArray>();
    VELMO_DELETE(m_Storage, kMemDynamicArray);
    m_Storage = nullptr;
    m_BatchesUsed = 0;
    m_Bounds.Init();
    if (HasMainThreadGfxDevice())
    {
        GfxDevice& device = GraphicsDeviceForMainThread();
        if (m_VertexBuffer != nullptr)
            device.DeleteBuffer(m_VertexBuffer);
        if (m_IndexBuffer != nullptr)
            device.DeleteBuffer(m_IndexBuffer);
    }
    m_VertexBuffer = nullptr;
    m_IndexBuffer = nullptr;
    // Needed along with the null pointers: with the old sizes left in place, the next Build would
    // take its new, empty buffers for large enough and not allocate them.
    m_VertexBytes = m_IndexBytes = 0;
    m_VertexDeclaration = nullptr;
    m_GeometryJobHandle = 0;
}
}
