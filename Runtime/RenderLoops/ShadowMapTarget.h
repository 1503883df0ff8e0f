#pragma once
// Rendering a light's casters into a temporary depth render texture: the
// target, clears and per-view matrices and viewports, and the drawer that
// applies each material's shadow-caster pass and batches the casters.
#include <cstddef>

#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/RenderLoops/ShadowMapRendering.h"
#include "Runtime/RenderLoops/ShadowMaps.h"

class BatchRenderer;
class RenderTexture;

// One view of the map: a cascade tile, a cube face (face >= 0) or the
// spot view; bit picks the casters.
struct ShadowMapView
{
    Matrix4x4f view = Matrix4x4f::identity;
    Matrix4x4f projection = Matrix4x4f::identity;
    RectInt viewport = RectInt(0, 0, 0, 0);
    int face = -1;
    int bit = 0;
};

// The viewport of cascade tile (column, row); a single cascade keeps a
// one-texel border untouched around it.
RectInt GetShadowCascadeViewport(int column, int row, int tileWidth, int tileHeight, int cascadeCount);

// Takes a temporary "Shadowmap" texture of size (16-bit depth), clears it
// to 1 and draws each view's casters. Null when the texture cannot be
// made. The caller gives it back to the temporary pool.
RenderTexture* RenderShadowMapViews(const ShadowMapSize& size, int filterMode, const ShadowMapView* views,
                                    int viewCount, const ShadowCasterEntry* entries, size_t entryCount,
                                    const ShadowCasterPass* passes, ShadowCasterDrawer& drawer);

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
