#include "Runtime/Camera/RenderNode.h"

#include <cstring>

#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

namespace
{
// Releases of material entries, tallied per object in a few direct-mapped
// slots and dropped together: many nodes over few materials make few
// atomic changes. A slot taken by another object drops its tally first.
class MaterialReleaseTally
{
public:
    void Add(ThreadSharedObject* object)
    {
        Slot& slot = m_Slots[(reinterpret_cast<uintptr_t>(object) >> 4) * 0x9E3779B97F4A7C15ull >> (64 - kSlotBits)];
        if (slot.object != object)
        {
            Drop(slot);
            slot.object = object;
        }
        ++slot.count;
    }
    void DropAll()
    {
        for (Slot& slot : m_Slots)
            Drop(slot);
    }

private:
    enum { kSlotBits = 5 };
    struct Slot
    {
        ThreadSharedObject* object = nullptr;
        int32_t count = 0;
    };
    static void Drop(Slot& slot)
    {
        if (slot.object != nullptr)
            ThreadSharedObject::Release(slot.object, kMemShader, slot.count);
        slot = Slot();
    }
    Slot m_Slots[1 << kSlotBits];
};
} // namespace

RenderNodeQueue::~RenderNodeQueue()
{
    Cleanup();
    if (m_Nodes != nullptr)
        FreeWithLabel(m_Nodes, m_Label);
    if (m_Side != nullptr)
        FreeWithLabel(m_Side, m_Label);
}

void RenderNodeQueue::GrowNodes()
{
    const size_t capacity = m_NodeCapacity == 0 ? 1 : m_NodeCapacity * 2;
    m_Nodes = static_cast<RenderNode*>(
        ReallocWithLabel(m_Nodes, capacity * sizeof(RenderNode), 8, m_Label, kAllocateDefault, "", __LINE__));
    m_NodeCapacity = capacity;
}

void RenderNodeQueue::ReserveNodes(size_t count)
{
    if (count <= m_NodeCapacity)
        return;
    m_Nodes = static_cast<RenderNode*>(
        ReallocWithLabel(m_Nodes, count * sizeof(RenderNode), 8, m_Label, kAllocateDefault, "", __LINE__));
    m_NodeCapacity = count;
}

void RenderNodeQueue::GrowSide(size_t needed)
{
    const size_t capacity = needed > m_SideCapacity * 2 ? needed : m_SideCapacity * 2;
    m_Side = static_cast<uint8_t*>(ReallocWithLabel(m_Side, capacity, 8, m_Label, kAllocateDefault, "", __LINE__));
    m_SideCapacity = capacity;
}

void RenderNodeQueue::StartRetainRun(SharedRun& run, ThreadSharedObject* object)
{
    if (run.count != 0)
        run.object->Retain(run.count);
    object->Retain();
    run = SharedRun{object, 0, 0};
}

void RenderNodeQueue::StartReleaseRun(SharedRun& run, ThreadSharedObject* object, MemoryLabel label)
{
    // A release outside Cleanup must not reach zero while retains are owed.
    FlushRetainRuns();
    if (run.object != nullptr)
        ThreadSharedObject::Release(run.object, run.label, run.count);
    run = SharedRun{object, 1, label};
}

void RenderNodeQueue::FlushRetainRuns()
{
    for (SharedRun& run : m_RetainRuns)
    {
        if (run.count != 0)
            run.object->Retain(run.count);
        run = SharedRun();
    }
}

void RenderNodeQueue::FlushReleaseRuns()
{
    for (SharedRun& run : m_ReleaseRuns)
    {
        if (run.object != nullptr)
            ThreadSharedObject::Release(run.object, run.label, run.count);
        run = SharedRun();
    }
}

void RenderNodeQueue::Cleanup()
{
    // Every reference the records hold is counted before any is dropped.
    FlushRetainRuns();
    MaterialReleaseTally materialReleases;
    for (size_t i = 0; i < m_NodeCount; ++i)
    {
        RenderNode& node = m_Nodes[i];
        if (node.cleanupCallback != nullptr)
            node.cleanupCallback(*this, static_cast<uint32_t>(i));
        // The node's only sheet reference is the custom one it took when it
        // was added: released once here.
        if (node.customProperties != nullptr)
        {
            ThreadSharedObject::Release(node.customProperties, kMemShader);
            node.customProperties = nullptr;
        }
        RenderNodeMaterial* materials = GetSideData<RenderNodeMaterial>(node.materialsOffset);
        for (int m = 0; m < node.materialCount; ++m)
        {
            if (materials[m].sharedMaterialData != nullptr)
                materialReleases.Add(materials[m].sharedMaterialData);
            materials[m].sharedMaterialData = nullptr;
        }
    }
    materialReleases.DropAll();
    FlushReleaseRuns();
    // The storage stays for the next frame's nodes: a queue refilled every
    // frame allocates only when it outgrows its largest frame.
    m_NodeCount = 0;
    m_SideSize = 0;
}
