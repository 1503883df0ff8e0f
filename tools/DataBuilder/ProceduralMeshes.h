#pragma once
// Small meshes built only through the mesh's editing calls, for the sample
// data tools, the tests and the benchmarks. Each fills a fresh mesh (no
// vertices) and leaves it with recalculated bounds.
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
