/*
 * Chooses, for one object, which lights go to the base pass, the additive passes and spherical
 * harmonics, then turns that choice into shader constants, keywords and textures.
 * ComputeForwardLightsForObject walks a score-sorted list and appends a variable-length block to a
 * byte buffer; SetupForwardBaseLights reads the block's main and vertex lights, and
 * SetupForwardAddLight takes one light at a time. The setup functions share the device's built-in
 * parameter values, so each call overwrites the light state of the one before it. The vertex-lit
 * path goes through SetupVertexLights instead, which reads the view matrix from those same values,
 * so the matrix must be set first.
 */
#include "Runtime/Camera/ForwardLights.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// While this is null, a spot light without its own cookie resolves to cookie 0, and no texture is
// bound for it.
DefaultSpotCookieFunction gDefaultSpotCookie = nullptr;

const float kPi = 3.14159265358979323846f;

// An index of 0xFFFE or above counts as no lightmap, and one usable index is enough: (3, 0xFFFF)
// is lightmapped, (0xFFFE, 0xFFFF) is not.
bool IsLightmappedIndexPair(uint16_t baked, uint16_t realtime)
{
    return !(baked >= 0xFFFE && realtime >= 0xFFFE);
}

// Walks the enum values from kKeywordSpot to kKeywordPointCookie, so the light type keywords must
// stay contiguous, with these two as first and last.
void ClearLightTypeKeywords(ShaderKeywordSet& keywords)
{
    for (int k = kKeywordSpot; k <= kKeywordPointCookie; ++k)
        keywords.Disable(k);
}

// Returns a reference into the device's own values, so writes through it take effect without a
// further call.
BuiltinShaderParamValues& Builtins()
{
    return GetGfxDevice().GetBuiltinParamValues();
}

// Places light j between its two neighbours in the list: near 0 when it scores almost the same as
// the next light, near 1 when it is close to the previous one. Scores 10, 6, 2 give (6 - 2) /
// 8.001, about 0.5. This hides the pop when two lights swap places. The caller must make sure that
// j - 1 and j + 1 both exist.
float FadeBetween(const ForwardLightEntry* lights, int j)
{
    const float previous = lights[j - 1].score;
    const float next = lights[j + 1].score;
    const float gap = previous - next;
    // A gap this wide normally means the neighbours have different render modes, whose score
    // offsets are 1000 apart, so no gradual swap is near.
    if (gap >= 1000.0f)
        return 1.0f;
    // The 0.001 keeps the division defined when all three scores are equal; the result is then 0.
    return std::clamp((lights[j].score - next) / (gap + 0.001f), 0.0f, 1.0f);
}

// The function-local static looks the name up on the first call only.
int32_t LightTexture0Name()
{
    static const int32_t name = FastPropertyName::IndexOf("_LightTexture0");
    return name;
}
}

void SetDefaultSpotCookieFunction(DefaultSpotCookieFunction function)
{
    gDefaultSpotCookie = function;
}

// --- Utilities.

float LightAttenuationAtDistance(float squaredDistance, float range)
{
    // Takes the squared distance to spare callers a square root. The result is 1 at the light and
    // 1 / 26, about 0.038, at the full range, so it does not reach zero there. The range must not
    // be 0.
    return 1.0f / (1.0f + 25.0f * squaredDistance / (range * range));
}

// The offsets are large so that render mode normally outweighs brightness and distance when lights
// are sorted. FadeBetween and the selection compare score gaps with the same 1000, so these values
// have to change together.
float GetLightRenderModeScoreOffset(int32_t renderMode)
{
    if (renderMode == kLightRenderModeImportant)
        return 1000.0f;
    if (renderMode == kLightRenderModeNotImportant)
        return -1000.0f;
    return 0.0f;
}

// Rejects ranges and angles too small to divide by, since the matrix and attenuation code use 1 /
// range. Types other than point and spot have no volume to check and pass.
bool IsLightVolumeValid(const SharedLightData& light)
{
    if (light.type == kLightPoint)
        return light.range >= 1e-8f;
    if (light.type == kLightSpot)
        return light.range >= 0.001f && light.spotAngle >= 0.001f;
    return true;
}

