#pragma once
// The script manager (class 116, manager-context slot 5): the script assets
// and assembly names of the build, the opened assemblies, the core-library
// record, and the class tables between engine class IDs and script classes.
// Its after-load step opens the assemblies, lets every module look up its
// script classes, fills the core record, rebuilds the class tables and
// installs the log hook that adds script stack traces. Main thread only;
// the tables are read everywhere once built.
#include <set>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// The script asset class as references name it (the class itself comes later).
struct ScriptAssetReference
{
    static constexpr ClassID kClassID = 115;
    static const char* GetClassStringStatic() { return "ScriptAsset"; }
};
typedef PPtr<ScriptAssetReference> ScriptAssetPPtr;
struct ScriptAssetPPtrLess
{
    bool operator()(const ScriptAssetPPtr& a, const ScriptAssetPPtr& b) const { return a.GetInstanceID() < b.GetInstanceID(); }
};
typedef std::set<ScriptAssetPPtr, ScriptAssetPPtrLess, stl_allocator<ScriptAssetPPtr, kMemScriptManager>> ScriptAssetSet;

// Message parameter codes of the extra reverse-map entries.
enum : ClassID
{
    kScriptInt32ClassID = 100000,
    kScriptBooleanClassID = 100001,
    kScriptSingleClassID = 100002,
    kScriptCollisionClassID = 100004,
    kScriptCollision2DClassID = 100007,
};

class ScriptingManager : public GlobalGameManager
{
public:
    typedef GlobalGameManager Super;
    explicit ScriptingManager(MemoryLabel label);
    ~ScriptingManager() override;

    ScriptingClass* GetManagedClassForClassID(ClassID classID) const { return m_ClassTable[static_cast<size_t>(classID)]; }
    // -1 when absent.
    ClassID GetClassIDForManagedClass(ScriptingClass* klass) const;
    virtual void RebuildClassTables();
    size_t GetClassTableSize() const { return m_ClassTable.size(); }

    const CoreScriptingClasses& GetCoreClasses() const { return m_CoreClasses; }
    const ScriptAssetSet& GetScripts() const { return m_Scripts; }

protected:
    ScriptAssetSet m_Scripts;
    CoreScriptingClasses m_CoreClasses;
    dynamic_array<ScriptingClass*, kMemScriptManager> m_ClassTable;
    dynamic_array<std::pair<ScriptingClass*, ClassID>, kMemScriptManager> m_ReverseMap;
};

class ScriptManager : public ScriptingManager
{
    VELMO_OBJECT_CLASS(ScriptManager, ScriptingManager, kClassScriptManager, false);

    explicit ScriptManager(MemoryLabel label);
    ~ScriptManager() override;

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void OpenScriptAssemblies();

    const dynamic_array<core_string>& GetAssemblyNames() const { return m_AssemblyNames; }
    // Paths of the named assemblies the last OpenScriptAssemblies could not
    // open, in load order.
    const dynamic_array<core_string>& GetUnopenedAssemblies() const { return m_UnopenedAssemblies; }
    void SetAssemblyNames(const dynamic_array<core_string>& names) { m_AssemblyNames = names; }
    // Script assets by instance ID (duplicates kept once).
    void AddScript(InstanceID scriptID) { m_Scripts.insert(ScriptAssetPPtr::FromInstanceID(scriptID)); }
    void RemoveScript(InstanceID scriptID) { m_Scripts.erase(ScriptAssetPPtr::FromInstanceID(scriptID)); }

private:
    dynamic_array<core_string> m_AssemblyNames;
    dynamic_array<ScriptingImage*> m_Images;
    dynamic_array<core_string> m_UnopenedAssemblies;
};

// Null until the global managers load one.
ScriptManager* GetScriptManagerPtr();
// The class of that name in "VelmoEngine", else "VelmoEngine.Audio", else
// "VelmoEngine.Experimental.Director".
ScriptingClass* FindEngineManagedClassByName(const char* name);

template<class TransferFunction>
void ScriptManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Scripts, "m_Scripts");
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
}
