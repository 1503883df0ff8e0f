#pragma once
// Small meshes built only through the mesh's editing calls, for the sample
// data tools, the tests and the benchmarks. Each fills a fresh mesh (no
// vertices) and leaves it with recalculated bounds.
#include <cstddef>
#include <cstdint>

class Mesh;

// A unit quad in the xy plane centred on the origin: 4 vertices, 2 triangles,
// normals +z, texture coordinates 0-1.
void BuildQuadMesh(Mesh& mesh);
// A unit cube centred on the origin, 24 vertices (four per face, so each face
// has its own normal), 12 triangles.
void BuildCubeMesh(Mesh& mesh);
// (cells + 1)^2 vertices on the xz plane spaced 1 apart, 2 triangles per cell,
// normals recalculated.
void BuildGridMesh(Mesh& mesh, uint32_t cells);
// Two submeshes over one row of 8 vertices: a triangle strip and a quad list.
void BuildStripAndQuadsMesh(Mesh& mesh);
// A hair strand: a ribbon of segments + 1 vertex pairs along +y, each pair
// weighted between the two nearest of segments + 1 bones (one bind pose per
// bone), and one blend shape "Curl" that bends the tip along +x.
void BuildStrandMesh(Mesh& mesh, uint32_t segments);
// A ramp: a slope falling along +x from height at x = 0 to 0 at x = length,
// then a flat run of runLength, both width wide (z from -width/2 to
// width/2): 6 vertices, 4 triangles facing up.
void BuildRampMesh(Mesh& mesh, float length, float height, float runLength, float width);
// A UV sphere of radius 0.5: rings + 1 rows of segments + 1 vertices.
void BuildSphereMesh(Mesh& mesh, uint32_t rings, uint32_t segments);
// A capsule of radius 0.5 and height 2 along y.
void BuildCapsuleMesh(Mesh& mesh, uint32_t segments);
// A cylinder of radius 0.5 and height 2 along y, with flat caps.
void BuildCylinderMesh(Mesh& mesh, uint32_t segments);
// An icosahedron of radius 0.5, each face flat; subdivided `levels` times
// onto the sphere (smooth) when levels > 0. enclosing: grown until every
// face lies outside the unit sphere instead (a light volume scaled by the
// light's range then covers every pixel the light reaches).
void BuildIcosphereMesh(Mesh& mesh, uint32_t levels, bool enclosing = false);
// A square pyramid with a unit base on y = 0 and its apex at y = 1, flat faces.
void BuildPyramidMesh(Mesh& mesh);

// Builds the built-in resource mesh of that name ("Cube.fbx", ...); false
// for a name without a builder.
bool BuildBuiltinMesh(const char* name, Mesh& mesh);

// The sample meshes of the first scene's shared assets, in path-ID order,
// each stored at its compression level.
struct SampleMesh
{
    const char* name;
    void (*build)(Mesh& mesh);
    uint8_t compression;
};
extern const SampleMesh kSampleMeshes[];
extern const size_t kSampleMeshCount;
