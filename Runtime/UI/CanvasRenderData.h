#pragma once
// The render data of one canvas: a flat list of render entries in drawing
// order (one per renderer instruction and one marker per nested canvas that
// has renderers), the slots through which renderers own their entries, the
// root matrix every entry maps into, the vertex and index totals and the
// canvas flags. Batching reads only the entries. Main thread only; batch jobs
// read the entries between the sync and the next frame's sync.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/SharedMeshData.h"

class SharedMeshData;

namespace UI
{
class CanvasRenderData;

// Canvas flags.
enum CanvasFlags : uint16_t
{
    kCanvasBatchesDirty = 2,    // rebuild the batches at the next batching
    kCanvasRenderDataDirty = 4, // collect the renderers again
    kCanvasStructureDirty = 6,
};

// Renderer dirty bits: what to copy from a renderer into its entries.
enum CanvasRendererDirtyBits : uint16_t
{
    kDirtyCanvasBounds = 0x001,
    kDirtyMatrix = 0x002,
    kDirtyLocalBounds = 0x004,
    kDirtyMaterials = 0x008,
    kDirtyClipping = 0x010,
    kDirtyMesh = 0x020,
    kDirtyColor = 0x040,
    kDirtyInheritedAlpha = 0x080,
    kDirtyEntryIndex = 0x100,
    kDirtyCull = 0x200,
    kDirtyProcessInactive = 0x400, // lets the sync run on an inactive game object
    kDirtyRebatch = 0x800,         // bounds, matrix and clipping copies also rebatch
    kDirtyAllButInactive = 0xbff,
};

// At most this many submeshes and materials of a renderer are drawn.
constexpr int kMaxCanvasSubmeshes = 8;

// One of a renderer's two handles on the entries (main and pop). Detached:
// null owner and -1 everywhere else.
struct CanvasRendererSlot
{
    CanvasRenderData* owner = nullptr;
    int32_t entryIndex = -1;
    int32_t slotIndex = -1;
    int32_t absoluteDepth = -1;

    bool IsAttached() const { return owner != nullptr; }
    void Reset()
    {
        owner = nullptr;
        entryIndex = -1;
        slotIndex = -1;
        absoluteDepth = -1;
    }
};

struct CanvasRenderEntry
{
    InstanceID materials[kMaxCanvasSubmeshes] = {};
    SubMesh submeshes[kMaxCanvasSubmeshes] = {};
    int32_t instructionCount = 0;
    TextureID texture = {};
    float textureInfo[4] = {}; // texel width, texel height, width, height
    SharedMeshData* meshData = nullptr; // one reference held
    int32_t entryIndex = 0;
    Matrix4x4f matrix = Matrix4x4f::identity; // renderer space to root-canvas space
    MinMaxAABB localBounds;
    MinMaxAABB canvasBounds;
    // (min x, min y, -max x, -max y) and (max x, max y, -min x, -min y) of the
    // canvas bounds, for four-lane overlap tests.
    float rectForms[8] = {};
    ColorRGBAf color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    float inheritedAlpha = 1.0f;
    float clipRect[4] = {}; // x, y, width, height
    bool alphaTexture = false;
    bool rectClipping = false;
    bool nestedMarker = false;
    bool flat = true; // both z of the canvas bounds within 0.001 of 0
    bool cull = false;

    // Canvas bounds, rectangle forms and flat from the local bounds and matrix.
    void UpdateCanvasBounds(bool updateFlat);
    // Drops the held mesh data reference.
    void ReleaseMeshData();
};

class CanvasRenderData
{
public:
    CanvasRenderData() = default;
    ~CanvasRenderData();
    CanvasRenderData(const CanvasRenderData&) = delete;
    CanvasRenderData& operator=(const CanvasRenderData&) = delete;

    // Appends a default entry and the slot; the slot keeps its absolute depth.
    void AttachSlot(CanvasRendererSlot& slot);
    // Releases the entry's mesh data, leaves a null in the slot list and
    // resets the slot. The entry itself stays until the next rebuild.
    void DetachSlot(CanvasRendererSlot& slot);
    // Resets every slot still owned here, releases all mesh data, empties
    // both lists and zeroes the totals.
    void Clear();
    // As Clear, but gives the memory back and leaves the totals.
    void Free();

    dynamic_array<CanvasRendererSlot*, kMemDynamicArray>& GetSlots() { return m_Slots; }
    const dynamic_array<CanvasRendererSlot*, kMemDynamicArray>& GetSlots() const { return m_Slots; }
    dynamic_array<CanvasRenderEntry, kMemDynamicArray>& GetEntries() { return m_Entries; }
    const dynamic_array<CanvasRenderEntry, kMemDynamicArray>& GetEntries() const { return m_Entries; }

    Matrix4x4f rootMatrix = Matrix4x4f::identity; // world to root-canvas local
    int32_t vertexTotal = 0;
    int32_t indexTotal = 0;
    uint16_t flags = 0;

    void SetFlags(uint16_t bits) { flags = uint16_t(flags | bits); }
    bool HasFlags(uint16_t bits) const { return (flags & bits) != 0; }

private:
    void ReleaseAllMeshData();

    dynamic_array<CanvasRendererSlot*, kMemDynamicArray> m_Slots;
    dynamic_array<CanvasRenderEntry, kMemDynamicArray> m_Entries;
};
}
