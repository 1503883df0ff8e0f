/*
 * Hands the kit's systems pixel memory inside shared atlases and wraps that memory in engine
 * textures. CreateOutputTexture asks the registry for the system's rectangle; AcquireOutputMemory
 * looks up the placement, finds or makes the atlas set, makes missing pixel storage and returns
 * the address of the rectangle's first pixel. MakeSetTexturesLocked later puts textures around
 * that storage, and AfterUpdate marks an atlas texture dirty once a system has solved into it. A
 * set's use count stands for the outputs pointing into it, and ReleaseSet frees the set only when
 * that count has dropped to zero.
 */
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
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
const int kGIHideFlags = 61;

// The object is reset and given its defaults before it is initialised as a created one. It has no
// size yet: both callers run InitTexture next and destroy the object if that fails.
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

// Sets keep instance IDs rather than pointers, so a texture destroyed elsewhere comes back as null
// here instead of as a dangling pointer. The cast also gives null for an object of another type.
Texture2D* TextureOf(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // The main thread changes the instance-ID map under its lock and reads it
    // without; a worker reads it under the lock, as the loading thread does.
    Object* object = IsMainThread() ? DereferenceInstanceID(instanceID) : FindObjectThreadSafe(instanceID, kFindObjectLockedLookup);
    return dynamic_cast<Texture2D*>(object);
}

// The largest atlas side a texture can have.
const int kMaxAtlasSize = 16384;

// The pixel storage of an s x s atlas texture, as CreateGITexture's texture
// holds it (RGBA32, one image, no mip maps), zeroed. No engine object is
// involved, so a worker may make it.
SharedTextureData* NewAtlasStorage(int size)
{
    const int imageSize = CalculateImageSize(size, size, kTexFormatRGBA32);
    SharedTextureData* data = VELMO_NEW(SharedTextureData, kMemTexture)(kMemTexture, size, size, kTexFormatRGBA32, imageSize, 1, 1,
                                                                        kTextureDataNoStorage);
    data->Allocate(false);
    // A system fills only its own rectangle, so without this the rest of the atlas would hold
    // whatever the memory held before.
    std::memset(data->GetData(), 0, data->GetDataSize());
    return data;
}

} // namespace

// Releases only storage that never got a texture. Once a texture has been made around it, the
// texture holds the sole reference, and releasing it here as well would free it twice.
AtlasTextureSet::~AtlasTextureSet()
{
    for (int t = 0; t < 3; ++t)
        if (ownsStorage[t])
            ThreadSharedObject::Release(storage[t], kMemTexture);
}

Texture2D* CreateGITexture(int width, int height, int textype, const char* name)
{
    return CreateGITexture(width, height, textype, name, nullptr);
}

// With storage, the texture adopts those pixels in place of its own; without it, its own pixels
// are cleared. On a null return the caller still owns the storage, which is why
// MakeSetTexturesLocked clears ownsStorage only after success.
Texture2D* CreateGITexture(int width, int height, int textype, const char* name, SharedTextureData* storage)
{
    Texture2D* texture = NewRuntimeTexture<Texture2D>();
    if (texture == nullptr)
        return nullptr;
    if (!texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1))
    {
        DestroySingleObject(texture);
        return nullptr;
    }
    if (storage != nullptr && !texture->AdoptSharedData(storage))
    {
        ErrorString("GI atlas storage does not fit its texture");
        DestroySingleObject(texture);
        return nullptr;
    }
    texture->SetName(name);
    const bool rgbm = textype == 2 || textype == 3;
    texture->SetLightmapFormat(rgbm ? 2 : 0);
    texture->SetStoredColorSpace(rgbm ? 0 : 1);
    // Unshared once here: the kit keeps writing through this address (storage
    // made elsewhere is the texture's alone and came zeroed).
    if (storage == nullptr)
        if (uint8_t* pixels = texture->GetWritableImageData(0))
            std::memset(pixels, 0, size_t(GetRowSize(width, kTexFormatRGBA32)) * size_t(height));
    texture->ApplyKeepingMipmaps();
    // Types 3 and 4, which the atlas sets use, are not touched here and keep the filter they
    // already have.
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

