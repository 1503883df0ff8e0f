/*
 * Runs image filters as a chain in which the output of one is the source of the next, using
 * temporary textures from a shared pool. Prepare obtains the two textures a frame needs,
 * GetTargetForScene tells which of them holds the scene, and Run carries the image to its
 * destination, once for the filters after opaque geometry and once for the rest. The run for the
 * rest gives the temporaries back. While a filter callback runs, s_State lets Graphics::Blit
 * recognise the chain's final destination and pair it with the scene's depth.
 */
#include "Runtime/Camera/ImageFilters.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
// The running chain, saved and restored around every run so runs nest.
struct FilterState
{
    bool insideFilter = false;
    // Stays at the first source of the run and does not follow the chain, because that is the
    // texture whose depth is reused.
    RenderTexture* currentSource = nullptr;
    RenderTexture* finalDestination = nullptr;
};
FilterState s_State;
Object* s_BlitMaterial = nullptr;
bool s_ReportedNoSupport = false;

// Gives -1 for a target that is not a component or has no game object, which sorts such filters to
// the front.
int ComponentIndex(Object* target)
{
    Component* component = dynamic_cast<Component*>(target);
    GameObject* gameObject = component != nullptr ? component->GetGameObjectPtr() : nullptr;
    return gameObject != nullptr ? gameObject->GetComponentIndex(component) : -1;
}

// Places the filter behind the last entry whose component index is not greater. Into indices 1 and
// 3, a 2 goes between them and another 3 goes to the end, so filters with equal indices keep the
// order in which they were added.
void Insert(std::vector<ImageFilter>& list, const ImageFilter& filter)
{
    const int index = ComponentIndex(filter.target);
    auto at = list.begin();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (ComponentIndex(it->target) <= index)
            at = it + 1;
    list.insert(at, filter);
}

bool RenderTexturesSupported()
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    return caps.supportsRenderTextures && caps.npotRenderTextureLevel > 0;
}

void ReleaseToPool(RenderTexture* texture)
{
    // Without a pool manager there is nothing to return the texture to, so the call does nothing.
    if (texture != nullptr && GetTempRenderTextureManagerPtr() != nullptr)
        GetTempRenderTextureManager().ReleaseTempBuffer(texture);
}

int32_t MainTexName()
{
    static const int32_t name = FastPropertyName::IndexOf("_MainTex");
    return name;
}

// The surfaces a destination is drawn through: the final destination of a
// running chain keeps the source's depth when the sizes match.
bool GetDestinationSurfaces(RenderTexture* destination, RenderSurface*& color, RenderSurface*& depth)
{
    GfxDevice& device = GetGfxDevice();
    // A null destination stands for the back buffer.
    if (destination == nullptr)
    {
        color = device.GetBackBufferColorSurface();
        depth = device.GetBackBufferDepthSurface();
        return true;
    }
    // On failure color and depth are not written, so callers start them at null and act only on a
    // true result.
    if (RenderTexture::CreateIfNeeded(destination) == nullptr)
        return false;
    color = destination->GetColorSurface();
    depth = destination->GetDepthSurface();
    RenderTexture* source = s_State.currentSource;
    // The depth of the source can stand in only at equal size, because the colour and depth of one
    // target have to match. A destination of half the size uses its own depth.
    if (destination == s_State.finalDestination && s_State.insideFilter && source != nullptr &&
        source->GetWidth() == destination->GetWidth() && source->GetHeight() == destination->GetHeight())
        depth = source->GetDepthSurface();
    return true;
}
}

ImageFilters::~ImageFilters()
{
    ReleaseTemporaries();
}

void ImageFilters::AddImageFilter(const ImageFilter& filter)
{
    Insert(filter.afterOpaque ? m_OpaqueFilters : m_Filters, filter);
}

void ImageFilters::RemoveImageFilter(const ImageFilter& filter)
{
    // Searches both lists without looking at afterOpaque, so a filter is found even if that flag
    // differs from when it was added. Repeated entries go together.
    for (std::vector<ImageFilter>* list : {&m_OpaqueFilters, &m_Filters})
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&](const ImageFilter& f) {
                                       return f.target == filter.target && f.callback == filter.callback;
                                   }),
                    list->end());
}

RenderTexture* ImageFilters::GetTargetForScene(bool intermediate, bool forGrab) const
{
    // Answers the second temporary exactly when the opaque run has written there. This is the same
    // condition by which Run picks its destination in the opaque pass, so the two have to change
    // together.
    if (m_OpaqueFilters.empty() || (m_Filters.empty() && !intermediate) || (!intermediate && forGrab))
        return m_FirstTemporary;
    return m_SecondTemporary;
}

