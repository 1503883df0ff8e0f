#pragma once
// The class list of this module: Mesh (class 43). Its initialiser registers
// the class and makes the mesh-ID table; its clean-up destroys the table.
void RegisterMeshesClassCallbacks();
// The components that show meshes: MeshRenderer (23), MeshFilter (33) and
// SkinnedMeshRenderer (137) with their messages and field renames (the
// Renderer base registers its own callbacks).
void RegisterMeshComponentClassCallbacks();
// The frame's skinning pass over the visible skinned renderers (the player
// installs it as its skinned-mesh update).
void UpdateAllSkinnedMeshesForFrame();
