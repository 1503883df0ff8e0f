#include "Runtime/RenderLoops/ShadowState.h"

#include <cmath>
#include <limits>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/RenderLoops/ShadowCulling.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
struct ShadowNames
{
    int keywords[kShadowKeywordCount];

    ShadowNames()
    {
        const char* const names[kShadowKeywordCount] = {"SHADOWS_OFF",  "SHADOWS_DEPTH",         "SHADOWS_SCREEN",
                                                        "SHADOWS_CUBE", "SHADOWS_SOFT",          "SHADOWS_SPLIT_SPHERES",
                                                        "SHADOWS_NATIVE", "SHADOWS_SINGLE_CASCADE"};
        for (int i = 0; i < kShadowKeywordCount; ++i)
            keywords[i] = GetOrCreateShaderKeyword(names[i]);
    }
};

const ShadowNames& Names()
{
    static const ShadowNames names;
    return names;
}

void Set(ShaderKeywordSet& keywords, ShadowKeyword keyword, bool on)
{
    if (on)
        keywords.Enable(Names().keywords[keyword]);
    else
        keywords.Disable(Names().keywords[keyword]);
}

float FirstColumnLength(const Matrix4x4f& m)
{
    return std::sqrt(m.Get(0, 0) * m.Get(0, 0) + m.Get(1, 0) * m.Get(1, 0) + m.Get(2, 0) * m.Get(2, 0));
}
}

void SetShadowGlobalVector(ShaderPropertySheet& properties, const char* name, const Vector4f& value)
{
    properties.SetVector(FastPropertyName::IndexOf(name), value, false);
    int index = -1;
    if (FindBuiltinVectorParam(name, index) && HasMainThreadGfxDevice())
        GetGfxDevice().GetBuiltinParamValues().vectors[index] = value;
}

void SetShadowGlobalMatrix(ShaderPropertySheet& properties, const char* name, const Matrix4x4f& value)
{
    properties.SetMatrix(FastPropertyName::IndexOf(name), value);
    int index = -1;
    if (FindBuiltinMatrixParam(name, index) && HasMainThreadGfxDevice())
        GetGfxDevice().GetBuiltinParamValues().matrices[index] = value;
}

int GetShadowKeyword(ShadowKeyword keyword)
{
    return Names().keywords[keyword];
}

bool ShadowsAvailable(const ShadowAvailabilityInput& input, const QualitySetting& quality, int flags)
{
    if (!input.buildHasShadows || !input.hardwareSupported || quality.shadows == 0)
        return false;
    return (flags & 1) == 0 || quality.shadowDistance > 0.0f;
}

bool SoftShadowsAvailable(const ShadowAvailabilityInput& input, const QualitySetting& quality)
{
    return input.buildHasShadows && input.buildHasSoftShadows && !input.softRuledOut && quality.shadows > 1 &&
           quality.shadowDistance > 0.0f;
}

void SetShadowKeywords(ShaderKeywordSet& keywords, int lightType, int shadowType, bool screenSpace, bool soft,
                       const ShadowKeywordContext& context)
{
    Set(keywords, kShadowKeywordOff, false);
    Set(keywords, kShadowKeywordNative, false);
    Set(keywords, kShadowKeywordSoft, shadowType == 2 && soft);
    Set(keywords, kShadowKeywordSplitSpheres,
        lightType == kShadowLightDirectional && shadowType != 0 && context.shadowProjection == 1);
    Set(keywords, kShadowKeywordCube, false);
    Set(keywords, kShadowKeywordScreen, false);
    Set(keywords, kShadowKeywordDepth, false);
    if (screenSpace)
    {
        Set(keywords, kShadowKeywordScreen, true);
        Set(keywords, kShadowKeywordNative, context.nativeShadowMaps && !context.useScreenSpaceShadows);
    }
    else if (lightType == kShadowLightPoint)
        Set(keywords, kShadowKeywordCube, true);
    else
    {
        Set(keywords, kShadowKeywordDepth, true);
        Set(keywords, kShadowKeywordNative, context.nativeShadowMaps);
    }
}

void DisableShadowKeywords(ShaderKeywordSet& keywords)
{
    for (int k = 0; k < kShadowKeywordCount; ++k)
        Set(keywords, ShadowKeyword(k), false);
    Set(keywords, kShadowKeywordOff, true);
}

void SetCascadeShaderProperties(ShaderPropertySheet& properties, const Matrix4x4f worldToShadow[4], int cascadeCount,
                                const float splitDistances[5], const Vector4f splitSpheres[4],
                                ShaderKeywordSet& keywords)
{
    static const char* const world2Shadow[3] = {"_World2Shadow1", "_World2Shadow2", "_World2Shadow3"};
    static const char* const spheres[4] = {"velmo_ShadowSplitSpheres0", "velmo_ShadowSplitSpheres1",
                                           "velmo_ShadowSplitSpheres2", "velmo_ShadowSplitSpheres3"};
    for (int i = 0; i < 3; ++i)
        SetShadowGlobalMatrix(properties, world2Shadow[i], worldToShadow[i + 1]);
    SetShadowGlobalVector(properties, "_LightSplitsNear",
                          Vector4f(splitDistances[0], splitDistances[1], splitDistances[2], splitDistances[3]));
    SetShadowGlobalVector(properties, "_LightSplitsFar",
                          Vector4f(splitDistances[1], splitDistances[2], splitDistances[3], splitDistances[4]));
    for (int i = 0; i < 4; ++i)
        SetShadowGlobalVector(properties, spheres[i], splitSpheres[i]);
    SetShadowGlobalVector(properties, "velmo_ShadowSplitSqRadii",
                          Vector4f(splitSpheres[0].w, splitSpheres[1].w, splitSpheres[2].w, splitSpheres[3].w));
    const float base = FirstColumnLength(worldToShadow[0]) + 1e-6f;
    float scales[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int k = 1; k < 4; ++k)
        scales[k] = base / (FirstColumnLength(worldToShadow[k]) + 1e-6f);
    SetShadowGlobalVector(properties, "velmo_ShadowCascadeScales", Vector4f(scales[0], scales[1], scales[2], scales[3]));
    Set(keywords, kShadowKeywordSingleCascade, cascadeCount <= 1);
}

Vector4f GetShadowFadeParameters(float cameraFar, float strength, float shadowDistance, float fadeEnd)
{
    if (fadeEnd <= 0.0f)
        return Vector4f(1.0f - strength, std::numeric_limits<float>::infinity(), 0.0f, 1.0f);
    const float band = 0.2f * shadowDistance;
    return Vector4f(1.0f - strength, cameraFar / shadowDistance, 1.0f / band, -(fadeEnd - band) / band);
}
