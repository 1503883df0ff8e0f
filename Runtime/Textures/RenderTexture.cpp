/*
 * Creates, binds and releases the device surfaces behind a render texture. The setters for size,
 * format and mips work only while no surfaces exist; Create checks these values against the
 * device's capabilities, adjusts some of them, and hands over to CreateSurfaces. MakeCurrentTarget
 * creates on demand, resolves multisampled targets and then switches the device. Two shared
 * structures tie this together: a linked list of loaded textures, which ReleaseAll walks, and a
 * map from surface to texture, through which GetActive turns the device's bound surface back into
 * its owner.
 */
#include "Runtime/Textures/RenderTexture.h"

#include <algorithm>
#include <unordered_map>

#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/TargetClearing.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(RenderTexture)

namespace
{
RenderTextureHooks s_Hooks = {};
// Head of a doubly linked list threaded through m_Prev and m_Next. InitializeAfterLoad inserts a
// texture and CleanupBeforeDestroy takes it out, so a listed texture need not have surfaces.
RenderTexture* s_ListHead = nullptr;
// Made with the first created texture and freed with the last released one.
std::unordered_map<RenderSurface*, RenderTexture*>* s_SurfaceMap = nullptr;
// Sum of m_MemorySize over the created textures: CreateSurfaces adds to it and Release subtracts
// the same stored amount.
int64_t s_MemoryCounter = 0;

bool IsPowerOfTwo(int v)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
    // Zero and negative values are ruled out first.
    return v > 0 && (v & (v - 1)) == 0;
}

// Falls back to 0 when no hook is installed; SetSRGB turns sRGB on only for the value 1.
int ActiveColorSpace()
{
    int (*active)() = GetGfxDeviceHooks().getActiveColorSpace;
    return active != nullptr ? active() : 0;
}

// Replaces the two placeholder formats with the ones the device prefers. Without a device there is
// nothing to ask, so the format comes back unchanged.
RenderTextureFormat EffectiveColorFormat(RenderTextureFormat format)
{
    if (!HasMainThreadGfxDevice())
        return format;
    if (format == kRTFormatDefaultHDR)
        return GetGfxDevice().GetDefaultHDRRTFormat();
    if (format == kRTFormatDefault)
        return GetGfxDevice().GetDefaultRTFormat();
    return format;
}

// A colour target of a depth format with no colour surface: depth-only.
bool IsDepthOnlyTarget(RenderTextureFormat format)
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    return (format == kRTFormatDepth && caps.supportsRenderTextureFormat[kRTFormatDepth]) ||
           (format == kRTFormatShadowMap && caps.hasNativeShadowMap);
}

}

RenderTextureHooks& GetRenderTextureHooks()
{
    return s_Hooks;
}

int64_t GetRenderTextureMemoryCounter()
{
    return s_MemoryCounter;
}

RenderTexture::RenderTexture(MemoryLabel label) : Texture(label)
{
    // ResetToDefaults sets the same wrap mode again, because m_TextureSettings.Reset() would
    // otherwise decide it.
    m_TextureSettings.m_WrapMode = 1;
    if (HasMainThreadGfxDevice())
        m_SecondaryTexID = GetGfxDevice().CreateTextureID();
}

// Only the texture ID is given back here. The surfaces and the list links must already be gone
// through CleanupBeforeDestroy.
RenderTexture::~RenderTexture()
{
    if (m_SecondaryTexID != 0 && HasMainThreadGfxDevice())
        GetGfxDevice().FreeTextureID(m_SecondaryTexID);
}

void RenderTexture::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_TextureSettings.Reset();
    m_TextureSettings.m_WrapMode = 1;
}

