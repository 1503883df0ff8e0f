#pragma once
// Forward light selection: per object, the lights that reach it are spread
// over the base pass (one main directional light, up to four vertex lights,
// spherical harmonics) and one additive pass per further pixel light; and
// the light values the passes read are written into the device's built-in
// constants and the pass context's keywords. The scoring helpers are pure
// and also used by light culling. Main thread, except the helpers.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"

struct ActiveLight;
class ActiveLights;
class BaseRenderer;
struct SharedLightData;
struct ShaderPassContext;
class GfxDevice;
struct VertexLightRecord;

// One entry of an object's light list, sorted by descending score.
struct ForwardLightEntry
{
    uint32_t activeLightIndex;
    float score;
};

// The per-object block the base and additive passes read. The pixel light
// pointers, then the vertex light pointers, follow it in the buffer.
struct ForwardLightsBlock
{
    SphericalHarmonicsL2 sh;
    const ActiveLight* mainLight;
    int32_t addLightCount;    // pixel (additive) lights
    int32_t vertexLightCount; // at most 4
    float lastAddLightBlend;
    float lastVertexLightBlend;

    const ActiveLight* const* GetLights() const
    {
        return reinterpret_cast<const ActiveLight* const*>(this + 1);
    }
    const ActiveLight* const* GetAddLights() const { return GetLights(); }
    const ActiveLight* const* GetVertexLights() const { return GetLights() + addLightCount; }
    size_t GetSize() const { return sizeof(ForwardLightsBlock) + sizeof(void*) * (addLightCount + vertexLightCount); }
};

enum ForwardLightFlags : uint8_t
{
    kForwardLightLightmapped = 1 << 0,
    kForwardLightVertexLitOnly = 1 << 1,
    kForwardLightNoAddPass = 1 << 2,
    kForwardLightProbesAndCells = 1 << 3, // light-probe usage 1 may sample
    kForwardLightProbes = 1 << 4,         // light-probe usage 2 may sample
};

struct ForwardLightParameters
{
    uint8_t flags = 0; // ForwardLightFlags
    int pixelLightCount = 4;
    SphericalHarmonicsL2 ambientSH = {};
};

// What the selection reads of the object.
struct ForwardLightObject
{
    int layer = 0;
    int32_t lightProbeUsage = 0; // 0 off, 1 blend probes, 2 proxy volume
    uint16_t lightmapIndex = 0xFFFF;
    uint16_t dynamicLightmapIndex = 0xFFFF;
    AABB worldBounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    bool hasOffscreenLights = false;
    // Where a probe-lit object's probe coefficients come from (its usage,
    // anchor, probe index and the cell hint it keeps); none without one.
    BaseRenderer* renderer = nullptr;
};
// The render settings' default spot cookie (instance ID; 0 none).
typedef InstanceID (*DefaultSpotCookieFunction)();
void SetDefaultSpotCookieFunction(DefaultSpotCookieFunction function);

// Appends one block to output; returns its byte offset there.
size_t ComputeForwardLightsForObject(dynamic_array<uint8_t, kMemTempAlloc>& output, const ForwardLightEntry* lights,
                                     int lightCount, const ActiveLights& activeLights, const ForwardLightObject& object,
                                     const ForwardLightParameters& parameters);

void SetupForwardBaseLights(const ForwardLightsBlock& block, ShaderPassContext& context);
void SetupForwardAddLight(const SharedLightData& light, ShaderPassContext& context, float fade);
void SetupVertexLightsFromActiveLights(int count, const ActiveLight* const* lights, ShaderPassContext& context);
void SetupVertexLights(int count, const VertexLightRecord* records, ShaderPassContext& context);
void SetLightMatrix(const SharedLightData& light, Matrix4x4f& destination, bool& written);
void SetLightKeywords(const SharedLightData& light, ShaderPassContext& context);
void SetupLightColorAndCookie(const SharedLightData& light, ShaderPassContext& context, float scale);
void AddLightToSH(const AABB& objectBounds, const SharedLightData& light, SphericalHarmonicsL2& sh, float weight);

// The scissor of a point or spot light's additive pass. Returns whether a
// scissor was set before (and that rectangle) for RestoreScissor.
void SetScissorToLightRect(const Rectf& screenRect, const Rectf& viewport, int flags, GfxDevice& device);
void RestoreScissor(bool enabled, const RectInt& saved, GfxDevice& device);

// Utilities (the attenuation curve itself is the texture code's
// `LightAttenuationCurve`).
float LightAttenuationAtDistance(float squaredDistance, float range);
float GetLightRenderModeScoreOffset(int32_t renderMode);
bool IsLightVolumeValid(const SharedLightData& light);
// The score of a light for an object centred at objectCenter.
float ComputeLightScore(const ActiveLight& light, const Vector3f& objectCenter);
