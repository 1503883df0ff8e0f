#pragma once
// Shared pieces of the modules' transfer bodies. Include it only in the .cpp
// that defines a module's Transfer: it pulls in every transfer back end.
#include "Runtime/ParticleSystem/Modules/CurveTransfers.h"
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/Serialize/TransferFunctions.h"

// The module base's part: "enabled", then alignment to 4 bytes.
template<class TransferFunction>
void TransferModuleEnabled(ParticleSystemModule& module, TransferFunction& transfer)
{
    transfer.Transfer(module.enabled, "enabled");
    transfer.Align();
}

#define VELMO_INSTANTIATE_MODULE_TRANSFERS(ClassName) INSTANTIATE_TEMPLATE_TRANSFER(ClassName)
