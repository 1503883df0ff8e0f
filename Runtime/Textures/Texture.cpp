/*
 * Holds what the texture types share: sampler settings, colour space, the device ID, and
 * process-wide limits with a registry from ID to texture. A setter stores a changed value and
 * calls ApplySettings, which works out the effective values and sends them to the device. Changes
 * to the process-wide state reach existing textures by walking the loaded ones.
 * InitializeTextureRegistry has to run before IDs can be registered, and it also resets the
 * limits.
 */
#include "Runtime/Textures/Texture.h"

#include <map>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Texture)

namespace
{
// The pointers are not owned; a texture removes its own entry in CleanupBeforeDestroy.
typedef std::map<TextureID, Texture*, std::less<TextureID>, stl_allocator<std::pair<const TextureID, Texture*>, kMemTexture>>
    TextureRegistry;
TextureRegistry* s_Registry = nullptr;

int s_UserMinAniso = 1;
int s_UserMaxAniso = 16;
int s_AnisoMode = 1;
int s_MasterTextureLimit = 0;
void (*s_SpritesUVsDirtyHook)() = nullptr;

enum : int { kForcedMinAniso = 9, kMaxAniso = 16 };

// Texture IDs come from the executing device; before one exists (tools, some
// tests) the device base's counter is reached through no device, so 0.
TextureID NewTextureID()
{
    return HasMainThreadGfxDevice() ? GetRealGfxDevice().CreateTextureID() : 0;
}
}

void SetGlobalAnisoLimits(int minAniso, int maxAniso)
{
    s_UserMinAniso = minAniso;
    s_UserMaxAniso = maxAniso;
    if (minAniso <= 0)
        ErrorString("gUserMinAniso < 1");
    if (maxAniso > kMaxAniso)
        ErrorString("gUserMaxAniso > 16");
}

void GetGlobalAnisoLimits(int& minAniso, int& maxAniso)
{
    minAniso = s_UserMinAniso;
    maxAniso = s_UserMaxAniso;
}

// ---------------------------------------------------------------- settings

void GLTextureSettings::CheckConsistency()
{
    m_FilterMode = m_FilterMode < 0 ? 0 : (m_FilterMode > 2 ? 2 : m_FilterMode);
    m_WrapMode = m_WrapMode < 0 ? 0 : (m_WrapMode > 1 ? 1 : m_WrapMode);
}

// Point filtering and level 0 are tested before the limits, so a forced minimum of 9 does not
// switch filtering on for them. The stored level is left as it is and takes effect again when the
// limits change back.
int GLTextureSettings::EffectiveAniso() const
{
    if (m_FilterMode == 0 || m_Aniso == 0)
        return 1;
    if (m_Aniso < s_UserMinAniso)
        return s_UserMinAniso;
    if (m_Aniso > s_UserMaxAniso)
        return s_UserMaxAniso;
    return m_Aniso;
}

void GLTextureSettings::Apply(TextureID texture, int dimension, bool hasMipMap, int colorSpace, int) const
{
    // The device interface has no depth-compare argument: the device's
    // default comparison stays in force.
    if (!HasMainThreadGfxDevice())
        return;
    GetGfxDevice().SetTextureParams(texture, TextureDimension(dimension), m_FilterMode, m_WrapMode, EffectiveAniso(),
                                    hasMipMap, TextureColorSpace(colorSpace), m_MipBias);
}

// ---------------------------------------------------------------- Texture

Texture::Texture(MemoryLabel label) : NamedObject(label), m_TexID(NewTextureID()) {}

// Adopts an ID made by the caller; CleanupBeforeDestroy frees it just like one taken from the
// device.
Texture::Texture(MemoryLabel label, TextureID id) : NamedObject(label), m_TexID(id) {}

Texture::~Texture() = default;

// The registry entry goes first, so a freed ID no longer leads to this object. Setting the ID to 0
// keeps it from being freed twice. The destructor frees nothing, so this step must come before it.
void Texture::CleanupBeforeDestroy()
{
    UnregisterTextureID(m_TexID);
    if (m_TexID != 0 && HasMainThreadGfxDevice())
        GetRealGfxDevice().FreeTextureID(m_TexID);
    m_TexID = 0;
    Super::CleanupBeforeDestroy();
}

void Texture::CheckConsistency()
{
    Super::CheckConsistency();
    m_TextureSettings.CheckConsistency();
}

void Texture::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_LightmapFormat = 0;
    m_ColorSpace = 0;
}

