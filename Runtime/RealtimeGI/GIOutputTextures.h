#pragma once
// Atlas textures the kit's systems write their solved lighting into: one
// set of three textures per atlas, shared by every system placed in it.
// The pixel storage of an atlas texture is made unshared once and never
// moves while any system output points into it.
//
// The kit asks for output memory from its worker threads, several at once,
// while the main thread uploads and looks the sets up: the registry's maps,
// the sets' storage and texture IDs are all behind one mutex. A worker makes
// only the pixel storage; the textures (engine objects, uploaded through the
// device) are made around it on the main thread, at once when it asks itself
// and otherwise at its next MakePendingTextures.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Utilities/Hash128.h"

class Texture2D;
class Cubemap;
class SharedTextureData;
class RadiosityDataManager;

struct AtlasTextureSet
{
    AtlasTextureSet() = default;
    AtlasTextureSet(const AtlasTextureSet&) = delete;
    AtlasTextureSet& operator=(const AtlasTextureSet&) = delete;
    ~AtlasTextureSet();

    // 0: RGBM of every output kind but 1; 1: RGBM of output kind 1; 2: directionality.
    // The IDs of the textures the main thread made, 0 before.
    int32_t textures[3] = {0, 0, 0};
    // The pixel storage of each texture, made by whichever thread asked
    // first. The set owns it until its texture is made, which then holds it
    // alone (as a texture made on the spot holds its own): a writable access
    // to the texture must not find it shared and copy it away from the kit.
    SharedTextureData* storage[3] = {nullptr, nullptr, nullptr};
    bool ownsStorage[3] = {false, false, false};
    int32_t size = 0;
    // Set by the kit's workers, cleared by the main thread's upload.
    std::atomic<uint8_t> dirty[3] = {};
    std::atomic<int32_t> useCount{1};
};

// Where a system's rectangle lies, from the scene's mapping.
struct GISystemPlacement
{
    int32_t atlasSize = 0;
    Hash128 atlasHash;
    int32_t atlasOffsetX = 0;
    int32_t atlasOffsetY = 0;
};

// The atlas sets and the placements of systems; owned by the runtime manager.
class GIAtlasRegistry
{
public:
    explicit GIAtlasRegistry(RadiosityDataManager* store) : m_Store(store) {}
    ~GIAtlasRegistry();
    GIAtlasRegistry(const GIAtlasRegistry&) = delete;
    GIAtlasRegistry& operator=(const GIAtlasRegistry&) = delete;

    // Placements change and sets are released on the main thread only, so
    // the pointers handed out stay valid there until it changes them.
    void SetPlacement(const Hash128& systemGuid, const GISystemPlacement& placement);
    void RemovePlacement(const Hash128& systemGuid);
    const GISystemPlacement* FindPlacement(const Hash128& systemGuid) const;

    // The set of the system's atlas (created or shared, use count raised)
    // and the pixel address of output kind k; null without a placement.
    uint8_t* AcquireOutputMemory(const Hash128& systemGuid, int32_t outputKind, AtlasTextureSet*& outSet, int32_t& outPitch);
    // Texture index 0-2 of a system's atlas, or null.
    Texture2D* GetAtlasTexture(const Hash128& systemGuid, int index) const;
    // Texture index 0-2 of the atlas set with this hash, or null.
    Texture2D* GetSetTexture(const Hash128& atlasHash, int index) const;
    AtlasTextureSet* FindSet(const Hash128& atlasHash) const;
    // Main thread: makes the textures of storage the workers made since.
    void MakePendingTextures();
    // Frees the sets no output uses any more; a set still in use is logged
    // and kept (record and textures) until its last output is gone.
    void ReleaseUnusedSets();
    void ReleaseSet(const Hash128& atlasHash);
    size_t SetCount() const;
    // The player's active colour space (as the shaders read it; 0 without
    // a player), stored in each output's updater.
    int32_t GetActiveColorSpace() const;

private:
    const GISystemPlacement* FindPlacementLocked(const Hash128& systemGuid) const;
    AtlasTextureSet* FindSetLocked(const Hash128& atlasHash) const;
    void ReleaseSetLocked(const Hash128& atlasHash);
    static void MakeSetTexturesLocked(AtlasTextureSet& set);

