/*
 * Provides PreloadData's transfer functions and enters the class with the class registry, passing
 * no optional callbacks.
 */
#include "Runtime/Loading/PreloadData.h"

#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(PreloadData)

void RegisterLoadingClassCallbacks()
{
    RegisterClassCallbacks(PreloadData::kClassID, &RegisterObjectClass<PreloadData>, nullptr, nullptr, nullptr);
}
