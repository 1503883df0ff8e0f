/*
 * Turns changes on a renderer into dirty bits and later copies the changed fields into its canvas
 * entries in one sync. Setters store the value first and mark afterwards; the sync reads the
 * stored fields, so repeated changes between two syncs cost one copy. Changes of parent, sibling
 * order or pop instruction take another path: they flag the canvas to collect its renderers again,
 * and attaching then asks for a full copy into the new entry.
 */
#include "Runtime/UI/CanvasRenderer.h"

#include <algorithm>

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"
#include "Runtime/UI/ActiveInHierarchy.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/UI/CanvasGroup.h"
#include "Runtime/UI/CanvasManager.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

namespace UI
{
namespace
{
const char* const kMaterialIndexError = "Failed setting material. Index is out of bounds.";
}

void MarkCanvasAncestorsForRebuild(Canvas* canvas)
{
    for (Canvas* parent = canvas != nullptr ? canvas->GetParentCanvas() : nullptr; parent != nullptr;
         parent = parent->GetParentCanvas())
    {
        // The flag is set before the test, so the nearest parent is flagged in any case. An empty
        // canvas has no marker in its parent, and gaining renderers changes the parent's list too,
        // hence the walk goes on through empty ones. With A holding B holding C, where B is empty
        // and A is not, marking C flags B and A and stops there.
        parent->SetCanvasFlags(kCanvasRenderDataDirty);
        if (!parent->GetRenderData().GetEntries().empty())
            break;
    }
}

void MarkCanvasForRebuild(Canvas* canvas)
{
    if (canvas == nullptr)
        return;
    canvas->SetCanvasFlags(kCanvasRenderDataDirty);
    MarkCanvasAncestorsForRebuild(canvas);
}

CanvasRenderer::CanvasRenderer(MemoryLabel label) : Component(label) {}

CanvasRenderer::~CanvasRenderer()
{
    // CleanupBeforeDestroy has already dropped the reference and nulled the pointer through Clear;
    // this covers a renderer destroyed without it.
    ThreadSharedObject::Release(m_MeshData, kMemVertexData);
}

void CanvasRenderer::HandToManager()
{
    if (CanvasManager* manager = GetCanvasManagerPtr())
        manager->MarkRendererDirty(m_Canvas, *this);
}

// ---- Setters -------------------------------------------------------------------

void CanvasRenderer::EnableRectClipping(const Rectf& rect)
{
    // The enabled flag is part of the test because disabling keeps the old rectangle: enabling
    // again with the same numbers must still mark.
    if (m_RectClipping && m_ClipRect[0] == rect.x && m_ClipRect[1] == rect.y && m_ClipRect[2] == rect.width &&
        m_ClipRect[3] == rect.height)
        return;
    m_ClipRect[0] = rect.x;
    m_ClipRect[1] = rect.y;
    m_ClipRect[2] = rect.width;
    m_ClipRect[3] = rect.height;
    m_RectClipping = true;
    MarkDirty(kDirtyClipping | kDirtyRebatch);
}

void CanvasRenderer::DisableRectClipping()
{
    if (!m_RectClipping)
        return;
    m_RectClipping = false;
    MarkDirty(kDirtyClipping | kDirtyRebatch);
}

void CanvasRenderer::SetHasPopInstruction(bool value)
{
    if (value == m_HasPopInstruction)
        return;
    m_HasPopInstruction = value;
    // The pop instruction has an entry of its own, so the number of entries changes and a dirty
    // bit would not do. Without a canvas the value is just stored.
    if (m_Canvas != nullptr)
        m_Canvas->SetCanvasFlags(kCanvasRenderDataDirty);
}

namespace
{
// Scripts pass any int32; a negative count would ask for a huge array.
bool ResizeMaterials(dynamic_array<InstanceID, kMemDynamicArray>& materials, int count, const char* what)
{
    if (count < 0)
    {
        ErrorStringFormat("Failed setting %s count: %d is negative.", what, count);
        return false;
    }
    // False means that nothing changed, so the callers mark nothing, for a refused count as for an
    // equal one.
    if (size_t(count) == materials.size())
        return false;
    // Added places hold 0, the ID that StoreMaterial writes for a null material.
    materials.resize(size_t(count), 0);
    return true;
}

// Negative indices are refused as well as those at or beyond the count.
bool StoreMaterial(dynamic_array<InstanceID, kMemDynamicArray>& materials, Material* material, int index)
{
    if (index < 0 || size_t(index) >= materials.size())
    {
        ErrorString(kMaterialIndexError);
        return false;
    }
    const InstanceID previous = materials[size_t(index)];
    materials[size_t(index)] = material != nullptr ? material->GetInstanceID() : 0;
    // The ID is stored in either case; the result tells whether the place now refers to another
    // object, so setting the same material again causes no rebatch.
    return DereferenceInstanceID(previous) != static_cast<Object*>(material);
}
}

void CanvasRenderer::SetMaterialCount(int count)
{
    if (ResizeMaterials(m_Materials, count, "material"))
        MarkDirty(kDirtyMaterials | kDirtyRebatch);
}

void CanvasRenderer::SetMaterial(Material* material, int index)
{
    if (StoreMaterial(m_Materials, material, index))
        MarkDirty(kDirtyMaterials | kDirtyRebatch);
}

void CanvasRenderer::SetPopMaterialCount(int count)
{
    if (ResizeMaterials(m_PopMaterials, count, "pop material"))
        MarkDirty(kDirtyMaterials | kDirtyRebatch);
}

void CanvasRenderer::SetPopMaterial(Material* material, int index)
{
    if (StoreMaterial(m_PopMaterials, material, index))
        MarkDirty(kDirtyMaterials | kDirtyRebatch);
}

void CanvasRenderer::SetTexture(Texture* texture)
{
    TextureID id = 0;
    float info[4] = {};
    bool alpha = false;
    if (texture != nullptr)
    {
        id = texture->GetTextureID();
        info[0] = texture->GetTexelSizeX();
        info[1] = texture->GetTexelSizeY();
        info[2] = float(texture->GetDataWidth());
        info[3] = float(texture->GetDataHeight());
        const Texture2D* texture2D = ObjectCast<Texture2D>(static_cast<Object*>(texture));
        // Only a Texture2D in the Alpha8 format counts as an alpha texture; other texture classes
        // leave the flag false.
        alpha = texture2D != nullptr && texture2D->GetTextureFormat() == kTexFormatAlpha8;
    }
    const bool changed = id != m_Texture || alpha != m_AlphaTexture;
    m_Texture = id;
    std::copy(info, info + 4, m_TextureInfo);
    m_AlphaTexture = alpha;
    if (changed)
        MarkDirty(kDirtyMaterials | kDirtyRebatch);
}

void CanvasRenderer::SetMesh(Mesh* mesh)
{
    // An entry that copied the old mesh data holds its own reference, so the data lives on for the
    // batches until the next sync replaces it there.
    ThreadSharedObject::Release(m_MeshData, kMemVertexData);
    m_MeshData = nullptr;
    m_Submeshes.clear();
    m_LocalBounds.Init();
    if (mesh != nullptr)
    {
        m_MeshData = mesh->AcquireSharedMeshData();
        m_LocalBounds = MinMaxAABB(mesh->GetBounds());
        const uint32_t count = mesh->GetSubMeshCount();
        // All submeshes are stored all the same; the limit is applied where they are read. A mesh
        // with 10 submeshes keeps 10 here, while the entry and the vertex totals take the first 8.
        if (count > uint32_t(kMaxCanvasSubmeshes))
            WarningStringFormat("Mesh has more than the %d submeshes. Extra submeshes will be ignored.", kMaxCanvasSubmeshes);
        m_Submeshes.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            m_Submeshes.push_back(mesh->GetSubMesh(i));
    }
    // Marks even when the same mesh is set again, since its contents may have changed. The canvas
    // bounds are derived from the local bounds, so both bits go together.
    MarkDirty(kDirtyCanvasBounds | kDirtyLocalBounds | kDirtyMesh | kDirtyRebatch);
}

void CanvasRenderer::Clear()
{
    SetMesh(nullptr);
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    SetMaterialCount(0);
    SetTexture(nullptr);
    // These are the bits for canvas bounds, local bounds, materials, mesh and colour, plus rebatch
    // and kDirtyProcessInactive. The last one lets the sync empty the entry of an inactive
    // renderer too; without it the old mesh would stay there until the object became active.
    MarkDirty(0xc6d);
}

void CanvasRenderer::SetCull(bool cull)
{
    if (cull == m_Cull)
        return;
    m_Cull = cull;
    MarkDirty(kDirtyCull | kDirtyRebatch);
}

// ---- Render data -----------------------------------------------------------------------

void CanvasRenderer::AttachTo(Canvas& canvas, bool pop)
{
    m_Canvas = &canvas;
    canvas.GetRenderData().AttachSlot(pop ? m_PopSlot : m_MainSlot);
    // The new entry has added nothing to the totals yet. An old contribution kept here would be
    // subtracted at the next sync from totals that Clear has already set to zero.
    m_VertexContribution = 0;
    m_IndexContribution = 0;
    // The entry starts with default values, so everything has to be copied, not only what changed
    // since the last sync.
    m_DirtyBits = uint16_t(m_DirtyBits | kDirtyAllButInactive);
    if (CanvasManager* manager = GetCanvasManagerPtr())
        manager->MarkRendererDirty(&canvas, *this);
}

void CanvasRenderer::UpdateContributions()
{
    if (m_Canvas == nullptr)
        return;
    int32_t vertices = 0;
    int32_t indices = 0;
    // A culled renderer counts as zero, which takes its earlier share out of the totals below.
    if (!m_Cull)
    {
        const size_t count = std::min(m_Submeshes.size(), size_t(kMaxCanvasSubmeshes));
        for (size_t i = 0; i < count; ++i)
        {
            vertices += int32_t(m_Submeshes[i].vertexCount);
            indices += int32_t(m_Submeshes[i].indexCount);
        }
        if (m_HasPopInstruction)
        {
            vertices *= 2;
            indices *= 2;
        }
    }
    // After a change of parent m_Canvas is already the new canvas while the entry still lies in
    // the old one; the totals must change where the entry is.
    CanvasRenderData& data = m_MainSlot.owner != nullptr ? *m_MainSlot.owner : m_Canvas->GetRenderData();
    // Only the difference is added. Two submeshes of 4 vertices with a pop instruction make 16; if
    // 8 were counted before, the total grows by 8.
    data.vertexTotal += vertices - m_VertexContribution;
    data.indexTotal += indices - m_IndexContribution;
    m_VertexContribution = vertices;
    m_IndexContribution = indices;
}

float CanvasRenderer::ComputeInheritedAlpha() const
{
    bool endedByIgnore = false;
    const GameObject* stop = m_Canvas != nullptr ? m_Canvas->GetGameObjectPtr() : nullptr;
    return MultiplyGroupAlphas(GetGameObject(), stop, endedByIgnore);
}

// The colour copy depends on no other and no other on it: done first, it
// leaves a colour change (the frequent one) a single store.
inline void CanvasRenderer::CopyInto(CanvasRenderEntry& entry, bool pop, uint16_t bits, const CanvasRenderData& data)
{
    if (bits & kDirtyColor)
        entry.color = m_Color;
    // The two excluded control bits steer the sync and copy nothing. SetColor marks 0x840, which
    // leaves 0 here, so the larger function is not entered.
    if (bits & ~(kDirtyColor | kDirtyProcessInactive | kDirtyRebatch))
        CopyAllButColor(entry, pop, bits, data);
}

void CanvasRenderer::CopyAllButColor(CanvasRenderEntry& entry, bool pop, uint16_t bits, const CanvasRenderData& data)
{
    // Only the copies asked for read their fields.
    const dynamic_array<InstanceID, kMemDynamicArray>& materials = pop ? m_PopMaterials : m_Materials;
    auto materialCount = [&materials] { return int(std::min(materials.size(), size_t(kMaxCanvasSubmeshes))); };
    auto submeshCount = [this] { return int(std::min(m_Submeshes.size(), size_t(kMaxCanvasSubmeshes))); };

    if (bits & kDirtyEntryIndex)
        entry.entryIndex = (pop ? m_PopSlot : m_MainSlot).entryIndex;
    if (bits & kDirtyMatrix)
    {
        // World space lies between the two matrices: the transform leads from the renderer to the
        // world, the root matrix from there into the root canvas. The entry therefore goes stale
        // when either side moves.
        if (Transform* transform = GetGameObject().GetTransformComponent())
            MultiplyAffineMatrices(data.rootMatrix, transform->GetLocalToWorldMatrix(), entry.matrix);
    }
    if (bits & kDirtyCull)
        entry.cull = m_Cull;
    if (bits & kDirtyMesh)
    {
        // The entry gives up its old reference and takes one of its own, independent of the
        // renderer's.
        entry.ReleaseMeshData();
        if (m_MeshData != nullptr)
        {
            m_MeshData->Retain();
            entry.meshData = m_MeshData;
        }
        const int submeshes = submeshCount();
        // All eight places are written, so that a smaller mesh leaves no submesh of the previous
        // one behind.
        for (int i = 0; i < kMaxCanvasSubmeshes; ++i)
            entry.submeshes[i] = i < submeshes ? m_Submeshes[size_t(i)] : SubMesh();
        entry.instructionCount = std::min(submeshes, materialCount());
    }
    if (bits & kDirtyLocalBounds)
        entry.localBounds = m_LocalBounds;
    // Must follow the matrix and local bounds copies, because it computes from the entry's own
    // fields; run earlier, it would use the old ones.
    if (bits & kDirtyCanvasBounds)
        entry.UpdateCanvasBounds(true);
    if (bits & kDirtyClipping)
    {
        entry.rectClipping = m_RectClipping;
        std::copy(m_ClipRect, m_ClipRect + 4, entry.clipRect);
    }
    if (bits & kDirtyInheritedAlpha)
        entry.inheritedAlpha = ComputeInheritedAlpha();
    if (bits & kDirtyMaterials)
    {
        const int materialsUsed = materialCount();
        for (int i = 0; i < kMaxCanvasSubmeshes; ++i)
            entry.materials[i] = i < materialsUsed ? materials[size_t(i)] : 0;
        // Computed here as well as in the mesh copy, because either side may change alone. Three
        // submeshes with two materials draw 2 instructions; reducing the materials to one marks no
        // mesh bit, yet the count must fall to 1.
        entry.instructionCount = std::min(submeshCount(), materialsUsed);
        entry.texture = m_Texture;
        std::copy(m_TextureInfo, m_TextureInfo + 4, entry.textureInfo);
        entry.alphaTexture = m_AlphaTexture;
    }
}

void CanvasRenderer::SyncToRenderData()
{
    if (!m_MainSlot.IsAttached() || m_DirtyBits == 0)
        return;
    const uint16_t bits = m_DirtyBits;
    // The bits are kept on this return, so changes made while inactive are not lost and are copied
    // by a later sync.
    if ((bits & kDirtyProcessInactive) == 0 && !IsActiveInHierarchyCached(GetGameObject()))
        return;
    CanvasRenderData& data = *m_MainSlot.owner;
    // Runs once per renderer, not per entry: the doubling for the pop instruction already covers
    // the second entry.
    if (bits & (kDirtyCull | kDirtyMesh))
        UpdateContributions();
    CopyInto(data.GetEntries()[size_t(m_MainSlot.entryIndex)], false, bits, data);
    // The pop index is valid only in its own owner's list, so a pop slot attached to other render
    // data is skipped.
    if (m_PopSlot.IsAttached() && m_PopSlot.owner == &data)
        CopyInto(data.GetEntries()[size_t(m_PopSlot.entryIndex)], true, bits, data);

    // Moves and clipping changes rebatch only when asked to; the rest always.
    const uint16_t quietCopies = kDirtyCanvasBounds | kDirtyMatrix | kDirtyClipping;
    // A move of the canvas marks 0x013 and leaves the batches alone; a move of the renderer itself
    // marks 0x813 and rebuilds them.
    if ((bits & kDirtyRebatch) != 0 || (bits & ~(quietCopies | kDirtyProcessInactive)) != 0)
        data.SetFlags(kCanvasBatchesDirty);
    m_DirtyBits = 0;
}

// ---- Life cycle and messages -----------------------------------------------------------

void CanvasRenderer::CleanupBeforeDestroy()
{
    // Leaves null in the canvas's slot lists; otherwise they would point to slots inside a
    // destroyed renderer.
    if (m_MainSlot.IsAttached())
        m_MainSlot.owner->DetachSlot(m_MainSlot);
    if (m_PopSlot.IsAttached())
        m_PopSlot.owner->DetachSlot(m_PopSlot);
    // Has to come before m_Canvas is nulled, as it is the fallback for finding the set, and before
    // Clear, whose marks would otherwise put the renderer back into a set.
    if (CanvasManager* manager = GetCanvasManagerPtr())
        manager->UnmarkRendererDirty(m_DirtySetCanvas != nullptr ? m_DirtySetCanvas : m_Canvas, *this);
    // The canvas may already be gone when objects die in any order: a dying
    // renderer marks nothing dirty.
    m_Canvas = nullptr;
    Clear();
    Super::CleanupBeforeDestroy();
}

void CanvasRenderer::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    GameObject* gameObject = GetGameObjectPtr();
    // An attached renderer already has its entry and needs no new collection.
    if (gameObject == nullptr || !gameObject->IsActiveInHierarchy() || (mode & 1) != 0 || m_MainSlot.IsAttached())
        return;
    if (Canvas* canvas = FindCanvasInSelfOrParents(*gameObject))
    {
        // Held before the rebuild so that setters called in between already reach this canvas's
        // dirty set.
        m_Canvas = canvas;
        MarkCanvasForRebuild(canvas);
    }
}

void CanvasRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    if (m_MainSlot.IsAttached())
        m_MainSlot.owner->SetFlags(kCanvasRenderDataDirty);
}

void CanvasRenderer::OnTransformChanged(int mask)
{
    if (m_CanvasMoved)
    {
        // The note serves for one message. When the condition below fails, as on a pixel-perfect
        // screen canvas, the change is handled like any other move.
        m_CanvasMoved = false;
        // Entries are in root-canvas space: a moving canvas refreshes them
        // without rebatching.
        if ((mask & kFromAncestorChanged) != 0 &&
            (m_Canvas == nullptr || m_Canvas->GetRenderMode() == kRenderModeWorld || !m_Canvas->GetPixelPerfect()))
        {
            MarkDirty(kDirtyCanvasBounds | kDirtyMatrix | kDirtyClipping);
            return;
        }
    }
    bool structural = false;
    if ((mask & kParentChanged) != 0)
    {
        // Done while m_Canvas still names the old canvas, whose set may list this renderer.
        if (CanvasManager* manager = GetCanvasManagerPtr())
            manager->UnmarkRendererDirty(m_DirtySetCanvas != nullptr ? m_DirtySetCanvas : m_Canvas, *this);
        // The old canvas may go away before the next rebuild: hold the new one.
        m_Canvas = FindCanvasInSelfOrParents(GetGameObject());
        if (Canvas* canvas = m_Canvas)
        {
            canvas->SetCanvasFlags(kCanvasRenderDataDirty);
            // The entry stays with the old canvas until that one collects again, so both canvases
            // need the flag: one to drop the renderer, the other to take it in.
            if (m_MainSlot.IsAttached() && m_MainSlot.owner != &canvas->GetRenderData())
                m_MainSlot.owner->SetFlags(kCanvasRenderDataDirty);
            MarkCanvasAncestorsForRebuild(canvas);
            structural = true;
        }
        else if (m_MainSlot.IsAttached())
        {
            // No canvas above any more: only the old one has to rebuild, without this renderer.
            m_MainSlot.owner->SetFlags(kCanvasRenderDataDirty);
            structural = true;
        }
    }
    // Entries are in drawing order, so a new sibling position requires a new collection. After a
    // handled change of parent the flag is already set.
    if (!structural && (mask & kSiblingOrderChanged) != 0 && m_MainSlot.IsAttached())
    {
        m_MainSlot.owner->SetFlags(kCanvasRenderDataDirty);
        structural = true;
    }
    if ((mask & kTRSChanged) != 0 && m_Canvas != nullptr && m_Canvas->GetRenderMode() != kRenderModeWorld &&
        m_Canvas->GetPixelPerfect())
    {
        MessageData none;
        SendEngineMessage(kOnRectTransformDimensionsChange, none);
    }
    // A structural change needs no bits here, because AttachTo marks every copy when the renderer
    // is collected again.
    if (!structural)
        MarkDirty(kDirtyCanvasBounds | kDirtyMatrix | kDirtyClipping | kDirtyRebatch);
}

void CanvasRenderer::OnCanvasHierarchyChanged()
{
    // The walk starts from m_Canvas, so it must run before the pointer is dropped. From then on
    // setters only gather bits, until AttachTo or a parent change gives the renderer a canvas
    // again.
    MarkCanvasAncestorsForRebuild(m_Canvas);
    m_Canvas = nullptr;
}

void CanvasRenderer::OnTransformChangedMessage(Object* receiver, int, MessageData& data)
{
    static_cast<CanvasRenderer*>(receiver)->OnTransformChanged(data.intValue);
}

void CanvasRenderer::OnCanvasGroupChangedMessage(Object* receiver, int, MessageData&)
{
    // The alpha is only marked here and computed in the sync, so several group changes in one
    // frame cost one walk up the parents for each entry.
    static_cast<CanvasRenderer*>(receiver)->MarkDirty(kDirtyInheritedAlpha | kDirtyRebatch);
}

void CanvasRenderer::OnCanvasHierarchyChangedMessage(Object* receiver, int, MessageData&)
{
    static_cast<CanvasRenderer*>(receiver)->OnCanvasHierarchyChanged();
}

// Only the component part is stored.
template<class TransferFunction>
void CanvasRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(CanvasRenderer)
}