void RenderTexture::CleanupBeforeDestroy()
{
    // Surfaces go first, while the object is still complete: Release may report an error with its
    // instance ID and passes this object to the release hook.
    Release();
    if (m_Prev != nullptr)
        m_Prev->m_Next = m_Next;
    else if (s_ListHead == this)
        s_ListHead = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Prev = m_Prev;
    m_Prev = m_Next = nullptr;
    if (m_SecondaryTexID != 0)
        UnregisterTextureID(m_SecondaryTexID);
    Super::CleanupBeforeDestroy();
}

// Brings loaded values into the ranges the other methods rely on, then lists the texture. Sizes
// below 1 become 1, depth formats lose their mips, and a cube takes its height from its width. It
// may run again for the same object, which then only moves within the list.
void RenderTexture::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    m_Width = std::max(m_Width, 1);
    m_Height = std::max(m_Height, 1);
    m_VolumeDepth = std::max(m_VolumeDepth, 1);
    m_AntiAliasing = std::clamp(m_AntiAliasing, 1, 8);
    if (IsDepthRTFormat(m_ColorFormat))
        m_MipMap = false;
    if (m_Dimension == 4)
        m_Height = m_Width;
    // Wrap mode 0 is kept only when both sides are powers of two; 256x100, for example, is
    // switched to mode 1.
    if ((!IsPowerOfTwo(m_Width) || !IsPowerOfTwo(m_Height)) && m_TextureSettings.m_WrapMode == 0)
        m_TextureSettings.m_WrapMode = 1;
    if (IsDepthRTFormat(m_ColorFormat))
        m_TextureSettings.m_WrapMode = 1;
    // Move to the front of the list of all render textures.
    if (s_ListHead != this)
    {
        if (m_Prev != nullptr)
            m_Prev->m_Next = m_Next;
        if (m_Next != nullptr)
            m_Next->m_Prev = m_Prev;
        m_Prev = nullptr;
        m_Next = s_ListHead;
        if (s_ListHead != nullptr)
            s_ListHead->m_Prev = this;
        s_ListHead = this;
    }
    UpdateTexelSizeAndMipCount(m_MipMap);
}

// Guard used by the setters whose values are built into the surfaces. True means the change was
// reported and the caller must leave its field alone; to change such a value, call Release first.
bool RenderTexture::ReportIfCreated(const char* property) const
{
    if (!IsCreated())
        return false;
    ErrorStringObjectFormat(GetInstanceID(), "Setting %s of already created render texture is not supported!",
                            property);
    return true;
}

void RenderTexture::SetWidth(int width)
{
    if (ReportIfCreated("width"))
        return;
    m_Width = width;
    // Keeps the texel size and mip count in step with the new width. A width of 0 is stored too,
    // but leaves the old texel size, and Create later refuses it.
    UpdateTexelSizeAndMipCount(m_MipMap);
}

void RenderTexture::SetHeight(int height)
{
    if (ReportIfCreated("height"))
        return;
    m_Height = height;
    UpdateTexelSizeAndMipCount(m_MipMap);
}

void RenderTexture::SetAntiAliasing(int samples)
{
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
    {
        ErrorStringObject("Invalid antiAliasing value (must be 1, 2, 4 or 8)", GetInstanceID());
        return;
    }
    if (ReportIfCreated("anti-aliasing"))
        return;
    m_AntiAliasing = samples;
}

void RenderTexture::SetDepthFormat(DepthBufferFormat format)
{
    if (ReportIfCreated("depth format"))
        return;
    if (format > kDepthFormat24 || format < 0)
    {
        ErrorString("Invalid DepthBufferFormat!");
        return;
    }
    m_DepthFormat = format;
}

void RenderTexture::SetColorFormat(RenderTextureFormat format)
{
    if (ReportIfCreated("color format"))
        return;
    // The default format is made concrete at once if a device exists, so that the range check and
    // the stored field see the real format.
    if (format == kRTFormatDefault && HasMainThreadGfxDevice())
        format = GetGfxDevice().GetDefaultRTFormat();
    if (format >= kRTFormatCount || format < 0)
    {
        ErrorString("Invalid RenderTextureFormat!");
        return;
    }
    m_ColorFormat = format;
    // Anisotropy is dropped for depth formats here and again in ApplySettings, which also covers a
    // value set in between.
    if (IsDepthRTFormat(format) || m_OptionA)
        m_TextureSettings.m_Aniso = 0;
}

