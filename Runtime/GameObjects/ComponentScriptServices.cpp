#include "Runtime/GameObjects/ComponentScriptServices.h"

namespace
{
ComponentScriptServices* gServices = nullptr;
}

void SetComponentScriptServices(ComponentScriptServices* services)
{
    gServices = services;
}

ComponentScriptServices* GetComponentScriptServices()
{
    return gServices;
}
