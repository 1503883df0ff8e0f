/*
 * Keeps a material's values in two forms: saved maps keyed by property name, which are serialized,
 * and a flat property sheet inside reference-counted SharedMaterialData, which passes read.
 * BuildProperties fills the sheet from the shader's defaults and lays the saved values over it;
 * accessors call it when the built flag is not set. UpdateHashes then derives the shadow caster
 * and state hashes from the sheet, and changes that affect them set a stale flag. Code that
 * changes shared data calls UnshareMaterialData first, so whoever acquired the data earlier keeps
 * an unchanged snapshot.
 */
#include "Runtime/Materials/Material.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GarbageCollectorMarker.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjects/GameObjectsTypes.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/PassState.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Utilities/StringUtilities.h"

// A property name is stored as its text ("FastPropertyName" holding "name").
template<>
struct SerializeExternal<FastPropertyName>
{
    static const char* GetTypeString() { return "FastPropertyName"; }
    template<class TransferFunction>
    static void Transfer(FastPropertyName& property, TransferFunction& transfer)
    {
        // Starts empty, so a transfer that neither reads nor writes passes an empty name and
        // leaves property.index alone.
        core_string name;
        if constexpr (TransferFunction::IsWriting())
            name = property.GetName();
        transfer.Transfer(name, "name");
        if constexpr (TransferFunction::IsReading())
            property.index = FastPropertyName::IndexOf(name.c_str());
    }
};

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Material)

namespace
{
constexpr int kHideFlagsInternal = 61;
constexpr int kCreateFromCodeMode = 4;
constexpr MemoryLabel kMaterialObjectLabel = kMemBaseObject;
constexpr int kSharedDataByteSize = 176;

// Handed out by reference through GetMaterialTextureServices. Until resolveTexture is filled in,
// ResolveTexture gives null for every texture.
MaterialTextureServices s_TextureServices = {};
PPtr<Material> s_DefaultMaterial;
PPtr<Material> s_DefaultStandardMaterial;

const Texture* ResolveTexture(Object* texture)
{
    return texture != nullptr && s_TextureServices.resolveTexture != nullptr ? s_TextureServices.resolveTexture(texture) : nullptr;
}

// Looks the shader up by ID at each use instead of keeping a pointer, so callers have to test the
// result for null.
Shader* ResolveShader(InstanceID id)
{
    return ObjectCast<Shader>(DereferenceInstanceID(id));
}

Prismal::RuntimeShader* RuntimeOf(Shader* shader)
{
    return shader != nullptr ? shader->GetRuntimeShader() : nullptr;
}

// Entries in the order of their names' text, as files store them.
template<class Map>
dynamic_array<std::pair<FastPropertyName, typename Map::mapped_type>, kMemTempAlloc> SortedByName(const Map& map)
{
    // Sorts a temporary copy of the pairs, so the material's own map is left as it is.
    dynamic_array<std::pair<FastPropertyName, typename Map::mapped_type>, kMemTempAlloc> sorted(map.begin(), map.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return StrCmp(a.first.GetName(), b.first.GetName()) < 0;
    });
    return sorted;
}

// Marks the shader and the textures named in the saved properties as reachable. Textures are taken
// from the saved maps, so this works whether or not the sheet has been built.
void ScanMaterial(Object& object, GarbageCollectorMarker& marker)
{
    Material& material = static_cast<Material&>(object);
    marker.MarkReachable(material.GetShaderInstanceID());
    for (const auto& entry : material.GetSavedProperties().m_TexEnvs)
        marker.MarkReachable(entry.second.m_Texture.instanceID);
}

void InitializeMaterialClass()
{
    RegisterObjectClass<Material>();
    RegisterUnusedAssetScan(Material::kClassID, &ScanMaterial);
}

// Drops the cached references only; the materials themselves are not destroyed here.
void CleanupMaterialClass()
{
    s_DefaultMaterial = PPtr<Material>();
    s_DefaultStandardMaterial = PPtr<Material>();
}
}

// Writing sends sorted arrays under the same field names that the other branch uses for the maps,
// so the names in both branches must stay equal. Other transfers work on the maps themselves, so
// values that are read or remapped land in the material.
template<class TransferFunction>
void VelmoPropertySheet::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    if constexpr (TransferFunction::IsWriting())
    {
        auto texEnvs = SortedByName(m_TexEnvs);
        auto floats = SortedByName(m_Floats);
        auto colors = SortedByName(m_Colors);
        transfer.Transfer(texEnvs, "m_TexEnvs");
        transfer.Transfer(floats, "m_Floats");
        transfer.Transfer(colors, "m_Colors");
    }
    else
    {
        TRANSFER(m_TexEnvs);
        TRANSFER(m_Floats);
        TRANSFER(m_Colors);
    }
}

