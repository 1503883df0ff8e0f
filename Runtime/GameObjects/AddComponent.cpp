/*
 * Creates game objects and adds components to them, by class name, class ID or script type. An add
 * runs in two phases: CanAddComponent first checks the rules and collects the component with its
 * missing requirements, then AttachNewComponent produces and attaches the collected entries in
 * order. Nothing is attached while the rules are being checked, so a refusal leaves the game
 * object as it was. Script classes go through the installed script services, and without them the
 * script rules are skipped. Errors travel back as text through an optional string, and the
 * outermost functions log it.
 */
#include "Runtime/GameObjects/AddComponent.h"

#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/GameObjects/ComponentRequirements.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const char kEngineNamespace[] = "VelmoEngine";
const char kEngineNamePrefix[] = "VelmoEngine.";

// A null error means the caller doesn't want the text. Existing text is replaced, not extended, so
// the last message set is the one that stays.
void SetError(core_string* error, const core_string& text)
{
    if (error != nullptr)
        *error = text;
}

// An ID without a record counts as not abstract, so this check doesn't refuse it.
bool IsAbstractClass(ClassID classID)
{
    const RegisteredClass* record = LookupClassRecord(classID);
    return record != nullptr && record->isAbstract;
}

// "'A' or 'B'": every concrete class deriving from base, ascending by ID.
core_string ConcreteClassList(ClassID base)
{
    dynamic_array<ClassID> derived;
    FindAllDerivedClasses(base, derived, true);
    core_string list;
    for (ClassID classID : derived)
    {
        if (!list.empty())
            list += " or ";
        list += '\'';
        list += GetClassNameByID(classID);
        list += '\'';
    }
    return list;
}

// Used when a required class is abstract: the code can't pick a concrete class for the user, so
// the message lists the candidates. The result is false in all cases, which lets callers return it
// directly.
bool RefuseAbstractRequirement(GameObject& gameObject, ClassID required, core_string* error)
{
    SetError(error, FormatString("Adding component failed. Add required component of type %s to the game object '%s' first.",
                                 ConcreteClassList(required).c_str(), gameObject.GetName()));
    return false;
}

// The test runs one way: a pending BoxCollider satisfies a search for Collider, but a pending
// Collider wouldn't satisfy a search for BoxCollider.
bool ProcessingListHasDerived(const ComponentAddList& processing, ClassID base)
{
    for (const ComponentAddEntry& entry : processing)
    {
        if (IsDerivedFrom(entry.classID, base))
            return true;
    }
    return false;
}

// A class without an asset passes, as does an asset in load state 0. Other states are refused with
// a message that depends on the order of the tests: an editor-only script in state -4 gets the
// editor message, but in state -3 it gets the file name message.
bool CheckScriptAsset(ComponentScriptServices& services, ScriptingClass* scriptClass, core_string* error)
{
    Object* asset = services.GetScriptAssetOfClass(scriptClass);
    if (asset == nullptr)
        return true;
    const int state = services.GetScriptAssetLoadState(asset);
    if (state == 0)
        return true;
    const char* name = asset->GetName();
    const char* format;
    if (state == -3)
        format = "Can't add script behaviour %s. The scripts file name does not match the name of the class defined in the script!";
    else if (services.IsEditorOnlyScript(asset))
        format = "Can't add script behaviour %s because it is an editor script. To attach a script it needs to be outside the 'Editor' folder.";
    else if (state == -5)
        format = "Can't add script behaviour %s. The script can't be an interface!";
    else if (state == -4)
        format = "Can't add script behaviour %s. The script class can't be abstract!";
    else if (state == -1)
        format = "Script %s has not finished compilation yet. Please wait until compilation of the script has finished and try again.";
    else if (state == -6)
        format = "Can't add script behaviour %s. Generic ScriptBehaviours are not supported!";
    else
        format = "Can't add script behaviour %s. The script needs to derive from ScriptBehaviour!";
    // The format is picked at run time and gets one argument, so a new message above must contain
    // exactly one %s.
    SetError(error, FormatString(format, name));
    return false;
}

