#pragma once
// Rendering a light's casters into a temporary depth render texture: the
// target, clears and per-view matrices and viewports, and the drawer that
// applies each material's shadow-caster pass and batches the casters.
#include <cstddef>

#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/RenderLoops/ShadowMapRendering.h"
#include "Runtime/RenderLoops/ShadowMaps.h"

class BatchRenderer;
class RenderTexture;
struct ShadowMapJobHeader;
struct SharedLightData;

// One view of the map: a cascade tile, a cube face (face >= 0) or the
// spot view; bit picks the casters.
struct ShadowMapView
{
    Matrix4x4f view = Matrix4x4f::identity;
    Matrix4x4f projection = Matrix4x4f::identity;
    RectInt viewport = RectInt{0, 0, 0, 0};
    int face = -1;
    int bit = 0;
    // velmo_LightShadowBias while the view draws; a directional view's x is
    // -bias times the device projection's third diagonal element.
    Vector4f lightShadowBias = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    bool directionalBias = false;
    float depthBias = 0.0f;
};

// What the casters' shaders read of the light while its map is drawn.
struct ShadowMapLightState
{
    InstanceID light = 0;
    Vector4f worldSpaceLightPos = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    Vector4f lightPositionRange = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    bool hasPositionRange = false; // point lights
    bool invertFrontFace = false;  // point lights: cube faces flip the winding
    // Billboards face this position (point lights) instead of following
    // each view's orientation.
    bool billboardsFacePosition = false;
    Vector3f billboardPosition = Vector3f(0.0f, 0.0f, 0.0f);
};

// A light's own command-buffer lists, run by event: 0 before the map is
// drawn (point lights: before face 0), 1 after it, 2 and 3 around the
// screen-space collection.
void RunShadowLightEvent(InstanceID light, int lightEvent);

// The viewport of cascade tile (column, row); a single cascade keeps a
// one-texel border untouched around it.
RectInt GetShadowCascadeViewport(int column, int row, int tileWidth, int tileHeight, int cascadeCount);

// Takes a temporary "Shadowmap" texture of size (16-bit depth), clears it
// to 1 and draws each view's casters. Null when the texture cannot be
// made. The caller gives it back to the temporary pool.
// Cube-face views first test each caster against the face's side planes.
RenderTexture* RenderShadowMapViews(const ShadowMapSize& size, int filterMode, const ShadowMapView* views,
                                    int viewCount, ShadowCasterEntry* entries, size_t entryCount,
                                    const ShadowCasterPass* passes, ShadowCasterDrawer& drawer,
                                    const ShadowMapLightState& light = ShadowMapLightState());

// The views of a prepared map: six faces (point), the valid cascades in
// their tiles (directional) or the spot view. Answers the view count.
struct ShadowMapViewOptions
{
    bool softNormalBias = false;      // soft shadows collected in screen space: normal bias x 2.5
    bool doubleLocalBias = false;     // the device's projection convention doubles spot and point bias
};
int BuildShadowMapViews(const ShadowMapJobHeader& header, const SharedLightData& light,
                        const ShadowMapViewOptions& options, ShadowMapView views[6], ShadowMapLightState& state);

// The light's shadow map from its prepared header: "Shadowmap", filtered
// (1) for native maps when soft or screen-space shadows want it. Null when
// the texture cannot be made; the caller gives it back to the pool.
RenderTexture* RenderShadowMap(ShadowMapJobHeader& header, const SharedLightData& light, ShadowCasterDrawer& drawer,
                               const ShadowMapViewOptions& options, bool filtered);

// The drawer for real materials: applies the shadow-caster pass of each
// material's subshader (or its shader's fallback pass) and adds casters
// to the batch.
class MaterialShadowCasterDrawer : public ShadowCasterDrawer
{
public:
    explicit MaterialShadowCasterDrawer(BatchRenderer& batch) : m_Batch(batch) {}
    bool ApplyPass(const ShadowCasterPass& pass) override;
    void Draw(const ShadowCasterEntry& entry, const ShadowCasterPass& pass) override;
    void Flush() override;

private:
    BatchRenderer& m_Batch;
    ChannelAssigns m_Channels;
};
