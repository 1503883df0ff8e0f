#pragma once
// Canvas batching: a canvas's render entries become draw records and batches
// (runs of compatible instructions that share one property sheet and one
// draw call), written into the canvas's own vertex and index buffers.
//
// Build schedules the work: the instruction build in up to 16 ranges, then
// the depth-and-sort job, then the batch job (whose fence the canvas keeps),
// and the geometry fill through the device's geometry jobs, scheduled behind
// the batch job so that no worker waits inside a job. The main thread calls
// Sync before it reads records, batches or bounds. The steps are also
// callable one by one (tests).
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/UI/CanvasRenderData.h"

class ShaderPropertySheet;
class VertexBuffer;
class IndexBuffer;
class VertexDeclaration;
struct UIVertex;
struct GeometryJobData;

namespace UI
{
constexpr int kCanvasVertexStride = 60;
constexpr int kMaxCanvasBatchVertices = 65535;
constexpr int kMinCanvasEntriesPerRange = 1024;

struct CanvasDrawRecord
{
    bool nestedCanvas = false; // stands for the next nested canvas; no batches
    InstanceID material = 0;
    int32_t firstBatch = 0;
    int32_t batchCount = 0;
};

struct CanvasBatch
{
    ShaderPropertySheet* properties = nullptr; // one reference, kept across builds
    DrawBuffersRange range;
};

struct CanvasBatchSettings
{
    bool screenSpace = true;
    float bucketSize = 0.1f;
    int32_t rectCellSize = 120;
};

// One drawn submesh of an entry.
struct CanvasRenderInstruction
{
    InstanceID material = 0;
    TextureID texture = 0;
    float textureInfo[4] = {};
    SharedMeshData* meshData = nullptr; // one reference while visible
    SubMesh submesh;
    int32_t index = 0;
    Matrix4x4f matrix = Matrix4x4f::identity;
    MinMaxAABB canvasBounds;
    ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
    float inheritedAlpha = 1.0f;
    float clipRect[4] = {};
    bool alphaTexture = false;
    bool rectClipping = false;
    bool nestedMarker = false;
    bool flat = true;
    bool cull = false;
    bool visible = true;
};

struct CanvasGeometryRecord
{
    SharedMeshData* meshData = nullptr; // one reference
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndexByte = 0;
    int32_t indexCount = 0;
    Matrix4x4f matrix = Matrix4x4f::identity;
    float color[4] = {1, 1, 1, 1};
    int32_t baseVertex = 0;
    bool valid = false;
};

typedef dynamic_array<CanvasRenderInstruction, kMemDynamicArray> CanvasInstructionArray;
typedef dynamic_array<CanvasGeometryRecord, kMemDynamicArray> CanvasGeometryArray;

// ---- The steps --------------------------------------------------------------------

// Number of instruction ranges for count entries with that many workers.
int CalculateCanvasInstructionRanges(int entryCount, int workerCount);
typedef dynamic_array<InstanceID, kMemDynamicArray> CanvasMaterialSet;
// The materials of entries that are in memory (nothing is loaded), sorted.
// Taken on the main thread before the jobs start: a job looking them up would
// wait on the instance-ID map's lock, which object deletion holds while it
// waits for the canvas's jobs.
void CollectLoadedCanvasMaterials(const CanvasRenderEntry* entries, int count, CanvasMaterialSet& out);
// Appends the visible instructions of entries (each holding a mesh reference)
// and unites their canvas bounds into bounds. Instructions whose material is
// not in loadedMaterials are dropped.
void BuildCanvasInstructions(const CanvasRenderEntry* entries, int count, bool screenSpace,
                             const CanvasMaterialSet& loadedMaterials, CanvasInstructionArray& out,
                             MinMaxAABB& bounds);
// The grid cell size: the larger of the rect cell size and bucket size times
// the larger side of the bounds, truncated, and never below 1.
int CalculateCanvasGridCellSize(const CanvasBatchSettings& settings, const MinMaxAABB& bounds);
struct CanvasSortScratch;
// The depth and the drawing order of a canvas's instructions, with the
// working arrays of the depth search and the sort, all kept with their
// capacity by a caller that orders again and again.
struct CanvasInstructionOrder
{
    CanvasInstructionOrder() = default;
    ~CanvasInstructionOrder();
    CanvasInstructionOrder(const CanvasInstructionOrder&) = delete;
    CanvasInstructionOrder& operator=(const CanvasInstructionOrder&) = delete;