// A directional light has no distance falloff, so a fixed factor stands in for it: with brightness
// 1 and mode Auto it scores 16 with shadows and 1 without. A point light of brightness 2 at
// exactly its range scores 2 / 26, about 0.077.
float ComputeLightScore(const ActiveLight& light, const Vector3f& objectCenter)
{
    const SharedLightData& data = *light.lightData;
    float factor;
    if (data.type == kLightDirectional)
        factor = data.shadowType != kLightShadowsNone ? 16.0f : 1.0f;
    else
    {
        const Vector3f d = data.position - objectCenter;
        factor = LightAttenuationAtDistance(Dot(d, d), data.range);
    }
    return light.brightness * factor + GetLightRenderModeScoreOffset(light.renderMode);
}

// Approximates the light as a directional one seen from the centre of the bounds, because the
// coefficients hold one value for the whole object. The weight lets a caller add only part of a
// light, as the pixel light fade does.
void AddLightToSH(const AABB& objectBounds, const SharedLightData& light, SphericalHarmonicsL2& sh, float weight)
{
    Vector3f direction;
    ColorRGBAf color;
    if (light.type == kLightDirectional)
    {
        direction = -light.forward;
        color = light.shColor * weight;
    }
    else
    {
        const Vector3f toLight = light.position - objectBounds.m_Center;
        const float d2 = Dot(toLight, toLight);
        // A light practically at the centre has no usable direction; the zero vector avoids
        // dividing by zero.
        direction = d2 > 1e-10f ? toLight / std::sqrt(d2) : Vector3f(0.0f, 0.0f, 0.0f);
        const float e2 = Dot(objectBounds.m_Extent, objectBounds.m_Extent);
        const float r2 = light.range * light.range;
        // Using the larger of distance and extent stops a light inside or close to a big object
        // from lighting all of it at near full strength.
        float a = 1.0f / (1.0f + (25.0f / r2) * std::max(d2, e2));
        // An object larger than the light's range is dimmed further, as the light reaches only
        // part of it. With range 2, squared distance 1 and squared extent 16, the factor is 1 /
        // 101, then times 4 / 16, about 0.0025.
        if (e2 > r2)
            a *= r2 / e2;
        color = light.shColor * (a * weight);
    }
    sh.AddDirectionalLight(direction, color);
}

// --- Selection.

