/*
 * Lends out render textures and recycles them by instance ID. GetTempBuffer settles the defaults
 * and the size first, then looks for an exact match in m_Free and creates a texture only when
 * there is none. ReleaseTempBuffer moves the ID from m_Taken to m_Free, stamped with the pass
 * counter, and GarbageCollect advances that counter and destroys what has aged. Since the pool
 * holds IDs and not pointers, each use looks the texture up again and copes with one that is gone.
 */
#include "Runtime/Textures/TempRenderTextureManager.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
TempRenderTextureManager* s_Manager = nullptr;

bool IsPowerOfTwo(int v)
{
    // Clearing the lowest set bit leaves zero for a power of two: 8 & 7 is 0, 6 & 5 is 4. Zero
    // would pass the bit test, hence v > 0.
    return v > 0 && (v & (v - 1)) == 0;
}

RenderTexture* FindTexture(InstanceID id)
{
    return ObjectCast<RenderTexture>(DereferenceInstanceID(id));
}
}

void CreateTempRenderTextureManager()
{
    if (s_Manager == nullptr)
        s_Manager = new TempRenderTextureManager();
}

void DestroyTempRenderTextureManager()
{
    delete s_Manager;
    // Reset so that the pointer getter answers null again and a later create makes a new pool.
    s_Manager = nullptr;
}

TempRenderTextureManager* GetTempRenderTextureManagerPtr()
{
    return s_Manager;
}

TempRenderTextureManager& GetTempRenderTextureManager()
{
    // Creates the pool on demand, unlike the pointer getter, so a call after destruction brings up
    // a new, empty one.
    CreateTempRenderTextureManager();
    return *s_Manager;
}

TempRenderTextureManager::~TempRenderTextureManager()
{
    // Textures still handed out are destroyed too, so their holders must not use them after this.
    ReleaseAll();
}