// The result is null whether or not the cube map could be made; a failure shows only in the log.
Enlighten::IGpuTexture* VelmoGPUTextureAllocator::AllocateCubeMap(int32_t resolution)
{
    if (CreateGICubemap(resolution, true) == nullptr)
        ErrorString("Error allocating texture for dynamic cubemap.");
    return nullptr;
}

// Unlike ReleaseSet, this ignores the use counts. Every AtlasedSystem must be gone by now, because
// its destructor still lowers the count inside its set.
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

// Replaces an earlier placement of the same system. Outputs made before keep their old pixel
// address until CreateOutputTexture runs for them again.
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

// The caller holds m_Mutex. A placement with an atlas size of zero or less counts as none, so
// callers need not test the size themselves.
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

int32_t GIAtlasRegistry::GetActiveColorSpace() const
{
    const ShaderServices& services = GetShaderServices();
    return services.getActiveColorSpace != nullptr ? services.getActiveColorSpace() : 0;
}

// The caller holds m_Mutex. It looks up with find because operator[] would insert a null set on a
// miss, and the loops over m_Sets dereference each entry.
AtlasTextureSet* GIAtlasRegistry::FindSetLocked(const Hash128& atlasHash) const
{
    auto it = m_Sets.find(atlasHash);
    return it == m_Sets.end() ? nullptr : it->second;
}

// Output kind 1 uses texture 1 and also fills the directionality texture 2; the other kinds share
// texture 0. A null return can still come with a non-null outSet, whose use count has then been
// raised and must be lowered by the caller.
uint8_t* GIAtlasRegistry::AcquireOutputMemory(const Hash128& systemGuid, int32_t outputKind, AtlasTextureSet*& outSet, int32_t& outPitch)
{
    outSet = nullptr;
    outPitch = 0;
    // Held through the storage creation: one set and one storage per texture,
    // whichever worker asks first.
    Mutex::AutoLock lock(m_Mutex);
    const GISystemPlacement* placement = FindPlacementLocked(systemGuid);
    if (placement == nullptr)
        return nullptr;
    const int32_t s = placement->atlasSize;
    AtlasTextureSet* set = FindSetLocked(placement->atlasHash);
    if (set == nullptr)
    {
        // A new set starts with a use count of 1, which already stands for this request; only an
        // existing set is counted up.
        set = new AtlasTextureSet();
        set->size = s;
        m_Sets[placement->atlasHash] = set;
    }
    else
        set->useCount.fetch_add(1);
    outSet = set;
    // No texture could hold an atlas this large (nor one of another size
    // than the set's): nothing for the kit to write into.
    if (s > kMaxAtlasSize || s != set->size)
        return nullptr;

    // Storage made earlier is written in place: its texture, once made, holds
    // it alone and never moves it. None yet, or its texture destroyed under
    // it: new storage (and a new texture on the main thread).
    auto ensureStorage = [&](int index) {
        // Storage with a texture ID of 0 is still waiting for the main thread, and it is reused as
        // it is.
        if (set->storage[index] != nullptr && (set->textures[index] == 0 || TextureOf(set->textures[index]) != nullptr))
            return;
        set->storage[index] = NewAtlasStorage(s);
        set->ownsStorage[index] = true;
        // Forgetting the old ID matters: MakeSetTexturesLocked skips a slot that has one, so the
        // new storage would never get a texture.
        set->textures[index] = 0;
        set->dirty[index] = 1;
    };
    const int t = outputKind == 1 ? 1 : 0;
    ensureStorage(t);
    if (outputKind == 1)
    {
        ensureStorage(2);
        // The directionality comes from the system's stored record. Without a record or its
        // texture, the rectangle keeps what it holds, zeros in new storage.
        RadiosityData* record = m_Store != nullptr ? m_Store->FindSystem(systemGuid) : nullptr;
        const Geo::GeoRGBXTexture* rgbx = record != nullptr ? record->rgbxTexture : nullptr;
        uint8_t* target = set->storage[2]->GetImageData(0);
        if (rgbx != nullptr)
        {
            // Clipped to the atlas: a placement near its edge never writes past it.
            const int bpp = GetTextureFormatBytesPerPixel(kTexFormatRGBA32);
            const size_t atlasRow = size_t(GetRowSize(s, kTexFormatRGBA32));
            const size_t sourceRow = size_t(GetRowSize(rgbx->GetWidth(), kTexFormatRGBA32));
            // With an atlas of 256, an offset of 250 and a source 16 wide, min(16, 6) copies 6
            // columns. An offset beyond the edge gives a negative difference, which becomes 0.
            const int columns = std::max(0, std::min(rgbx->GetWidth(), s - placement->atlasOffsetX));
            for (int y = 0; y < rgbx->GetHeight() && y + placement->atlasOffsetY < s; ++y)
                if (placement->atlasOffsetX >= 0 && placement->atlasOffsetY >= 0)
                    std::memcpy(target + size_t(y + placement->atlasOffsetY) * atlasRow + size_t(placement->atlasOffsetX) * bpp,
                                rgbx->GetPixels() + size_t(y) * sourceRow, size_t(columns) * bpp);
        }
        set->dirty[2] = 1;
    }
    // Engine objects only on the main thread; a worker's wait for the next frame.
    if (IsMainThread())
        MakeSetTexturesLocked(*set);
    // The pitch is that of the whole atlas, so stepping one row down stays in the system's own
    // rectangle. With a pitch of 1024 and an offset of (16, 8), the address lies 8 * 1024 + 16 * 4
    // = 8256 bytes into the storage.
    outPitch = GetRowSize(s, kTexFormatRGBA32);
    return set->storage[t]->GetImageData(0) + size_t(placement->atlasOffsetY) * size_t(outPitch) +
           size_t(placement->atlasOffsetX) * size_t(GetTextureFormatBytesPerPixel(kTexFormatRGBA32));
}

