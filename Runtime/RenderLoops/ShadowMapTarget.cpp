/*
 * Turns a prepared header into a drawn depth texture. BuildShadowMapViews lists the views and the
 * light state the shaders need, and RenderShadowMapViews takes a pooled texture, binds and clears
 * each face, and draws the casters view by view. The device's front-face mode and the billboard
 * parameters are shared state, changed for the duration and put back afterwards.
 * MaterialShadowCasterDrawer is the link to real materials: ApplyPass must succeed before Draw,
 * because Draw hands on the vertex channels that ApplyPass stored.
 */
#include "Runtime/RenderLoops/ShadowMapTarget.h"

#include <algorithm>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Billboard.h"
#include "Runtime/Math/Color.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/RenderLoops/ShadowCulling.h"
#include "Runtime/RenderLoops/ShadowMapSetup.h"
#include "Runtime/RenderLoops/ShadowState.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

void RunShadowLightEvent(InstanceID light, int lightEvent)
{
    ExecuteLightCommandBuffers(light, lightEvent, GetShaderPassContext());
}

RectInt GetShadowCascadeViewport(int column, int row, int tileWidth, int tileHeight, int cascadeCount)
{
    RectInt rect{column * tileWidth, row * tileHeight, tileWidth, tileHeight};
    // Leaves the outer texels at their cleared value: a 1024 tile becomes (1, 1, 1022, 1022).
    // Tiles of a shared map keep their full size, so column 1 of 512-wide tiles starts at x = 512.
    if (cascadeCount == 1)
        rect = RectInt{rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2};
    return rect;
}

namespace
{
// The eye is the translation of the inverted view matrix; a matrix that cannot be inverted yields
// the origin.
Vector3f ViewPosition(const Matrix4x4f& worldToView)
{
    Matrix4x4f viewToWorld;
    return InvertMatrix4x4(worldToView, viewToWorld) ? viewToWorld.GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}
}

// Views of the same face must follow one another, since each change of face binds and clears the
// target again. The entries are not const because cube faces rewrite their masks.
RenderTexture* RenderShadowMapViews(const ShadowMapSize& size, int filterMode, const ShadowMapView* views,
                                    int viewCount, ShadowCasterEntry* entries, size_t entryCount,
                                    const ShadowCasterPass* passes, ShadowCasterDrawer& drawer,
                                    const ShadowMapLightState& light)
{
    if (GetTempRenderTextureManagerPtr() == nullptr)
        return nullptr;
    TempRenderTextureManager& pool = GetTempRenderTextureManager();
    RenderTexture* texture = pool.GetTempBuffer(size.width, size.height, kDepthFormat16, size.format,
                                                size.cube ? uint32_t(kTempBufferCubemap) : 0u, kRTReadWriteDefault, 1);
    if (texture == nullptr)
        return nullptr;
    texture->SetName("Shadowmap");
    texture->SetFilterMode(filterMode);
    texture->ApplySettings();
    if (RenderTexture::CreateIfNeeded(texture) == nullptr)
    {
        // The caller sees just a null result and could not give the texture back itself, so it
        // returns to the pool here.
        pool.ReleaseTempBuffer(texture);
        return nullptr;
    }
    GfxDevice& device = GetGfxDevice();
    // Billboards turn to the light's view while its casters draw; the
    // camera's values come back when the map is done.
    BillboardParamsScope billboards(GetShaderPassContext().keywords, device.GetBuiltinParamValues());
    const bool savedFrontFace = device.GetUserBackface();
    device.SetUserBackfaceMode(light.invertFrontFace);
    SetShadowGlobalVector(GetShaderPassContext().properties, "_WorldSpaceLightPos0", light.worldSpaceLightPos);
    if (light.hasPositionRange)
        SetShadowGlobalVector(GetShaderPassContext().properties, "_LightPositionRange", light.lightPositionRange);
    // Matches neither -1 (no cube face) nor faces 0 to 5, so the first view is sure to bind and
    // clear the target.
    int currentFace = -2;
    bool eventRun = false;
    for (int v = 0; v < viewCount; ++v)
    {
        const ShadowMapView& view = views[v];
        if (view.face != currentFace)
        {
            RenderTexture::MakeCurrentTarget(texture, 0, view.face);
            device.Clear(kGfxClearAll, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 0);
            currentFace = view.face;
            // The light's before-event runs once, after the first bind and clear, so its commands
            // find the shadow map as the current target. Later cube faces do not repeat it.
            if (!eventRun)
            {
                // The light's buffers may reset device state (a plug-in event does).
                RunShadowLightEvent(light.light, 0);
                device.SetUserBackfaceMode(light.invertFrontFace);
            }
            eventRun = true;
        }
        device.SetProjectionMatrix(view.projection);
        device.SetViewMatrix(view.view);
        device.SetViewport(view.viewport);
        if (light.billboardsFacePosition)
            billboards.Set(true, view.view, light.billboardPosition);
        else
            billboards.Set(false, view.view, ViewPosition(view.view));
        Vector4f bias = view.lightShadowBias;
        // Reads the projection back from the device, so it has to follow SetProjectionMatrix
        // above. With a depth bias of 0.05 and a device element of -0.5, x becomes 0.025.
        if (view.directionalBias)
            bias.x = -view.depthBias * device.GetDeviceProjectionMatrix().Get(2, 2);
        SetShadowGlobalVector(GetShaderPassContext().properties, "velmo_LightShadowBias", bias);
        const Matrix4x4f worldToClip = view.projection * view.view;
        // Retests the casters against this face and overwrites bit 0 from the face before, so it
        // must run right before the draw. All six faces can thus share the one bit.
        if (view.face >= 0)
            CullCasterEntriesToFace(worldToClip, entries, entryCount);
        DrawShadowCasters(device, view.bit, worldToClip, entries, entryCount, passes, drawer);
    }
    // With no views the loop never ran the before-event; running it here keeps events 0 and 1
    // paired.
    if (!eventRun)
        RunShadowLightEvent(light.light, 0);
    device.SetUserBackfaceMode(savedFrontFace);
    RunShadowLightEvent(light.light, 1);
    return texture;
}

