#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterialsModule.h"
#include "Runtime/ProceduralMaterials/ProceduralTexture.h"

namespace
{
void InitializeProceduralClasses()
{
    RegisterObjectClass<ProceduralTexture>();
}
}

void RegisterProceduralMaterialsClassCallbacks()
{
    RegisterClassCallbacks(ProceduralTexture::kClassID, &InitializeProceduralClasses, nullptr, nullptr, nullptr);
}
