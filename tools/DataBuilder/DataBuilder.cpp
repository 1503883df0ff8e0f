// Builds the player's sample data folder: DataBuilder <output folder>.
#include <cstdio>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Player/Player.h"
#include "tools/DataBuilder/ProceduralMeshes.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// The sample scene's camera clears to a solid colour; its sun shines down
// at an angle.
void ConfigureSampleComponent(Component& component)
{
    if (Light* light = ObjectCast<Light>(&component))
    {
        light->SetType(kLightDirectional);
        light->SetColor(ColorRGBAf(1.0f, 0.96f, 0.84f, 1.0f));
        light->SetIntensity(1.0f);
        if (Transform* transform = light->GetGameObject().GetTransformComponent())
            transform->SetLocalEulerAngles(Vector3f(50.0f, -30.0f, 0.0f));
    }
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
        dynamic_array<PlayerDataGameObject> scene(3);
        scene[0].name = "Main Camera";
        scene[0].componentClassIDs.push_back(kClassCamera);
        scene[1].name = "Directional Light";
        scene[1].componentClassIDs.push_back(kClassLight);
        // A hair strand with bones and a blend shape, in the scene file (no bones
        // listed and no animator: it is drawn as its mesh is).
        scene[2].name = "Strand";
        scene[2].componentClassIDs.push_back(kClassSkinnedMeshRenderer);
        scene[2].buildMesh = [](Mesh& mesh) { BuildStrandMesh(mesh, 8); };
        written = WritePlayerDataFolder(argv[1], error, scene, options);
        if (!written)
            std::fprintf(stderr, "DataBuilder: %s\n", error.c_str());
    }
    RuntimeCleanup();
    return written ? 0 : 1;
}
