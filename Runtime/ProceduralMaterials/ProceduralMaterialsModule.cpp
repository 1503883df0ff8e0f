/*
 * Sets up the procedural classes through one initializer, registered under the texture's class ID,
 * which also registers the material and archive classes and installs the material clone hook.
 */
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterialsModule.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterial.h"
#include "Runtime/ProceduralMaterials/ProceduralTexture.h"

namespace
{
void InitializeProceduralClasses()
{
    RegisterObjectClass<ProceduralTexture>();
    RegisterObjectClass<ProceduralMaterial>();
    RegisterObjectClass<SubstanceArchive>();
    SetMaterialCloneHook([](Material& source) -> Material* {
        // Materials of another class get null, and this check is what makes the static_cast below
        // valid.
        if (source.GetClassID() != kClassProceduralMaterial)
            return nullptr;
        return static_cast<ProceduralMaterial&>(source).Clone();
    });
}
}

void RegisterProceduralMaterialsClassCallbacks()
{
    RegisterClassCallbacks(ProceduralTexture::kClassID, &InitializeProceduralClasses, nullptr, nullptr, nullptr);
}