void ImageFilters::ReleaseTemporaries()
{
    // The texture is about to go back to the pool, where it may be handed to another user, so the
    // result must not keep pointing at it.
    if (m_FinalTexture == m_SecondTemporary)
        m_FinalTexture = nullptr;
    ReleaseToPool(m_FirstTemporary);
    ReleaseToPool(m_SecondTemporary);
    // Cleared so that a second call finds nothing to release.
    m_FirstTemporary = m_SecondTemporary = nullptr;
}

void ImageFilters::Prepare(bool force, bool hdr, int antiAliasing)
{
    if (IsEmpty() && !force)
        return;
    if (!RenderTexturesSupported())
    {
        if (!s_ReportedNoSupport)
            ErrorString("can't use image filters (npot-RT are not supported or RT are disabled completely)");
        s_ReportedNoSupport = true;
        return;
    }
    // Hands back what an earlier frame may have left before the members are overwritten.
    ReleaseTemporaries();
    // The second texture receives the output of the opaque filters, so it needs no high range once
    // one of them converts to low range.
    bool secondHDR = hdr;
    for (const ImageFilter& filter : m_OpaqueFilters)
        if (filter.transformsToLDR)
            secondHDR = false;
    // Only the first texture gets a depth buffer, as the scene is rendered into it.
    m_FirstTemporary = GetImageEffectsTemporary(true, hdr, antiAliasing, false, false);
    m_SecondTemporary = GetImageEffectsTemporary(false, secondHDR, antiAliasing, false, false);
}

void ImageFilters::Run(RenderTexture* finalDestination, bool intermediate, bool opaquePass, bool grabbed, bool hdr)
{
    if (!RenderTexturesSupported())
        return;
    // Stands as the result unless a filter or the copy below writes the destination.
    m_FinalTexture = RenderTexture::GetActive(0);
    RenderTexture* source;
    RenderTexture* destination = finalDestination;
    if (opaquePass)
    {
        source = m_FirstTemporary;
        if (intermediate || (!grabbed && !m_Filters.empty()))
            destination = m_SecondTemporary;
    }
    else
        source = GetTargetForScene(intermediate, grabbed);
    // A callback may start another run, which overwrites s_State. The last line of the function
    // restores it, so an early return in between would leave the outer chain with the wrong state.
    const FilterState saved = s_State;
    s_State = FilterState{false, source, destination};

    // A copy, because a callback may add or remove filters and that would invalidate a reference
    // into the member list.
    const std::vector<ImageFilter> list = opaquePass ? m_OpaqueFilters : m_Filters;
    // The texture that the next filter other than the last writes to. With three filters and
    // source S, the first writes S to a new T, the second T back to S, and the third S to the
    // destination, so one extra texture is enough.
    RenderTexture* spare = nullptr;
    bool highRange = hdr;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const ImageFilter& filter = list[i];
        const bool last = i + 1 == list.size();
        RenderTexture* target = destination;
        if (!last)
        {
            if (filter.transformsToLDR && highRange)
            {
                highRange = false;
                RenderTexture* low = GetImageEffectsTemporary(false, false, 1, false, false);
                // If the spare is one of the two members, the member takes over the replacement.
                // Otherwise it would point at a texture already back in the pool, and the
                // replacement would not be released with the others.
                if (spare == m_FirstTemporary)
                    m_FirstTemporary = low;
                else if (spare == m_SecondTemporary)
                    m_SecondTemporary = low;
                ReleaseToPool(spare);
                spare = spare != nullptr ? low : nullptr;
                if (spare == nullptr)
                    ReleaseToPool(low);
            }
            if (spare == nullptr)
                spare = GetImageEffectsTemporary(false, highRange, 1, false, false);
            target = spare;
        }
        s_State.insideFilter = true;
        RenderSurface* color = nullptr;
        RenderSurface* depth = nullptr;
        if (GetDestinationSurfaces(target, color, depth))
        {
            GfxDevice& device = GetGfxDevice();
            // The old contents are not needed, and saying so spares the device from preserving
            // them. Depth shared with the source is left out, since it still holds the scene's
            // depth.
            if (color != nullptr && !color->backBuffer)
                device.DiscardContents(color);
            if (depth != nullptr && !depth->backBuffer && (source == nullptr || depth != source->GetDepthSurface()))
                device.DiscardContents(depth);
            filter.callback(filter.target, source, target);
        }
        s_State.insideFilter = false;
        if (hdr && filter.transformsToLDR && source != nullptr && !highRange)
        {
            // The member is cleared first, or ReleaseTemporaries would release the same texture a
            // second time.
            if (source == m_FirstTemporary)
                m_FirstTemporary = nullptr;
            else if (source == m_SecondTemporary)
                m_SecondTemporary = nullptr;
            ReleaseToPool(source);
            // With no source left, the spare becomes null below and the next filter that needs one
            // gets a low-range texture.
            source = nullptr;
        }
        if (source != nullptr)
            source->CorrectVerticalTexelSize(true);
        if (!last)
        {
            // Source and target trade places: the next filter reads what was just written and may
            // overwrite what was just read.
            RenderTexture* previous = source;
            source = target;
            spare = previous;
        }
    }
    bool copied = false;
    // With no filter to move the image, a plain copy brings it to the destination.
    if (intermediate && !opaquePass && list.empty())
    {
        BlitToTarget(source, destination);
        copied = true;
    }
    RenderTexture* keptSource = s_State.currentSource;
    if (keptSource != nullptr && keptSource->GetDepthSurface() != nullptr && s_State.finalDestination != nullptr)
    {
        GfxDevice& device = GetGfxDevice();
        RenderSurface* depth = keptSource->GetDepthSurface();
        RenderSurface* current = device.GetActiveRenderDepthSurface();
        // Binds the scene's depth next to the current colour target, so that later drawing can
        // still test against the scene. Size and sample count must match for the two to be used
        // together.
        if (current != nullptr && depth != current && depth->width == current->width &&
            depth->height == current->height && depth->samples == current->samples)
        {
            RenderSurface* color = device.GetActiveRenderColorSurface(0);
            SetRenderTargetsWithSurfaceActions(device, 1, &color, depth, 0, -1, 0);
        }
    }
    if (!list.empty() || copied)
        m_FinalTexture = destination;
    // Returns the extra textures of the chain. The two members are released separately, and the
    // destination still holds the result.
    for (RenderTexture* texture : {source, spare})
        if (texture != nullptr && texture != m_FirstTemporary && texture != m_SecondTemporary &&
            texture != destination)
            ReleaseToPool(texture);
    // After the opaque run the temporaries stay, because the scene continues in one of them.
    if (!opaquePass)
        ReleaseTemporaries();
    s_State = saved;
}

