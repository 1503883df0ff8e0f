/*
 * Keeps the instance ID of a mesh and pushes it into a MeshRenderer on the same game object.
 * SetSharedMesh stores the ID and pushes it at once, while loading and the component-added message
 * go through AssignMeshToRenderer, which compares IDs first. The ID is the only state held here,
 * and it is resolved to a live mesh on request. The registration functions at the end connect the
 * mesh component classes to the class registry.
 */
#include "Runtime/Meshes/MeshFilter.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
// The first component of exactly class MeshRenderer; skinned renderers keep
// their own mesh.
MeshRenderer* FindMeshRenderer(const GameObject& gameObject)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (gameObject.GetComponentClassIDAtIndex(i) == kClassMeshRenderer)
            return static_cast<MeshRenderer*>(gameObject.GetComponentPtrAtIndex(i));
    return nullptr;
}

// Covers a renderer that is added after the filter already holds its mesh.
void OnDidAddComponent(Object* receiver, int, MessageData&)
{
    static_cast<MeshFilter*>(receiver)->AssignMeshToRenderer();
}

void InitializeMeshFilterClass()
{
    RegisterObjectClass<MeshFilter>();
}

void PostInitializeMeshFilterClass()
{
    // Data stored under m_LodMesh is read into the field that Transfer names m_Mesh.
    RegisterFieldRename("MeshFilter", "m_LodMesh", "m_Mesh");
    RegisterMessageHandler(kClassMeshFilter, kOnDidAddComponent, &OnDidAddComponent);
}
} // namespace

MeshFilter::MeshFilter(MemoryLabel label) : Component(label) {}

void MeshFilter::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    AssignMeshToRenderer();
}

template<class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The ID travels inside a MeshReference, so it has to be copied back afterwards or a value
    // that was read would be lost.
    MeshReference mesh = {m_Mesh};
    transfer.Transfer(mesh, "m_Mesh", 0x800);
    m_Mesh = mesh.id;
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(MeshFilter)

void MeshFilter::SetSharedMesh(InstanceID mesh)
{
    // Stored before the lookups, so a filter without a game object or renderer still keeps the ID
    // for a later AssignMeshToRenderer.
    m_Mesh = mesh;
    if (GameObject* gameObject = GetGameObjectPtr())
        if (MeshRenderer* renderer = FindMeshRenderer(*gameObject))
            renderer->SetSharedMesh(m_Mesh);
}

void MeshFilter::SetSharedMesh(Mesh* mesh)
{
    // Null becomes ID 0, which ResolveMeshID turns back into null.
    SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);
}

Mesh* MeshFilter::GetSharedMesh() const
{
    return ResolveMeshID(m_Mesh);
}

void MeshFilter::AssignMeshToRenderer()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    MeshRenderer* renderer = FindMeshRenderer(*gameObject);
    if (renderer != nullptr && renderer->GetSharedMeshID() != m_Mesh)
        renderer->SetSharedMesh(m_Mesh);
}

void RegisterMeshFilterClassCallbacks()
{
    RegisterClassCallbacks(MeshFilter::kClassID, &InitializeMeshFilterClass, &PostInitializeMeshFilterClass, nullptr,
                           nullptr);
}

void RegisterMeshComponentClassCallbacks()
{
    RegisterMeshRendererClassCallbacks();
    RegisterMeshFilterClassCallbacks();
    RegisterSkinnedMeshRendererClassCallbacks();
}