bool CheckSingleInclusion(ComponentScriptServices& services, GameObject& gameObject, ScriptingClass* scriptClass, core_string* error)
{
    // This is the class in the inheritance chain that forbids a second copy, which may be a parent
    // of scriptClass. Null means there is no such limit.
    ScriptingClass* single = services.GetParentTypeDisallowingMultipleInclusion(scriptClass);
    if (single == nullptr)
        return true;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentPtrAtIndex(i);
        if (component == nullptr || !IsDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), kClassScriptBehaviour))
            continue;
        ScriptingClass* existing = services.GetBehaviourClass(*component);
        if (existing == nullptr || !services.ClassIsSubclassOf(existing, single))
            continue;
        // Suppose Tool is the limiting class. With a Tool attached, the short message is enough.
        // With a Scissors derived from Tool attached, adding another Tool class is also refused,
        // and the longer message names Tool to explain why.
        if (existing == single)
            SetError(error, FormatString("Can't add '%s' to %s because a '%s' is already added to the game object!",
                                         services.GetClassName(scriptClass), gameObject.GetName(), services.GetClassName(existing)));
        else
            SetError(error, FormatString("Can't add '%s' to %s because a '%s' is already added to the game object!\nA GameObject can only contain one '%s' component.",
                                         services.GetClassName(scriptClass), gameObject.GetName(), services.GetClassName(existing),
                                         services.GetClassName(single)));
        return false;
    }
    return true;
}

// Looks at the pending entries as well as the attached components, so a type that is already on
// its way isn't asked for twice.
bool IsScriptTypePresent(ComponentScriptServices& services, GameObject& gameObject, const ComponentAddList& processing, ScriptingClass* type)
{
    for (const ComponentAddEntry& entry : processing)
    {
        // Engine entries carry no script class, so their managed counterpart is looked up instead.
        // Some engine classes may have none and are passed over.
        ScriptingClass* klass = entry.scriptClass != nullptr ? entry.scriptClass : services.GetManagedClassOfEngineClass(entry.classID);
        if (klass != nullptr && services.ClassIsSubclassOf(klass, type))
            return true;
    }
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentPtrAtIndex(i);
        if (component != nullptr && ComponentMatchesScriptType(*component, type))
            return true;
    }
    return false;
}

// Resolves the types a script class asks for, calling back into CanAddComponent with the same two
// lists. Nested requirements therefore land in the same plan, ahead of the script that needs them.
bool CheckScriptRequirements(ComponentScriptServices& services, GameObject& gameObject, ScriptingClass* scriptClass,
                             ComponentAddList& attachList, ComponentAddList& processingList, core_string* error)
{
    dynamic_array<ScriptingClass*> required;
    services.GetRequiredComponents(scriptClass, required);
    for (ScriptingClass* type : required)
    {
        // Checked afresh for each type, because handling an earlier one may have put this one on
        // the processing list as a requirement of its own.
        if (type == nullptr || IsScriptTypePresent(services, gameObject, processingList, type))
            continue;
        ClassID engineClass = kNoClassID;
        const char* space = services.GetClassNamespace(type);
        // The namespace must match before the name is looked up. A script class called BoxCollider
        // in another namespace would otherwise be taken for the engine's.
        if (space != nullptr && std::strcmp(space, kEngineNamespace) == 0)
        {
            const ClassID classID = FindClassIDByName(services.GetClassName(type));
            if (classID != kNoClassID && IsDerivedFrom(classID, kClassComponent))
                engineClass = classID;
        }
        if (engineClass != kNoClassID)
        {
            // Tested before CanAddComponent, which would also refuse an abstract class but without
            // listing the concrete ones to choose from.
            if (IsAbstractClass(engineClass))
                return RefuseAbstractRequirement(gameObject, engineClass, error);
            if (!CanAddComponent(gameObject, engineClass, nullptr, attachList, processingList, error))
                return false;
        }
        else
        {
            // A script class without a script asset cannot be attached.
            if (services.GetScriptAssetOfClass(type) == nullptr)
                continue;
            if (!CanAddComponent(gameObject, kClassScriptBehaviour, type, attachList, processingList, error))
                return false;
        }
    }
    return true;
}

