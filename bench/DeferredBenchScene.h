#pragma once
// The deferred benchmarks' scene, on the recording device and on Mesa: the
// objects spread over a 40-unit cube around depth, each of one of the
// materials in turn and without lightmap, then the point lights (range 8)
// among them; the same positions every run.
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"

// The light-volume meshes the deferred passes ask the built-ins for, and the
// viewport size their temporary buffers take (both benchmarks draw 256x256).
inline const int kDeferredBenchSize = 256;
inline std::vector<Mesh*> g_DeferredBenchVolumeMeshes;

inline Object* FindDeferredBenchBuiltin(ClassID classID, const char* name)
{
    if (classID != kClassMesh)
        return nullptr;
    for (Mesh* mesh : g_DeferredBenchVolumeMeshes)
        if (std::strcmp(mesh->GetName(), name) == 0)
            return mesh;
    return nullptr;
}

inline bool DeferredBenchViewport(int& width, int& height)
{
    width = height = kDeferredBenchSize;
    return true;
}

template<class Renderer>
void AddDeferredBenchScene(CullResults& results, std::vector<std::unique_ptr<Renderer>>& renderers,
                           const std::vector<Material*>& materials, int objectCount, int pointLights, float depth,
                           float halfSize)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-20.0f, 20.0f);
    for (int i = 0; i < objectCount; ++i)
    {
        renderers.push_back(std::make_unique<Renderer>());
        renderers.back()->material = materials[size_t(i) % materials.size()]->GetInstanceID();
        renderers.back()->SetLightmapIndex(0xFFFF);
        VisibleNode node;
        node.worldMatrix.SetIdentity();
        node.worldMatrix.SetPosition(Vector3f(spread(random), spread(random), depth + spread(random)));
        node.worldAABB = AABB(node.worldMatrix.GetPosition(), Vector3f(halfSize, halfSize, halfSize));
        node.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(halfSize, halfSize, halfSize));
        node.transformType = 0;
        node.renderer = renderers.back().get();
        node.lodFade = 0.0f;
        results.nodes.push_back(node);
    }
    for (int i = 0; i < pointLights; ++i)
    {
        SharedLightData* data = VELMO_NEW(SharedLightData, kMemRenderer)();
        data->type = kLightPoint;
        data->range = 8.0f;
        data->shaderColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
        Matrix4x4f world;
        world.SetTranslate(Vector3f(spread(random), spread(random), depth + spread(random)));
        data->Precalc(world);
        ActiveLight light;
        light.lightData = data;
        light.type = kLightPoint;
        light.cullingMask = 0xFFFFFFFFu;
        light.position = data->position;
        light.range = data->range;
        light.screenRect = Rectf(0.4f, 0.4f, 0.2f, 0.2f);
        results.activeLights.lights.push_back(light);
        results.activeLights.numPointLights++;
    }
}