size_t ComputeForwardLightsForObject(dynamic_array<uint8_t, kMemTempAlloc>& output, const ForwardLightEntry* lights,
                                     int lightCount, const ActiveLights& activeLights, const ForwardLightObject& object,
                                     const ForwardLightParameters& parameters)
{
    // Selection runs in list order, so the entries must already be sorted by descending score;
    // both the pixel quota and the fades depend on it.
    const uint8_t flags = parameters.flags;
    const bool lightmapped = (flags & kForwardLightLightmapped) != 0;
    const bool probeLit = ((object.lightProbeUsage == 1 && (flags & kForwardLightProbesAndCells) != 0) ||
                           (object.lightProbeUsage == 2 && (flags & kForwardLightProbes) != 0)) &&
                          !IsLightmappedIndexPair(object.lightmapIndex, object.dynamicLightmapIndex);

    // Offscreen lights do not light the passes (the vertex-lit path keeps them).
    dynamic_array<ForwardLightEntry, kMemTempAlloc> filtered;
    if ((flags & kForwardLightVertexLitOnly) == 0 && object.hasOffscreenLights)
    {
        for (int i = 0; i < lightCount; ++i)
        {
            if (!activeLights.lights[lights[i].activeLightIndex].isOffscreen)
                filtered.push_back(lights[i]);
        }
        // From here on, lights points into filtered, which is why that array is declared outside
        // this branch: it has to live until the last use of the list.
        lights = filtered.data();
        lightCount = int(filtered.size());
    }

    ForwardLightsBlock block;
    block.sh.SetZero();
    block.mainLight = nullptr;
    block.addLightCount = 0;
    block.vertexLightCount = 0;
    // A blend of 1 means no fade; the setup code tests for exactly this value.
    block.lastAddLightBlend = 1.0f;
    block.lastVertexLightBlend = 1.0f;
    dynamic_array<const ActiveLight*, kMemTempAlloc> pixelLights;
    dynamic_array<const ActiveLight*, kMemTempAlloc> vertexLights;

    if ((flags & kForwardLightVertexLitOnly) != 0)
    {
        // The vertex-lit path takes the first eight entries whatever their type and leaves the
        // main light null and the harmonics zero. Eight is also the number of light slots
        // SetupVertexLights fills.
        for (int i = 0; i < std::min(lightCount, 8); ++i)
            vertexLights.push_back(&activeLights.lights[lights[i].activeLightIndex]);
    }
    else
    {
        const uint32_t layerBit = 1u << (uint32_t(object.layer) & 31u);
        // Active light 0 is the candidate whenever hasMainLight is set. If the layer mask, a
        // cookie or mixed baking on a probe-lit object rules it out, the loop below can still pick
        // a directional light from the list.
        if (activeLights.hasMainLight && !activeLights.lights.empty())
        {
            const ActiveLight& candidate = activeLights.lights[0];
            if ((candidate.cullingMask & layerBit) != 0 && !candidate.hasCookie &&
                !(probeLit && candidate.bakeState == kLightBakeMixed))
                block.mainLight = &candidate;
        }
        // Probe-lit objects start from zero instead of the ambient term; their probe coefficients
        // are added after the loop.
        if (!probeLit)
            block.sh = parameters.ambientSH;

        const bool hasAddPass = (flags & kForwardLightNoAddPass) == 0;
        int fadeCandidate = -1;
        for (int j = 0; j < lightCount; ++j)
        {
            const ActiveLight& light = activeLights.lights[lights[j].activeLightIndex];
            const bool realtimeOnLightmapped = lightmapped && light.bakeState == kLightBakeRealtimeOnly;
            if (lights[j].activeLightIndex == 0 && block.mainLight != nullptr && !realtimeOnLightmapped)
                continue;
            // The first directional light that qualifies fills an empty main slot, and as the list
            // is sorted it is the highest-scoring one. Cookies are excluded here, so such a light
            // goes on to the pixel, vertex or harmonics choice.
            if (block.mainLight == nullptr && light.type == kLightDirectional &&
                light.renderMode != kLightRenderModeNotImportant && !light.hasCookie && !realtimeOnLightmapped)
            {
                block.mainLight = &light;
                continue;
            }
            // Important lights become pixel lights even beyond the quota but still use it up: with
            // a quota of 4 and two Important lights ahead, two Auto lights fit. NotImportant
            // lights never qualify, and without an additive pass no light does.
            const bool pixel = hasAddPass && (light.renderMode == kLightRenderModeImportant ||
                                              (light.renderMode == kLightRenderModeAuto &&
                                               int(pixelLights.size()) < parameters.pixelLightCount));
            if (pixel)
            {
                pixelLights.push_back(&light);
                // The Auto light that takes the last place is the one nearest to dropping out, so
                // it is the one to fade. If an Important light fills the quota, no candidate is
                // set.
                if (light.renderMode == kLightRenderModeAuto && int(pixelLights.size()) == parameters.pixelLightCount)
                    fadeCandidate = j;
                continue;
            }
            // Lightmapped objects get no vertex lights and no per-light harmonics; a light that
            // failed the pixel test is dropped for them.
            if (lightmapped)
                continue;
            // Directional lights go to the harmonics because a vertex slot carries a position and
            // a range. Point and spot lights follow once the four vertex slots are taken.
            if (light.type == kLightDirectional || vertexLights.size() >= 4)
                AddLightToSH(object.worldBounds, *light.lightData, block.sh, 1.0f);
            else
                vertexLights.push_back(&light);
        }

        const int pixelCountAfterSelection = int(pixelLights.size());
        int vertexCountAfterSelection = int(vertexLights.size());
        // The fade needs a neighbour on both sides, so a candidate at either end of the list keeps
        // full strength.
        if (fadeCandidate > 0 && fadeCandidate < lightCount - 1)
        {
            const float previous = lights[fadeCandidate - 1].score;
            const float next = lights[fadeCandidate + 1].score;
            if (previous - next < 1000.0f)
            {
                const float fade = FadeBetween(lights, fadeCandidate);
                block.lastAddLightBlend = fade;
                const ActiveLight& light = activeLights.lights[lights[fadeCandidate].activeLightIndex];
                if (!lightmapped)
                {
                    // The part taken from the additive pass is given back in the base pass,
                    // keeping the total roughly steady: at a fade of 0.7, the harmonics receive
                    // the remaining 0.3.
                    if (light.type == kLightDirectional)
                        AddLightToSH(object.worldBounds, *light.lightData, block.sh, 1.0f - fade);
                    else
                    {
                        // The light must go in at the front, because SetupForwardBaseLights scales
                        // entry 0 by 1 - lastAddLightBlend.
                        vertexLights.insert(vertexLights.begin(), &light);
                        if (vertexLights.size() > 4)
                        {
                            // Five lights would overrun the base pass's four slots, so the
                            // lowest-scoring one goes. The count tracks only lights chosen by the
                            // loop, so it falls from 4 to 3 here; the inserted light is not part
                            // of it.
                            vertexLights.pop_back();
                            --vertexCountAfterSelection;
                        }
                    }
                }
            }
        }
        if (!vertexLights.empty())
        {
            // Counts the selected pixel and vertex lights to get a list index for the last of
            // them: 4 pixel and 3 vertex lights give k = 6. The bounds check again makes sure both
            // neighbours exist.
            const int k = pixelCountAfterSelection + vertexCountAfterSelection - 1;
            if (k > 0 && k < lightCount - 1 && lights[k - 1].score - lights[k + 1].score < 1000.0f)
                block.lastVertexLightBlend = FadeBetween(lights, k);
        }

        if (probeLit && object.renderer != nullptr)
        {
            SphericalHarmonicsL2 zero, probes;
            zero.SetZero();
            GetRendererLightProbeSHOrDefault(*object.renderer, object.worldBounds.m_Center, zero, true, probes);
            // Added rather than assigned, since the harmonics may already hold lights that did not
            // get a slot.
            block.sh.Add(probes);
        }
    }

    // Both counts must be set before GetSize, which derives the block's length from them, and the
    // getters later use them to find the pointers.
    block.addLightCount = int32_t(pixelLights.size());
    block.vertexLightCount = int32_t(vertexLights.size());
    // The offset is returned instead of a pointer because a later append may move the buffer. The
    // block stores pointers into activeLights, so that array must stay alive and unmoved while
    // blocks are in use.
    const size_t offset = output.size();
    output.resize(offset + block.GetSize());
    uint8_t* destination = output.data() + offset;
    std::memcpy(destination, &block, sizeof(block));
    destination += sizeof(block);
    // The check avoids passing a possibly null data pointer to memcpy, which is undefined even for
    // zero bytes.
    if (!pixelLights.empty())
        std::memcpy(destination, pixelLights.data(), sizeof(void*) * pixelLights.size());
    destination += sizeof(void*) * pixelLights.size();
    if (!vertexLights.empty())
        std::memcpy(destination, vertexLights.data(), sizeof(void*) * vertexLights.size());
    return offset;
}