// The names must end with a null pointer. The first one is read without a check of its own, so a
// call without components still has to pass that null.
GameObject* CreateGameObjectV(const char* name, bool activate, bool setHideFlags, int hideFlags, va_list names)
{
    Object* produced = ProduceObject(kClassGameObject, 0, kMemBaseObject, kCreateObjectDefault);
    GameObject* gameObject = ObjectCast<GameObject>(produced);
    if (gameObject == nullptr)
    {
        // The cast failed, so whatever was produced is deleted here; no caller gets a pointer to
        // it.
        DeleteObject(produced);
        return nullptr;
    }
    // Without the switch the flags stay untouched, which differs from setting them to 0.
    if (setHideFlags)
        gameObject->SetHideFlags(hideFlags);
    gameObject->ResetToDefaults();
    gameObject->SetName(name);
    gameObject->InitializeAfterLoad(kAwakeCreated);
    // Active before its components are added, so they see an active game object.
    if (activate)
        gameObject->Activate();
    const char* first = va_arg(names, const char*);
    AddComponentsByNameV(*gameObject, first, names);
    return gameObject;
}
}

// The component names follow the object name and end with a null pointer, as in
// CreateGameObject("Player", "Transform", "MeshFilter", nullptr). The callee consumes the argument
// list, so afterwards it may just be closed.
GameObject* CreateGameObject(const char* name, ...)
{
    va_list names;
    va_start(names, name);
    GameObject* gameObject = CreateGameObjectV(name, true, false, 0, names);
    va_end(names);
    return gameObject;
}

GameObject* CreateGameObjectWithHideFlags(const char* name, bool activate, int hideFlags, ...)
{
    va_list names;
    va_start(names, hideFlags);
    GameObject* gameObject = CreateGameObjectV(name, activate, true, hideFlags, names);
    va_end(names);
    return gameObject;
}

GameObject* CreateGameObjectWithTransform(const char* name)
{
    return CreateGameObject(name != nullptr ? name : "New Game Object", "Transform", nullptr);
}

void AddComponentsByName(GameObject* gameObject, const char* firstName, ...)
{
    va_list names;
    va_start(names, firstName);
    if (gameObject != nullptr)
        AddComponentsByNameV(*gameObject, firstName, names);
    va_end(names);
}

// A name that fails is logged and the loop goes on: for Transform, Nope, Camera the error names
// Nope and Camera is still tried. A failure that left no text passes silently.
void AddComponentsByNameV(GameObject& gameObject, const char* firstName, va_list names)
{
    for (const char* name = firstName; name != nullptr; name = va_arg(names, const char*))
    {
        core_string error;
        if (AddComponentByClassName(gameObject, name, &error) == nullptr && !error.empty())
            ErrorString(error.c_str());
    }
}

// Tries engine classes first and script assets second, so an engine component wins over a script
// of the same name. A null name is handled as an empty one.
Component* AddComponentByClassName(GameObject& gameObject, const char* className, core_string* error)
{
    if (className == nullptr)
        className = "";
    // The array size counts the terminating zero, hence the minus one: 12 characters are skipped,
    // and VelmoEngine.BoxCollider becomes BoxCollider.
    if (std::strncmp(className, kEngineNamePrefix, sizeof(kEngineNamePrefix) - 1) == 0)
        className += sizeof(kEngineNamePrefix) - 1;

    const ClassID classID = FindClassIDByName(className);
    if (classID != kNoClassID && IsDerivedFrom(classID, kClassComponent))
        return AddComponentWithRules(gameObject, classID, nullptr, error);

    if (ComponentScriptServices* services = GetComponentScriptServices())
    {
        if (Object* asset = services->FindScriptAssetByClassName(className))
            return AddComponentWithRules(gameObject, kClassScriptBehaviour, services->GetScriptAssetClass(asset), error);
    }

    // An engine class that isn't a component also gets this far, after the script lookup found
    // nothing, and it has a message of its own.
    if (classID == kNoClassID)
        SetError(error, FormatString("Can't add component because class '%s' doesn't exist!", className));
    else
        SetError(error, FormatString("Can't add component because '%s' is not derived from Component.", className));
    return nullptr;
}

