#include "Runtime/RealtimeGI/GIOutputTextures.h"

#include <cstring>

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/RealtimeGI/GIDataFiles.h"
#include "Runtime/RealtimeGI/RadiosityDataManager.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
const int kGIHideFlags = 61;

template <class T> T* NewRuntimeTexture()
{
    T* texture = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemTexture, kCreateObjectDefault));
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->ResetToDefaults();
    texture->InitializeAfterLoad(kAwakeCreated);
    texture->SetHideFlags(kGIHideFlags);
    return texture;
}

Texture2D* TextureOf(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // The main thread changes the instance-ID map under its lock and reads it
    // without; a worker reads it under the lock, as the loading thread does.
    Object* object = IsMainThread() ? DereferenceInstanceID(instanceID) : FindObjectThreadSafe(instanceID, kFindObjectLockedLookup);
    return dynamic_cast<Texture2D*>(object);
}

} // namespace

Texture2D* CreateGITexture(int width, int height, int textype, const char* name)
{
    Texture2D* texture = NewRuntimeTexture<Texture2D>();
    if (texture == nullptr)
        return nullptr;
    if (!texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1))
    {
        DestroySingleObject(texture);
        return nullptr;
    }
    texture->SetName(name);
    const bool rgbm = textype == 2 || textype == 3;
    texture->SetLightmapFormat(rgbm ? 2 : 0);
    texture->SetStoredColorSpace(rgbm ? 0 : 1);
    // Unshared once here: the kit keeps writing through this address.
    if (uint8_t* pixels = texture->GetWritableImageData(0))
        std::memset(pixels, 0, size_t(GetRowSize(width, kTexFormatRGBA32)) * size_t(height));
    texture->ApplyKeepingMipmaps();
    if (textype == 0 || textype == 1 || textype == 2 || textype == 7)
        texture->SetFilterMode(0);
    return texture;
}

Cubemap* CreateGICubemap(int resolution, bool mipFlag)
{
    Cubemap* cube = NewRuntimeTexture<Cubemap>();
    if (cube == nullptr)
        return nullptr;
    if (!cube->InitTexture(resolution, resolution, kTexFormatRGBA32, mipFlag ? uint32_t(kTextureCreateMipChain) : 0u, 6))
    {
        DestroySingleObject(cube);
        return nullptr;
    }
    cube->SetFilterMode(2);
    cube->SetName("Velmo GI cubemap");
    cube->SetLightmapFormat(2);
    cube->SetStoredColorSpace(0);
    for (int face = 0; face < 6; ++face)
        if (uint8_t* pixels = cube->GetWritableImageData(face))
            std::memset(pixels, 0, size_t(GetRowSize(resolution, kTexFormatRGBA32)) * size_t(resolution));
    cube->ApplyKeepingMipmaps();
    return cube;
}

Enlighten::IGpuTexture* VelmoGPUTextureAllocator::AllocateCubeMap(int32_t resolution)
{
    if (CreateGICubemap(resolution, true) == nullptr)
        ErrorString("Error allocating texture for dynamic cubemap.");
    return nullptr;
}

GIAtlasRegistry::~GIAtlasRegistry()
{
    Mutex::AutoLock lock(m_Mutex);
    for (auto& [hash, set] : m_Sets)
    {
        for (int32_t id : set->textures)
            if (Texture2D* texture = TextureOf(id))
                DestroySingleObject(texture);
        delete set;
    }
}

void GIAtlasRegistry::SetPlacement(const Hash128& systemGuid, const GISystemPlacement& placement)
{
    Mutex::AutoLock lock(m_Mutex);
    m_Placements[systemGuid] = placement;
}

void GIAtlasRegistry::RemovePlacement(const Hash128& systemGuid)
{
    Mutex::AutoLock lock(m_Mutex);
    m_Placements.erase(systemGuid);
}

const GISystemPlacement* GIAtlasRegistry::FindPlacement(const Hash128& systemGuid) const
{
    Mutex::AutoLock lock(m_Mutex);
    return FindPlacementLocked(systemGuid);
}

const GISystemPlacement* GIAtlasRegistry::FindPlacementLocked(const Hash128& systemGuid) const
{
    auto it = m_Placements.find(systemGuid);
    return it == m_Placements.end() || it->second.atlasSize <= 0 ? nullptr : &it->second;
}

