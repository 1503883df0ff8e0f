#pragma once
// The class list of this module: Mesh (class 43). Its initialiser registers
// the class and makes the mesh-ID table; its clean-up destroys the table.
void RegisterMeshesClassCallbacks();
