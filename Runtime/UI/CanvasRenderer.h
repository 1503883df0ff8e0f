#pragma once
// UI::CanvasRenderer (class 222): the per-element component through which UI
// graphics hand their mesh, materials, texture, colour and clipping to the
// nearest canvas. It draws nothing: setters store the value, add dirty bits
// (CanvasRendererDirtyBits) and put the renderer into its canvas's dirty set;
// the canvas copies the changes into its render entries before batching
// (SyncToRenderData). Main thread only; the held mesh data is counted
// atomically because batch jobs hold further references.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/UI/CanvasRenderData.h"

class Material;
class Mesh;
class Texture;
struct MessageData;

namespace UI
{
class Canvas;

class CanvasRenderer : public Component
{
    VELMO_OBJECT_CLASS(CanvasRenderer, Component, kClassCanvasRenderer, false);

    explicit CanvasRenderer(MemoryLabel label);
    ~CanvasRenderer() override;

    // Marks dirty also when the colour is unchanged.
    void SetColor(const ColorRGBAf& color)
    {
        m_Color = color;
        MarkDirty(kDirtyColor | kDirtyRebatch);
    }
    const ColorRGBAf& GetColor() const { return m_Color; }
    void EnableRectClipping(const Rectf& rect);
    void DisableRectClipping();
    bool GetHasPopInstruction() const { return m_HasPopInstruction; }
    void SetHasPopInstruction(bool value);

    int GetMaterialCount() const { return int(m_Materials.size()); }
    // A count below 0 is refused with an error and changes nothing.
    void SetMaterialCount(int count);
    // An index outside [0, count) logs "Failed setting material. Index is out
    // of bounds." and changes nothing.
    void SetMaterial(Material* material, int index);
    InstanceID GetMaterialID(int index) const { return m_Materials[size_t(index)]; }
    int GetPopMaterialCount() const { return int(m_PopMaterials.size()); }
    void SetPopMaterialCount(int count);
    void SetPopMaterial(Material* material, int index);

    void SetTexture(Texture* texture);
    TextureID GetTextureID() const { return m_Texture; }
    void SetMesh(Mesh* mesh);
    SharedMeshData* GetMeshData() const { return m_MeshData; }
    // Mesh none, white (without marking), no materials, texture none.
    void Clear();
    bool GetCull() const { return m_Cull; }
    void SetCull(bool cull);
    // The main slot's absolute depth; -1 while detached.
    int GetAbsoluteDepth() const { return m_MainSlot.absoluteDepth; }
    // A position, matrix or bounds change is waiting for the next batching.
    bool HasMoved() const { return (m_DirtyBits & (kDirtyCanvasBounds | kDirtyMatrix | kDirtyLocalBounds | kDirtyProcessInactive)) != 0; }

    // ---- Canvas side ------------------------------------------------------------
    uint16_t GetDirtyBits() const { return m_DirtyBits; }
    Canvas* GetCanvas() const { return m_Canvas; }
    CanvasRendererSlot& GetMainSlot() { return m_MainSlot; }
    CanvasRendererSlot& GetPopSlot() { return m_PopSlot; }
    int GetVertexContribution() const { return m_VertexContribution; }
    int GetIndexContribution() const { return m_IndexContribution; }
    void SetCanvasMoved() { m_CanvasMoved = true; }
    // Attaches the main or pop instruction to the canvas's render data.
    void AttachTo(Canvas& canvas, bool pop);
    // Copies the dirty state into the entries and clears the bits.
    void SyncToRenderData();
    void UpdateContributions();
    // Adds the bits and hands the renderer to the manager's dirty set. A
    // renderer without a canvas, or listed in its canvas's set already, is
    // not handed again: the manager would change nothing (CanvasManager).
    void MarkDirty(uint16_t bits)
    {
        m_DirtyBits = uint16_t(m_DirtyBits | bits);
        if (m_Canvas != nullptr && m_DirtySetCanvas != m_Canvas)
            HandToManager();
    }
    // The canvas whose dirty set lists this renderer and its position there,
    // kept by the manager so that a repeated mark costs no lookup and a
    // removal no search; null and -1 when in none.
    Canvas* GetDirtySetCanvas() const { return m_DirtySetCanvas; }
    int32_t GetDirtySetIndex() const { return m_DirtySetIndex; }
    void SetDirtySetCanvas(Canvas* canvas, int32_t index = -1)
    {
        m_DirtySetCanvas = canvas;
        m_DirtySetIndex = index;
    }

    // ---- Object and component operations ------------------------------------------
    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;

    static void OnTransformChangedMessage(Object* receiver, int messageIndex, MessageData& data);
    static void OnCanvasGroupChangedMessage(Object* receiver, int messageIndex, MessageData& data);
    static void OnCanvasHierarchyChangedMessage(Object* receiver, int messageIndex, MessageData& data);
    void OnTransformChanged(int mask);
    void OnCanvasHierarchyChanged();

private:
    void HandToManager();
    void CopyInto(CanvasRenderEntry& entry, bool pop, uint16_t bits, const CanvasRenderData& data);
    void CopyAllButColor(CanvasRenderEntry& entry, bool pop, uint16_t bits, const CanvasRenderData& data);
    float ComputeInheritedAlpha() const;

    // What a setter and the sync of its dirty bits touch every frame comes
    // first, together: a colour change reads and writes only these lines of
    // the renderer.
    ColorRGBAf m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    uint16_t m_DirtyBits = 0;
    bool m_HasPopInstruction = false;
    bool m_CanvasMoved = false;
    int32_t m_DirtySetIndex = -1;
    Canvas* m_Canvas = nullptr;
    Canvas* m_DirtySetCanvas = nullptr;
    CanvasRendererSlot m_MainSlot;
    CanvasRendererSlot m_PopSlot;

    SharedMeshData* m_MeshData = nullptr; // one reference held
    MinMaxAABB m_LocalBounds;
    dynamic_array<SubMesh, kMemDynamicArray> m_Submeshes;
    dynamic_array<InstanceID, kMemDynamicArray> m_Materials;
    dynamic_array<InstanceID, kMemDynamicArray> m_PopMaterials;
    TextureID m_Texture = 0;
    float m_TextureInfo[4] = {}; // texel width, texel height, width, height
    bool m_AlphaTexture = false;
    bool m_Cull = false;
    bool m_RectClipping = false;
    float m_ClipRect[4] = {};
    int32_t m_VertexContribution = 0;
    int32_t m_IndexContribution = 0;
};

// Flag 4 on the canvas, then on its parent canvases upwards while the canvas
// just marked holds no render entries.
void MarkCanvasForRebuild(Canvas* canvas);
void MarkCanvasAncestorsForRebuild(Canvas* canvas);
}
