/*
 * Links root transforms into a circular list through a node inside each Transform, and holds the
 * process-wide pointer to the scene services. PushBack and Unlink also set and clear the
 * transform's scene, so list membership and scene change together.
 */
#include "Runtime/GameObjects/SceneRootList.h"

#include "Runtime/GameObjects/Transform.h"

namespace
{
TransformSceneServices* gSceneServices = nullptr;
}

void SetTransformSceneServices(TransformSceneServices* services)
{
    gSceneServices = services;
}

TransformSceneServices* GetTransformSceneServices()
{
    return gSceneServices;
}

TransformRootList::TransformRootList()
{
    // An empty list is the head pointing at itself, so the splices need no null checks.
    m_Head.next = &m_Head;
    m_Head.previous = &m_Head;
}

TransformRootList::~TransformRootList()
{
    UnlinkAll();
}

void TransformRootList::PushBack(Transform& transform, SceneRecord* scene)
{
    TransformRootListNode& node = transform.m_RootNode;
    if (node.IsLinked())
        return;
    node.owner = &transform;
    node.previous = m_Head.previous;
    node.next = &m_Head;
    m_Head.previous->next = &node;
    m_Head.previous = &node;
    transform.m_Scene = scene;
}

void TransformRootList::Unlink(Transform& transform)
{
    TransformRootListNode& node = transform.m_RootNode;
    if (!node.IsLinked())
        return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.next = nullptr;
    node.previous = nullptr;
    transform.m_Scene = nullptr;
}

void TransformRootList::UnlinkAll()
{
    // Unlink moves m_Head.next forward, which is what ends this loop.
    while (!IsEmpty())
        Unlink(*m_Head.next->owner);
}

size_t TransformRootList::Count() const
{
    size_t count = 0;
    for (const TransformRootListNode* node = m_Head.next; node != &m_Head; node = node->next)
        ++count;
    return count;
}