// Overwrites only properties the sheet already has. Saved values for names the current shader does
// not declare are skipped but stay in the maps, so they apply again if a shader with those names
// is set later.
void VelmoPropertySheet::ApplyTo(ShaderPropertySheet& sheet) const
{
    for (const auto& entry : m_Floats)
    {
        if (sheet.FindPosition(kShaderPropFloat, entry.first.index) != -1)
            sheet.SetFloat(entry.first.index, false, entry.second);
    }
    for (const auto& entry : m_Colors)
    {
        if (sheet.FindPosition(kShaderPropVector, entry.first.index) != -1)
        {
            const ColorRGBAf& c = entry.second;
            sheet.SetVector(entry.first.index, Vector4f(c.r, c.g, c.b, c.a), false);
        }
    }
    for (const auto& entry : m_TexEnvs)
    {
        if (sheet.FindPosition(kShaderPropTexture, entry.first.index) != -1)
        {
            // The saved entry holds an instance ID, so the texture is looked up anew on each
            // build. Scale and offset are set even when the lookup gives null.
            const Texture* texture = ResolveTexture(DereferenceInstanceID(entry.second.m_Texture.instanceID));
            sheet.SetTextureWithScaleAndOffset(entry.first.index, texture, entry.second.m_Scale, entry.second.m_Offset);
        }
    }
}

// Adds an entry for each sheet property that has none and returns whether anything was added.
// emplace leaves existing keys alone: with 0.8 saved and a default of 0.5, 0.8 stays.
bool VelmoPropertySheet::AddMissingFrom(const ShaderPropertySheet& sheet)
{
    bool added = false;
    for (int p = sheet.GetKindBegin(kShaderPropFloat); p < sheet.GetKindEnd(kShaderPropFloat); ++p)
        added |= m_Floats.emplace(FastPropertyName(sheet.GetNameAt(p)), sheet.GetFloatAt(p)).second;
    for (int p = sheet.GetKindBegin(kShaderPropVector); p < sheet.GetKindEnd(kShaderPropVector); ++p)
    {
        // Vectors flagged as belonging to a texture must not turn up as colors in the saved maps.
        if ((sheet.GetFlagsAt(p) & kShaderPropFlagTextureAux) != 0)
            continue;
        const Vector4f v = sheet.GetVectorAt(p);
        added |= m_Colors.emplace(FastPropertyName(sheet.GetNameAt(p)), ColorRGBAf(v.x, v.y, v.z, v.w)).second;
    }
    for (int p = sheet.GetKindBegin(kShaderPropTexture); p < sheet.GetKindEnd(kShaderPropTexture); ++p)
    {
        const ShaderTextureRecord record = sheet.GetTextureRecord(sheet.GetOffsetAt(p));
        // Scale sits in x and y, offset in z and w: (2, 2, 0.5, 0) becomes scale (2, 2) and offset
        // (0.5, 0). The sheet's texture is not carried over, so m_Texture keeps its initial value.
        const Vector4f scaleOffset = sheet.GetScaleAndOffsetAt(record.scaleOffsetOffset);
        VelmoTexEnv env;
        env.m_Scale = Vector2f(scaleOffset.x, scaleOffset.y);
        env.m_Offset = Vector2f(scaleOffset.z, scaleOffset.w);
        added |= m_TexEnvs.emplace(FastPropertyName(sheet.GetNameAt(p)), env).second;
    }
    return added;
}

// insert skips keys that are present, so on a duplicate name this sheet's value wins over the one
// in other.
void VelmoPropertySheet::MergeMissingFrom(const VelmoPropertySheet& other)
{
    m_Floats.insert(other.m_Floats.begin(), other.m_Floats.end());
    m_Colors.insert(other.m_Colors.begin(), other.m_Colors.end());
    m_TexEnvs.insert(other.m_TexEnvs.begin(), other.m_TexEnvs.end());
}

void VelmoPropertySheet::Clear()
{
    m_TexEnvs.clear();
    m_Floats.clear();
    m_Colors.clear();
}

SharedMaterialData::SharedMaterialData() : properties(kMemMaterial) {}

// Used for copy-on-write and for renderer instances. Of the flags only the built and stale bits
// are carried over, so the copy needs no rebuild if the source was built, and still gets its
// hashes updated if they were stale.
SharedMaterialData::SharedMaterialData(const SharedMaterialData& other)
    : shader(other.shader)
    , properties(kMemMaterial, other.properties)
    , keywords(other.keywords)
    , shadowCasterHash(other.shadowCasterHash)
    , stateHash(other.stateHash)
    , flags(uint8_t(other.flags & (kPropertiesBuilt | kHashesStale)))
{
}

MaterialTextureServices& GetMaterialTextureServices()
{
    return s_TextureServices;
}

// Allocates no shared data; GetSharedMaterialData does that on first use. Code that reads
// m_SharedData directly must have gone through it or test for null.
Material::Material(MemoryLabel label) : NamedObject(label) {}

