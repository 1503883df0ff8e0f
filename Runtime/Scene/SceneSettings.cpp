/*
 * Transfers LightmapSettings as base-class data only, since the class has no fields of its own,
 * and registers the class through one callback.
 */
#include "Runtime/Scene/SceneSettings.h"

#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"

template<class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(LightmapSettings)

void RegisterSceneClassCallbacks()
{
    RegisterClassCallbacks(LightmapSettings::kClassID, &RegisterObjectClass<LightmapSettings>, nullptr, nullptr, nullptr);
}
