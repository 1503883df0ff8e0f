#pragma once
// Materials (class 21): a shader and the values of its properties. The saved
// properties are the authored values (gamma space) stored with the material;
// the run-time sheet in the copy-on-write SharedMaterialData holds every
// property of the shader, built from its defaults and the saved values, and
// is what passes read.
#include "Runtime/Base/ServiceSlots.h"
#include <cstdint>
#include <map>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/SerializeTypes.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

class Shader;
class Texture;
struct ShaderPassContext;
struct ProgramVertexInputs;

namespace Prismal
{
class Pass;
}

struct VelmoTexEnv
{
    Vector2f m_Scale = Vector2f(1.0f, 1.0f);
    Vector2f m_Offset = Vector2f(0.0f, 0.0f);
    TextureReference m_Texture;
    DECLARE_SERIALIZE(VelmoTexEnv)
};

// The texture comes first in the stream although it is last in memory.
template<class TransferFunction>
void VelmoTexEnv::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Texture);
    TRANSFER(m_Scale);
    TRANSFER(m_Offset);
}


// Saved property values by property name, ordered by name index.
class VelmoPropertySheet
{
public:
    typedef std::map<FastPropertyName, VelmoTexEnv, std::less<FastPropertyName>, stl_allocator<std::pair<const FastPropertyName, VelmoTexEnv>, kMemMaterial>> TexEnvMap;
    typedef std::map<FastPropertyName, float, std::less<FastPropertyName>, stl_allocator<std::pair<const FastPropertyName, float>, kMemMaterial>> FloatMap;
    typedef std::map<FastPropertyName, ColorRGBAf, std::less<FastPropertyName>, stl_allocator<std::pair<const FastPropertyName, ColorRGBAf>, kMemMaterial>> ColorMap;

    TexEnvMap m_TexEnvs;
    FloatMap m_Floats;
    ColorMap m_Colors;

    // Saved values override the sheet's (only names the sheet holds).
    void ApplyTo(ShaderPropertySheet& sheet) const;
    // Adds what the sheet holds and the maps lack; true when it added any.
    bool AddMissingFrom(const ShaderPropertySheet& sheet);
    void MergeMissingFrom(const VelmoPropertySheet& other);
    void Clear();

    DECLARE_SERIALIZE(VelmoPropertySheet)
};

class SharedMaterialData : public ThreadSharedObject
{
public:
    enum : uint8_t
    {
        kPropertiesBuilt = 2,
        kHashesStale = 4,
    };

    SharedMaterialData();
    // A copy with a reference count of 1.
    explicit SharedMaterialData(const SharedMaterialData& other);

    Shader* shader = nullptr;
    ShaderPropertySheet properties;
    ShaderKeywordSet keywords;
    uint32_t shadowCasterHash = 0;
    uint32_t stateHash = 0;
    uint8_t flags = 0;
};

// Resolves a material's texture references to what property sheets bind; the
// player fills the slot. Empty, textures bind as none.
typedef const Texture* (*MaterialTextureResolver)(Object* textureObject);
struct MaterialTextureServices
{
    MaterialTextureResolver resolveTexture;
};
VELMO_SERVICE_RECORD(MaterialTextureServices, VELMO_SLOT(MaterialTextureServices, resolveTexture, kSlotEngine));
MaterialTextureServices& GetMaterialTextureServices();

class Material;
// Makes a renderer's own instance of a material of a derived class that
// copies itself its own way (procedural materials); null: the plain copy.
typedef Material* (*MaterialCloneHook)(Material& source);
void SetMaterialCloneHook(MaterialCloneHook hook);

class Material : public NamedObject
{
    VELMO_OBJECT_CLASS(Material, NamedObject, kClassMaterial, false);

    explicit Material(MemoryLabel label);
    ~Material() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void ResetToDefaults() override;
    int GetMemoryByteSize() const override;

