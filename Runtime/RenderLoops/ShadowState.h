#pragma once
// Shadow shader state: whether shadows (and soft shadows) are available,
// the shadow keywords, the cascade properties and the distance fade.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

struct QualitySetting;
struct ShaderKeywordSet;
class ShaderPropertySheet;

struct ShadowAvailabilityInput
{
    bool buildHasShadows = true;
    bool buildHasSoftShadows = true;
    bool hardwareSupported = true; // the device's shadow capabilities
    bool softRuledOut = false;
};
// flags bit 0: the shadow distance must be above 0 too.
bool ShadowsAvailable(const ShadowAvailabilityInput& input, const QualitySetting& quality, int flags);
bool SoftShadowsAvailable(const ShadowAvailabilityInput& input, const QualitySetting& quality);

struct ShadowKeywordContext
{
    int shadowProjection = 1;
    bool nativeShadowMaps = false;
    bool useScreenSpaceShadows = false;
};
void SetShadowKeywords(ShaderKeywordSet& keywords, int lightType, int shadowType, bool screenSpace, bool soft,
                       const ShadowKeywordContext& context);
// Clears every shadow keyword and sets "SHADOWS_OFF".
void DisableShadowKeywords(ShaderKeywordSet& keywords);
void SetCascadeShaderProperties(ShaderPropertySheet& properties, const Matrix4x4f worldToShadow[4], int cascadeCount,
                                const float splitDistances[5], const Vector4f splitSpheres[4],
                                ShaderKeywordSet& keywords);
// The _LightShadowData value: (1 - strength, far / D, 1 / (0.2 D), -(E - 0.2 D) / (0.2 D)),
// or (1 - strength, inf, 0, 1) when E <= 0.
Vector4f GetShadowFadeParameters(float cameraFar, float strength, float shadowDistance, float fadeEnd);

// A global shader value by name into the sheet, and into the device's
// built-in slot when the name has one (programs read built-ins there).
void SetShadowGlobalVector(ShaderPropertySheet& properties, const char* name, const Vector4f& value);
void SetShadowGlobalMatrix(ShaderPropertySheet& properties, const char* name, const Matrix4x4f& value);

// Keyword indices of the shadow keywords (OFF, DEPTH, SCREEN, CUBE, SOFT,
// SPLIT_SPHERES, NATIVE, SINGLE_CASCADE).
enum ShadowKeyword
{
    kShadowKeywordOff,
    kShadowKeywordDepth,
    kShadowKeywordScreen,
    kShadowKeywordCube,
    kShadowKeywordSoft,
    kShadowKeywordSplitSpheres,
    kShadowKeywordNative,
    kShadowKeywordSingleCascade,
    kShadowKeywordCount
};
int GetShadowKeyword(ShadowKeyword keyword);
