#include "Runtime/ScriptHost/ScriptAsset.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Settings/SettingsTransfers.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// Meta flags of the stored fields.
enum : FieldMetaFlags
{
    kTextFieldFlags = 0x4000001,
    kPathNameFlags = 1,
    kScriptFieldFlags = 0x10,
    kEditorFlagFlags = 1,
};

// Names stored before version 2 identified the assembly, not its file.
void TranslateAssemblyIdentifier(const core_string& identifier, core_string& assemblyName, core_string& nameSpace)
{
    if (identifier == "Velmo Engine Special")
    {
        assemblyName = "VelmoEngine.dll";
        nameSpace = "VelmoEngine";
    }
    else if (identifier == "Velmo Editor Special")
    {
        assemblyName = "VelmoEditor.dll";
        nameSpace = "VelmoEditor";
    }
    else
        assemblyName = "Assembly - " + identifier + ".dll";
}
}

template<class TransferFunction>
void TextAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        transfer.Transfer(m_Script, "m_Script", kTextFieldFlags);
        transfer.Transfer(m_PathName, "m_PathName", kPathNameFlags);
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(TextAsset)
// Classes deriving from text assets in other modules run the same body.
template void TextAsset::Transfer(WriteTransfer&);
template void TextAsset::Transfer(ReadTransfer&);
template void TextAsset::Transfer(RemapTransfer&);
template void TextAsset::Transfer(TypeTreeTransfer&);
template void TextAsset::Transfer(ReadSwappedTransfer&);
template void TextAsset::Transfer(SafeReadTransfer&);

bool TextAsset::SetScriptText(const core_string& text, int)
{
    m_Script = text;
    return true;
}

bool TextAsset::UpdateScriptText(const core_string& text)
{
    m_Script = text;
    return true;
}

const core_string& TextAsset::GetDeclaredName() const
{
    return TextAsset::GetScriptClassName();
}

const core_string& TextAsset::GetScriptClassName() const
{
    static const core_string* const empty = new core_string();
    return *empty;
}

// The text fields stay in memory only.
template<class TransferFunction>
void ScriptAsset::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        transfer.SetVersion(4);
        transfer.Transfer(m_ExecutionOrder, "m_ExecutionOrder", kScriptFieldFlags);
        transfer.Transfer(m_PropertiesHash, "m_PropertiesHash", kScriptFieldFlags);
        transfer.Transfer(m_ClassName, "m_ClassName", kScriptFieldFlags);
        transfer.Transfer(m_Namespace, "m_Namespace", kScriptFieldFlags);
        transfer.Transfer(m_AssemblyName, "m_AssemblyName", kScriptFieldFlags);
        transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", kEditorFlagFlags);
        transfer.Align();
        if constexpr (TransferFunction::IsSafeReadTransfer())
        {
            if (transfer.IsVersionSmallerOrEqual(1))
            {
                core_string identifier;
                transfer.Transfer(identifier, "m_AssemblyIdentifier");
                if (transfer.DidReadLastField())
                    TranslateAssemblyIdentifier(identifier, m_AssemblyName, m_Namespace);
            }
        }
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(ScriptAsset)

void ScriptAsset::ReleaseCache()
{
    if (m_Cache != nullptr)
    {
        ScriptAssetCache* cache = m_Cache;
        m_Cache = nullptr;
        cache->Release();
    }
}

void ScriptAsset::CleanupBeforeDestroy()
{
    ReleaseCache();
    Super::CleanupBeforeDestroy();
}

void ScriptAsset::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    if ((mode & 2) == 0)
        RebuildCache();
}

void ScriptAsset::InitializeAfterLoadThreaded()
{
    RebuildCache();
}

void ScriptAsset::RebuildCache()
{
    // Without a runtime there is nothing to find; the cache stays empty.
    if (!scripting::IsScriptRuntimeInitialized())
        return;
    ScriptingClass* klass = FindClassInLoadedAssemblies("", m_Namespace.c_str(), m_ClassName.c_str());
    ReleaseCache();
    m_Cache = AcquireScriptCache(klass, this);
}

void ScriptAsset::Init(const core_string& text, const core_string& className, const core_string& nameSpace,
                       const core_string& assemblyName, bool isEditorScript)
{
    SetScriptTextDefault(text);
    m_ClassName = className;
    m_Namespace = nameSpace;
    m_AssemblyName = assemblyName;
    m_IsEditorScript = isEditorScript;
    m_PropertiesHash = Hash128();
    RegisterScript(*this);
}

void ScriptAsset::InitFromClass(ScriptingClass* klass)
{
    const char* image = scripting::GetImageName(scripting::GetClassImage(klass));
    Init("", scripting::GetClassName(klass), scripting::GetClassNamespace(klass), AppendPathNameExtension(image != nullptr ? image : "", "dll"),
         false);
}

ScriptingClass* ScriptAsset::GetClass() const
{
    return m_Cache != nullptr ? m_Cache->GetClass() : nullptr;
}

int ScriptAsset::GetScriptKind() const
{
    return m_Cache != nullptr ? m_Cache->GetKind() : kScriptKindNotInitialized;
}

core_string ScriptAsset::GetFullClassName() const
{
    if (m_Namespace.empty())
        return m_ClassName;
    return m_Namespace + "." + m_ClassName;
}

ScriptAsset* CreateScriptAssetForClass(ScriptingClass* klass)
{
    Object* object = ProduceObject(kClassScriptAsset, 0, kMemScriptManager, kCreateObjectDefault);
    ScriptAsset* script = ObjectCast<ScriptAsset>(object);
    if (script == nullptr)
        return nullptr;
    script->ResetToDefaults();
    script->InitFromClass(klass);
    script->InitializeAfterLoad(kAwakeCreated);
    return script;
}

namespace
{
template<class Match>
ScriptAsset* FindScript(Match match)
{
    ScriptManager* manager = GetScriptManagerPtr();
    if (manager == nullptr)
        return nullptr;
    // Copied: dereferencing may load a script, which may register scripts.
    dynamic_array<InstanceID> ids;
    for (const ScriptAssetPPtr& entry : manager->GetScripts())
        ids.push_back(entry.GetInstanceID());
    for (InstanceID id : ids)
    {
        ScriptAsset* script = ObjectCast<ScriptAsset>(DereferenceInstanceID(id));
        if (script == nullptr)
        {
            manager->RemoveScript(id);
            continue;
        }
        if (match(*script))
            return script;
    }
    return nullptr;
}
}

ScriptAsset* FindScriptByClassName(const char* className)
{
    if (className == nullptr)
        return nullptr;
    return FindScript([className](ScriptAsset& script) { return script.GetScriptClassName() == className; });
}

ScriptAsset* FindScriptByClass(ScriptingClass* klass)
{
    if (klass == nullptr)
        return nullptr;
    return FindScript([klass](ScriptAsset& script) { return script.GetClass() == klass; });
}

void RegisterScript(ScriptAsset& script)
{
    if (ScriptManager* manager = GetScriptManagerPtr())
        manager->AddScript(script.GetInstanceID());
}

void RegisterScriptAssetClassCallbacks()
{
    RegisterClassCallbacks(TextAsset::kClassID, &RegisterObjectClass<TextAsset>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ScriptAsset::kClassID, &RegisterObjectClass<ScriptAsset>, nullptr, nullptr, nullptr);
}
