#pragma once

#include "Runtime/Base/ServiceSlots.h"

// What the shader code asks of the layers above it (the time manager and the
// player settings). The player installs the functions; a null one answers
// the neutral value noted beside it.
struct ShaderServices
{
    double (*getTime)();           // current time plus the time offset; null: 0
    float (*getDeltaTime)();       // null: 0
    float (*getSmoothDeltaTime)(); // null: 0
    int (*getActiveColorSpace)();  // 0 gamma, 1 linear; null: 0
};

VELMO_SERVICE_RECORD(ShaderServices,
                     VELMO_SLOT(ShaderServices, getTime, kSlotEngine),
                     VELMO_SLOT(ShaderServices, getDeltaTime, kSlotEngine),
                     VELMO_SLOT(ShaderServices, getSmoothDeltaTime, kSlotEngine),
                     VELMO_SLOT(ShaderServices, getActiveColorSpace, kSlotEngine));

ShaderServices& GetShaderServices();

// True when the active colour space is linear.
bool IsActiveColorSpaceLinear();
