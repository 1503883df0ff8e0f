#pragma once
// MeshFilter (class 33): names the mesh its game object shows and hands it to
// the game object's MeshRenderer whenever it changes, the filter is loaded or
// a component is added. Draws nothing itself.
#include "Runtime/GameObjects/Component.h"

class Mesh;

class MeshFilter : public Component
{
    VELMO_OBJECT_CLASS(MeshFilter, Component, kClassMeshFilter, false);

public:
    explicit MeshFilter(MemoryLabel label);

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;

    // Stores the mesh and passes it to the first MeshRenderer (exact class)
    // of the game object, even when unchanged.
    void SetSharedMesh(InstanceID mesh);
    void SetSharedMesh(Mesh* mesh);
    InstanceID GetSharedMeshID() const { return m_Mesh; }
    // The live mesh, loaded from its file when needed; null for none.
    Mesh* GetSharedMesh() const;
    // Passes the mesh on only when the renderer shows another one.
    void AssignMeshToRenderer();

private:
    InstanceID m_Mesh = 0;
};

void RegisterMeshFilterClassCallbacks();
