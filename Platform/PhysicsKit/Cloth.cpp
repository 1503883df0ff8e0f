// Cloth: a small position-based solver stepped with its scene.
#include "Platform/PhysicsKit/PhysicsKitInternal.h"

namespace kit
{
void ClothStepAll(SceneImpl& scene, float) { (void)scene; }
void ClothRemoveAll(SceneImpl& scene) { scene.cloths.clear(); }
} // namespace kit
