#include "Runtime/Scene/SceneSettings.h"

#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"

template<class TransferFunction>
void RenderSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(RenderSettings)

void RegisterSceneClassCallbacks()
{
    RegisterClassCallbacks(RenderSettings::kClassID, &RegisterObjectClass<RenderSettings>, nullptr, nullptr, nullptr);
}