// Writes at most six views, packed from index 0, and resets the state first so that nothing from
// another light lingers. Views keep their default face of -1 unless the light is a point light.
int BuildShadowMapViews(const ShadowMapJobHeader& header, const SharedLightData& light,
                        const ShadowMapViewOptions& options, ShadowMapView views[6], ShadowMapLightState& state)
{
    state = ShadowMapLightState();
    state.light = light.instanceID;
    const float localBias = options.doubleLocalBias ? 2.0f * light.shadowBias : light.shadowBias;
    const RectInt whole{0, 0, header.size.width, header.size.height};
    int count = 0;
    if (header.lightType == kShadowLightPoint)
    {
        state.worldSpaceLightPos = Vector4f(light.position.x, light.position.y, light.position.z, 1.0f);
        // The last component is the inverse range, 0.1 for a range of 10; a range of zero or less
        // gives 0 instead of a division by zero.
        state.lightPositionRange =
            Vector4f(light.position.x, light.position.y, light.position.z, light.range > 0.0f ? 1.0f / light.range : 0.0f);
        state.hasPositionRange = true;
        state.invertFrontFace = true;
        state.billboardsFacePosition = true;
        state.billboardPosition = light.position;
        for (int face = 0; face < 6; ++face)
        {
            ShadowMapView& view = views[count++];
            view.view = header.faceViews[face];
            view.projection = header.faceProjections[face];
            view.viewport = whole;
            view.face = face;
            view.bit = 0;
            view.lightShadowBias = Vector4f(localBias, 0.0f, 0.0f, 0.0f);
        }
    }
    else if (header.lightType == kShadowLightDirectional)
    {
        // Points towards the light, with w = 0 marking a direction; spot and point lights store a
        // position with w = 1.
        state.worldSpaceLightPos = Vector4f(-light.forward.x, -light.forward.y, -light.forward.z, 0.0f);
        int columns = 1, rows = 1;
        GetCascadeLayout(header.splits.cascadeCount, columns, rows);
        // Two cascades in a 2048 x 1024 map have two columns and one row, hence tiles of 1024 x
        // 1024.
        const int tileWidth = header.size.width / columns, tileHeight = header.size.height / rows;
        const float normalBias = options.softNormalBias ? light.shadowNormalBias * 2.5f : light.shadowNormalBias;
        for (int row = 0, c = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column, ++c)
            {
                const ShadowCascadeRecord& cascade = header.cascades[c];
                // The cascade index c still advances when a cascade is skipped while count does
                // not, so later cascades keep their own tile and mask bit.
                if (!cascade.valid)
                    continue;
                ShadowMapView& view = views[count++];
                view.view = cascade.view;
                view.projection = cascade.projection;
                view.viewport = GetShadowCascadeViewport(column, row, tileWidth, tileHeight,
                                                         header.splits.cascadeCount);
                view.bit = c;
                view.directionalBias = true;
                view.depthBias = light.shadowBias;
                // The x part is filled in while drawing. The normal bias is scaled by the larger
                // world-space texel size: 0.4 on a cascade 20 units wide over 1024 texels gives
                // about 0.0078.
                view.lightShadowBias = Vector4f(
                    0.0f, 1.0f, normalBias * std::max(cascade.texelSizeX, cascade.texelSizeY), 0.0f);
            }
    }
    else if (header.lightType == kShadowLightSpot)
    {
        state.worldSpaceLightPos = Vector4f(light.position.x, light.position.y, light.position.z, 1.0f);
        // Face and bit stay at -1 and 0, which matches the default caster mask of 1.
        ShadowMapView& view = views[count++];
        view.view = header.spotView;
        view.projection = header.spotProjection;
        view.viewport = whole;
        view.lightShadowBias = Vector4f(localBias, 0.0f, 0.0f, 0.0f);
    }
    return count;
}

