#include "Runtime/GameObjects/ComponentScriptServices.h"

#include "Runtime/Loading/LoadingHooks.h"

namespace
{
ComponentScriptServices* gServices = nullptr;

int GetScriptExecutionOrder(Object& behaviour)
{
    return gServices != nullptr ? gServices->GetScriptExecutionOrder(behaviour) : 0;
}
}

void SetComponentScriptServices(ComponentScriptServices* services)
{
    gServices = services;
    // The awake queue sits below this module and reads the order through loading's hooks.
    GetLoadingHooks().getScriptExecutionOrder = services != nullptr ? &GetScriptExecutionOrder : nullptr;
}

ComponentScriptServices* GetComponentScriptServices()
{
    return gServices;
}