AtlasTextureSet* GIAtlasRegistry::FindSet(const Hash128& atlasHash) const
{
    Mutex::AutoLock lock(m_Mutex);
    return FindSetLocked(atlasHash);
}

size_t GIAtlasRegistry::SetCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Sets.size();
}

AtlasTextureSet* GIAtlasRegistry::FindSetLocked(const Hash128& atlasHash) const
{
    auto it = m_Sets.find(atlasHash);
    return it == m_Sets.end() ? nullptr : it->second;
}

uint8_t* GIAtlasRegistry::AcquireOutputMemory(const Hash128& systemGuid, int32_t outputKind, AtlasTextureSet*& outSet, int32_t& outPitch)
{
    outSet = nullptr;
    outPitch = 0;
    // Held through the texture creation: one set and one texture per set,
    // whichever worker asks first.
    Mutex::AutoLock lock(m_Mutex);
    const GISystemPlacement* placement = FindPlacementLocked(systemGuid);
    if (placement == nullptr)
        return nullptr;
    const int32_t s = placement->atlasSize;
    AtlasTextureSet* set = FindSetLocked(placement->atlasHash);
    if (set == nullptr)
    {
        set = new AtlasTextureSet();
        m_Sets[placement->atlasHash] = set;
    }
    else
        set->useCount.fetch_add(1);
    outSet = set;

    const int t = outputKind == 1 ? 1 : 0;
    // A texture made earlier is read in place, not unshared again: with an
    // upload still holding its pixels that would copy them away from the
    // systems already writing there.
    Texture2D* texture = TextureOf(set->textures[t]);
    const bool madeTexture = texture == nullptr;
    if (madeTexture)
    {
        texture = CreateGITexture(s, s, 3, "Velmo GI SystemTex RGBM");
        set->textures[t] = texture != nullptr ? texture->GetInstanceID() : 0;
        set->dirty[t] = 1;
    }
    if (outputKind == 1)
    {
        Texture2D* directionality = TextureOf(set->textures[2]);
        const bool madeDirectionality = directionality == nullptr;
        if (madeDirectionality)
            directionality = CreateGITexture(s, s, 4, "Velmo GI SystemTex Directionality");
        RadiosityData* record = m_Store != nullptr ? m_Store->FindSystem(systemGuid) : nullptr;
        const Geo::GeoRGBXTexture* rgbx = record != nullptr ? record->rgbxTexture : nullptr;
        uint8_t* target = directionality == nullptr ? nullptr : madeDirectionality ? directionality->GetWritableImageData(0) : directionality->GetImageDataInPlace(0);
        if (rgbx != nullptr && target != nullptr)
        {
            // Clipped to the atlas: a placement near its edge never writes past it.
            const int format = directionality->GetTextureFormat();
            const int bpp = GetTextureFormatBytesPerPixel(format);
            const size_t atlasRow = size_t(GetRowSize(s, format));
            const size_t sourceRow = size_t(GetRowSize(rgbx->GetWidth(), format));
            const int columns = std::max(0, std::min(rgbx->GetWidth(), s - placement->atlasOffsetX));
            for (int y = 0; y < rgbx->GetHeight() && y + placement->atlasOffsetY < s; ++y)
                if (placement->atlasOffsetX >= 0 && placement->atlasOffsetY >= 0)
                    std::memcpy(target + size_t(y + placement->atlasOffsetY) * atlasRow + size_t(placement->atlasOffsetX) * bpp,
                                rgbx->GetPixels() + size_t(y) * sourceRow, size_t(columns) * bpp);
        }
        set->textures[2] = directionality != nullptr ? directionality->GetInstanceID() : 0;
        set->dirty[2] = 1;
    }
    if (texture == nullptr)
        return nullptr;
    uint8_t* pixels = madeTexture ? texture->GetWritableImageData(0) : texture->GetImageDataInPlace(0);
    if (pixels == nullptr)
        return nullptr;
    const int format = texture->GetTextureFormat();
    outPitch = GetRowSize(s, format);
    return pixels + size_t(placement->atlasOffsetY) * size_t(outPitch) + size_t(placement->atlasOffsetX) * size_t(GetTextureFormatBytesPerPixel(format));
}

