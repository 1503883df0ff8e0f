#pragma once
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

ShaderServices& GetShaderServices();

// True when the active colour space is linear.
bool IsActiveColorSpaceLinear();
