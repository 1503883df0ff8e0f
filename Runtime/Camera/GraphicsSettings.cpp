/*
 * Stores and loads the graphics settings and acts on them through a record of function pointers.
 * One Transfer template serves reading, writing and reference remapping, so the order of its calls
 * is also the order of the stored fields. References are held as plain instance IDs, wrapped in
 * typed fields for the transfer and resolved to objects at the moment of use. PreloadShaders and
 * EnsureRenderPathMaterial fetch the shared service record when called and test the slots they
 * need, so both can run before the record is filled.
 */
#include "Runtime/Camera/GraphicsSettings.h"

#include <algorithm>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/CameraTransfers.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
typedef TypedReferenceField<ShaderReferenceTag> ShaderField;
typedef TypedReferenceField<ShaderVariantCollectionReferenceTag> CollectionField;

// Works on a typed copy of the IDs because the stored array needs the reference type that a bare
// InstanceID lacks. When writing, ids is left untouched.
template<class Field, class TransferFunction>
void TransferReferenceArray(TransferFunction& transfer, dynamic_array<InstanceID, kMemBaseObject>& ids, const char* name)
{
    dynamic_array<Field, kMemTempAlloc> fields;
    fields.reserve(ids.size());
    for (InstanceID id : ids)
        fields.push_back(Field{id});
    transfer.Transfer(fields, name);
    // Reading and remapping can both change the values, and reading can change the length too, so
    // the list is rebuilt from the fields instead of being patched in place.
    if constexpr (TransferFunction::IsReading() || TransferFunction::IsRemapPPtrTransfer())
    {
        ids.clear();
        for (const Field& field : fields)
            ids.push_back(field.id);
    }
}

// The platform switch's stored form.
struct PlatformShaderSettingsField
{
    // Points at the owner's member, so a read through the temporary field lands directly in the
    // settings object.
    bool* useScreenSpaceShadows;
    static const char* GetTypeString() { return "PlatformShaderSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(*useScreenSpaceShadows, "useScreenSpaceShadows");
        transfer.Align();
    }
};
}

template<class TransferFunction>
void BuiltinShaderSettings::Transfer(TransferFunction& transfer)
{
    ShaderField shader = {m_Shader};
    transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(shader, "m_Shader");
    // Needs no test of the transfer kind: a transfer that changes nothing hands back the same ID.
    m_Shader = shader.id;
}

GraphicsSettingsServices& GetGraphicsSettingsServices()
{
    static GraphicsSettingsServices services;
    return services;
}

void GraphicsSettings::ResetToDefaults()
{
    Super::ResetToDefaults();
    // These values repeat the member initializers in the header; the two places have to be changed
    // together.
    m_Deferred.m_Mode = 1;
    m_DeferredReflections.m_Mode = 1;
    m_LegacyDeferred.m_Mode = 1;
    m_UseScreenSpaceShadows = false;
}

const BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettings(int kind) const
{
    if (kind == kBuiltinShaderDeferredReflections)
        return m_DeferredReflections;
    if (kind == kBuiltinShaderLegacyDeferred)
        return m_LegacyDeferred;
    return m_Deferred;
}

BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettings(int kind)
{
    // The cast is sound because this overload runs on a non-const object, and it keeps the choice
    // of member in one place.
    return const_cast<BuiltinShaderSettings&>(static_cast<const GraphicsSettings*>(this)->GetBuiltinShaderSettings(kind));
}

void GraphicsSettings::PreloadShaders()
{
    GraphicsSettingsServices& services = GetGraphicsSettingsServices();
    if (services.warmUpCollection == nullptr)
        return;
    dynamic_array<InstanceID, kMemTempAlloc> done;
    for (InstanceID id : m_PreloadedShaders)
    {
        // A collection listed twice is warmed up once.
        if (std::find(done.begin(), done.end(), id) != done.end())
            continue;
        // Recorded before the lookup, so an ID that resolves to nothing is not looked up again
        // either. With the list 5, 7, 5 the second 5 is skipped.
        done.push_back(id);
        Object* collection = PPtr<Object>::FromInstanceID(id).GetObjectUnchecked();
        // GetObjectUnchecked does not vouch for the type, so the class is compared here before the
        // object is handed on as a collection.
        if (collection == nullptr || collection->GetClassIDVirtual() != kClassShaderVariantCollection)
            continue;
        services.warmUpCollection(collection);
    }
}

template<class TransferFunction>
void GraphicsSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(5);
    transfer.Transfer(m_Deferred, "m_Deferred");
    transfer.Transfer(m_DeferredReflections, "m_DeferredReflections");
    transfer.Transfer(m_LegacyDeferred, "m_LegacyDeferred");
    TransferReferenceArray<ShaderField>(transfer, m_AlwaysIncludedShaders, "m_AlwaysIncludedShaders");
    TransferReferenceArray<CollectionField>(transfer, m_PreloadedShaders, "m_PreloadedShaders");
    // A remap pass is concerned with references, and the shadow switch holds none.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    PlatformShaderSettingsField shaderSettings = {&m_UseScreenSpaceShadows};
    transfer.Transfer(shaderSettings, "m_ShaderSettings");
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(GraphicsSettings)

GraphicsSettings* GetGraphicsSettingsPtr()
{
    // The cast is unchecked and relies on the slot holding a GraphicsSettings; a null manager
    // stays null.
    return static_cast<GraphicsSettings*>(GetManagerFromContext(kGraphicsSettingsSlot));
}

// The caller owns the decision to use the shader, as m_Mode is not read here. The material is
// passed by reference: an existing one is switched to the new shader in place, so other holders of
// its pointer stay valid.
bool EnsureRenderPathMaterial(const BuiltinShaderSettings& setting, Object*& material, int requiredPasses)
{
    Object* shader = PPtr<Object>::FromInstanceID(setting.m_Shader).GetObjectUnchecked();
    GraphicsSettingsServices& services = GetGraphicsSettingsServices();
    if (shader == nullptr || services.getActivePassCount == nullptr)
        return material != nullptr;
    const int passes = services.getActivePassCount(shader);
    // With 2 passes required, a shader with 1 pass, or with -1 for no subshader, ends here and the
    // previous material keeps working.
    if (passes < requiredPasses)
    {
        ErrorStringObjectFormat(shader->GetInstanceID(), "This custom render path shader needs to have at least %i passes.",
                                requiredPasses);
        return material != nullptr;
    }
    if (material != nullptr)
    {
        if (services.getMaterialShader != nullptr && services.setMaterialShader != nullptr &&
            services.getMaterialShader(material) != shader)
            services.setMaterialShader(material, shader);
    }
    else if (services.createMaterial != nullptr)
        material = services.createMaterial(shader);
    return material != nullptr;
}