Texture2D* GIAtlasRegistry::GetAtlasTexture(const Hash128& systemGuid, int index) const
{
    Mutex::AutoLock lock(m_Mutex);
    const GISystemPlacement* placement = FindPlacementLocked(systemGuid);
    AtlasTextureSet* set = placement != nullptr ? FindSetLocked(placement->atlasHash) : nullptr;
    return set != nullptr && index >= 0 && index < 3 ? TextureOf(set->textures[index]) : nullptr;
}

Texture2D* GIAtlasRegistry::GetSetTexture(const Hash128& atlasHash, int index) const
{
    Mutex::AutoLock lock(m_Mutex);
    AtlasTextureSet* set = FindSetLocked(atlasHash);
    return set != nullptr && index >= 0 && index < 3 ? TextureOf(set->textures[index]) : nullptr;
}

void GIAtlasRegistry::ReleaseSet(const Hash128& atlasHash)
{
    Mutex::AutoLock lock(m_Mutex);
    ReleaseSetLocked(atlasHash);
}

void GIAtlasRegistry::ReleaseSetLocked(const Hash128& atlasHash)
{
    auto it = m_Sets.find(atlasHash);
    if (it == m_Sets.end())
        return;
    AtlasTextureSet* set = it->second;
    if (set->useCount.load() > 0)
    {
        // Live systems still write through this set's pixels: keep it.
        ErrorString("Attempting to release atlas texture that is in use. Cannot release texture.");
        return;
    }
    for (int32_t id : set->textures)
        if (Texture2D* texture = TextureOf(id))
            DestroySingleObject(texture);
    delete set;
    m_Sets.erase(it);
}

void GIAtlasRegistry::ReleaseUnusedSets()
{
    Mutex::AutoLock lock(m_Mutex);
    std::vector<Hash128> unused;
    for (auto& [hash, set] : m_Sets)
        if (set->useCount.load() <= 0)
            unused.push_back(hash);
    for (const Hash128& hash : unused)
        ReleaseSetLocked(hash);
}

Enlighten::IGpuTexture* AtlasedSystem::CreateOutputTexture(int32_t textureKind, int32_t outputKind)
{
    if (outputKind < 0 || outputKind >= Enlighten::kOutputKindCount)
        return nullptr;
    int32_t width = 0, height = 0;
    Enlighten::GetTextureSize(core, outputKind, width, height);
    AtlasTextureSet* set = nullptr;
    int32_t pitch = 0;
    uint8_t* pixels = m_Registry.AcquireOutputMemory(ToHash128(guid), outputKind, set, pitch);
    m_Atlas = set;
    if (pixels == nullptr)
    {
        // No placement: nothing the kit could safely write into.
        if (set != nullptr)
            set->useCount.fetch_sub(1);
        return nullptr;
    }
    auto* texture = new VelmoGPUTexture(new VelmoGPUTextureUpdater(textureKind, pitch, width, height, pixels, m_Registry.GetActiveColorSpace(), outputKind));
    if (outputTextures[outputKind] != nullptr)
    {
        outputTextures[outputKind]->Release();
        if (m_Atlas != nullptr)
            m_Atlas->useCount.fetch_sub(1);
    }
    outputTextures[outputKind] = texture;
    return texture;
}

void AtlasedSystem::AfterUpdate()
{
    for (int i = 0; i < Enlighten::kOutputKindCount; ++i)
    {
        if (!outputUpdated[i])
            continue;
        if (outputTextures[i] != nullptr)
            outputTextures[i]->GetUpdater()->BeginUpdate();
        outputUpdated[i] = false;
        if (m_Atlas != nullptr)
            m_Atlas->dirty[i == 1 ? 1 : 0] = 1;
    }
}

AtlasedSystem::~AtlasedSystem()
{
    for (int i = 0; i < Enlighten::kOutputKindCount; ++i)
    {
        if (m_Atlas != nullptr && outputTextures[i] != nullptr)
            m_Atlas->useCount.fetch_sub(1);
        outputUpdated[i] = false;
        if (outputTextures[i] != nullptr)
            outputTextures[i]->Release();
        outputTextures[i] = nullptr;
    }
}