// Shared by SetMipMap and CreateSurfaces, so a stored flag that the device or the dimension does
// not allow is still filtered out at creation. Volume targets (dimension 3) get no mips.
bool RenderTexture::IsMipMapAllowed(bool on, int dimension)
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    if (!on || !caps.hasMipMappedRenderTextures)
        return false;
    // Cube targets keep their mips (reflection probes convolve into them).
    return dimension == 2 || dimension == 4;
}

void RenderTexture::SetMipMap(bool on)
{
    if (ReportIfCreated("mipmap mode"))
        return;
    // The answer depends on m_Dimension at the time of the call, so the dimension has to be set
    // before the mip mode.
    m_MipMap = IsMipMapAllowed(on, m_Dimension);
    UpdateTexelSizeAndMipCount(m_MipMap);
}

void RenderTexture::SetGenerateMips(bool on)
{
    if (ReportIfCreated("mipmap generation"))
        return;
    // A mipmapped texture with a depth buffer keeps automatic generation: the request to turn it
    // off is changed to on with a warning. The test reads the current mip and depth settings, so
    // those should be set first.
    if (m_MipMap && m_DepthFormat != kDepthFormatNone && !on)
    {
        WarningStringObject("Mipmapped RenderTextures with manual mip generation can't have depth buffer",
                            GetInstanceID());
        on = true;
    }
    m_GenerateMips = on;
}

void RenderTexture::SetSRGB(bool on)
{
    if (ReportIfCreated("sRGB mode"))
        return;
    const RenderTextureFormat hdr = HasMainThreadGfxDevice() ? GetGfxDevice().GetDefaultHDRRTFormat() : 2;
    // Takes effect only in colour space 1 and never for the HDR default format. The colour format
    // is compared as it is now, so set it before calling this.
    m_SRGB = on && ActiveColorSpace() == 1 && m_ColorFormat != hdr;
}

void RenderTexture::SetDimension(int dimension)
{
    if (ReportIfCreated("dimension"))
        return;
    m_Dimension = dimension;
}

// Can be changed on a created texture, unlike the format or size, because it is applied as a
// texture setting and needs no new surface. Other formats than the shadow map ignore it.
void RenderTexture::SetDepthCompareMode(int mode)
{
    if (m_ColorFormat != kRTFormatShadowMap || mode == m_DepthCompareMode)
        return;
    m_DepthCompareMode = mode;
    ApplySettings();
}

// The caller passes the mip flag instead of the method reading m_MipMap, because CreateSurfaces
// may end up without mips although the flag is set.
void RenderTexture::UpdateTexelSizeAndMipCount(bool mipMapped)
{
    m_MipCount = 1;
    if (m_Width != 0 && m_Height != 0)
    {
        SetTexelSize(m_Width, m_Height);
        if (mipMapped)
            m_MipCount = CalculateMipMapCount(m_Width, m_Height, 1);
    }
}

int RenderTexture::GetMemorySize(int width, int height, int volumeDepth, RenderTextureFormat colorFormat,
                                 DepthBufferFormat depthFormat, int dimension, bool mipMapped)
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    int bytes = GetRenderTextureFormatBytesPerPixel(colorFormat);
    // These formats keep their data in the depth surface alone, so the colour part costs nothing
    // and only the depth bytes below count.
    if ((colorFormat == kRTFormatShadowMap && caps.hasNativeShadowMap) ||
        (colorFormat == kRTFormatDepth && caps.supportsRenderTextureFormat[kRTFormatDepth]))
        bytes = 0;
    int colorSize = bytes * width * height;
    if (dimension == 4)
        colorSize *= 6;
    else if (dimension == 3)
        colorSize *= volumeDepth;
    // The smaller levels add 1/4 + 1/16 + ... of the base, close to a third. At 4 bytes per pixel,
    // 256x256 takes 262144 bytes and its mips add 87381.
    if (mipMapped && caps.hasMipMappedRenderTextures)
        colorSize += colorSize / 3;
    return colorSize + GetDepthBufferFormatBytesPerPixel(depthFormat) * width * height;
}

