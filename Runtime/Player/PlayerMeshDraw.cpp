// The mesh renderer's draw services (kept apart: the vertex-layout and device
// headers cannot meet in one file).
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Player/PlayerInternal.h"

void InstallMeshSubsetDraw(void (*draw)(Mesh& mesh, int subsetIndex, const ChannelAssigns& channels, Mesh* additional))
{
    MeshRendererDrawServices& services = GetMeshRendererDrawServices();
    if (services.drawMeshSubset == nullptr)
        services.drawMeshSubset = draw;
}
