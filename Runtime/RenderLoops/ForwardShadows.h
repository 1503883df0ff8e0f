#pragma once
// The shadows of one forward pass: the lights whose shadows the drawn
// objects receive (with the union of their receivers' bounds), their shadow
// maps (from the camera's shadow cache or rendered now), the main
// directional light's screen-space collection, and the shadow properties
// and keywords each receiver draws with.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/RenderLoops/SceneCulling.h"

struct ActiveLight;
struct ShadowMapData;
struct ForwardLightsBlock;
struct RenderLoop;
struct RenderLoopNode;
struct ShadowMapJobHeader;
struct ShaderPassContext;
struct SharedLightData;
class Camera;
class CullResults;
class RenderTexture;
class Texture;

struct ForwardShadowedLight
{
    const ActiveLight* light = nullptr;
    MinMaxAABB receiverBounds;
    ShadowMapJobHeader* job = nullptr; // the map still to be drawn
    bool cached = false;               // the camera's cache had it
    Texture* shadowTexture = nullptr;  // the map, or the collected screen-space texture
    RenderTexture* collected = nullptr; // given back when the pass ends
    Matrix4x4f shadowMatrix = Matrix4x4f::identity;
    int width = 0, height = 0;
    bool screenSpace = false;
};

class ForwardShadows
{
public:
    ForwardShadows() = default;
    ~ForwardShadows() { End(); }
    ForwardShadows(const ForwardShadows&) = delete;
    ForwardShadows& operator=(const ForwardShadows&) = delete;

    // Receivers are collected in opaque passes of cameras that allow
    // screen-space shadows only.
    void Begin(RenderLoop& loop, bool opaque);
    bool IsActive() const { return m_Possible; }
    // Adds the node's bounds to its main light's receivers and, when the
    // node's additive pass handles shadows, to those of its shadowed
    // additive lights.
    void AddReceiver(const RenderLoopNode& node, const ForwardLightsBlock& block, bool addPassHandlesShadows);
    // After every node: a cached map or a prepared job per light.
    void Prepare();
    // Before drawing: the maps, the collection, the cache entries.
    void Render();
    // Whether the node draws with shadows (there is a shadowed light, it
    // receives and lies in range).
    bool Receives(const RenderLoopNode& node) const;
    // The shadow properties and keywords of the block's main light for a
    // receiver; false (keywords left off) when that light has no shadow.
    bool SetupMainLight(const ForwardLightsBlock* block, ShaderPassContext& context) const;
    // The same for one additive light of a receiver's additive pass: its
    // map (a spot's depth map, a point's cube) and keywords; false when
    // the light has no shadow in this pass.
    bool SetupAddLight(const ActiveLight& light, ShaderPassContext& context) const;
    // Gives back collected textures and frees the jobs.
    void End();

    int GetCount() const { return int(m_Lights.size()); }
    const ForwardShadowedLight& Get(int i) const { return m_Lights[size_t(i)]; }

private:
    ForwardShadowedLight* Find(const ActiveLight* light);
    const ForwardShadowedLight* Find(const ActiveLight* light) const;
    void ExtendShadowedLight(const ActiveLight* light, const AABB& bounds);
    bool SetupLight(const ForwardShadowedLight& record, ShaderPassContext& context) const;
    void RenderLight(ForwardShadowedLight& record);

    RenderLoop* m_Loop = nullptr;
    bool m_Possible = false;
    bool m_LocalLightShadows = false; // the build has shadows of spot and point lights
    const ActiveLight* m_MainLight = nullptr;
    ShadowRangeValues m_Range;
    float m_ShadowDistance = 0.0f, m_FadeEnd = 0.0f;
    Vector4f m_FadeCenterAndType = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    dynamic_array<ForwardShadowedLight, kMemTempAlloc> m_Lights;
};

// Whether a forward camera wants a depth texture for the screen-space
// collection: the graphics settings collect shadows, a directional light
// casts shadows for this camera and its projection has no off-centre terms.
bool ScreenSpaceShadowsNeedDepthTexture(const CullResults& results);

// The screen-space shadow texture of a directional light's map ("Screenspace
// ShadowMap", screen size): the collection shader resolves the map per
// pixel. keepMap: the map stays out of the pool (the camera's cache holds it).
RenderTexture* CollectScreenSpaceShadows(Camera& camera, const ActiveLight& light, RenderTexture* shadowMap,
                                         int shadowType, bool keepMap);

// The steps both lighting paths share for one shadowed light. The job for
// the receivers' bounds (widened by 0.01; null: no map for the light).
ShadowMapJobHeader* PrepareLightShadowJob(RenderLoop& loop, const ActiveLight& light, const MinMaxAABB& receivers);
// The prepared map drawn with the light's shadow keywords; null when it cannot be made.
RenderTexture* RenderLightShadowJob(RenderLoop& loop, const SharedLightData& data, ShadowMapJobHeader& job);
// A directional light's map with its cascades collected in screen space;
// null for other lights, without the collection shader or without a bound
// camera depth texture.
RenderTexture* CollectLightShadowJob(RenderLoop& loop, const ActiveLight& light, const ShadowMapJobHeader& job,
                                     RenderTexture* map, bool keepMap);
// Hands the light's shadow texture to the camera's shadow cache under the
// light; false without a cache or when the light already has an entry. A
// directional light whose map was collected stores the collected texture
// (screenSpace), so later passes of the camera draw with it as it is.
bool StoreCachedShadow(RenderLoop& loop, const SharedLightData& data, RenderTexture* texture, const Matrix4x4f& matrix,
                       bool screenSpace);
// Whether a cache entry holds a collected screen-space texture.
bool IsScreenSpaceCameraShadow(const ShadowMapData& record);