int RenderTexture::GetMemoryByteSize() const
{
    return m_AntiAliasing * GetMemorySize(m_Width, m_Height, m_VolumeDepth, m_ColorFormat, m_DepthFormat,
                                          m_Dimension, m_MipMap);
}

// Returns true at once if the surfaces already exist, so callers can use it freely before they
// need them. Otherwise the checks run from cheap to specific, and a failure logs an error and
// returns false. On success the stored size or depth format may differ from what was asked for.
bool RenderTexture::Create()
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    if (!caps.supportsRenderTextures || !HasMainThreadGfxDevice())
        return false;
    if (IsCreated())
        return true;
    Release();
    const InstanceID id = GetInstanceID();
    if (m_Width < 1 || m_Height < 1)
    {
        ErrorStringObject("RenderTexture.Create failed: width & height must be larger than 0", id);
        return false;
    }
    const bool pow2 = IsPowerOfTwo(m_Width) && IsPowerOfTwo(m_Height);
    if (m_Dimension == 4 && (!pow2 || m_Width != m_Height))
    {
        ErrorStringObject("RenderTexture.Create failed: cube maps must be power of two and width must match height",
                          id);
        return false;
    }
    GfxDevice& device = GetGfxDevice();
    if (!device.IsRenderTargetConfigValid(m_Width, m_Height, m_ColorFormat, m_DepthFormat))
    {
        // Only power-of-two sizes are reduced, since halving keeps them powers of two; other sizes
        // fail right away.
        if (!pow2)
        {
            ErrorStringObject("RenderTexture.Create failed: requested size is too large.", id);
            return false;
        }
        if (caps.maxRenderTextureSize <= 3)
        {
            ErrorStringObject("RenderTexture.Create failed: maxRenderTextureSize is too small", id);
            return false;
        }
        // Halve until accepted; a device that refuses even the floor size
        // fails instead of halving for ever.
        int width = m_Width, height = m_Height;
        for (;;)
        {
            if (width <= 4 && height <= 4)
            {
                ErrorStringObject("RenderTexture.Create failed: requested size is too large.", id);
                return false;
            }
            // A refused 16384x1024 is tried as 8192x512, then 4096x256. The shape is kept until a
            // side reaches the floor of 4; the members change only once a size is accepted.
            width = std::max(width / 2, 4);
            height = std::max(height / 2, 4);
            if (device.IsRenderTargetConfigValid(width, height, m_ColorFormat, m_DepthFormat))
                break;
        }
        m_Width = width;
        m_Height = height;
    }
    // The range test comes first because the format is used as an index into the capability array.
    if (m_ColorFormat < 0 || m_ColorFormat >= kRenderTextureFormatCount ||
        !caps.supportsRenderTextureFormat[m_ColorFormat])
    {
        ErrorStringObject("RenderTexture.Create failed: format unsupported.", id);
        return false;
    }
    if (!IsPowerOfTwo(m_Width) || !IsPowerOfTwo(m_Height))
    {
        if (caps.npotRenderTextureLevel == 0)
        {
            ErrorStringObject("RenderTexture.Create failed: non-power-of-two sizes not supported.", id);
            return false;
        }
    }
    if (m_Dimension == 4 && (!caps.hasRenderToCubemap || IsDepthRTFormat(m_ColorFormat)))
    {
        ErrorStringObject("RenderTexture.Create failed: cubemap not supported.", id);
        return false;
    }
    if (m_Dimension == 3 && !(caps.has3DTextures && caps.hasRenderTo3D))
    {
        ErrorStringObject("RenderTexture.Create failed: volume texture not supported.", id);
        return false;
    }
    // A depth-only target has no other storage than its depth surface, so it cannot go without
    // one.
    if (IsDepthOnlyTarget(m_ColorFormat) && m_DepthFormat == kDepthFormatNone)
    {
        WarningStringObject("RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. "
                            "Changing to a 16 bit depth buffer.",
                            id);
        m_DepthFormat = kDepthFormat16;
    }
    return CreateSurfaces();
}

