#include "Runtime/Camera/RenderNode.h"

#include <cstring>

#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

RenderNodeQueue::~RenderNodeQueue()
{
    Cleanup();
    if (m_Nodes != nullptr)
        FreeWithLabel(m_Nodes, m_Label);
    if (m_Side != nullptr)
        FreeWithLabel(m_Side, m_Label);
}

RenderNode& RenderNodeQueue::PushNode()
{
    if (m_NodeCount + 1 > m_NodeCapacity)
    {
        const size_t capacity = m_NodeCapacity == 0 ? 1 : m_NodeCapacity * 2;
        m_Nodes = static_cast<RenderNode*>(
            ReallocWithLabel(m_Nodes, capacity * sizeof(RenderNode), 8, m_Label, kAllocateDefault, "", __LINE__));
        m_NodeCapacity = capacity;
    }
    return m_Nodes[m_NodeCount++];
}

void RenderNodeQueue::ReserveNodes(size_t count)
{
    if (count <= m_NodeCapacity)
        return;
    m_Nodes = static_cast<RenderNode*>(
        ReallocWithLabel(m_Nodes, count * sizeof(RenderNode), 8, m_Label, kAllocateDefault, "", __LINE__));
    m_NodeCapacity = count;
}

uint32_t RenderNodeQueue::ReserveSideBytes(uint32_t n)
{
    const size_t offset = m_SideSize;
    const size_t needed = m_SideSize + n;
    if (needed > m_SideCapacity)
    {
        const size_t capacity = needed > m_SideCapacity * 2 ? needed : m_SideCapacity * 2;
        m_Side = static_cast<uint8_t*>(
            ReallocWithLabel(m_Side, capacity, 8, m_Label, kAllocateDefault, "", __LINE__));
        m_SideCapacity = capacity;
    }
    m_SideSize = needed;
    return static_cast<uint32_t>(offset);
}

void RenderNodeQueue::Cleanup()
{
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
                ThreadSharedObject::Release(materials[m].sharedMaterialData, kMemShader);
            materials[m].sharedMaterialData = nullptr;
        }
    }
    // The storage stays for the next frame's nodes: a queue refilled every
    // frame allocates only when it outgrows its largest frame.
    m_NodeCount = 0;
    m_SideSize = 0;
}
