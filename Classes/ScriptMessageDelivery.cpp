/*
 * Turns queued native messages into calls on managed script code. A delivery looks up a game
 * object, builds boxed arguments or an argument array, and sends the message through the same
 * receiver, with objects passed between the steps as untyped pointers. Static script methods can
 * also be called by dotted name, through a cache tied to the current script domain. Lookups and
 * value creation answer null while the script host is stopped.
 */
#include "Classes/ScriptMessageDelivery.h"

#include <map>
#include <string>

#include "Classes/NativeMessageQueue.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptMessages.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// Takes a pointer to member so one helper serves every core class the receiver needs. Null means
// the host is stopped, there is no manager, or the class itself is missing.
ScriptingClass* CoreClass(ScriptingClass* CoreScriptingClasses::*member)
{
    ScriptManager* manager = IsScriptHostRunning() ? GetScriptManagerPtr() : nullptr;
    return manager != nullptr ? manager->GetCoreClasses().*member : nullptr;
}

class ScriptHostMessageReceiver final : public ScriptMessageReceiver
{
public:
    void* FindActiveGameObjectByPath(const char* path) override
    {
        if (!IsScriptHostRunning())
            return nullptr;
        Transform* transform = FindActiveTransformByPath(path);
        // The pointer leaves as void* and comes back to SendScriptMessage, which casts it to
        // GameObject again.
        return transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    }
    void* NewInt32(int32_t value) override
    {
        ScriptingClass* klass = CoreClass(&CoreScriptingClasses::int32);
        return klass != nullptr ? scripting::BoxValue(klass, &value) : nullptr;
    }
    void* NewSingle(float value) override
    {
        ScriptingClass* klass = CoreClass(&CoreScriptingClasses::single);
        return klass != nullptr ? scripting::BoxValue(klass, &value) : nullptr;
    }
    void* NewString(const char* bytes, uint32_t length) override
    {
        return IsScriptHostRunning() ? scripting::NewManagedStringFromBytes(bytes, length) : nullptr;
    }
    void* NewObjectArray(int32_t count) override
    {
        ScriptingClass* klass = CoreClass(&CoreScriptingClasses::systemObject);
        // The sign is tested before the cast, because -1 as size_t would ask for an enormous
        // array. A count of 0 is valid.
        return klass != nullptr && count >= 0 ? scripting::NewManagedArray(klass, static_cast<size_t>(count)) : nullptr;
    }
    void SetArrayElement(void* array, int32_t index, void* element) override
    {
        ScriptingObject* scriptArray = static_cast<ScriptingObject*>(array);
        // An index outside the array is ignored. The negative test has to come first, since the
        // cast would turn -1 into a huge unsigned value.
        if (scriptArray != nullptr && index >= 0 && static_cast<size_t>(index) < scripting::GetManagedArrayLength(scriptArray))
            scripting::SetManagedArrayReference(scriptArray, static_cast<size_t>(index), static_cast<ScriptingObject*>(element));
    }
    bool SendScriptMessage(void* gameObject, const char* methodName, void* argument) override
    {
        return gameObject != nullptr &&
               SendMessageToGameObject(*static_cast<GameObject*>(gameObject), methodName, static_cast<ScriptingObject*>(argument));
    }
    // "Class.Method" names a class of the engine namespace, a longer name a
    // nested namespace ("VelmoEngine.iOS.ADBannerView.FireBannerWasClicked").
    // Each name is looked up once per script domain; exceptions are logged.
    void CallCachedScriptMethod(const char* name) override
    {
        if (!IsScriptHostRunning() || name == nullptr)
            return;
        // Method pointers belong to the domain they were found in. After a domain change the old
        // ones are dropped before the map is searched.
        if (m_Domain != scripting::GetScriptDomain())
        {
            m_Methods.clear();
            m_Domain = scripting::GetScriptDomain();
        }
        auto cached = m_Methods.find(name);
        // A failed lookup is stored as null as well, so a missing method costs one search per
        // domain and later calls return just below.
        if (cached == m_Methods.end())
            cached = m_Methods.emplace(name, FindStaticMethod(name)).first;
        if (cached->second == nullptr)
            return;
        ScriptingArguments none;
        ScriptingObject* exception = nullptr;
        scripting::InvokeManagedMethod(cached->second, nullptr, &none, &exception);
        if (exception != nullptr)
            LogManagedException(exception);
    }

    void RecreateDisplayList(void* const* displays, int32_t count) override
    {
        ScriptingClass* intPtr = CoreClass(&CoreScriptingClasses::intPtr);
        // Unlike the named calls above, this class and method are looked up on each call, so no
        // cached pointer can go stale.
        ScriptingClass* display = FindManagedClass("VelmoEngine.dll", "VelmoEngine", "Display");
        ScriptingMethod* method = display != nullptr ? scripting::GetMethodByName(display, "RecreateDisplayList", 1) : nullptr;
        // A count of 0 passes and hands the script an empty array.
        if (intPtr == nullptr || method == nullptr || count < 0)
            return;
        ScriptingObject* array = scripting::NewManagedArray(intPtr, static_cast<size_t>(count));
        // Writes native pointers straight into the array's storage, one pointer-sized slot each;
        // displays must hold at least count entries.
        for (int32_t i = 0; i < count; ++i)
            *static_cast<void**>(scripting::ManagedArrayElementAddress(array, static_cast<size_t>(i), sizeof(void*))) = displays[i];
        ScriptingArguments arguments;
        arguments.AddArray(array);
        ScriptingObject* exception = nullptr;
        scripting::InvokeManagedMethod(method, nullptr, &arguments, &exception);
        if (exception != nullptr)
            LogManagedException(exception);
    }

private:
    static ScriptingMethod* FindStaticMethod(const std::string& name)
    {
        // Splits from the right. "VelmoEngine.iOS.ADBannerView.FireBannerWasClicked" gives the
        // method after the last dot, class "ADBannerView" and namespace "VelmoEngine.iOS". A name
        // without a dot has no class and finds nothing.
        const size_t method = name.rfind('.');
        if (method == std::string::npos)
            return nullptr;
        const std::string qualifiedClass = name.substr(0, method);
        const size_t klass = qualifiedClass.rfind('.');
        const std::string nameSpace = klass == std::string::npos ? "VelmoEngine" : qualifiedClass.substr(0, klass);
        const std::string className = klass == std::string::npos ? qualifiedClass : qualifiedClass.substr(klass + 1);
        ScriptingClass* found = FindManagedClass("VelmoEngine.dll", nameSpace.c_str(), className.c_str());
        // The method name is the tail of the full string, one past its last dot, so it needs no
        // copy. The 0 asks for a method without parameters.
        return found != nullptr ? scripting::GetMethodByName(found, name.c_str() + method + 1, 0) : nullptr;
    }

    ScriptingDomain* m_Domain = nullptr;
    // Keys are copies of the names, so a caller's buffer need not outlive the call.
    std::map<std::string, ScriptingMethod*> m_Methods;
};

ScriptHostMessageReceiver gReceiver;
}

ScriptMessageReceiver& GetScriptHostMessageReceiver()
{
    return gReceiver;
}

void InstallScriptMessageReceiver()
{
    // The receiver has static storage, so the pointer handed over stays valid while the program
    // runs.
    SetScriptMessageReceiver(&gReceiver);
}
