#pragma once
// Custom animation bindings of the renderer family: material slots (custom
// type 21) and material properties (22) of any Renderer, and the sprite of a
// SpriteRenderer (23). The animation module keeps one binding per custom
// type; these are stateless single instances it calls during its write-back
// on the main thread. They exist only while an animation module has
// installed its registrar.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshAnimation.h"

class Object;
class Renderer;

enum AnimationCustomBindingType
{
    kRendererMaterialSlotBinding = 21,
    kRendererMaterialPropertyBinding = 22,
    kSpriteRendererSpriteBinding = 23,
    kScriptEnabledBinding = 24,
};

// The animation module's binding registration; null while there is none.
typedef void (*AnimationBindingRegistrar)(ClassID classID, int customType, IAnimationBinding* binding);
void SetAnimationBindingRegistrar(AnimationBindingRegistrar registrar);

// What the material-property binding needs of materials (installed by the
// player: the material module lies above this one) and of the realtime-GI
// runtime (null: none).
struct RendererAnimationServices
{
    bool (*materialHasProperty)(InstanceID material, int32_t name);
    float (*materialGetFloat)(InstanceID material, int32_t name);
    Vector4f (*materialGetVector)(InstanceID material, int32_t name);
    void (*updateRendererEmission)(Renderer& renderer, const Vector4f& color);
};

VELMO_SERVICE_RECORD(RendererAnimationServices,
                     VELMO_SLOT(RendererAnimationServices, materialHasProperty, kSlotEngine),
                     VELMO_SLOT(RendererAnimationServices, materialGetFloat, kSlotEngine),
                     VELMO_SLOT(RendererAnimationServices, materialGetVector, kSlotEngine),
                     VELMO_SLOT(RendererAnimationServices, updateRendererEmission, kSlotOptional)); // no realtime-GI emission
RendererAnimationServices& GetRendererAnimationServices();

// Attribute bits of the material-property binding.
enum : uint32_t
{
    kMaterialBindingNameMask = 0x0FFFFFFFu,
    kMaterialBindingComponentShift = 28,
    kMaterialBindingColorBit = 1u << 30,
    kMaterialBindingFloatBit = 1u << 31,
};

// The three bindings (for tests and the class set-up).
const IAnimationBinding& GetRendererMaterialSlotBinding();
const IAnimationBinding& GetRendererMaterialPropertyBinding();
const IAnimationBinding& GetSpriteRendererSpriteBinding();

// Class set-up: hands the bindings to the animation module when one is
// present. The renderer's pair registers as (25, 21) and (25, 22); the
// sprite binding as (212, 23) and is returned, or null without the module.
void RegisterRendererAnimationBindings();
IAnimationBinding* RegisterSpriteRendererAnimationBinding();
