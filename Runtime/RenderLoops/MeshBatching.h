#pragma once
// The batched draw of mesh renderers: a run of mesh instances that share one
// applied pass goes through the shared batching routine (statically batched
// meshes as one multi-range draw, small meshes merged through dynamic
// batching, the rest one by one).
#include <cstdint>

class ChannelAssigns;
class Mesh;
struct BatchDrawRequest;

// Entries of BatchRenderer::Add name mesh renderers; node entries name mesh
// nodes of the request's list. A negative submesh index draws nothing.
void DrawMeshBatch(const BatchDrawRequest& request, const ChannelAssigns& channels);
