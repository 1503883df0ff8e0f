#pragma once
// The internal calls of "VelmoEngine.MeshFilter": its mesh setter and the
// shared mesh's getter and setter.
void RegisterMeshFilterInternalCalls();
