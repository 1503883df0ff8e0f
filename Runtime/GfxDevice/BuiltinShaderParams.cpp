/*
 * Gives every built-in shader parameter a defined starting value.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

BuiltinShaderParamValues::BuiltinShaderParamValues()
{
    for (Vector4f& v : vectors)
        v = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    // Runs after the clearing loop, which would wipe these ones.
    for (int i = 0; i < 8; ++i)
        vectors[kBuiltinVectorLightPosition0 + i].x = 1.0f;
    for (Matrix4x4f& m : matrices)
        m.SetZero();
    for (BuiltinTexEnv& env : texEnvs)
        env = BuiltinTexEnv{0, 0, kTexDimAny, -1};
}
