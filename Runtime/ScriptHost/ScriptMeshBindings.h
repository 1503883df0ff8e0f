#pragma once
// The internal calls of "VelmoEngine.MeshFilter": its mesh setter and the
// shared mesh's getter and setter.
void RegisterMeshFilterInternalCalls();
// The internal calls of "VelmoEngine.SkinnedMeshRenderer": bones (array of
// transforms), quality, the shared mesh's getter and setter, update when
// offscreen.
void RegisterSkinnedMeshRendererInternalCalls();
