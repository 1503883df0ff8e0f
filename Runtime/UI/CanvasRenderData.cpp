/*
 * Keeps a canvas's entry list and slot list in step. Attaching appends to both and writes the new
 * positions into the slot; detaching only empties the two places, so positions held by other slots
 * stay valid until the lists are cleared. Both set the structure flags.
 */
#include "Runtime/UI/CanvasRenderData.h"

#include <cmath>

#include "Runtime/Utilities/ThreadSharedObject.h"

namespace UI
{
void CanvasRenderEntry::UpdateCanvasBounds(bool updateFlat)
{
    canvasBounds = TransformAABBCorners(localBounds, matrix);
    const Vector3f& mn = canvasBounds.m_Min;
    const Vector3f& mx = canvasBounds.m_Max;
    // Two rectangles overlap when the second four of one exceed the first four of the other, lane
    // by lane. For x ranges 0 to 10 and 5 to 15 the x lanes test 10 > 5 and 0 > -15.
    const float forms[8] = {mn.x, mn.y, -mx.x, -mx.y, mx.x, mx.y, -mn.x, -mn.y};
    for (int i = 0; i < 8; ++i)
        rectForms[i] = forms[i];
    if (updateFlat)
        flat = std::fabs(mn.z) <= 0.001f && std::fabs(mx.z) <= 0.001f;
}

void CanvasRenderEntry::ReleaseMeshData()
{
    ThreadSharedObject::Release(meshData, kMemVertexData);
    meshData = nullptr;
}

CanvasRenderData::~CanvasRenderData()
{
    Free();
}

void CanvasRenderData::AttachSlot(CanvasRendererSlot& slot)
{
    slot.owner = this;
    slot.entryIndex = int32_t(m_Entries.size());
    slot.slotIndex = int32_t(m_Slots.size());
    m_Entries.emplace_back();
    m_Slots.push_back(&slot);
    SetFlags(kCanvasStructureDirty);
}

void CanvasRenderData::DetachSlot(CanvasRendererSlot& slot)
{
    if (slot.owner != this)
        return;
    if (slot.entryIndex >= 0 && size_t(slot.entryIndex) < m_Entries.size())
        m_Entries[size_t(slot.entryIndex)].ReleaseMeshData();
    if (slot.slotIndex >= 0 && size_t(slot.slotIndex) < m_Slots.size())
        m_Slots[size_t(slot.slotIndex)] = nullptr;
    slot.Reset();
    SetFlags(kCanvasStructureDirty);
}

void CanvasRenderData::ReleaseAllMeshData()
{
    for (CanvasRendererSlot* slot : m_Slots)
    {
        // A slot that has since been attached elsewhere is left alone.
        if (slot != nullptr && slot->owner == this)
            slot->Reset();
    }
    for (CanvasRenderEntry& entry : m_Entries)
        entry.ReleaseMeshData();
}

void CanvasRenderData::Clear()
{
    ReleaseAllMeshData();
    m_Slots.clear();
    m_Entries.clear();
    vertexTotal = 0;
    indexTotal = 0;
}

void CanvasRenderData::Free()
{
    ReleaseAllMeshData();
    // Swapping with a temporary frees the storage, which clear() may keep.
    dynamic_array<CanvasRendererSlot*, kMemDynamicArray>().swap(m_Slots);
    dynamic_array<CanvasRenderEntry, kMemDynamicArray>().swap(m_Entries);
}
}