Material::~Material()
{
    ReleaseSharedData();
}

void Material::ReleaseSharedData()
{
    ThreadSharedObject::Release(m_SharedData, kMemMaterial);
    // CleanupBeforeDestroy and the destructor both come through here, so the pointer is cleared to
    // keep the same reference from being released twice.
    m_SharedData = nullptr;
}

template<class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    if constexpr (TransferFunction::IsWriting())
    {
        // Files carry every property of the shader, built or not.
        Shader* shader = ResolveShader(m_Shader);
        Prismal::RuntimeShader* runtime = RuntimeOf(shader);
        // A built material needs no filling in, because BuildProperties has already added the
        // missing entries.
        const bool built = m_SharedData != nullptr && (m_SharedData->flags & SharedMaterialData::kPropertiesBuilt) != 0;
        // The defaults are used only when the shader is not waiting to be parsed.
        if (!built && runtime != nullptr && !shader->NeedsParse() && runtime->GetDefaultProperties() != nullptr)
            m_SavedProperties.AddMissingFrom(*runtime->GetDefaultProperties());
    }

    // m_Shader is a plain instance ID, so it is wrapped in a PPtr to be transferred as an object
    // reference.
    PPtr<Shader> shader = PPtr<Shader>::FromInstanceID(m_Shader);
    transfer.Transfer(shader, "m_Shader");
    // A remap visits object references only, and those are the shader and the textures in the
    // saved properties. Keywords, queue and tags hold none, hence the early return.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // The ID is taken over only if the transfer writes changed references back; a pass that
        // just visits them leaves m_Shader as it was.
        if (transfer.IsWritingBack())
            m_Shader = shader.GetInstanceID();
        transfer.Transfer(m_SavedProperties, "m_SavedProperties");
        return;
    }
    else
    {
        if constexpr (TransferFunction::IsReading())
            m_Shader = shader.GetInstanceID();
        transfer.Transfer(m_ShaderKeywords, "m_ShaderKeywords");
        TRANSFER(m_LightmapFlags);
        TRANSFER(m_CustomRenderQueue);

        // Tags are IDs in memory and text in files. The map is ordered by tag text, so the written
        // order does not depend on the ID values.
        std::map<core_string, core_string> stringTagMap;
        if constexpr (TransferFunction::IsWriting())
        {
            for (const auto& tag : m_Tags)
                stringTagMap.emplace(GetShaderTagName(tag.first), GetShaderTagName(tag.second));
        }
        TRANSFER(stringTagMap);
        if constexpr (TransferFunction::IsReading())
        {
            // Tags from before the read must not survive next to the ones just read.
            m_Tags.clear();
            for (const auto& tag : stringTagMap)
            {
                const ShaderTagID value = GetShaderTagID(tag.second.c_str());
                m_Tags[GetShaderTagID(tag.first.c_str())] = value;
            }
        }
        transfer.Transfer(m_SavedProperties, "m_SavedProperties");
    }
}

void Material::CleanupBeforeDestroy()
{
    Super::CleanupBeforeDestroy();
    ReleaseSharedData();
}

// Reports 0 until the sheet is built. After that it is the sheet's flat size plus a fixed amount:
// a sheet of 1000 bytes gives 1176.
int Material::GetMemoryByteSize() const
{
    if (m_SharedData == nullptr || (m_SharedData->flags & SharedMaterialData::kPropertiesBuilt) == 0)
        return 0;
    return int(m_SharedData->properties.GetFlatSize()) + kSharedDataByteSize;
}

// Creates the data on first use, with no properties built. The reference is valid only until
// m_SharedData is replaced, so call UnshareMaterialData before taking it, not after.
SharedMaterialData& Material::GetSharedMaterialData()
{
    if (m_SharedData == nullptr)
        m_SharedData = VELMO_NEW(SharedMaterialData, kMemMaterial)();
    return *m_SharedData;
}

// Makes this material the sole holder of its data before a change. With a count of 1 nothing
// happens; with a count of 2 the material moves to a copy and the other holder keeps the old data.
void Material::UnshareMaterialData()
{
    if (m_SharedData == nullptr || m_SharedData->GetRefCount() == 1)
        return;
    // Copied before the release, since this material's reference is what keeps the old data alive
    // during the copy.
    SharedMaterialData* copy = VELMO_NEW(SharedMaterialData, kMemMaterial)(*m_SharedData);
    ThreadSharedObject::Release(m_SharedData, kMemMaterial);
    m_SharedData = copy;
}