    // Creation.
    static Material* CreateMaterialObject(int mode, MemoryLabel label);
    static Material* CreateMaterial(Shader* shader, int hideFlags);
    static Material* CreateMaterialCopy(const Material& source, int hideFlags);
    // The renderer's own instance (renderer given by instance ID).
    static Material* InstantiateForRenderer(Material* material, InstanceID renderer, bool quiet);
    void CopySettingsFrom(Material& source);

    // Shared data.
    SharedMaterialData& GetSharedMaterialData();
    void UnshareMaterialData();
    // A counted reference for rendering code (release under kMemMaterial).
    SharedMaterialData* AcquireSharedMaterialData();
    const SharedMaterialData* PeekSharedMaterialData() const { return m_SharedData; }

    // Building.
    void BuildProperties();
    void ClearProperties();
    void UpdateHashes();
    void MarkHashesStale();
    void MarkHashesStaleIfUsed(int32_t name);

    // Properties.
    void SetFloat(int32_t name, float value);
    void SetColor(int32_t name, const ColorRGBAf& color);
    void SetColorComponent(int32_t name, int component, float value);
    void SetTexture(int32_t name, Object* texture);
    void SetTextureScaleAndOffset(int32_t name, const Vector2f& scale, const Vector2f& offset);
    void SetTextureScaleAndOffsetComponent(int32_t name, int component, float value);
    float GetFloat(int32_t name);
    ColorRGBAf GetColor(int32_t name);
    Object* GetTexture(int32_t name);
    bool HasProperty(int32_t name);

    // Keywords.
    void EnableKeyword(const char* name);
    void DisableKeyword(const char* name);
    const core_string& GetShaderKeywords() const { return m_ShaderKeywords; }

    // Shader, queue, tags and passes.
    Shader* GetShader() const;
    InstanceID GetShaderInstanceID() const { return m_Shader; }
    void SetShader(Shader* shader);
    int GetCustomRenderQueue() const { return m_CustomRenderQueue; }
    void SetCustomRenderQueue(int queue) { m_CustomRenderQueue = queue; }
    int GetActualRenderQueue() const;
    ShaderTagID GetTag(ShaderTagID tag) const;
    void SetTag(ShaderTagID tag, ShaderTagID value) { m_Tags[tag] = value; }
    int GetPassCount() const;
    // Null: nothing can be drawn with the pass (indices out of range, or no
    // run-time form on the shader and the error shader).
    const ProgramVertexInputs* SetPass(int passIndex, ShaderPassContext& context, int subShaderIndex);
    const ProgramVertexInputs* ApplyPass(Prismal::Pass* pass, ShaderPassContext& context, Shader* shader, int passIndex);

    uint32_t GetLightmapFlags() const { return m_LightmapFlags; }
    void SetLightmapFlags(uint32_t flags) { m_LightmapFlags = flags; }
    VelmoPropertySheet& GetSavedProperties() { return m_SavedProperties; }
    const VelmoPropertySheet& GetSavedProperties() const { return m_SavedProperties; }

private:
    // The shader or, without one, the error shader.
    Shader* GetShaderOrError() const;
    void ReleaseSharedData();

    InstanceID m_Shader = 0;
    int32_t m_CustomRenderQueue = -1;
    InstanceID m_OwnerRenderer = 0;
    VelmoPropertySheet m_SavedProperties;
    core_string m_ShaderKeywords;
    uint32_t m_LightmapFlags = 5;
    SharedMaterialData* m_SharedData = nullptr;
    std::map<ShaderTagID, ShaderTagID> m_Tags;
};

// True when every material (a missing one counts as the default material)
// is opaque (queue 2500 or below) and its shader's active subshader has a
// pass of the light mode (an index of kShaderLightModeNames).
bool AreAllMaterialsDrawnByLightMode(const InstanceID* materials, int count, int lightMode);

// Made on first request, kept for the process (hide flags 61).
Material* GetDefaultMaterial();
Material* GetDefaultStandardMaterial();

// The property index of a script string (UTF-8); -1 for null.
int32_t ScriptStringToPropertyID(const char* text);

void RegisterMaterialsClassCallbacks();
