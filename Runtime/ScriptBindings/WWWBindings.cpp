#include "Runtime/ScriptBindings/ScriptBindings.h"

#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/WWW/WWW.h"

namespace
{
// The request of a script WWW; a disposed one raises.
WWW* GetRequest(ScriptingObject* self)
{
    WWW* request = self != nullptr ? static_cast<WWW*>(*HandleSlot(self)) : nullptr;
    if (request == nullptr)
        RaiseNullReferenceException("WWW class has already been disposed.");
    return request;
}

ScriptingObject* NewByteArray(const uint8_t* data, size_t size)
{
    ScriptingClass* byteClass = scripting::FindClassInImage(scripting::GetCoreLibraryImage(), "System", "Byte");
    ScriptingObject* array = byteClass != nullptr ? scripting::NewManagedArray(byteClass, size) : nullptr;
    if (array != nullptr && size != 0)
        std::memcpy(scripting::ManagedArrayElementAddress(array, 0, 1), data, size);
    return array;
}

void WWW_InitWWW(ScriptingObject* self, ScriptingObject* url, ScriptingObject* postData, ScriptingObject* headers)
{
    if (self == nullptr)
        return;
    WWWHeaderMap headerMap;
    const size_t count = scripting::GetManagedArrayLength(headers);
    for (size_t i = 0; i + 1 < count; i += 2)
    {
        const core_string name = scripting::ManagedStringToString(scripting::GetManagedArrayReference(headers, i));
        headerMap[name] = scripting::ManagedStringToString(scripting::GetManagedArrayReference(headers, i + 1));
    }
    const void* body = nullptr;
    int32_t bodyLength = -1;
    if (postData != nullptr)
    {
        bodyLength = static_cast<int32_t>(scripting::GetManagedArrayLength(postData));
        body = scripting::ManagedArrayElementAddress(postData, 0, 1);
    }
    const core_string address = ManagedStringArg{url}.ToString();
    *HandleSlot(self) = WWW::Create(address.c_str(), body, bodyLength, headerMap);
}

// Also on the finaliser thread (cancel false): the release is thread-safe.
void WWW_DestroyWWW(ScriptingObject* self, ScriptingBool cancel)
{
    if (self == nullptr)
        return;
    WWW* request = static_cast<WWW*>(*HandleSlot(self));
    *HandleSlot(self) = nullptr;
    if (request == nullptr)
        return;
    if (cancel != 0)
        request->Cancel();
    request->Release();
}

ScriptingBool WWW_GetIsDone(ScriptingObject* self)
{
    WWW* request = GetRequest(self);
    return request != nullptr && request->IsDone();
}

ScriptingObject* WWW_GetError(ScriptingObject* self)
{
    WWW* request = GetRequest(self);
    const char* error = request != nullptr ? request->GetError() : nullptr;
    return error != nullptr ? scripting::NewManagedString(error) : nullptr;
}

ScriptingObject* WWW_GetResponseHeadersString(ScriptingObject* self)
{
    WWW* request = GetRequest(self);
    return request != nullptr ? scripting::NewManagedString(request->GetResponseHeaders().c_str()) : nullptr;
}

ScriptingObject* WWW_GetBytes(ScriptingObject* self)
{
    WWW* request = GetRequest(self);
    if (request == nullptr)
        return nullptr;
    if (request->GetType() == 2)
    {
        ErrorString("WWWCached data can only be accessed using the assetBundle property!");
        return nullptr;
    }
    if (request->GetSecurityPolicy() != 1)
    {
        RaiseSecurityException("No valid crossdomain policy available to allow access");
        return nullptr;
    }
    if (request->GetError() == nullptr && !request->IsDownloadComplete())
        return NewByteArray(nullptr, 0);
    return NewByteArray(request->GetData(), request->GetData() != nullptr ? static_cast<size_t>(request->GetSize()) : 0);
}

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.WWW::InitWWW", WWW_InitWWW),
    VELMO_SCRIPT_BINDING("VelmoEngine.WWW::DestroyWWW", WWW_DestroyWWW),
    VELMO_SCRIPT_BINDING("VelmoEngine.WWW::get_isDone", WWW_GetIsDone),
    VELMO_SCRIPT_BINDING("VelmoEngine.WWW::get_error", WWW_GetError),
    VELMO_SCRIPT_BINDING("VelmoEngine.WWW::get_responseHeadersString", WWW_GetResponseHeadersString),
    VELMO_SCRIPT_BINDING("VelmoEngine.WWW::get_bytes", WWW_GetBytes),
};
}

void RegisterWWWBindings()
{
    RegisterScriptBindingTable(kBindings);
}