// The stored colour space counts only while the hook reports 1. With another value, or with no
// hook, the result is 0.
int Texture::GetActiveTextureColorSpace() const
{
    int (*active)() = GetGfxDeviceHooks().getActiveColorSpace;
    return active != nullptr && active() == 1 ? m_ColorSpace : 0;
}

void Texture::ApplySettings()
{
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), HasMipMap(), GetActiveTextureColorSpace(),
                            GetDepthCompareMode());
}

void Texture::SetFilterMode(int mode)
{
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
}

void Texture::SetAnisoLevel(int level)
{
    if (m_TextureSettings.m_Aniso == level)
        return;
    m_TextureSettings.m_Aniso = level;
    ApplySettings();
}

void Texture::SetWrapMode(int mode)
{
    if (m_TextureSettings.m_WrapMode == mode)
        return;
    m_TextureSettings.m_WrapMode = mode;
    ApplySettings();
}

void Texture::SetLightmapFormat(int format)
{
    if (m_LightmapFormat == format)
        return;
    m_LightmapFormat = format;
    ApplySettings();
}

void Texture::SetColorSpace(int colorSpace)
{
    if (m_ColorSpace == colorSpace)
        return;
    m_ColorSpace = colorSpace;
    ApplySettings();
}

// ---------------------------------------------------------------- process-wide state

namespace
{
// The list is complete before the first call, so function must not destroy textures that are still
// to be visited.
template<class Function>
void ForEachLoadedTexture(Function function)
{
    dynamic_array<Object*> objects;
    FindObjectsOfClassID(kClassTexture, objects, false);
    for (Object* object : objects)
        function(*static_cast<Texture*>(object));
}
}

void Texture::SetAnisoLimitMode(int mode, bool force)
{
    if (mode == s_AnisoMode && !force)
        return;
    s_AnisoMode = mode;
    if (mode == 0)
        SetGlobalAnisoLimits(1, 1);
    else if (mode == 2)
        SetGlobalAnisoLimits(kForcedMinAniso, kMaxAniso);
    else
        SetGlobalAnisoLimits(1, kMaxAniso);
    // Limits are read when settings are applied, so loaded textures would keep their old level on
    // the device without this pass.
    ForEachLoadedTexture([](Texture& texture) { texture.ApplySettings(); });
}

// Without reload the new limit is just stored, and a texture follows it at its next upload.
void Texture::SetMasterTextureLimit(int limit, bool reload)
{
    if (limit == s_MasterTextureLimit)
        return;
    s_MasterTextureLimit = limit;
    if (!reload)
        return;
    // Procedural textures do not exist in this engine yet.
    ForEachLoadedTexture([](Texture& texture) {
        // The device copy is dropped first, because a new limit can change the size of the
        // uploaded texture.
        texture.UnloadFromGfxDevice(false);
        texture.UploadToGfxDevice();
    });
    if (s_SpritesUVsDirtyHook != nullptr)
        s_SpritesUVsDirtyHook();
}

int Texture::GetMasterTextureLimit()
{
    return s_MasterTextureLimit;
}

// The two flags are independent: unload alone leaves the textures without device copies until a
// later call with reload. The sprite hook runs in either case, after the last texture.
void Texture::ReloadAllTextures(bool unload, bool reload)
{
    ForEachLoadedTexture([unload, reload](Texture& texture) {
        if (unload)
            texture.UnloadFromGfxDevice(false);
        if (reload)
            texture.UploadToGfxDevice();
    });
    if (s_SpritesUVsDirtyHook != nullptr)
        s_SpritesUVsDirtyHook();
}

void Texture::SetSpritesUVsDirtyHook(void (*hook)())
{
    s_SpritesUVsDirtyHook = hook;
}

// ID 0 is skipped because it stands for no device texture and several objects can have it. An ID
// already present keeps its first owner, since insert does not overwrite.
void Texture::RegisterTextureID(TextureID texture, Texture* owner)
{
    if (s_Registry != nullptr && texture != 0)
        s_Registry->insert(std::make_pair(texture, owner));
}

void Texture::UnregisterTextureID(TextureID texture)
{
    if (s_Registry != nullptr)
        s_Registry->erase(texture);
}

// A second call keeps the existing entries but still puts the limits back to their defaults.
void InitializeTextureRegistry()
{
    if (s_Registry == nullptr)
        s_Registry = new TextureRegistry();
    s_UserMinAniso = 1;
    s_UserMaxAniso = 16;
    s_AnisoMode = 1;
    s_MasterTextureLimit = 0;
}

// Deletes the map, not the textures. Registering and unregistering do nothing afterwards, so
// textures may be destroyed later than this.
void CleanupTextureRegistry()
{
    delete s_Registry;
    s_Registry = nullptr;
}