// Attaches the plan made by CanAddComponent. If A needs B and B needs C, the list is C, B, A, so
// the last result is the component that was asked for. Components attached before a failing step
// stay on the game object.
Component* AddComponentWithRules(GameObject& gameObject, ClassID classID, ScriptingClass* scriptClass, core_string* error)
{
    ComponentAddList attachList;
    ComponentAddList processingList;
    if (!CanAddComponent(gameObject, classID, scriptClass, attachList, processingList, error) || attachList.empty())
        return nullptr;

    ComponentScriptServices* services = GetComponentScriptServices();
    Component* result = nullptr;
    for (const ComponentAddEntry& entry : attachList)
    {
        Object* asset = entry.scriptClass != nullptr && services != nullptr ? services->GetScriptAssetOfClass(entry.scriptClass) : nullptr;
        // Each step writes to its own string, because SetError would overwrite what earlier steps
        // reported.
        core_string stepError;
        result = AttachNewComponent(gameObject, entry.classID, entry.scriptClass, asset, error != nullptr ? &stepError : nullptr);
        if (error != nullptr)
            *error += stepError;
        // What comes later needs what failed: stop here.
        if (result == nullptr)
            break;
    }
    return result;
}

// Decides whether the class may be added and plans the work. processingList holds classes whose
// check has begun and attachList those that are complete, in attach order. Both start empty and
// are shared through the recursion. After a false result they may be partly filled and must not be
// used.
bool CanAddComponent(GameObject& gameObject, ClassID classID, ScriptingClass* scriptClass, ComponentAddList& attachList,
                     ComponentAddList& processingList, core_string* error)
{
    if (gameObject.IsDestroying())
    {
        SetError(error, "Can't add component to object that is being destroyed.");
        return false;
    }
    const char* className = GetClassNameByID(classID);
    if (!IsDerivedFrom(classID, kClassComponent))
    {
        SetError(error, FormatString("Can't add component because '%s' is not derived from Component.", className));
        return false;
    }
    if (Component* existing = gameObject.FindConflictingComponent(classID))
    {
        SetError(error, FormatString("Can't add component '%s' to %s because it conflicts with the existing '%s' derived component!",
                                     className, gameObject.GetName(), existing->GetClassName()));
        return false;
    }
    // The check above covers attached components. This one covers classes planned in the same add,
    // which the game object doesn't know yet.
    for (ClassID conflict : GetConflictingComponents(classID))
    {
        if (ProcessingListHasDerived(processingList, conflict))
        {
            SetError(error, FormatString("Can't add component '%s' to %s because it conflicts with the '%s' derived component!",
                                         className, gameObject.GetName(), GetClassNameByID(conflict)));
            return false;
        }
    }
    // A component of a derived class counts as a duplicate too, unless the class allows several.
    if (gameObject.FindComponentDerivedFrom(classID) != nullptr && !AllowsMultipleComponents(classID))
    {
        SetError(error, FormatString("Can't add component '%s' to %s because such a component is already added to the game object!",
                                     className, gameObject.GetName()));
        return false;
    }
    // Both conditions are needed: a scene object with the flag, or a persistent one without it,
    // may still be changed.
    if (gameObject.IsPersistent() && (gameObject.GetHideFlags() & kHideNotEditable) != 0)
    {
        SetError(error, FormatString("Can't add component '%s' to %s because the game object is a generated prefab and can only be modified through an AssetPostprocessor.",
                                     className, gameObject.GetName()));
        return false;
    }
    if (IsAbstractClass(classID))
    {
        SetError(error, FormatString("Cannot add component of type '%s' because it is abstract. Add component of type that is derived from '%s' instead.",
                                     className, className));
        return false;
    }

    // Entered before its requirements are visited, which ends cycles. If A needs B and B needs A,
    // the visit to B finds A here and skips it, and the attach list becomes B, A.
    processingList.push_back(ComponentAddEntry{classID, scriptClass});

    // Requirements go on the attach list before the class that needs them.
    for (ClassID required : GetRequiredComponents(classID))
    {
        // A derived component is enough, whether attached or pending, so an abstract requirement
        // can be met by one of its concrete classes.
        if (gameObject.FindComponentDerivedFrom(required) != nullptr || ProcessingListHasDerived(processingList, required))
            continue;
        if (IsAbstractClass(required))
            return RefuseAbstractRequirement(gameObject, required, error);
        if (!CanAddComponent(gameObject, required, nullptr, attachList, processingList, error))
            return false;
    }

    if (classID == kClassScriptBehaviour && scriptClass != nullptr)
    {
        if (ComponentScriptServices* services = GetComponentScriptServices())
        {
            // The requirements come last because that step extends both lists, while the two
            // before it just test.
            if (!CheckScriptAsset(*services, scriptClass, error) || !CheckSingleInclusion(*services, gameObject, scriptClass, error) ||
                !CheckScriptRequirements(*services, gameObject, scriptClass, attachList, processingList, error))
                return false;
        }
    }

    // Added after the requirements have been added, which is what puts them first.
    // AddComponentWithRules relies on the requested class being the final entry.
    attachList.push_back(ComponentAddEntry{classID, scriptClass});
    return true;
}