// --- Constants.

void SetLightMatrix(const SharedLightData& light, Matrix4x4f& destination, bool& written)
{
    // When written ends up false, destination has not been touched and keeps its earlier matrix.
    written = false;
    Matrix4x4f m;
    switch (light.type)
    {
        case kLightPoint:
        {
            // Dividing by the range puts the edge of the light at length 1: with range 10, a point
            // 5 units away lands at length 0.5.
            const float s = 1.0f / light.range;
            m.SetScale(Vector3f(s, s, s));
            break;
        }
        case kLightDirectional:
        {
            if (!light.hasCookie)
                return;
            Matrix4x4f scale;
            // Maps the cookie's square to 0..1, scaling first and then shifting by a half. With a
            // cookie size of 10, x = -5 becomes 0 and x = 5 becomes 1. Depth is flattened to 0.
            scale.SetScale(Vector3f(1.0f / light.cookieSize, 1.0f / light.cookieSize, 0.0f));
            m.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
            m = m * scale;
            break;
        }
        case kLightSpot:
        {
            Matrix4x4f projection;
            // Sets up a perspective divide in which w grows with depth, so that x / w is 0.5 at
            // the cone's edge. With a half angle of 45 degrees the cotangent is 1 and w is 2z; a
            // point on the edge has x = z and gives 0.5.
            projection.SetIdentity();
            // Row 3 = (0, 0, 2 / cot(angle / 2), 0).
            projection.m_Data[11] = 2.0f / light.cotanHalfSpotAngle;
            // Clears the identity's 1, which would otherwise add a constant to w and bend the
            // cone.
            projection.m_Data[15] = 0.0f;
            const float s = 1.0f / light.range;
            Matrix4x4f scale;
            scale.SetScale(Vector3f(s, s, s));
            m = projection * scale;
            break;
        }
        default:
            return;
    }
    destination = m * light.worldToLight;
    written = true;
}