// Decides which surface gets which texture ID, builds the surfaces, and only then registers them.
// Create must have checked the settings before. Failure is handled ahead of the registration, so
// the memory counter and the surface map never include a half-made texture.
bool RenderTexture::CreateSurfaces()
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    GfxDevice& device = GetGfxDevice();
    const bool depthOnly = IsDepthOnlyTarget(m_ColorFormat);
    const bool mipMapped = IsMipMapAllowed(m_MipMap, m_Dimension);
    const bool pow2 = IsPowerOfTwo(m_Width) && IsPowerOfTwo(m_Height);
    const RenderTextureFormat format = EffectiveColorFormat(m_ColorFormat);

    int samples = 1;
    if (m_Dimension == 2 && caps.supportsMultisampledRenderTextures)
    {
        samples = std::clamp(m_AntiAliasing, 1, 8);
        const int colorMax = format >= 0 && format < kRenderTextureFormatCount
                                 ? caps.renderTextureFormatMaxSamples[format]
                                 : 1;
        const int depthMax = caps.depthFormatMaxSamples[std::clamp(m_DepthFormat, 0, 2)];
        // Halves until both colour and depth accept the count: 8 requested, with limits of 8 for
        // colour and 2 for depth, goes 8, 4, 2. A limit of 0 still ends at 1.
        while (samples > 1 && (samples > colorMax || samples > depthMax))
            samples /= 2;
    }
    const bool single = samples == 1;
    const TextureDimension dim = TextureDimension(m_Dimension);

    TextureID colorTexture = 0;
    TextureID resolveTexture = 0;
    TextureID depthTexture = 0;
    m_DepthSampled = false;
    // The main texture ID goes to the surface that shaders will sample. That is the depth surface
    // for a depth-only target, the colour surface when it is single-sampled or the device resolves
    // by itself, and otherwise a separate resolve surface.
    if (depthOnly)
        depthTexture = single ? GetTextureID() : 0;
    else
    {
        if (single || caps.resolvesMultisampledIntoTextures)
            colorTexture = GetTextureID();
        else
            resolveTexture = GetTextureID();
        // A colour target already uses the main ID, so its depth needs the secondary one to be
        // sampled as well. Multisampled depth is left out.
        if (m_Dimension == 2 && single && m_DepthFormat != kDepthFormatNone && caps.canSampleRenderTextureDepth)
        {
            depthTexture = m_SecondaryTexID;
            m_DepthSampled = true;
        }
    }

    uint32_t colorFlags = 0;
    if (m_GenerateMips)
        colorFlags |= 0x80;
    // The same condition is passed to UpdateTexelSizeAndMipCount at the end, so the mip count
    // agrees with the surface that was requested.
    if (mipMapped && pow2 && single)
        colorFlags |= 0x02;
    if (m_SRGB)
        colorFlags |= 0x04;
    if (m_OptionB)
        colorFlags |= 0x10;
    if (depthOnly || (single && colorTexture == 0))
        colorFlags |= 0x40;
    if (m_OptionA)
        colorFlags |= 0x400;
    m_ColorSurface = device.CreateRenderColorSurface(colorTexture, m_Width, m_Height, samples, m_VolumeDepth, dim,
                                                     format, colorFlags);
    if (resolveTexture != 0)
        m_ResolveSurface = device.CreateRenderColorSurface(resolveTexture, m_Width, m_Height, 1, m_VolumeDepth, dim,
                                                           format, colorFlags | 0x200);
    uint32_t depthFlags = 0;
    if (m_ColorFormat == kRTFormatShadowMap)
    {
        depthFlags |= 8;
        // Creation resets the compare mode, so a different one has to be set after Create and
        // again after each new creation.
        m_DepthCompareMode = 0;
    }
    if (m_OptionC)
        depthFlags |= 0x20;
    if (depthTexture == 0 && m_DepthFormat == kDepthFormatNone)
        depthFlags |= 0x40;
    m_DepthSurface = device.CreateRenderDepthSurface(depthTexture, m_Width, m_Height, samples, dim, m_DepthFormat,
                                                     depthFlags);
    if (m_ColorSurface == nullptr || m_DepthSurface == nullptr || (resolveTexture != 0 && m_ResolveSurface == nullptr))
    {
        ErrorStringObject("RenderTexture.Create failed", GetInstanceID());
        Release();
        return false;
    }
    // The size is stored so that Release subtracts exactly what was added, even if the settings
    // have changed by then.
    m_MemorySize = GetMemoryByteSize();
    s_MemoryCounter += m_MemorySize;
    RegisterTextureID(GetTextureID(), this);
    if (m_DepthSampled)
        RegisterTextureID(m_SecondaryTexID, this);
    if (m_UsageHint)
    {
        device.ConfigureRenderSurface(m_ColorSurface, 2, -4);
        device.ConfigureRenderSurface(m_DepthSurface, 2, -4);
    }
    device.SetRenderSurfaceName(m_ColorSurface, GetName());
    device.SetRenderSurfaceName(m_DepthSurface, GetName());
    // Colour and depth surfaces both lead back to this texture, which lets GetActive recognise it
    // from either. The resolve surface is not entered, so FindBySurface does not find it.
    if (s_SurfaceMap == nullptr)
        s_SurfaceMap = new std::unordered_map<RenderSurface*, RenderTexture*>();
    (*s_SurfaceMap)[m_ColorSurface] = this;
    (*s_SurfaceMap)[m_DepthSurface] = this;
    SetStoredColorSpace(m_SRGB ? 1 : 0);
    // Create may have halved the size, so the texel size is worked out again from the final one.
    UpdateTexelSizeAndMipCount(mipMapped && pow2 && single);
    ApplySettings();
    return true;
}