RenderTexture* GetImageEffectsTemporary(bool depth, bool hdr, int antiAliasing, bool halfWidth, bool halfHeight)
{
    // The negative sizes are not pixel counts but ask the pool for full size with -1 and half size
    // with -2, separately for width and height.
    RenderTexture* texture = GetTempRenderTextureManager().GetTempBuffer(
        halfWidth ? -2 : -1, halfHeight ? -2 : -1, depth ? kDepthFormat24 : kDepthFormatNone,
        hdr ? kRTFormatDefaultHDR : kRTFormatDefault, 0, kRTReadWriteDefault, antiAliasing);
    if (texture != nullptr)
    {
        texture->CorrectVerticalTexelSize(true);
        texture->SetName("ImageEffects Temp");
    }
    return texture;
}

Object* GetBlitMaterial()
{
    if (s_BlitMaterial != nullptr)
        return s_BlitMaterial;
    CameraRenderingServices& services = GetCameraRenderingServices();
    s_BlitMaterial = services.createMaterialForShader != nullptr ? services.createMaterialForShader("Hidden/BlitCopy")
                                                                 : nullptr;
    // A failure is not remembered, so the next call tries again.
    if (s_BlitMaterial == nullptr)
        ErrorString("Unable to use Blit. Shader is not yet initialized!");
    return s_BlitMaterial;
}

void ForgetBlitMaterial()
{
    // Drops the pointer without destroying the material; the next GetBlitMaterial makes a new one.
    s_BlitMaterial = nullptr;
}