RenderTexture* TempRenderTextureManager::GetTempBuffer(int width, int height, DepthBufferFormat depthFormat,
                                                       RenderTextureFormat colorFormat, uint32_t flags,
                                                       RenderTextureReadWrite readWrite, int antiAliasing)
{
    const bool device = HasMainThreadGfxDevice();
    // Symbolic formats are resolved before the search, because pooled textures are compared by the
    // concrete format they were created with. Without a device, kRTFormatDefault stays as passed.
    const RenderTextureFormat hdr = device ? GetGfxDevice().GetDefaultHDRRTFormat() : 2;
    if (colorFormat == kRTFormatDefaultHDR)
        colorFormat = hdr;
    else if (colorFormat == kRTFormatDefault && device)
        colorFormat = GetGfxDevice().GetDefaultRTFormat();
    int (*colorSpace)() = GetGfxDeviceHooks().getActiveColorSpace;
    const bool linear = colorSpace != nullptr && colorSpace() == 1;
    // The default mode follows the active colour space, and a missing hook counts as not linear.
    // The HDR format never gets sRGB, even on explicit request.
    const bool srgb = (readWrite == kRTReadWriteSRGB || (readWrite == kRTReadWriteDefault && linear)) &&
                      colorFormat != hdr;
    const bool cube = (flags & kTempBufferCubemap) != 0;
    if (width < 1 || height < 1)
    {
        int viewportWidth = 0, viewportHeight = 0;
        if (cube || GetRenderTextureHooks().currentViewportSize == nullptr || !GetRenderTextureHooks().currentViewportSize(viewportWidth, viewportHeight))
            return nullptr;
        // Each side is resolved by itself: with a 1920x1080 viewport, -2 by 256 becomes 960x256,
        // and 0 by 0 becomes 1920x1080.
        width = width < 0 ? viewportWidth / -width : viewportWidth;
        height = height < 0 ? viewportHeight / -height : viewportHeight;
    }
    // Leaves 1, 2, 4 and 8.
    if (antiAliasing < 1 || antiAliasing > 8 || !IsPowerOfTwo(antiAliasing))
        return nullptr;
    if (cube && (width != height || !IsPowerOfTwo(width)))
        return nullptr;
    const int dimension = cube ? 4 : 2;
    const bool optionC = (flags & kTempBufferOptionC) != 0;

    for (auto it = m_Free.begin(); it != m_Free.end(); ++it)
    {
        RenderTexture* texture = FindTexture(it->texture);
        // An entry whose texture is gone is passed over here and stays listed until GarbageCollect
        // or ReleaseAll drops it.
        if (texture == nullptr || texture->GetDepthFormat() != depthFormat ||
            texture->GetColorFormat() != colorFormat || texture->GetDimension() != dimension ||
            texture->GetSRGB() != srgb || texture->GetAntiAliasing() != antiAliasing ||
            texture->GetOptionC() != optionC || texture->GetWidth() != width || texture->GetHeight() != height)
            continue;
        m_Taken.insert(it->texture);
        GLTextureSettings& settings = texture->GetSettings();
        // The last user may have changed the sampler settings; without the reset they would carry
        // over to the next one.
        settings.Reset();
        settings.m_WrapMode = 1;
        settings.m_Aniso = 0;
        texture->ApplySettings();
        // Set in both cases, so a hint left by an earlier lazy request is cleared.
        texture->SetUsageHint((flags & kTempBufferLazy) != 0);
        if ((flags & kTempBufferLazy) != 0)
            texture->DiscardContents(true, true);
        // Comes after the last use of the iterator, which erasing invalidates; returning at once
        // keeps the loop from advancing it.
        m_Free.erase(it);
        return texture;
    }

    // Raised before the name is built, so a pool's first texture is "TempBuffer 1 256x256" for a
    // 256x256 request.
    ++m_CreatedCount;
    RenderTexture* texture =
        static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr)
        return nullptr;
    texture->SetHideFlags(kHideAndDontSave);
    texture->SetName(FormatString("TempBuffer %d %ix%i", m_CreatedCount, width, height).c_str());
    // What the search compares is set here, before initialization and Create; a new compared
    // property must be set here as well, or released textures would not match again.
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(colorFormat);
    texture->SetDepthFormat(depthFormat);
    texture->SetDimension(dimension);
    texture->SetSRGB(srgb);
    texture->SetAntiAliasing(antiAliasing);
    texture->SetOptionC(optionC);
    texture->InitializeAfterLoad(kAwakeCreated);
    if ((flags & kTempBufferLazy) == 0)
        texture->Create();
    m_Taken.insert(texture->GetInstanceID());
    return texture;
}

void TempRenderTextureManager::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    const InstanceID id = texture->GetInstanceID();
    auto taken = m_Taken.find(id);
    // Also catches a second release of the same texture. Without this check its ID could enter
    // m_Free twice and be lent to two users at once.
    if (taken == m_Taken.end())
    {
        ErrorStringObject("Attempting to release RenderTexture that were not gotten as a temp buffer", id);
        return;
    }
    m_Taken.erase(taken);
    // Appending keeps the list in order of release, which the search relies on to take the oldest
    // match.
    m_Free.push_back(FreeEntry{id, m_FrameCounter});
}

void TempRenderTextureManager::GarbageCollect(int maxAge)
{
    ++m_FrameCounter;
    for (auto it = m_Free.begin(); it != m_Free.end();)
    {
        // With maxAge 2, a texture released at counter 10 survives the passes 11 and 12 and is
        // destroyed at 13. A maxAge of 0 empties the free list, as the counter has already moved
        // on. A stamp ahead of the counter counts as expired.
        const int age = m_FrameCounter - it->stamp;
        if (age > maxAge || age < 0)
        {
            if (RenderTexture* texture = FindTexture(it->texture))
                DestroySingleObject(texture);
            // erase answers the next entry, which is why the loop header has no increment.
            it = m_Free.erase(it);
        }
        else
            ++it;
    }
}

void TempRenderTextureManager::ReleaseAll()
{
    for (const FreeEntry& entry : m_Free)
        if (RenderTexture* texture = FindTexture(entry.texture))
            DestroySingleObject(texture);
    for (InstanceID id : m_Taken)
        if (RenderTexture* texture = FindTexture(id))
            DestroySingleObject(texture);
    // The counters are left alone, so texture numbering carries on after a release of everything.
    m_Free.clear();
    m_Taken.clear();
}