    RadiosityDataManager* m_Store;
    mutable Mutex m_Mutex;
    std::map<Hash128, GISystemPlacement> m_Placements;
    std::map<Hash128, AtlasTextureSet*> m_Sets;
};

// textype 2 and 3: RGBM lightmap format, linear stored colour space; 0, 1,
// 2 and 7 point filtering. Main thread only.
Texture2D* CreateGITexture(int width, int height, int textype, const char* name);
// The same around pixel storage made elsewhere (zeroed RGBA32 of that size,
// one image, no mip maps): the texture takes over the caller's reference to
// it when it is made.
Texture2D* CreateGITexture(int width, int height, int textype, const char* name, SharedTextureData* storage);
Cubemap* CreateGICubemap(int resolution, bool mipFlag);

class VelmoGPUTextureUpdater : public Enlighten::IGpuTextureUpdater
{
public:
    VelmoGPUTextureUpdater(int32_t kind, int32_t pitch, int32_t width, int32_t height, uint8_t* pixels, int32_t colorSpace, int32_t outputKind)
        : m_Kind(kind), m_Pitch(pitch), m_Width(width), m_Height(height), m_Pixels(pixels), m_ColorSpace(colorSpace), m_OutputKind(outputKind)
    {
    }
    void Release() override { delete this; }
    void* GetPixelMemory() override { return m_Pixels; }
    int32_t GetRowPitch() override { return m_Pitch; }
    bool IsKind(int32_t kind) override { return kind == m_Kind; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetColorSpace() const { return m_ColorSpace; }

private:
    int32_t m_Kind;
    int32_t m_Pitch;
    int32_t m_Width;
    int32_t m_Height;
    uint8_t* m_Pixels;
    int32_t m_ColorSpace;
    int32_t m_Five = 5;
    int32_t m_OutputKind;
};

class VelmoGPUTexture : public Enlighten::IGpuTexture
{
public:
    explicit VelmoGPUTexture(VelmoGPUTextureUpdater* updater) : m_Updater(updater) {}
    void Release() override
    {
        m_Updater->Release();
        delete this;
    }
    Enlighten::IGpuTextureUpdater* GetUpdater() override { return m_Updater; }

private:
    VelmoGPUTextureUpdater* m_Updater;
};

class VelmoGPUTextureAllocator : public Enlighten::IGpuTextureAllocator
{
public:
    // Makes the cube map for the engine; the kit never gets a texture.
    Enlighten::IGpuTexture* AllocateCubeMap(int32_t resolution) override;
};

// A system that writes into its atlas rectangle.
class AtlasedSystem : public Enlighten::CpuSystem
{
public:
    AtlasedSystem(GIAtlasRegistry& registry, const Enlighten::RadSystemCore* core, const Enlighten::InputWorkspace* input,
                  const Enlighten::PrecomputedVisibilityData* visibility)
        : CpuSystem(core, input, visibility), m_Registry(registry)
    {
    }
    ~AtlasedSystem() override;
    Enlighten::IGpuTexture* CreateOutputTexture(int32_t textureKind, int32_t outputKind) override;
    void AfterUpdate() override;
    AtlasTextureSet* GetAtlasSet() const { return m_Atlas; }
    // Solves from now on use this albedo (owned by the data store) and this
    // emission (kept alive here); run by the kit's worker between solves.
    // The system bounces with these copies until the next ones come.
    void KeepAlbedo(std::shared_ptr<const std::vector<float>> albedo, std::shared_ptr<const std::vector<float>> emission)
    {
        m_Albedo = std::move(albedo);
        m_Emission = std::move(emission);
        SetAlbedoData(Enlighten::SystemAlbedoData{m_Albedo != nullptr ? m_Albedo->data() : nullptr, m_Emission != nullptr ? m_Emission->data() : nullptr});
    }

private:
    GIAtlasRegistry& m_Registry;
    std::shared_ptr<const std::vector<float>> m_Albedo;
    std::shared_ptr<const std::vector<float>> m_Emission;
    AtlasTextureSet* m_Atlas = nullptr;
};