void RenderTexture::Release()
{
    if (!IsCreated())
        return;
    // Must come before the map entries are erased, because GetActive finds the owner through that
    // map. Switching to the back buffer first keeps the device from holding a destroyed surface as
    // its target.
    if (GetActive(0) == this)
    {
        ErrorStringObject("Releasing render texture that is set to be RenderTexture.active!", GetInstanceID());
        MakeCurrentTarget(nullptr);
    }
    if (s_SurfaceMap != nullptr)
    {
        s_SurfaceMap->erase(m_ColorSurface);
        s_SurfaceMap->erase(m_DepthSurface);
        if (s_SurfaceMap->empty())
        {
            delete s_SurfaceMap;
            s_SurfaceMap = nullptr;
        }
    }
    s_MemoryCounter -= m_MemorySize;
    m_MemorySize = 0;
    for (RenderSurface** surface : {&m_ColorSurface, &m_ResolveSurface, &m_DepthSurface})
    {
        if (*surface == nullptr)
            continue;
        // The hook runs before the destruction, so it still receives an existing surface.
        if (s_Hooks.onSurfaceReleased != nullptr)
            s_Hooks.onSurfaceReleased(*surface, this);
        if (HasMainThreadGfxDevice())
            GetGfxDevice().DestroyRenderSurface(*surface);
        *surface = nullptr;
    }
}

