/*
 * Holds the process-wide service table; without a colour-space function, the linear test answers
 * false.
 */
#include "Runtime/Shaders/ShaderServices.h"

namespace
{
ShaderServices s_Services = {nullptr, nullptr, nullptr, nullptr};
}

ShaderServices& GetShaderServices()
{
    return s_Services;
}

bool IsActiveColorSpaceLinear()
{
    return s_Services.getActiveColorSpace != nullptr && s_Services.getActiveColorSpace() == 1;
}