void BlitToTarget(RenderTexture* source, RenderTexture* destination)
{
    // A null source means the back buffer, which cannot be bound as a texture here. Copying it
    // into a texture therefore takes the pixel grab below instead of a draw.
    if (source != nullptr || destination == nullptr)
    {
        if (Object* material = GetBlitMaterial())
            Graphics::Blit(source, destination, material, -1, true, -1, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        return;
    }
    Rectf rect(0.0f, 0.0f, float(destination->GetGLWidth()), float(destination->GetGLHeight()));
    // While a camera is rendering, just its own rectangle is grabbed; otherwise the area is the
    // size of the destination.
    if (Camera* camera = GetRenderManager().GetCurrentCamera())
        rect = camera->GetRenderRectangle();
    const RectInt pixels = AdjustViewportForDevice(RoundRectToPixels(rect));
    destination->GrabPixels(pixels.x, pixels.y, pixels.width, pixels.height);
}

void Graphics::Blit(Texture* source, RenderTexture* destination, Object* material, int pass, bool setTarget,
                    int faceOrLevel, const Vector2f& scale, const Vector2f& offset)
{
    if (material == nullptr || !HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    CameraRenderingServices& services = GetCameraRenderingServices();
    RenderTexture* active = RenderTexture::GetActive(0);
    const bool msaa = active != nullptr && active->GetAntiAliasing() > 1;
    // A multisampled active target leads to a new target being set even if the caller asked to
    // keep the current one.
    if (msaa || setTarget)
    {
        const bool cube = destination != nullptr && destination->GetDimension() == 4;
        RenderSurface* color = nullptr;
        RenderSurface* depth = nullptr;
        if (GetDestinationSurfaces(destination, color, depth))
        {
            // For a cube texture faceOrLevel is the face and the level is 0; otherwise it is the
            // mip level and the face is -1. A value of 3 gives level 0, face 3 or level 3, face
            // -1, and a level of -1 is raised to 0.
            SetRenderTargetsWithSurfaceActions(device, 1, &color, depth, cube ? 0 : std::max(faceOrLevel, 0),
                                               cube ? faceOrLevel : -1, msaa ? 8 : 0);
            device.SetViewport(RectInt{0, 0, color != nullptr ? color->width : 0, color != nullptr ? color->height : 0});
        }
    }
    bool mainTexSet = false;
    bool flip = false;
    float u = 1.0f, v = 1.0f;
    if (source != nullptr)
    {
        if (services.hasProperty != nullptr && services.hasProperty(*material, MainTexName()))
        {
            if (services.setTexture != nullptr)
                services.setTexture(*material, MainTexName(), source);
            if (services.setTextureScaleAndOffset != nullptr)
                services.setTextureScaleAndOffset(*material, MainTexName(), scale, offset);
            mainTexSet = true;
        }
        // A negative vertical texel size marks an image stored upside down, which the quad has to
        // turn over.
        flip = source->GetTexelSizeY() < 0.0f;
        if (source->GetLightmapFormat() == 6 && source->GetGLWidth() > 0 && source->GetGLHeight() > 0)
        {
            // The image fills just part of its texture, so sampling has to stop at its edge. For
            // 100 columns of data in a width of 128, u is 0.78125. The test above rules out a
            // division by zero.
            u = float(source->GetDataWidth()) / float(source->GetGLWidth());
            v = float(source->GetDataHeight()) / float(source->GetGLHeight());
        }
    }
    {
        // The block limits the life of savedMatrices, so the caller's matrices return as soon as
        // the quads are drawn.
        DeviceMVPMatricesState savedMatrices(device);
        LoadFullScreenOrthoMatrix(0, -1.0f, 100.0f);
        // Without the service the count is 0: a pass of -1 then draws nothing, and a specific pass
        // reports an error.
        const int passCount = services.getPassCount != nullptr ? services.getPassCount(*material) : 0;
        auto drawPass = [&](int index) {
            ChannelAssigns channels;
            // A pass that cannot be set is skipped, and the remaining ones are still drawn.
            if (services.setPass != nullptr &&
                services.setPass(material->GetInstanceID(), index, GetShaderPassContext(), channels))
                DrawFullScreenQuad(device, &channels, flip, u, v);
        };
        if (pass == -1)
            for (int i = 0; i < passCount; ++i)
                drawPass(i);
        else if (pass >= 0 && pass < passCount)
            drawPass(pass);
        else
        {
            // The material arrives as a plain Object, so its name is printed only if it is a
            // NamedObject.
            const NamedObject* named = dynamic_cast<const NamedObject*>(material);
            ErrorStringObjectFormat(material->GetInstanceID(),
                                    "Invalid pass number (%d) for Graphics.Blit. Material=%s, npasses=%d", pass,
                                    named != nullptr ? named->GetName() : "", passCount);
        }
    }
    // The material outlives this call, and the source may go back to the pool or be destroyed, so
    // the material must not keep referring to it.
    if (mainTexSet && services.setTexture != nullptr)
        services.setTexture(*material, MainTexName(), nullptr);
}