void RenderTexture::ApplySettings()
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    // Done before the device check, so the stored anisotropy is corrected even when nothing can be
    // applied yet.
    if (IsDepthRTFormat(m_ColorFormat) || m_DepthSampled || m_OptionA)
        m_TextureSettings.m_Aniso = 0;
    if (!caps.supportsRenderTextures || !HasMainThreadGfxDevice())
        return;
    const int colorSpace = GetActiveTextureColorSpace();
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), HasMipMap(), colorSpace, GetDepthCompareMode());
    // The sampled depth has its own texture ID and needs the settings separately, without mips.
    if (m_DepthSampled)
        m_TextureSettings.Apply(m_SecondaryTexID, GetDimension(), false, colorSpace, GetDepthCompareMode());
}

// Does nothing for textures without a resolve surface, which are single-sampled, depth-only or
// resolved by the device.
void RenderTexture::ResolveAntiAliasedSurface()
{
    if (m_ResolveSurface != nullptr && HasMainThreadGfxDevice())
        GetGfxDevice().ResolveColorSurface(m_ColorSurface, m_ResolveSurface);
}

void RenderTexture::DiscardContents(bool color, bool depth)
{
    if (!IsCreated() || !HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    if (color)
    {
        if (m_ColorSurface != nullptr)
            device.DiscardContents(m_ColorSurface);
        if (m_ResolveSurface != nullptr)
            device.DiscardContents(m_ResolveSurface);
    }
    if (depth && m_DepthSurface != nullptr)
        device.DiscardContents(m_DepthSurface);
}

void RenderTexture::GrabPixels(int x, int y, int width, int height)
{
    // Surfaces are needed as the copy's destination, and creation may shrink m_Width and m_Height,
    // which the clipping below uses.
    if (!Create())
        return;
    // The part left of or above the origin is cut off: x = -10 with width 100 becomes x = 0 with
    // width 90.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
    // A rectangle clipped away entirely copies nothing.
    if (width <= 0 || height <= 0)
        return;
    // With a resolve surface present, that is the one carrying the texture ID, so the pixels go
    // there and not into the multisampled surface.
    RenderSurface* color = m_ResolveSurface != nullptr ? m_ResolveSurface : m_ColorSurface;
    GetGfxDevice().GrabIntoRenderTexture(color, m_DepthSurface, x, y, width, height);
}

void RenderTexture::CorrectVerticalTexelSize(bool upsideDown)
{
    if (!GetGraphicsCapabilities().renderTexturesFlipVertically)
        return;
    // The sign marks the orientation. Starting from the magnitude makes repeated calls with the
    // same argument harmless: a height of 256 gives -1/256 each time when upside down.
    const float size = m_TexelSizeY < 0.0f ? -m_TexelSizeY : m_TexelSizeY;
    m_TexelSizeY = upsideDown ? -size : size;
}

RenderTexture* RenderTexture::CreateIfNeeded(RenderTexture* texture)
{
    if (texture == nullptr || !GetGraphicsCapabilities().supportsRenderTextures)
        return nullptr;
    texture->Create();
    return texture->IsCreated() ? texture : nullptr;
}

RenderTexture* RenderTexture::FindBySurface(RenderSurface* surface)
{
    if (s_SurfaceMap == nullptr)
        return nullptr;
    auto found = s_SurfaceMap->find(surface);
    return found != s_SurfaceMap->end() ? found->second : nullptr;
}

// Looks up the colour surface at the index and uses the depth surface only when no colour surface
// is bound there. Null means no device, nothing bound, or a surface that belongs to no render
// texture.
RenderTexture* RenderTexture::GetActive(int index)
{
    if (!HasMainThreadGfxDevice())
        return nullptr;
    GfxDevice& device = GetGfxDevice();
    RenderSurface* color = device.GetActiveRenderColorSurface(index);
    if (color != nullptr)
        return FindBySurface(color);
    RenderSurface* depth = device.GetActiveRenderDepthSurface();
    return depth != nullptr ? FindBySurface(depth) : nullptr;
}

bool RenderTexture::MakeCurrentTarget(RenderTexture* texture, int mipLevel, int face, uint32_t flags)
{
    if (!HasMainThreadGfxDevice())
        return false;
    GfxDevice& device = GetGfxDevice();
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    // Null, whether no texture was given or it could not be created, selects the back buffer in
    // the else branch.
    RenderTexture* target = CreateIfNeeded(texture);
    RenderSurface* color;
    RenderSurface* depth;
    if (target != nullptr)
    {
        color = target->m_ColorSurface;
        depth = target->m_DepthSurface;
        mipLevel = target->HasMipMap() ? mipLevel : 0;
        if (target->m_Dimension == 3)
        {
            // The error is logged once per texture, but each attempt fails and leaves the current
            // target as it was.
            if (!target->m_ReportedVolumeTarget)
                ErrorStringObject("3D RenderTexture cannot be set as active render target", target->GetInstanceID());
            target->m_ReportedVolumeTarget = true;
            return false;
        }
    }
    else
    {
        color = device.GetBackBufferColorSurface();
        depth = device.GetBackBufferDepthSurface();
        mipLevel = 0;
    }
    if (!caps.supportsRenderTextures)
    {
        color = color != nullptr ? color : device.GetBackBufferColorSurface();
        depth = depth != nullptr ? depth : device.GetBackBufferDepthSurface();
    }
    if (color != nullptr && !color->backBuffer)
        mipLevel = std::clamp(mipLevel, 0, CalculateMipMapCount(color->width, color->height, 1) - 1);
    else
        mipLevel = 0;
    if ((flags & 4) != 0 && color != nullptr)
        color->loadAction = 2;
    if ((flags & 8) != 0 && depth != nullptr)
        depth->loadAction = 2;
    // Multisampled textures leaving the target (or asked to) resolve now.
    for (int i = 0; i < device.GetActiveRenderTargetCount(); ++i)
    {
        RenderSurface* active = device.GetActiveRenderColorSurface(i);
        RenderTexture* owner = active != nullptr ? FindBySurface(active) : nullptr;
        if (owner != nullptr && owner->m_AntiAliasing > 1 && (active != color || (flags & 8) != 0))
            owner->ResolveAntiAliasedSurface();
    }
    // Repacks the caller's bits for the device: 4 and 8 become 1 and 2, 2 becomes 8, and 16 stays.
    // Flags of 14 (2 + 4 + 8) therefore give 3 + 8 = 11.
    const uint32_t setupFlags = (flags & 16) | ((flags >> 2) & 3) | ((flags & 2) << 2);
    SetRenderTargetsWithSurfaceActions(device, 1, &color, depth, mipLevel, face, setupFlags);
    // Bit 1 leaves the viewport to the caller. Otherwise it covers the chosen mip level: a 256
    // wide target at level 3 gets 256 >> 3 = 32. For the back buffer the hook may supply a
    // rectangle, with the full surface as the fallback.
    if ((flags & 1) == 0)
    {
        RectInt viewport;
        if (target != nullptr)
            viewport = RectInt{0, 0, std::max(color->width >> mipLevel, 1), std::max(color->height >> mipLevel, 1)};
        else if (s_Hooks.getBackBufferViewport == nullptr || !s_Hooks.getBackBufferViewport(viewport))
            viewport = RectInt{0, 0, color != nullptr ? color->width : 0, color != nullptr ? color->height : 0};
        device.SetViewport(viewport);
    }
    if (!caps.renderTexturesFlipVertically)
        device.SetProjectionFlipY(false);
    else
        device.SetProjectionFlipY(target != nullptr ? target->m_FlipWhenRendering : false);
    return true;
}

void RenderTexture::ReleaseAll()
{
    // Unbinding first keeps Release from finding its texture active and logging an error. Release
    // does not touch the list links, so the walk can continue after each call.
    MakeCurrentTarget(nullptr);
    for (RenderTexture* t = s_ListHead; t != nullptr; t = t->m_Next)
        t->Release();
}
