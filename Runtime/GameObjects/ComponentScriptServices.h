#pragma once
// What game objects and components need from the script host: script assets,
// managed classes and their attributes, binding a script to a new script
// behaviour, and execution order. The script host implements it and installs
// itself; while none is installed, no script class is known and script
// behaviours count as execution order 0. Main thread only.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"

struct ScriptingClass; // a managed class, opaque here
class Component;

class ComponentScriptServices
{
public:
    virtual ~ComponentScriptServices() {}

    // Script assets (the engine objects that name a script class).
    virtual Object* FindScriptAssetByClassName(const char* className) = 0;
    virtual Object* GetScriptAssetOfClass(ScriptingClass* klass) = 0;
    virtual Object* CreateScriptAssetForClass(ScriptingClass* klass) = 0;
    virtual ScriptingClass* GetScriptAssetClass(Object* scriptAsset) = 0;
    // 0 usable, -1 not compiled yet, -3 file name does not match the class,
    // -4 abstract class, -5 interface, -6 generic class, anything else: not a
    // script behaviour class.
    virtual int GetScriptAssetLoadState(Object* scriptAsset) = 0;
    virtual bool IsEditorOnlyScript(Object* scriptAsset) = 0;

    // Managed classes.
    virtual const char* GetClassName(ScriptingClass* klass) = 0;
    virtual const char* GetClassNamespace(ScriptingClass* klass) = 0;
    // True when klass is parent or derives from it.
    virtual bool ClassIsSubclassOf(ScriptingClass* klass, ScriptingClass* parent) = 0;
    // The script-side class mirroring an engine class, or null.
    virtual ScriptingClass* GetManagedClassOfEngineClass(ClassID classID) = 0;
    // True when the class derives from the script-side ScriptBehaviour.
    virtual bool IsScriptBehaviourClass(ScriptingClass* klass) = 0;
    // The class a script type object stands for, or null.
    virtual ScriptingClass* GetClassFromTypeObject(ScriptingObject* type) = 0;

    // Script attributes: the class in klass's ancestry that may appear once per
    // game object (or null), and the types klass requires, in order.
    virtual ScriptingClass* GetParentTypeDisallowingMultipleInclusion(ScriptingClass* klass) = 0;
    virtual void GetRequiredComponents(ScriptingClass* klass, dynamic_array<ScriptingClass*>& out) = 0;

    // Script behaviours.
    // The class of the behaviour's script, or null.
    virtual ScriptingClass* GetBehaviourClass(Component& behaviour) = 0;
    // The execution order of the behaviour's script; 0 when it has none.
    virtual int GetScriptExecutionOrder(Object& behaviour) = 0;
    // Binds the script by its asset when given, else by its class. May run
    // script code, which may destroy the behaviour.
    virtual void BindScript(Component& behaviour, Object* scriptAsset, ScriptingClass* klass) = 0;
    // The script object of an engine object, made when missing.
    virtual ScriptingObject* GetManagedWrapper(Object& object) = 0;
    // Calls the script side's RectTransform.SendReapplyDrivenProperties.
    virtual void SendReapplyDrivenProperties(Component& rectTransform) = 0;
};

// Not owned; null removes the services. Also installs (or removes) the
// execution-order hook of loading's awake queue.
void SetComponentScriptServices(ComponentScriptServices* services);
ComponentScriptServices* GetComponentScriptServices();
