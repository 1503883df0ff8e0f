#pragma once
// The built-in shader parameter values a device holds: vectors, matrices and
// texture environments by built-in index. Back ends and camera code write
// them; shader parameter set-up reads them.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

enum
{
    kBuiltinVectorCount = 118,
    kBuiltinMatrixCount = 17,
    kBuiltinTexEnvCount = 24,

    kBuiltinVectorLightColor0 = 0,      // 0-7: vertex light colours
    kBuiltinVectorLightPosition0 = 8, // 8-15: light positions 0-7, x starts at 1
    kBuiltinVectorSpotDirection0 = 16,  // 16-23
    kBuiltinVectorLightAtten0 = 24,     // 24-31
    kBuiltinVectorVertexLightParams = 32,
    kBuiltinVectorWorldSpaceLightPos0 = 34,
    kBuiltinVectorMainLightColor = 35, // "_LightColor0"
    kBuiltinVectorWorldSpaceCameraPos = 36,
    kBuiltinVectorProjectionParams = 38,
    kBuiltinVectorScreenParams = 39,
    kBuiltinVectorZBufferParams = 40,
    kBuiltinVectorOrthoParams = 41,
    kBuiltinVectorLODFade = 60,
    kBuiltinVector4LightPosX0 = 75,
    kBuiltinVector4LightPosY0 = 76,
    kBuiltinVector4LightPosZ0 = 77,
    kBuiltinVector4LightAtten0 = 78,
    kBuiltinVectorCameraWorldClipPlanes0 = 88, // 88-93: left, right, bottom, top, near, far

    kBuiltinMatrixView = 0,
    kBuiltinMatrixProjection = 1,
    kBuiltinMatrixViewProjection = 2,
    kBuiltinMatrixWorldToCamera = 3,
    kBuiltinMatrixCameraToWorld = 4,
    kBuiltinMatrixLightMatrix0 = 14,
    kBuiltinMatrixCameraProjection = 15,
    kBuiltinMatrixCameraInvProjection = 16,
};

struct BuiltinTexEnv
{
    TextureID texture;
    int32_t unused;
    int32_t dimension; // 5: any
    int32_t defaultIndex;
};

struct BuiltinShaderParamValues
{
    BuiltinShaderParamValues();

    Vector4f vectors[kBuiltinVectorCount];
    Matrix4x4f matrices[kBuiltinMatrixCount];
    BuiltinTexEnv texEnvs[kBuiltinTexEnvCount];
};