// Returns the data with one more reference, which the caller has to release. While it is held, the
// count is above 1, so setters write to a copy and the caller's values do not change. If no
// runtime shader is available, the data comes back without built properties.
SharedMaterialData* Material::AcquireSharedMaterialData()
{
    SharedMaterialData& data = GetSharedMaterialData();
    if ((data.flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    // Reads m_SharedData again instead of using data, because BuildProperties may have replaced
    // the object. A fresh build has updated the hashes already, so this catches data that was
    // built earlier and marked since.
    if ((m_SharedData->flags & SharedMaterialData::kHashesStale) != 0)
        UpdateHashes();
    m_SharedData->Retain();
    return m_SharedData;
}

// Falls back to the error shader when the ID does not resolve. The result can still be null if
// there is no error shader either.
Shader* Material::GetShaderOrError() const
{
    Shader* shader = ResolveShader(m_Shader);
    return shader != nullptr ? shader : ::GetErrorShader();
}

Shader* Material::GetShader() const
{
    return GetShaderOrError();
}

// Rebuilds the sheet whether or not it was built before, in a fixed order: shader defaults, then
// the saved values on top, then the hashes.
void Material::BuildProperties()
{
    Shader* shader = GetShaderOrError();
    Prismal::RuntimeShader* runtime = RuntimeOf(shader);
    // The built flag stays as it was, so on unbuilt data the next accessor tries again.
    if (runtime == nullptr)
        return;
    UnshareMaterialData();
    SharedMaterialData& data = GetSharedMaterialData();
    if (const ShaderPropertySheet* defaults = runtime->GetDefaultProperties())
    {
        data.properties.CopyFrom(*defaults);
        // Gives each default a saved entry, which later setters can find and overwrite.
        m_SavedProperties.AddMissingFrom(*defaults);
    }
    else
        data.properties.Clear(false);
    m_SavedProperties.ApplyTo(data.properties);
    data.shader = shader;
    // Must be set before UpdateHashes, which leaves both hashes at 0 when the sheet is not built.
    data.flags |= SharedMaterialData::kPropertiesBuilt;
    UpdateHashes();
}

// Empties the sheet and drops the built flag, but keeps the saved maps, from which BuildProperties
// can fill the sheet again.
void Material::ClearProperties()
{
    UnshareMaterialData();
    SharedMaterialData& data = GetSharedMaterialData();
    data.properties.Clear(false);
    data.flags &= uint8_t(~SharedMaterialData::kPropertiesBuilt);
}

// The stale flag and both hashes are reset first, so an early return leaves zeros that count as up
// to date. The shader is looked up without the error fallback, so a material whose own shader is
// missing keeps zeros.
void Material::UpdateHashes()
{
    UnshareMaterialData();
    SharedMaterialData& data = GetSharedMaterialData();
    data.flags &= uint8_t(~SharedMaterialData::kHashesStale);
    data.shadowCasterHash = 0;
    data.stateHash = 0;
    Shader* shader = ResolveShader(m_Shader);
    Prismal::RuntimeShader* runtime = RuntimeOf(shader);
    if (runtime == nullptr || (data.flags & SharedMaterialData::kPropertiesBuilt) == 0)
        return;
    ShaderPassContext& context = GetShaderPassContext();
    if (Prismal::Pass* shadowCaster = shader->GetShadowCasterPass())
        data.shadowCasterHash = ComputePassProgramKey(shadowCaster, data.keywords, &data.properties, context, shader);
    // Only the low 32 bits of the key are kept, and the same value is used as the key for the
    // device states.
    data.stateHash = uint32_t(ComputeStateKey(runtime->GetStatePropertyNames(), &data.properties, &context.properties));
    // Device states are made with a device only; without one passes make them when applied.
    if (HasMainThreadGfxDevice())
        runtime->EnsureDeviceStates(int32_t(data.stateHash), &data.properties, &context.properties);
}

// Unconditional variant, used when keywords change. Without shared data there is nothing to mark,
// as the first build computes the hashes anyway.
void Material::MarkHashesStale()
{
    if (m_SharedData == nullptr)
        return;
    UnshareMaterialData();
    m_SharedData->flags |= SharedMaterialData::kHashesStale;
}

// Sets the stale flag only if the shadow caster pass or the shader's state names use this
// property, so changing any other value costs no new hashes. Unbuilt data is skipped because
// building computes the hashes.
void Material::MarkHashesStaleIfUsed(int32_t name)
{
    Shader* shader = ResolveShader(m_Shader);
    if (shader == nullptr || m_SharedData == nullptr || (m_SharedData->flags & SharedMaterialData::kPropertiesBuilt) == 0)
        return;
    UnshareMaterialData();
    m_SharedData->shader = shader;
    bool used = false;
    if (Prismal::Pass* shadowCaster = shader->GetShadowCasterPass())
    {
        const UsedPropertyNames& names = shadowCaster->GetUsedPropertyNames();
        used = std::find(names.begin(), names.end(), name) != names.end();
    }
    // The state names are searched only if the pass did not use the name. They are stored as
    // FastPropertyName, not as plain integers, hence the wrapped comparison.
    if (!used)
    {
        if (Prismal::RuntimeShader* runtime = shader->GetRuntimeShader())
        {
            const auto& names = runtime->GetStatePropertyNames();
            used = std::find(names.begin(), names.end(), FastPropertyName(name)) != names.end();
        }
    }
    if (used)
        m_SharedData->flags |= SharedMaterialData::kHashesStale;
}

namespace
{
template<class Map, class Write>
void OverwriteSaved(Map& map, int32_t name, Write write)
{
    // find instead of operator[], so a name without a saved entry does not get one here.
    auto it = map.find(FastPropertyName(name));
    if (it != map.end())
        write(it->second);
}
}

// The saved map is changed first, so a build started here already applies the new value. The
// direct write to the sheet then covers data that was built before.
void Material::SetFloat(int32_t name, float value)
{
    OverwriteSaved(m_SavedProperties.m_Floats, name, [&](float& saved) { saved = value; });
    if ((GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    // The sheet may be held by someone who acquired it, so it is separated before the write.
    // m_SharedData cannot be null here: GetSharedMaterialData has run above, even if the build
    // found no shader.
    UnshareMaterialData();
    m_SharedData->properties.SetFloat(name, false, value);
    MarkHashesStaleIfUsed(name);
}

void Material::SetColor(int32_t name, const ColorRGBAf& color)
{
    OverwriteSaved(m_SavedProperties.m_Colors, name, [&](ColorRGBAf& saved) { saved = color; });
    if ((GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    UnshareMaterialData();
    // Red, green, blue and alpha go to x, y, z and w, the same mapping as in ApplyTo and GetColor.
    m_SharedData->properties.SetVector(name, Vector4f(color.r, color.g, color.b, color.a), false);
    MarkHashesStaleIfUsed(name);
}

void Material::SetColorComponent(int32_t name, int component, float value)
{
    // Checked before anything is written, because component indexes straight into the saved color:
    // 0 is red and 3 is alpha.
    if (component < 0 || component > 3)
        return;
    OverwriteSaved(m_SavedProperties.m_Colors, name, [&](ColorRGBAf& saved) { saved[component] = value; });
    if ((GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    UnshareMaterialData();
    m_SharedData->properties.SetVectorComponent(name, component, Vector4f(0.0f, 0.0f, 0.0f, 0.0f), false, value);
    MarkHashesStaleIfUsed(name);
}

void Material::SetTexture(int32_t name, Object* texture)
{
    // A null texture is saved as ID 0.
    OverwriteSaved(m_SavedProperties.m_TexEnvs, name,
                   [&](VelmoTexEnv& saved) { saved.m_Texture.instanceID = texture != nullptr ? texture->GetInstanceID() : 0; });
    // Unlike the other setters, this one touches the sheet only if the material's own shader has a
    // runtime shader; the error shader does not count. The saved entry is updated in either case.
    if (RuntimeOf(ResolveShader(m_Shader)) != nullptr)
    {
        if ((GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
            BuildProperties();
        UnshareMaterialData();
        m_SharedData->properties.SetTexture(name, ResolveTexture(texture));
    }
    MarkHashesStaleIfUsed(name);
}

void Material::SetTextureScaleAndOffset(int32_t name, const Vector2f& scale, const Vector2f& offset)
{
    // Only scale and offset are replaced; the texture reference in the entry stays.
    OverwriteSaved(m_SavedProperties.m_TexEnvs, name, [&](VelmoTexEnv& saved) {
        saved.m_Scale = scale;
        saved.m_Offset = offset;
    });
    if ((GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    UnshareMaterialData();
    m_SharedData->properties.SetTextureScaleAndOffset(name, scale, offset);
    MarkHashesStaleIfUsed(name);
}

void Material::SetTextureScaleAndOffsetComponent(int32_t name, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    OverwriteSaved(m_SavedProperties.m_TexEnvs, name, [&](VelmoTexEnv& saved) {
        // Components 0 and 1 are scale x and y, 2 and 3 are offset x and y. Component 2 with value
        // 0.5 therefore sets the horizontal offset to 0.5.
        float* parts[4] = {&saved.m_Scale.x, &saved.m_Scale.y, &saved.m_Offset.x, &saved.m_Offset.y};
        *parts[component] = value;
    });
    if ((GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    UnshareMaterialData();
    m_SharedData->properties.SetTextureScaleAndOffsetComponent(name, component, value);
    MarkHashesStaleIfUsed(name);
}

// Not const, because reading may have to build the sheet first. An unknown name gives 0, which a
// real property may hold too; HasProperty tells the two apart.
float Material::GetFloat(int32_t name)
{
    if ((GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    const int position = m_SharedData->properties.FindPosition(kShaderPropFloat, name);
    return position != -1 ? m_SharedData->properties.GetFloatAt(position) : 0.0f;
}

ColorRGBAf Material::GetColor(int32_t name)
{
    if ((GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    const int position = m_SharedData->properties.FindPosition(kShaderPropVector, name);
    // An unknown name reads as black with zero alpha.
    if (position == -1)
        return ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    const Vector4f v = m_SharedData->properties.GetVectorAt(position);
    return ColorRGBAf(v.x, v.y, v.z, v.w);
}

Object* Material::GetTexture(int32_t name)
{
    if ((GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    // Read from the saved map, since that holds the object's ID, while the sheet holds only the
    // resolved Texture. The build above comes first because it adds entries for the shader's
    // textures.
    auto it = m_SavedProperties.m_TexEnvs.find(FastPropertyName(name));
    return it != m_SavedProperties.m_TexEnvs.end() ? DereferenceInstanceID(it->second.m_Texture.instanceID) : nullptr;
}

bool Material::HasProperty(int32_t name)
{
    if ((GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    // Asks the sheet, so a saved value left over from another shader does not count as a property.
    return m_SharedData->properties.HasProperty(name);
}

namespace
{
// Expects data to be unshared already, since it writes to the keyword set directly. A keyword that
// gets no valid index, or is already in the wanted state, changes nothing and causes no new
// hashes.
void ChangeKeyword(Material& material, SharedMaterialData& data, const char* name, bool enable, core_string& text)
{
    const int keyword = GetOrCreateShaderKeyword(name);
    if (keyword < 0 || data.keywords.IsEnabled(keyword) == enable)
        return;
    if (enable)
        data.keywords.Enable(keyword);
    else
        data.keywords.Disable(keyword);
    // The text is what gets serialized and parsed again after loading, so it is rewritten from the
    // set to keep the two in step.
    ShaderKeywordSetToString(data.keywords, text);
    material.MarkHashesStale();
}
}

void Material::EnableKeyword(const char* name)
{
    // Has to come before GetSharedMaterialData is evaluated below; otherwise the change would
    // reach other holders of the data.
    UnshareMaterialData();
    ChangeKeyword(*this, GetSharedMaterialData(), name, true, m_ShaderKeywords);
}

void Material::DisableKeyword(const char* name)
{
    UnshareMaterialData();
    ChangeKeyword(*this, GetSharedMaterialData(), name, false, m_ShaderKeywords);
}

// The ID is stored first, because BuildProperties finds the shader through it. The queue is then
// overwritten with the new shader's, so a custom queue must be set after this call. Null leaves
// the material on the error shader with queue -1.
void Material::SetShader(Shader* shader)
{
    m_Shader = shader != nullptr ? shader->GetInstanceID() : 0;
    BuildProperties();
    Prismal::RuntimeShader* runtime = RuntimeOf(shader);
    m_CustomRenderQueue = runtime != nullptr ? runtime->GetQueue() : -1;
}

// A negative custom queue means that the shader decides. With -1 and a shader queue of 2000 the
// result is 2000; a custom 0 counts as set and is returned.
int Material::GetActualRenderQueue() const
{
    if (m_CustomRenderQueue >= 0)
        return m_CustomRenderQueue;
    Prismal::RuntimeShader* runtime = RuntimeOf(GetShaderOrError());
    return runtime != nullptr ? runtime->GetQueue() : m_CustomRenderQueue;
}

// Looks at the material's own tags only and returns -1 if the tag is not among them.
ShaderTagID Material::GetTag(ShaderTagID tag) const
{
    auto it = m_Tags.find(tag);
    return it != m_Tags.end() ? it->second : -1;
}

int Material::GetPassCount() const
{
    Prismal::RuntimeShader* runtime = RuntimeOf(GetShaderOrError());
    // Checked before the active sub-shader is fetched, as there is none to fetch when the count is
    // 0.
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return 0;
    return runtime->GetActiveSubShader().GetPassCount();
}

// An index out of range returns null and leaves the context untouched. GetPassCount counts the
// passes of the active sub-shader, which need not be the one chosen here.
const ProgramVertexInputs* Material::SetPass(int passIndex, ShaderPassContext& context, int subShaderIndex)
{
    Shader* shader = GetShaderOrError();
    Prismal::RuntimeShader* runtime = RuntimeOf(shader);
    if (runtime == nullptr || subShaderIndex < 0 || subShaderIndex >= runtime->GetSubShaderCount())
        return nullptr;
    const Prismal::SubShader& subShader = runtime->GetSubShader(subShaderIndex);
    if (passIndex < 0 || passIndex >= subShader.GetPassCount())
        return nullptr;
    return ApplyPass(subShader.GetPass(passIndex), context, shader, passIndex);
}

const ProgramVertexInputs* Material::ApplyPass(Prismal::Pass* pass, ShaderPassContext& context, Shader* shader,
                                               int passIndex)
{
    (void)passIndex;
    // The material's keywords are added to the caller's for this pass only. The old set is put
    // back at the end, or the keywords would carry over to whatever is applied next with this
    // context.
    const ShaderKeywordSet savedKeywords = context.keywords;
    context.keywords |= GetSharedMaterialData().keywords;
    // Both checks must come before the pass is applied, because it is given the sheet and the
    // state hash. GetSharedMaterialData above has made sure that m_SharedData exists.
    if ((m_SharedData->flags & SharedMaterialData::kPropertiesBuilt) == 0)
        BuildProperties();
    if ((m_SharedData->flags & SharedMaterialData::kHashesStale) != 0)
        UpdateHashes();
    if (HasMainThreadGfxDevice())
        GetGfxDevice().AddSetPassStats();
    const ProgramVertexInputs* result =
        pass != nullptr ? pass->ApplyPass(int32_t(m_SharedData->stateHash), &m_SharedData->properties, context, shader)
                        : nullptr;
    context.keywords = savedKeywords;
    return result;
}

// Produces the object and brings it to a usable state: defaults first, then the load step, which
// parses the keywords and builds the sheet.
Material* Material::CreateMaterialObject(int mode, MemoryLabel label)
{
    Material* material = static_cast<Material*>(ProduceObject(kClassID, 0, label, kCreateObjectDefault));
    if (material == nullptr)
        return nullptr;
    material->ResetToDefaults();
    material->InitializeAfterLoad(AwakeFromLoadMode(mode));
    return material;
}

// Resets the queue and the saved values but keeps m_Shader and the keyword text, from which the
// keyword set and the sheet are made again.
void Material::ResetToDefaults()
{
    m_CustomRenderQueue = -1;
    ClearProperties();
    m_SavedProperties.Clear();
    UnshareMaterialData();
    Shader* shader = ResolveShader(m_Shader);
    GetSharedMaterialData().shader = shader;
    // With neither an own shader nor an error shader there is nothing to build from, so the sheet
    // stays empty and unbuilt.
    if (shader == nullptr && ::GetErrorShader() == nullptr)
        return;
    UnshareMaterialData();
    m_SharedData->keywords.Reset();
    ParseShaderKeywordList(m_ShaderKeywords.c_str(), m_SharedData->keywords);
    BuildProperties();
}

void Material::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    UnshareMaterialData();
    SharedMaterialData& data = GetSharedMaterialData();
    // The set is not serialized, so it is emptied and parsed from the loaded text; keywords from
    // before the load would stay on otherwise.
    data.keywords.Reset();
    ParseShaderKeywordList(m_ShaderKeywords.c_str(), data.keywords);
    // BuildProperties returns early without a runtime shader. Clearing first makes sure the old
    // sheet does not pass for a built one in that case.
    ClearProperties();
    BuildProperties();
}

Material* Material::CreateMaterial(Shader* shader, int hideFlags)
{
    Material* material = CreateMaterialObject(kCreateFromCodeMode, kMaterialObjectLabel);
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(hideFlags);
    material->SetName(shader != nullptr ? shader->GetName() : "");
    // The object was created before it knew this shader, so the sheet has to be built again below.
    // The custom queue stays -1, so the shader's queue applies.
    material->m_Shader = shader != nullptr ? shader->GetInstanceID() : 0;
    material->UnshareMaterialData();
    material->GetSharedMaterialData().shader = shader;
    material->BuildProperties();
    return material;
}

Material* Material::CreateMaterialCopy(const Material& source, int hideFlags)
{
    Material* material = CreateMaterialObject(kCreateFromCodeMode, kMaterialObjectLabel);
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(hideFlags);
    material->SetName(source.GetName());
    material->m_Shader = source.m_Shader;
    material->UnshareMaterialData();
    material->GetSharedMaterialData().shader = ResolveShader(source.m_Shader);
    material->m_SavedProperties.MergeMissingFrom(source.m_SavedProperties);
    material->BuildProperties();
    // The cast is needed because CopySettingsFrom calls GetSharedMaterialData on the source, which
    // may create its data.
    material->CopySettingsFrom(const_cast<Material&>(source));
    return material;
}

// Takes over keywords, queue, tags and lightmap flags. Name, shader and property values are left
// to the caller.
void Material::CopySettingsFrom(Material& source)
{
    m_ShaderKeywords = source.m_ShaderKeywords;
    m_CustomRenderQueue = source.m_CustomRenderQueue;
    if (&source != this)
        m_Tags = source.m_Tags;
    m_LightmapFlags = source.m_LightmapFlags;
    // Copied by value, because source may be this material, and UnshareMaterialData could then
    // replace the data a reference points into.
    const ShaderKeywordSet keywords = source.GetSharedMaterialData().keywords;
    UnshareMaterialData();
    GetSharedMaterialData().keywords = keywords;
}

namespace
{
MaterialCloneHook s_CloneHook = nullptr;
}

void SetMaterialCloneHook(MaterialCloneHook hook)
{
    s_CloneHook = hook;
}

// Returns a material that belongs to the given renderer. If the material passed in is already
// owned by it, that one is returned, so asking again with the result makes no second copy. Null
// stands for the default standard material.
Material* Material::InstantiateForRenderer(Material* material, InstanceID renderer, bool quiet)
{
    if (material == nullptr)
        material = GetDefaultStandardMaterial();
    if (material == nullptr)
        return nullptr;
    if (material->m_OwnerRenderer == renderer)
        return material;
    if (!quiet && !IsGamePlaying())
        ErrorStringObject("Instantiating material due to calling renderer.material during edit mode. This will leak "
                          "materials into the scene. You most likely want to use renderer.sharedMaterial instead.",
                          renderer);
    // Built before cloning, so the copy receives a filled sheet.
    if ((material->GetSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt) == 0)
        material->BuildProperties();

    // A hook that returns null falls through to the copy made below.
    if (s_CloneHook != nullptr)
        if (Material* clone = s_CloneHook(*material))
        {
            clone->SetName((core_string(material->GetName()) + " (Instance)").c_str());
            clone->m_OwnerRenderer = renderer;
            return clone;
        }
    Material* copy = CreateMaterialObject(kCreateFromCodeMode, kMaterialObjectLabel);
    if (copy == nullptr)
        return nullptr;
    // The suffix is added each time: "Grass (Instance)" copied for another renderer becomes "Grass
    // (Instance) (Instance)".
    copy->SetName((core_string(material->GetName()) + " (Instance)").c_str());
    copy->m_Shader = material->m_Shader;
    copy->m_OwnerRenderer = renderer;
    // CreateMaterialObject has already given the copy shared data. It is released before the
    // pointer is overwritten, or that reference would be lost.
    copy->ReleaseSharedData();
    // A separate copy instead of a shared reference, so the instance starts with the source's
    // sheet and hashes.
    copy->m_SharedData = VELMO_NEW(SharedMaterialData, kMemMaterial)(material->GetSharedMaterialData());
    copy->CopySettingsFrom(*material);
    if (copy != material)
        copy->m_SavedProperties = material->m_SavedProperties;
    return copy;
}

// Created on the first request and cached. If creation fails, or the cached pointer no longer
// yields an object, the next call creates one again.
Material* GetDefaultMaterial()
{
    if (Material* material = s_DefaultMaterial.Get())
        return material;
    Material* material = Material::CreateMaterialObject(kCreateFromCodeMode, kMaterialObjectLabel);
    if (material != nullptr)
        material->SetHideFlags(kHideFlagsInternal);
    s_DefaultMaterial = PPtr<Material>(material);
    return material;
}

Material* GetDefaultStandardMaterial()
{
    if (Material* material = s_DefaultStandardMaterial.Get())
        return material;
    // Prefers the shader named "Standard" from the script mapper and falls back to the error
    // shader. CreateMaterial also accepts null, so a material is attempted either way.
    Shader* shader = nullptr;
    if (ScriptMapper* mapper = GetScriptMapper())
        shader = mapper->FindShader("Standard");
    if (shader == nullptr)
        shader = ::GetErrorShader();
    Material* material = Material::CreateMaterial(shader, kHideFlagsInternal);
    s_DefaultStandardMaterial = PPtr<Material>(material);
    return material;
}

int32_t ScriptStringToPropertyID(const char* text)
{
    return text != nullptr ? FastPropertyName::IndexOf(text) : -1;
}

void RegisterMaterialsClassCallbacks()
{
    RegisterClassCallbacks(Material::kClassID, &InitializeMaterialClass, nullptr, nullptr, &CleanupMaterialClass);
}

// True only if each material has a pass with this light mode in its active sub-shader. An empty
// list gives true, as nothing in it can fail.
bool AreAllMaterialsDrawnByLightMode(const InstanceID* materials, int count, int lightMode)
{
    for (int i = 0; i < count; ++i)
    {
        const Material* material = ObjectCast<Material>(DereferenceInstanceID(materials[i]));
        // A slot that holds no material is judged by the default material.
        if (material == nullptr)
            material = GetDefaultMaterial();
        // A queue of exactly 2500 still passes; 2501 makes the whole answer false.
        if (material == nullptr || material->GetActualRenderQueue() > 2500)
            return false;
        const Shader* shader = material->GetShader();
        Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
        if (runtime == nullptr)
            return false;
        const Prismal::SubShader& subShader = runtime->GetActiveSubShader();
        bool found = false;
        // Stops at the first matching pass, since one is enough.
        for (int p = 0; p < subShader.GetPassCount() && !found; ++p)
            found = subShader.GetPass(p)->GetLightMode() == lightMode;
        if (!found)
            return false;
    }
    return true;
}
