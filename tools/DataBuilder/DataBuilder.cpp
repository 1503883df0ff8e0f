// Builds the player's sample data folder: DataBuilder <output folder>.
#include <cstdio>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Player/Player.h"
#include "tools/DataBuilder/ProceduralMeshes.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// The sample scene's camera clears to a solid colour.
void ConfigureSampleComponent(Component& component)
{
    if (Camera* camera = ObjectCast<Camera>(&component))
    {
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0.82f, 0.66f, 0.74f, 1.0f));
        camera->SetDepth(0.0f);
    }
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    RuntimeInitialize();
    bool written = false;
    {
        // Freed before the memory manager goes.
        core_string error;
        // The engine's script API runs in every player built from this data.
        PlayerDataOptions options;
        options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY);
        options.configureComponent = &ConfigureSampleComponent;
        dynamic_array<PlayerDataGameObject> scene(2);
        scene[0].name = "Main Camera";
        scene[0].componentClassIDs.push_back(kClassCamera);
        // A hair strand with bones and a blend shape, in the scene file (no bones
        // listed and no animator: it is drawn as its mesh is).
        scene[1].name = "Strand";
        scene[1].componentClassIDs.push_back(kClassSkinnedMeshRenderer);
        scene[1].buildMesh = [](Mesh& mesh) { BuildStrandMesh(mesh, 8); };
        written = WritePlayerDataFolder(argv[1], error, scene, options);
        if (!written)
            std::fprintf(stderr, "DataBuilder: %s\n", error.c_str());
    }
    RuntimeCleanup();
    return written ? 0 : 1;
}
