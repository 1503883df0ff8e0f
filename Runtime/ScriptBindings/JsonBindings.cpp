// JsonUtility: script objects made from JSON text.
#include <cstring>

#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Serialize/JsonReadTransfer.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"

namespace
{
// The reader of one call: made on the temporary heap, destroyed on every way
// out of the call.
struct JsonReaderOfCall
{
    JsonReadTransfer* reader;
    ~JsonReaderOfCall()
    {
        if (reader != nullptr)
            DestroyJsonReadTransfer(reader);
    }
};
}

ScriptingObject* FromJsonNewObject(char* text, ScriptingClass* klass, core_string& error)
{
    const JsonReaderOfCall transfer{CreateJsonReadTransfer(text, error)};
    if (transfer.reader == nullptr)
        return nullptr;
    // The instance holds what its constructor set wherever the text is silent.
    ScriptingObject* object = scripting::NewManagedObject(klass);
    scripting::CallDefaultConstructorLogged(object);
    ReadScriptObjectFromJson(*transfer.reader, object, klass);
    return object;
}

bool FromJsonOverwriteObject(char* text, ScriptingObject* object, core_string& error)
{
    const JsonReaderOfCall transfer{CreateJsonReadTransfer(text, error)};
    if (transfer.reader == nullptr)
        return false;
    ReadScriptObjectFromJson(*transfer.reader, object, scripting::GetObjectClass(object));
    return true;
}

ScriptingObject* FromJsonInternal(ManagedStringArg json, ScriptingObject* object, ScriptingClass* klass)
{
    // The text ends at its first U+0000; the parse overwrites this copy.
    core_string text = json.ToString();
    text.resize(std::strlen(text.c_str()));
    core_string error;
    ScriptingObject* result = nullptr;
    if (object != nullptr)
        result = FromJsonOverwriteObject(text.data(), object, error) ? object : nullptr;
    else
        result = FromJsonNewObject(text.data(), klass, error);
    if (!error.empty())
    {
        RaiseArgumentException("%s", error.c_str());
        return nullptr;
    }
    return result;
}

namespace
{
ScriptingObject* JsonUtility_FromJson(ScriptingObject* json, ScriptingObject* type)
{
    const ManagedStringArg text{json};
    if (text.IsNull() || text.Length() == 0)
        return nullptr;
    if (type == nullptr)
    {
        RaiseArgumentNullException("type");
        return nullptr;
    }
    ScriptingClass* klass = scripting::GetClassFromTypeObject(type);
    ScriptingClass* engineObject = GetCommonScriptingClasses().object;
    if (klass == nullptr || scripting::ClassIsAbstract(klass) ||
        (engineObject != nullptr && scripting::ClassIsSubclassOf(klass, engineObject)))
    {
        RaiseArgumentException("Cannot deserialize JSON to new instances of type '%s.'", klass != nullptr ? scripting::GetClassName(klass) : "");
        return nullptr;
    }
    return FromJsonInternal(text, nullptr, klass);
}

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.JsonUtility::FromJson", JsonUtility_FromJson),
};
}

void RegisterJsonBindings()
{
    RegisterScriptBindingTable(kBindings);
    // Script classes cache their JSON-read list with their other lists.
    RegisterCommandCacheBuilder(&BuildJsonReadCommandCache);
}