void SetLightKeywords(const SharedLightData& light, ShaderPassContext& context)
{
    ShaderKeywordSet& keywords = context.keywords;
    // Clearing first leaves at most one type keyword on, whatever the previous light used.
    ClearLightTypeKeywords(keywords);
    switch (light.type)
    {
        case kLightSpot:
            keywords.Enable(kKeywordSpot);
            break;
        case kLightDirectional:
            keywords.Enable(light.hasCookie ? kKeywordDirectionalCookie : kKeywordDirectional);
            break;
        case kLightPoint:
            keywords.Enable(light.hasCookie ? kKeywordPointCookie : kKeywordPoint);
            break;
        default:
            break;
    }
}

void SetupLightColorAndCookie(const SharedLightData& light, ShaderPassContext& context, float scale)
{
    // The scale applies to alpha as well as to the colour. This is written before the type switch,
    // so an unhandled type still sets its colour.
    Builtins().vectors[kBuiltinVectorMainLightColor] = Vector4f(light.shaderColor.r * scale, light.shaderColor.g * scale,
                                                                light.shaderColor.b * scale, light.shaderColor.a * scale);
    InstanceID cookie = 0;
    const Texture* texture = nullptr;
    switch (light.type)
    {
        case kLightPoint:
            if (light.hasCookie)
                cookie = light.cookie;
            else
                texture = GetBuiltinAttenuationTexture();
            break;
        case kLightDirectional:
            cookie = light.cookie;
            break;
        case kLightSpot:
            cookie = light.hasCookie ? light.cookie : (gDefaultSpotCookie != nullptr ? gDefaultSpotCookie() : 0);
            break;
        default:
            return;
    }
    // A cookie that is 0 or does not resolve leaves the texture null, and the context then keeps
    // whatever it had under this name.
    if (cookie != 0)
        texture = PPtr<Texture>::FromInstanceID(cookie).Get();
    if (texture != nullptr)
        context.properties.SetTexture(LightTexture0Name(), texture);
}

