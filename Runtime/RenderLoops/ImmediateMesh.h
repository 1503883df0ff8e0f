#pragma once
// Drawing a mesh, or a procedural draw without vertex buffers, on the current
// target at once with the pass the caller has applied: one submesh, a whole
// mesh at a matrix, the draw and release a mesh renderer's render node
// carries, and procedural draws (direct and indirect).
#include <cstdint>

// Mesh code includes this, so it names the device's types only by declaration.
enum GfxPrimitiveType : int32_t;
class ChannelAssigns;
class Matrix4x4f;
class Mesh;
class RenderNodeQueue;
struct MeshBuffers;

// A submesh index past the last draws the last submesh; a negative index, or
// a mesh without submeshes, draws nothing.
void DrawMeshSubset(const ChannelAssigns& channels, Mesh& mesh, int subsetIndex, Mesh* additional = nullptr);
void DrawMeshSubsetBuffers(const MeshBuffers& buffers, Mesh& mesh, const ChannelAssigns& channels, int subsetIndex);
// Submesh -1 draws every submesh. Sets the current camera's view matrix when
// there is one; view and world matrices are restored afterwards.
void DrawMeshNow(const ChannelAssigns& channels, Mesh& mesh, const Matrix4x4f& matrix, int subsetIndex,
                 uint32_t transformType);
// The draw a mesh renderer's node carries (its release is MeshNodeRelease).
void MeshNodeDraw(const RenderNodeQueue& queue, uint32_t nodeIndex, const ChannelAssigns& channels, int subsetIndex);

void DrawProcedural(GfxPrimitiveType topology, int vertexCount, int instanceCount);
void DrawProceduralIndirect(GfxPrimitiveType topology, uint32_t argsBuffer, uint32_t argsOffset);

// Installs the draws above as the mesh renderer's draw services, and the
// batched draw of mesh runs (MeshBatching.h) for the batch renderer.
void InstallMeshRendererDrawServices();
