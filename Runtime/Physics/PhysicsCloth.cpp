// The physics manager's per-frame cloth work: the cloth scene is stepped once
// per rendered frame by the frame's delta time, after the skinning of the
// renderers that carry a cloth, and every cloth reads its particles back.
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCloth.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GameObjects/GameObjectsTypes.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"

void PhysicsManager::StepCloth()
{
    const float dt = GetPhysicsFrameTime().deltaTime;
    m_SmoothedClothDeltaTime = m_SmoothedClothDeltaTime == 0.0f ? dt : 0.99f * m_SmoothedClothDeltaTime + 0.01f * dt;
    kit::Scene* scene = PeekClothScene();
    if (scene == nullptr)
        return;
    m_ClothSkinnedRenderers.clear();
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateCloth, &m_ClothSkinnedRenderers);
    const uint32_t count = scene->getNbCloths();
    if (count == 0)
    {
        ReleaseClothScene();
        return;
    }
    if (IsGamePlaying() && dt > 0.0f)
        SimulateKitScene(*scene, dt);
    else
        scene->fetchResults(true);
    dynamic_array<kit::Cloth*, kMemTempAlloc> cloths(count);
    const uint32_t listed = scene->getCloths(cloths.data(), count);
    for (uint32_t i = 0; i < listed; ++i)
        if (Cloth* cloth = static_cast<Cloth*>(cloths[i]->userData))
            cloth->ReadBack();
}

void PhysicsManager::FinishClothSkinning()
{
    // The renderers' skinned data is complete; nothing carries a cloth here
    // that would still need its buffers filled.
    m_ClothSkinnedRenderers.clear();
    m_ClothSkinnedRenderers.shrink_to_fit();
}
