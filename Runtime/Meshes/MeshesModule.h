#pragma once
// The class list of this module: Mesh (class 43). Its initialiser registers
// the class and makes the mesh-ID table; its clean-up destroys the table.
void RegisterMeshesClassCallbacks();
// The components that show meshes: MeshRenderer (23) and MeshFilter (33)
// with their messages and the filter's field rename (the Renderer base
// registers its own callbacks).
void RegisterMeshComponentClassCallbacks();