    dynamic_array<int32_t, kMemDynamicArray> depths; // per instruction, in instruction order
    dynamic_array<int32_t, kMemDynamicArray> drawn;  // instruction positions in drawing order
    CanvasSortScratch* scratch = nullptr;
};
// Depth of each instruction, then the drawing order: by depth, material,
// texture and index.
void OrderCanvasInstructions(const CanvasInstructionArray& instructions, const CanvasBatchSettings& settings,
                             const MinMaxAABB& bounds, CanvasInstructionOrder& order);
bool CanShareCanvasBatch(const CanvasRenderInstruction& placed, const CanvasRenderInstruction& next);
// Gamma to linear of one component.
float CanvasGammaToLinear(float c);
// Fills the geometry of count records; answers the vertices written.
// Releases nothing.
int FillCanvasGeometry(const CanvasGeometryRecord* records, int count, bool linear, UIVertex* vertices,
                       uint16_t* indices);

class CanvasBatchData
{
public:
    CanvasBatchData() = default;
    ~CanvasBatchData();
    CanvasBatchData(const CanvasBatchData&) = delete;
    CanvasBatchData& operator=(const CanvasBatchData&) = delete;

    // Prepares the buffers and schedules the jobs; entries must stay unchanged
    // until the next Sync.
    void Build(int entryCount, const CanvasRenderEntry* entries, int vertexTotal, int indexTotal,
               const CanvasBatchSettings& settings, float inheritedAlpha);
    // Waits for the batch job, then ends the geometry job.
    void Sync();
    // Sync, then drops sheets, buffers, arrays and the declaration.
    void Release();

    // Valid after Sync.
    const dynamic_array<CanvasDrawRecord, kMemDynamicArray>& GetDrawRecords() const { return m_DrawRecords; }
    const CanvasBatch* GetBatches() const { return m_Batches.data(); }
    int GetBatchesUsed() const { return m_BatchesUsed; }
    // Empty (Init) when nothing was batched.
    const MinMaxAABB& GetBounds() const { return m_Bounds; }
    VertexBuffer* GetVertexBuffer() const { return m_VertexBuffer; }
    IndexBuffer* GetIndexBuffer() const { return m_IndexBuffer; }
    VertexDeclaration* GetVertexDeclaration() const { return m_VertexDeclaration; }
    int GetVertexStride() const { return kCanvasVertexStride; }

    // The batch build (the batch job's body) on the instructions taken in
    // drawing order (drawn: their positions; null: as they are): fills
    // records, batches and bounds and appends one geometry record per
    // batched instruction (mesh references move into them).
    void BuildBatches(const CanvasInstructionArray& instructions, const int32_t* drawn, const ColorRGBAf& tint,
                      bool linear, CanvasGeometryArray& geometry);

private:
    struct JobContext;
    struct InstructionStorage;
    static void InstructionRangeJob(void* userData, unsigned index);
    static void CombineJob(void* userData);
    static void SortJob(void* userData);
    static void BatchJob(void* userData);
    static void GeometryJob(GeometryJobData* data);

    dynamic_array<CanvasDrawRecord, kMemDynamicArray> m_DrawRecords;
    dynamic_array<CanvasBatch, kMemDynamicArray> m_Batches;
    int32_t m_BatchesUsed = 0;
    MinMaxAABB m_Bounds;
    VertexBuffer* m_VertexBuffer = nullptr;
    IndexBuffer* m_IndexBuffer = nullptr;
    size_t m_VertexBytes = 0;
    size_t m_IndexBytes = 0;
    VertexDeclaration* m_VertexDeclaration = nullptr;
    JobFence m_JobFence;
    uint32_t m_GeometryJobHandle = 0;
    InstructionStorage* m_Storage = nullptr; // kept across builds; Release drops it
};
}
