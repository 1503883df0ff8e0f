#include "Runtime/RenderLoops/ShadowMapTarget.h"

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Color.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

RectInt GetShadowCascadeViewport(int column, int row, int tileWidth, int tileHeight, int cascadeCount)
{
    RectInt rect(column * tileWidth, row * tileHeight, tileWidth, tileHeight);
    if (cascadeCount == 1)
        rect = RectInt(rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2);
    return rect;
}

RenderTexture* RenderShadowMapViews(const ShadowMapSize& size, int filterMode, const ShadowMapView* views,
                                    int viewCount, const ShadowCasterEntry* entries, size_t entryCount,
                                    const ShadowCasterPass* passes, ShadowCasterDrawer& drawer)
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
        pool.ReleaseTempBuffer(texture);
        return nullptr;
    }
    GfxDevice& device = GetGfxDevice();
    int currentFace = -2;
    for (int v = 0; v < viewCount; ++v)
    {
        const ShadowMapView& view = views[v];
        if (view.face != currentFace)
        {
            RenderTexture::MakeCurrentTarget(texture, 0, view.face);
            device.Clear(kGfxClearAll, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 0);
            currentFace = view.face;
        }
        device.SetProjectionMatrix(view.projection);
        device.SetViewMatrix(view.view);
        device.SetViewport(view.viewport);
        DrawShadowCasters(device, view.bit, view.projection * view.view, entries, entryCount, passes, drawer);
    }
    return texture;
}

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
    static_cast<ProgramVertexInputs&>(m_Channels) = *inputs;
    return true;
}

void MaterialShadowCasterDrawer::Draw(const ShadowCasterEntry& entry, const ShadowCasterPass& pass)
{
    if (entry.renderer == nullptr)
        return;
    const AppliedPass applied = {&m_Channels, uint32_t(kAppliedPassAllowsBatching)};
    m_Batch.Add(entry.renderer, entry.renderer->GetWorldMatrix(), entry.renderer->GetTransformType(), pass.subMesh,
                applied);
}

void MaterialShadowCasterDrawer::Flush()
{
    m_Batch.Flush();
}
