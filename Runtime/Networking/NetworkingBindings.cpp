// The native bodies of the legacy networking's script types: players by
// index, view identifiers, view lookup and the bit stream over its packer.
#include "Runtime/Networking/NetworkingBindings.h"

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/Ping.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/ScriptHost/ScriptBindingTable.h"
#include "Runtime/Scripting/ScriptingApi.h"

static_assert(sizeof(NetworkViewID) == 12, "script NetworkViewID is three 32-bit words");

namespace
{
ScriptingObject* NewString(const core_string& text)
{
    return scripting::NewManagedStringFromBytes(text.data(), text.size());
}

// ---- NetworkPlayer ----------------------------------------------------------

ScriptingObject* NetworkPlayer_GetIPAddress(int32_t index)
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    return NewString(manager != nullptr ? manager->GetIPAddress(index) : core_string());
}

int32_t NetworkPlayer_GetPort(int32_t index)
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    return manager != nullptr ? manager->GetPort(index) : 0;
}

ScriptingObject* NetworkPlayer_GetGUID(int32_t index)
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    return NewString(manager != nullptr ? manager->GetGUID(index) : core_string("0"));
}

ScriptingObject* NetworkPlayer_GetExternalIP()
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    return NewString(manager != nullptr ? manager->GetExternalIP() : core_string("UNASSIGNED_SYSTEM_ADDRESS"));
}

int32_t NetworkPlayer_GetExternalPort()
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    return manager != nullptr ? manager->GetExternalPort() : 0;
}

ScriptingObject* NetworkPlayer_GetLocalIP()
{
    return NewString(GetLocalIP());
}

int32_t NetworkPlayer_GetLocalPort()
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    return manager != nullptr ? manager->GetLocalPort() : 0;
}

ScriptingObject* NetworkPlayer_GetLocalGUID()
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    return NewString(manager != nullptr ? manager->GetLocalGUID() : core_string("0"));
}

int32_t NetworkPlayer_GetPlayerIndex()
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    return manager != nullptr ? manager->GetOwnPlayerID() : -1;
}

// ---- NetworkViewID, NetworkView, NetworkMessageInfo ----------------------------

void NetworkViewID_GetUnassigned(NetworkViewID* result)
{
    *result = NetworkViewID::Unassigned();
}

ScriptingBool NetworkViewID_IsMine(const NetworkViewID* id)
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    return manager != nullptr && manager->IsViewIDMine(*id);
}

void NetworkViewID_GetOwner(const NetworkViewID* id, int32_t* player)
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    *player = manager != nullptr ? manager->GetViewIDOwner(*id) : -1;
}

ScriptingObject* NetworkViewID_GetString(const NetworkViewID* id)
{
    return NewString(id->ToString());
}

ScriptingBool NetworkViewID_Compare(const NetworkViewID* a, const NetworkViewID* b)
{
    return *a == *b;
}

ScriptingObject* NetworkView_Find(const NetworkViewID* id)
{
    const NetworkManager* manager = GetNetworkManagerPtr();
    NetworkView* view = manager != nullptr ? manager->FindNetworkView(*id) : nullptr;
    return view != nullptr ? GetManagedWrapper(view) : nullptr;
}

ScriptingObject* NetworkMessageInfo_NullNetworkView()
{
    return nullptr;
}

// ---- BitStream ------------------------------------------------------------------

// The stream's packer; a stream without one raises "CHECK_PTR".
StatePacker* Packer(ScriptingObject* self)
{
    StatePacker* packer = self != nullptr ? static_cast<StatePacker*>(*HandleSlot(self)) : nullptr;
    if (packer == nullptr)
        RaiseNullReferenceException("CHECK_PTR");
    return packer;
}

void BitStream_Serializeb(ScriptingObject* self, int32_t* value)
{
    if (StatePacker* packer = Packer(self))
    {
        bool flag = *value != 0;
        packer->Serialize(flag);
        *value = flag ? 1 : 0;
    }
}

// Script characters are 16 bits; the low byte travels.
void BitStream_Serializec(ScriptingObject* self, uint16_t* value)
{
    if (StatePacker* packer = Packer(self))
    {
        char c = static_cast<char>(*value & 0xFF);
        packer->Serialize(c);
        if (packer->IsReading())
            *value = static_cast<uint8_t>(c);
    }
}

