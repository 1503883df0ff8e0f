#pragma once
// Collision meshes from engine meshes: vertex positions and a triangle list
// taken from every submesh, duplicate vertices welded, an optional scale
// matrix applied, then a hull or a triangle mesh cooked into a memory stream
// and made into a kit mesh. Main thread; working arrays are temporary memory.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/VertexKernels.h"

class Mesh;
class MemoryStream;

typedef dynamic_array<Vector3f, kMemTempAlloc> CollisionVertices;
typedef dynamic_array<uint16_t, kMemTempAlloc> CollisionIndices;
typedef dynamic_array<uint32_t, kMemTempAlloc> CollisionRemap;
typedef dynamic_array<BoneInfluence, kMemTempAlloc> CollisionBoneWeights;

// Scale-kind bits of a scale matrix: 2 non-uniform, 4 mirrored (0: no matrix).
enum CollisionScaleKind
{
    kCollisionScaleNone = 0,
    kCollisionScaleNonUniform = 2,
    kCollisionScaleMirrored = 4,
};

// The mesh's name, asset path and owner's hierarchy path as messages quote
// them; the parts that are empty are left out with their separators.
core_string GetMeshDescriptionText(const Mesh& mesh);
core_string JoinMeshDescription(const core_string& ownerPath, const core_string& assetPath, const core_string& name);

// Positions and the triangles of every submesh (strips turned into lists),
// welded. False, with one error naming the mesh, when the mesh's data cannot
// be read or a submesh is not made of triangles; false without a message for
// a mesh without vertices.
bool ExtractCollisionMeshData(const Mesh& mesh, CollisionVertices& vertices, CollisionIndices& indices,
                              CollisionRemap& remap);

// Merges vertices whose positions are bit-for-bit equal (and, when bone
// weights are given, whose four influences match within 1e-6); remap gets
// the new number of every input vertex. Triangles naming a vertex past the
// count are left out, with one error (naming the mesh when one is given).
// True when vertices were merged.
bool WeldVertices(CollisionVertices& positions, CollisionBoneWeights& boneWeights, CollisionIndices& indices,
                  CollisionRemap& remap, const Mesh* mesh = nullptr);

// Cooks the hull (convex) or the triangle mesh into the stream; kind non-zero
// applies the 3x3 part of scale to the welded vertices, and the mirrored bit
// flips the triangles' normals (hulls need no winding).
bool CookCollisionMesh(const Mesh& mesh, bool convex, const Matrix4x4f& scale, int kind, MemoryStream& stream);
// A kit ConvexMesh (convex) or TriangleMesh, or null.
void* CreateCollisionMesh(const Mesh& mesh, bool convex, const Matrix4x4f& scale, int kind);
// The cooked bytes for the kit target platform; bytes emptied on failure.
bool CookCollisionMeshData(const Mesh& mesh, bool convex, int targetPlatform, dynamic_array<uint8_t>& bytes);
// A kit mesh made back from cooked bytes, or null.
void* CreateMeshFromCookedData(bool convex, const void* bytes, size_t byteCount);
void ReleaseConvexCollisionMesh(void* convexMesh);
void ReleaseTriangleCollisionMesh(void* triangleMesh);
