#pragma once
// Text assets (class 49: a block of text or bytes read from a file) and script
// assets (class 115: one script class by assembly, namespace and name, its
// execution order and its method cache, rebuilt whenever it loads), with the
// script manager's searches over the build's script assets.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Utilities/Hash128.h"

class ScriptAssetCache;

class TextAsset : public NamedObject
{
    VELMO_OBJECT_CLASS(TextAsset, NamedObject, kClassTextAsset, false);

    explicit TextAsset(MemoryLabel label) : NamedObject(label) {}

    virtual bool SetScriptText(const core_string& text, int flags);
    bool SetScriptTextDefault(const core_string& text) { return SetScriptText(text, 0); }
    virtual const core_string& GetScriptClassName() const;
    // Stores the text and brings what is built from it up to date; false when
    // the new text cannot be used (a plain text asset only stores it).
    virtual bool UpdateScriptText(const core_string& text);
    // The name the text declares for itself; a plain text asset declares none.
    virtual const core_string& GetDeclaredName() const;
    void AssignScriptText(const core_string& text) { m_Script = text; }
    const core_string& GetScriptText() const { return m_Script; }
    const core_string& GetPathName() const { return m_PathName; }

protected:
    core_string m_PathName;
    core_string m_Script;
};

class ScriptAsset : public TextAsset
{
    VELMO_OBJECT_CLASS(ScriptAsset, TextAsset, kClassScriptAsset, false);

    explicit ScriptAsset(MemoryLabel label) : TextAsset(label) {}

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void InitializeAfterLoadThreaded() override;
    bool ClassTrait() const override { return true; }
    const core_string& GetScriptClassName() const override { return m_ClassName; }

    // Sets the text, names and flag, clears the properties hash and enters
    // the script into the script manager's set.
    void Init(const core_string& text, const core_string& className, const core_string& nameSpace, const core_string& assemblyName,
              bool isEditorScript);
    void InitFromClass(ScriptingClass* klass);
    // Finds the class in the loaded assemblies and takes its cache (the
    // "ClassNotFound" cache when it is missing). Any thread attached to scripts.
    void RebuildCache();

    ScriptingClass* GetClass() const;
    int GetScriptKind() const;
    ScriptAssetCache* GetCache() const { return m_Cache; }
    core_string GetFullClassName() const;
    const core_string& GetNamespace() const { return m_Namespace; }
    const core_string& GetAssemblyName() const { return m_AssemblyName; }
    int GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int order) { m_ExecutionOrder = order; }
    bool IsEditorScript() const { return m_IsEditorScript; }

private:
    void ReleaseCache();

    int32_t m_ExecutionOrder = 0;
    Hash128 m_PropertiesHash;
    ScriptAssetCache* m_Cache = nullptr;
    core_string m_ClassName;
    core_string m_Namespace;
    core_string m_AssemblyName;
    bool m_IsEditorScript = false;
};

// Made with a run-time ID for a class that has no script asset, cache built.
ScriptAsset* CreateScriptAssetForClass(ScriptingClass* klass);
// The first script of the script manager's set with that class name (the
// namespace is not compared); IDs that no longer resolve are dropped on the way.
ScriptAsset* FindScriptByClassName(const char* className);
ScriptAsset* FindScriptByClass(ScriptingClass* klass);
void RegisterScript(ScriptAsset& script);

void RegisterScriptAssetClassCallbacks();
