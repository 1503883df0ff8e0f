#include "Classes/ScriptMessageDelivery.h"

#include "Classes/NativeMessageQueue.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptMessages.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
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
        return klass != nullptr && count >= 0 ? scripting::NewManagedArray(klass, static_cast<size_t>(count)) : nullptr;
    }
    void SetArrayElement(void* array, int32_t index, void* element) override
    {
        ScriptingObject* scriptArray = static_cast<ScriptingObject*>(array);
        if (scriptArray != nullptr && index >= 0 && static_cast<size_t>(index) < scripting::GetManagedArrayLength(scriptArray))
            scripting::SetManagedArrayReference(scriptArray, static_cast<size_t>(index), static_cast<ScriptingObject*>(element));
    }
    bool SendScriptMessage(void* gameObject, const char* methodName, void* argument) override
    {
        return gameObject != nullptr &&
               SendMessageToGameObject(*static_cast<GameObject*>(gameObject), methodName, static_cast<ScriptingObject*>(argument));
    }
};

ScriptHostMessageReceiver gReceiver;
}

ScriptMessageReceiver& GetScriptHostMessageReceiver()
{
    return gReceiver;
}

void InstallScriptMessageReceiver()
{
    SetScriptMessageReceiver(&gReceiver);
}
