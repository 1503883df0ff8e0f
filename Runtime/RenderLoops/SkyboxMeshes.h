#pragma once
// The two built-in skybox vertex buffers: a cube of 36 vertices (face f is
// vertices 6f to 6f + 5, drawn by pass f of a six-sided skybox) and a unit
// sphere of 5040 vertices for skies computed from the view direction. Plain
// triangle lists, made on first use and kept until ReleaseSkyboxBuffers.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Vector3.h"

class VertexBuffer;

struct SkyboxCubeVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SkyboxCubeVertex) == 24, "cube vertices are 24 bytes");

struct SkyboxSphereVertex
{
    Vector3f position;
    uint32_t color;
    Vector3f uv; // the direction again
};
static_assert(sizeof(SkyboxSphereVertex) == 28, "sphere vertices are 28 bytes");

enum
{
    kSkyboxCubeVertexCount = 36,
    kSkyboxSphereVertexCount = 5040,
    kSkyboxChannelMask = 13, // position, colour, first texture coordinate
};

// The cube's 36 vertices.
const SkyboxCubeVertex* GetSkyboxCubeVertices();
// The sphere's triangle list (three subdivisions of the octahedron, then the
// horizon refined at |y| thresholds 0.5 and 0.25); horizonPasses 0-2 stops
// early (1536, 2880, 5040 vertices).
void BuildSkyboxSphere(int horizonPasses, dynamic_array<Vector3f>& out);

VertexBuffer* GetSkyboxCubeBuffer();
VertexBuffer* GetSkyboxSphereBuffer();
int GetSkyboxSphereVertexCount();
const VertexChannelsLayout& GetSkyboxCubeVertexFormat();
const VertexChannelsLayout& GetSkyboxSphereVertexFormat();
// Deletes both buffers when a main-thread device exists; a later draw makes
// them again.
void ReleaseSkyboxBuffers();