// Views and light state live on this stack frame, as they are needed just until the drawing call
// returns. Cube-face tests change the header's entry masks, so the header is not const.
RenderTexture* RenderShadowMap(ShadowMapJobHeader& header, const SharedLightData& light, ShadowCasterDrawer& drawer,
                               const ShadowMapViewOptions& options, bool filtered)
{
    ShadowMapView views[6];
    ShadowMapLightState state;
    const int count = BuildShadowMapViews(header, light, options, views, state);
    return RenderShadowMapViews(header.size, filtered ? 1 : 0, views, count, header.entries.data(),
                                header.entries.size(), header.passes.data(), drawer, state);
}

// Looks the caster pass up again from the shader and subshader, as the record holds no pass
// pointer. Any missing piece answers false, and the run's casters are then skipped.
bool MaterialShadowCasterDrawer::ApplyPass(const ShadowCasterPass& pass)
{
    if (pass.material == nullptr || pass.shader == nullptr)
        return false;
    int passIndex = 0;
    Prismal::Pass* caster = pass.shader->GetShadowCasterPassForSubShader(pass.subShader, passIndex);
    if (caster == nullptr)
        return false;
    const ProgramVertexInputs* inputs =
        pass.material->ApplyPass(caster, GetShaderPassContext(), pass.shader, passIndex);
    if (inputs == nullptr)
        return false;
    // Copied into the member because Draw gives the batch the address of m_Channels; a later
    // ApplyPass overwrites it.
    static_cast<ProgramVertexInputs&>(m_Channels) = *inputs;
    return true;
}

void MaterialShadowCasterDrawer::Draw(const ShadowCasterEntry& entry, const ShadowCasterPass& pass)
{
    if (entry.renderer == nullptr)
        return;
    const AppliedPass applied = {&m_Channels, uint32_t(kAppliedPassAllowsBatching)};
    // Hands the caster to the batch with its current world matrix; the subMesh is the material
    // slot the pass was collected from.
    m_Batch.Add(entry.renderer, entry.renderer->GetWorldMatrix(), entry.renderer->GetTransformType(), pass.subMesh,
                applied);
}

void MaterialShadowCasterDrawer::Flush()
{
    m_Batch.Flush();
}