void SetupForwardBaseLights(const ForwardLightsBlock& block, ShaderPassContext& context)
{
    BuiltinShaderParamValues& values = Builtins();
    const int vertexCount = block.vertexLightCount;
    if (vertexCount > 0)
    {
        const ActiveLight* const* vertexLights = block.GetVertexLights();
        // The four positions are stored by component, so posX holds the x of all four lights.
        // Unused slots keep position 0 and attenuation 1 and get a black colour.
        Vector4f posX(0.0f, 0.0f, 0.0f, 0.0f), posY(0.0f, 0.0f, 0.0f, 0.0f), posZ(0.0f, 0.0f, 0.0f, 0.0f);
        Vector4f atten(1.0f, 1.0f, 1.0f, 1.0f);
        for (int i = 0; i < 4; ++i)
        {
            if (i >= vertexCount)
            {
                values.vectors[kBuiltinVectorLightColor0 + i] = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
                continue;
            }
            // Entry 0 takes the complement of lastAddLightBlend when that is not 1, and this wins
            // over the fade for the last entry. A single vertex light with an additive blend of
            // 0.3 therefore gets 0.7.
            float fade = 1.0f;
            if (i == 0 && block.lastAddLightBlend != 1.0f)
                fade = 1.0f - block.lastAddLightBlend;
            else if (i == vertexCount - 1)
                fade = block.lastVertexLightBlend;
            const SharedLightData& light = *vertexLights[i]->lightData;
            posX[i] = light.position.x;
            posY[i] = light.position.y;
            posZ[i] = light.position.z;
            // The same 25 / range² factor as in LightAttenuationAtDistance, worked out ahead for
            // the shader; a range of 5 gives 1. The two must change together to keep selection and
            // shading in step.
            atten[i] = 25.0f / (light.range * light.range);
            const ColorRGBAf c = light.shaderColor * fade;
            values.vectors[kBuiltinVectorLightColor0 + i] = Vector4f(c.r, c.g, c.b, c.a);
        }
        values.vectors[kBuiltinVector4LightPosX0] = posX;
        values.vectors[kBuiltinVector4LightPosY0] = posY;
        values.vectors[kBuiltinVector4LightPosZ0] = posZ;
        values.vectors[kBuiltinVector4LightAtten0] = atten;
        context.keywords.Enable(kKeywordVertexLightOn);
    }
    else
        context.keywords.Disable(kKeywordVertexLightOn);

    if (block.mainLight == nullptr)
    {
        // Only the colour is cleared; the light's position, matrix and type keywords keep their
        // previous values.
        values.vectors[kBuiltinVectorMainLightColor] = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const SharedLightData& main = *block.mainLight->lightData;
    // Holds the direction towards the light, hence the negated forward; w = 0 marks a direction,
    // where SetupForwardAddLight writes w = 1 for a position.
    values.vectors[kBuiltinVectorWorldSpaceLightPos0] = Vector4f(-main.forward.x, -main.forward.y, -main.forward.z, 0.0f);
    bool written = false;
    SetLightMatrix(main, values.matrices[kBuiltinMatrixLightMatrix0], written);
    SetLightKeywords(main, context);
    SetupLightColorAndCookie(main, context, 1.0f);
}

void SetupForwardAddLight(const SharedLightData& light, ShaderPassContext& context, float fade)
{
    BuiltinShaderParamValues& values = Builtins();
    if (light.type == kLightDirectional)
        values.vectors[kBuiltinVectorWorldSpaceLightPos0] = Vector4f(-light.forward.x, -light.forward.y, -light.forward.z, 0.0f);
    else
        values.vectors[kBuiltinVectorWorldSpaceLightPos0] = Vector4f(light.position.x, light.position.y, light.position.z, 1.0f);
    // The flag is not read here: a directional light without a cookie simply leaves the old matrix
    // in place, and its keyword differs from the cookie one.
    bool written = false;
    SetLightMatrix(light, values.matrices[kBuiltinMatrixLightMatrix0], written);
    SetLightKeywords(light, context);
    SetupLightColorAndCookie(light, context, fade);
}

void SetupVertexLightsFromActiveLights(int count, const ActiveLight* const* lights, ShaderPassContext& context)
{
    VertexLightRecord records[8];
    for (VertexLightRecord& record : records)
    {
        record.position = Vector4f(0.0f, 0.0f, 0.0f, 1.0f);
        record.spotDirection = Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
        record.color = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
        record.range = 0.0f;
        record.attenuationFactor = 0.0f;
        record.spotAngle = 0.0f;
        record.type = kLightDirectional;
    }
    // Caps the count at the size of the local array, which also meets the limit of
    // SetupVertexLights.
    const int n = std::min(count, 8);
    for (int i = 0; i < n; ++i)
    {
        records[i] = lights[i]->lightData->vertexLight;
        records[i].color = records[i].color * lights[i]->fade;
        // Alpha is reset so that the fade affects only the colour.
        records[i].color.a = 1.0f;
    }
    SetupVertexLights(n, records, context);
}

void SetupVertexLights(int count, const VertexLightRecord* records, ShaderPassContext& context)
{
    // The count must not exceed 8, because the loops index eight consecutive slots per parameter.
    // Positions and directions are moved into view space with the matrix already stored here.
    BuiltinShaderParamValues& values = Builtins();
    const Matrix4x4f& view = values.matrices[kBuiltinMatrixView];
    bool anySpot = false, anyLocal = false;
    for (int i = 0; i < count; ++i)
    {
        const VertexLightRecord& record = records[i];
        values.vectors[kBuiltinVectorLightColor0 + i] = Vector4f(record.color.r, record.color.g, record.color.b, record.color.a);
        const Vector3f p(record.position.x, record.position.y, record.position.z);
        if (record.type == kLightDirectional)
        {
            // For a directional record the position field is read as a direction, so it is
            // transformed without translation and negated to point towards the light.
            const Vector3f d = view.MultiplyVector3(p);
            values.vectors[kBuiltinVectorLightPosition0 + i] = Vector4f(-d.x, -d.y, -d.z, 0.0f);
        }
        else
        {
            const Vector3f v = view.MultiplyPoint3(p);
            values.vectors[kBuiltinVectorLightPosition0 + i] = Vector4f(v.x, v.y, v.z, 1.0f);
            anyLocal = true;
        }
        const float rangeSquared = record.range * record.range;
        // The spot terms depend on the angle, not on the type, so records of other types must keep
        // spotAngle at 0.
        if (record.spotAngle > 0.0f)
        {
            anySpot = true;
            const Vector3f s = view.MultiplyVector3(
                Vector3f(record.spotDirection.x, record.spotDirection.y, record.spotDirection.z));
            values.vectors[kBuiltinVectorSpotDirection0 + i] = Vector4f(-s.x, -s.y, -s.z, 0.0f);
            // Stores the cosine at the cone's edge and a scale, so that (c - cosHalf) * scale runs
            // from 0 at the edge to 1 at half that angle from the axis. For 60 degrees the cosines
            // are 0.866 and 0.966, giving a scale of about 10. A tiny angle can make both equal,
            // which the check below catches.
            const float theta = record.spotAngle / 360.0f * 2.0f * kPi;
            const float cosHalf = std::cos(theta * 0.5f);
            const float cosQuarter = std::cos(theta * 0.25f);
            const float difference = cosQuarter - cosHalf;
            values.vectors[kBuiltinVectorLightAtten0 + i] =
                Vector4f(cosHalf, difference != 0.0f ? 1.0f / difference : 1.0f, record.attenuationFactor, rangeSquared);
        }
        else
        {
            values.vectors[kBuiltinVectorSpotDirection0 + i] = Vector4f(0.0f, 0.0f, 1.0f, 0.0f);
            // No cosine is below -1, so with this cutoff no direction falls outside the cone.
            values.vectors[kBuiltinVectorLightAtten0 + i] = Vector4f(-1.0f, 1.0f, record.attenuationFactor, rangeSquared);
        }
    }
    // Slots past the count are reset to black directional lights, so nothing from an earlier call
    // with more lights remains.
    for (int i = count; i < 8; ++i)
    {
        values.vectors[kBuiltinVectorLightColor0 + i] = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        values.vectors[kBuiltinVectorLightPosition0 + i] = Vector4f(0.0f, 0.0f, 1.0f, 0.0f);
    }
    values.vectors[kBuiltinVectorVertexLightParams] = Vector4f(float(count), 0.0f, 1.0f, 0.0f);
    ClearLightTypeKeywords(context.keywords);
    // One keyword covers the whole set: a single spot selects the spot variant for all, and point
    // is used only without one. With directional lights alone, neither is enabled.
    if (anySpot)
        context.keywords.Enable(kKeywordSpot);
    else if (anyLocal)
        context.keywords.Enable(kKeywordPoint);
}

// --- Scissor.

void SetScissorToLightRect(const Rectf& screenRect, const Rectf& viewport, int flags, GfxDevice& device)
{
    // The rectangle is given in fractions of the viewport. Bit 0 of flags leaves out the
    // viewport's origin, for a result relative to the viewport.
    float x = screenRect.x * viewport.width;
    float y = screenRect.y * viewport.height;
    const float w = screenRect.width * viewport.width;
    const float h = screenRect.height * viewport.height;
    if ((flags & 1) == 0)
    {
        x += viewport.x;
        y += viewport.y;
    }
    // Rounds the edges, not the size, so rectangles that share an edge still meet. With x = 10.4
    // and w = 5.3 the edges are 10 and 16, so the width is 6, not 5. Floor also rounds negative
    // values consistently, where a plain cast would go towards zero.
    const int x0 = int(std::floor(x + 0.5f));
    const int y0 = int(std::floor(y + 0.5f));
    const int x1 = int(std::floor(x + w + 0.5f));
    const int y1 = int(std::floor(y + h + 0.5f));
    RectInt rect;
    rect.x = x0;
    rect.y = y0;
    rect.width = x1 - x0;
    rect.height = y1 - y0;
    device.SetScissorRect(rect);
}

void RestoreScissor(bool enabled, const RectInt& saved, GfxDevice& device)
{
    // The caller must have read both values before setting the light's scissor; the saved
    // rectangle is used only if a scissor was enabled then.
    if (enabled)
        device.SetScissorRect(saved);
    else
        device.DisableScissor();
}