void BitStream_Serializes(ScriptingObject* self, int16_t* value)
{
    if (StatePacker* packer = Packer(self))
        packer->Serialize(*value);
}

void BitStream_Serializei(ScriptingObject* self, int32_t* value)
{
    if (StatePacker* packer = Packer(self))
        packer->Serialize(*value);
}

void BitStream_Serializef(ScriptingObject* self, float* value, float maxDelta)
{
    if (StatePacker* packer = Packer(self))
        packer->Serialize(*value, maxDelta);
}

void BitStream_Serializeq(ScriptingObject* self, Quaternionf* value, float maxDelta)
{
    if (StatePacker* packer = Packer(self))
        packer->Serialize(*value, maxDelta);
}

void BitStream_Serializev(ScriptingObject* self, Vector3f* value, float maxDelta)
{
    if (StatePacker* packer = Packer(self))
        packer->Serialize(*value, maxDelta);
}

void BitStream_Serializen(ScriptingObject* self, NetworkViewID* value)
{
    if (StatePacker* packer = Packer(self))
        packer->Serialize(*value);
}

ScriptingBool BitStream_GetIsReading(ScriptingObject* self)
{
    StatePacker* packer = Packer(self);
    return packer != nullptr && packer->IsReading();
}

ScriptingBool BitStream_GetIsWriting(ScriptingObject* self)
{
    StatePacker* packer = Packer(self);
    return packer != nullptr && !packer->IsReading();
}

void BitStream_SerializeString(ScriptingObject* self, ScriptingObject** value)
{
    StatePacker* packer = Packer(self);
    if (packer == nullptr)
        return;
    core_string text;
    if (!packer->IsReading() && *value != nullptr)
        text = ManagedStringArg{*value}.ToString();
    packer->Serialize(text);
    if (packer->IsReading())
        *value = NewString(text);
}

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkPlayer::Internal_GetIPAddress", NetworkPlayer_GetIPAddress),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkPlayer::Internal_GetPort", NetworkPlayer_GetPort),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkPlayer::Internal_GetGUID", NetworkPlayer_GetGUID),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkPlayer::Internal_GetExternalIP", NetworkPlayer_GetExternalIP),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkPlayer::Internal_GetExternalPort", NetworkPlayer_GetExternalPort),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkPlayer::Internal_GetLocalIP", NetworkPlayer_GetLocalIP),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkPlayer::Internal_GetLocalPort", NetworkPlayer_GetLocalPort),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkPlayer::Internal_GetLocalGUID", NetworkPlayer_GetLocalGUID),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkPlayer::Internal_GetPlayerIndex", NetworkPlayer_GetPlayerIndex),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkViewID::INTERNAL_get_unassigned", NetworkViewID_GetUnassigned),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkViewID::INTERNAL_CALL_Internal_IsMine", NetworkViewID_IsMine),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkViewID::INTERNAL_CALL_Internal_GetOwner", NetworkViewID_GetOwner),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkViewID::INTERNAL_CALL_Internal_GetString", NetworkViewID_GetString),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkViewID::INTERNAL_CALL_Internal_Compare", NetworkViewID_Compare),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkView::INTERNAL_CALL_Find", NetworkView_Find),
    VELMO_SCRIPT_BINDING("VelmoEngine.NetworkMessageInfo::NullNetworkView", NetworkMessageInfo_NullNetworkView),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::Serializeb", BitStream_Serializeb),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::Serializec", BitStream_Serializec),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::Serializes", BitStream_Serializes),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::Serializei", BitStream_Serializei),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::Serializef", BitStream_Serializef),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::INTERNAL_CALL_Serializeq", BitStream_Serializeq),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::INTERNAL_CALL_Serializev", BitStream_Serializev),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::INTERNAL_CALL_Serializen", BitStream_Serializen),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::get_isReading", BitStream_GetIsReading),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::get_isWriting", BitStream_GetIsWriting),
    VELMO_SCRIPT_BINDING("VelmoEngine.BitStream::Serialize", BitStream_SerializeString),
};
} // namespace

void RegisterNetworkingBindings()
{
    RegisterScriptBindingTable(kBindings);
}