// The caller holds m_Mutex. A slot whose texture cannot be made keeps its storage and an ID of 0,
// so the next call tries again while the kit goes on writing.
void GIAtlasRegistry::MakeSetTexturesLocked(AtlasTextureSet& set)
{
    static const struct
    {
        int textype;
        const char* name;
    } kTextures[3] = {{3, "Velmo GI SystemTex RGBM"}, {3, "Velmo GI SystemTex RGBM"}, {4, "Velmo GI SystemTex Directionality"}};
    for (int t = 0; t < 3; ++t)
    {
        if (set.storage[t] == nullptr || set.textures[t] != 0)
            continue;
        Texture2D* texture = CreateGITexture(set.size, set.size, kTextures[t].textype, kTextures[t].name, set.storage[t]);
        if (texture == nullptr)
            continue;
        set.textures[t] = texture->GetInstanceID();
        // The texture now holds the storage, so the set's destructor must leave it alone. The
        // storage pointer stays, as later requests still write through it.
        set.ownsStorage[t] = false;
    }
}

void GIAtlasRegistry::MakePendingTextures()
{
    Mutex::AutoLock lock(m_Mutex);
    for (auto& [hash, set] : m_Sets)
        MakeSetTexturesLocked(*set);
}

// Goes from system to placement to set to texture, and a miss at any step gives null. That
// includes storage whose texture has not been made yet.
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

// The caller holds m_Mutex. An unknown hash does nothing. The textures go first, with the storage
// they hold; deleting the set then frees only storage that never got one.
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
    // The hashes are collected first because ReleaseSetLocked erases from m_Sets, which would
    // invalidate the iterator of a loop still running over it.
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
    // An atlas larger than 16384, or of another size than its set, gives no pixels but has been
    // counted. Giving the count back takes a newly made set from 1 to 0, so ReleaseUnusedSets can
    // free it.
    if (pixels == nullptr)
    {
        // No placement: nothing the kit could safely write into.
        if (set != nullptr)
            set->useCount.fetch_sub(1);
        return nullptr;
    }
    // The texture owns its updater and releases it with itself. The updater only points at the
    // pixels, which belong to the atlas.
    auto* texture = new VelmoGPUTexture(new VelmoGPUTextureUpdater(textureKind, pitch, width, height, pixels, m_Registry.GetActiveColorSpace(), outputKind));
    // The new request was counted before the replaced output gives up its own count. Asking twice
    // for one output in the same atlas goes 1, 2, 1 and never passes through zero.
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
        // Texture 2 is not marked here, since AcquireOutputMemory marks it where it fills it.
        if (m_Atlas != nullptr)
            m_Atlas->dirty[i == 1 ? 1 : 0] = 1;
    }
}

// Lowers the count once for each output still held. Two outputs in a new atlas raised it to 2, and
// this brings it back to 0; the set itself stays until the registry releases it.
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