// Does the attaching without checking the rules, apart from a second plain transform. A null
// result doesn't imply an error text: if the component is gone after binding or after the
// transform step, no message is set.
Component* AttachNewComponent(GameObject& gameObject, ClassID classID, ScriptingClass* scriptClass, Object* scriptAsset,
                              core_string* error)
{
    if (classID == kClassTransform && gameObject.FindComponentExactClassID(kClassTransform) != nullptr)
    {
        SetError(error, FormatString("Can't add a %s component because one is already added.", GetClassNameByID(kClassTransform)));
        return nullptr;
    }

    Object* produced = ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    Component* component = ObjectCast<Component>(produced);
    if (component == nullptr)
    {
        DeleteObject(produced);
        SetError(error, FormatString("Can't add component because the component '%s' can't be produced.", GetClassNameByID(classID)));
        return nullptr;
    }
    // Taken now because the pointer may go stale below. Looking up the ID and comparing addresses
    // tells whether the component still exists without reading through it.
    const InstanceID id = component->GetInstanceID();

    // The defaults are applied before the game object gets to see the component, and again after
    // script binding.
    component->ResetToDefaults();
    gameObject.AddComponentInternal(component);

    if (IsDerivedFrom(classID, kClassScriptBehaviour))
    {
        if (ComponentScriptServices* services = GetComponentScriptServices())
        {
            // Binding runs script code, which may destroy the component.
            services->BindScript(*component, scriptAsset, scriptClass);
            if (FindObjectInMap(id) != component)
                return nullptr;
        }
    }

    component->ResetToDefaults();
    component->Reset();

    if (classID == kClassTransform || classID == kClassRectTransform)
    {
        gameObject.EnsureUniqueTransform(classID == kClassTransform, true);
        // A rect transform attached beside another one is merged into it.
        if (FindObjectInMap(id) != component)
            return nullptr;
    }

    // Sent before InitializeAfterLoad, so receivers get the component attached and reset but not
    // yet initialized by that call.
    MessageData data = MessageData::FromObject(component, kClassComponent);
    gameObject.SendEngineMessage(kOnDidAddComponent, data);
    component->InitializeAfterLoad(kAwakeCreated);
    return component;
}

// Entry point for script code: it takes a type object and returns the managed wrapper of the new
// component, or null after a failure. Missing script services are treated like an invalid type.
ScriptingObject* AddComponentByScriptType(GameObject& gameObject, ScriptingObject* scriptType)
{
    ComponentScriptServices* services = GetComponentScriptServices();
    ScriptingClass* klass = services != nullptr ? services->GetClassFromTypeObject(scriptType) : nullptr;
    if (klass == nullptr)
    {
        WarningString("AddComponent asking for invalid type");
        return nullptr;
    }

    // Adding may run script code that destroys the game object, so its ID is kept for the error
    // report instead of reading the reference later.
    const InstanceID gameObjectID = gameObject.GetInstanceID();
    core_string error;
    Component* component;
    if (services->IsScriptBehaviourClass(klass))
    {
        // A directly requested class gets its asset on demand. For a class that is just required
        // by another, a missing asset means it is skipped.
        if (services->GetScriptAssetOfClass(klass) == nullptr)
            services->CreateScriptAssetForClass(klass);
        component = AddComponentWithRules(gameObject, kClassScriptBehaviour, klass, &error);
    }
    else
    {
        const char* name = services->GetClassName(klass);
        const ClassID classID = FindClassIDByName(name);
        if (classID == kNoClassID)
        {
            WarningString(FormatString("AddComponent asking for \"%s\" which is not a Velmo engine type.", name != nullptr ? name : "").c_str());
            return nullptr;
        }
        component = AddComponentWithRules(gameObject, classID, nullptr, &error);
    }

    if (component != nullptr)
        return services->GetManagedWrapper(*component);
    // The message is tied to the game object if it still exists, and otherwise logged with ID 0.
    if (!error.empty())
        LogStringObject(error.c_str(), FindObjectInMap(gameObjectID) != nullptr ? gameObjectID : 0);
    return nullptr;
}
