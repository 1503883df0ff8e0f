#pragma once
// The identity of a network view: a scene identifier (type 1, fixed when the
// scene was saved, with the level prefix of its scene) or one allocated at
// run time from a view-ID batch (type 0). All zero is "unassigned".
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

namespace netkit
{
class BitStream;
}

struct NetworkViewID
{
    // The largest allocated identifier the compact form carries.
    static constexpr uint32_t kMaxAllocatedID = 536870911;

    uint32_t levelPrefix = 0;
    uint32_t m_ID = 0;
    uint32_t m_Type = 0;

    static NetworkViewID Unassigned() { return NetworkViewID(); }
    static NetworkViewID Scene(uint32_t id, uint32_t prefix = 0) { return NetworkViewID{prefix, id, 1}; }
    static NetworkViewID Allocated(uint32_t id) { return NetworkViewID{0, id, 0}; }

    bool operator==(const NetworkViewID& other) const
    {
        return levelPrefix == other.levelPrefix && m_ID == other.m_ID && m_Type == other.m_Type;
    }
    bool operator!=(const NetworkViewID& other) const { return !(*this == other); }

    // Compact form of 16 or 32 bits. A value no form can hold writes nothing
    // and answers false.
    bool Write(netkit::BitStream& stream) const;
    // False (and the zero identifier) when the bits run out or the stream
    // announces the 64-bit form, which no writer produces.
    static bool Read(netkit::BitStream& stream, NetworkViewID& result);

    // "SceneID: %u Level Prefix: %u" or "AllocatedID: %u".
    core_string ToString() const;

    // Only m_ID and m_Type are stored with a view.
    static const char* GetTypeString() { return "NetworkViewID"; }
    static constexpr bool kMightContainPPtr = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

template<class TransferFunction>
void NetworkViewID::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ID, "m_ID");
    transfer.Transfer(m_Type, "m_Type");
}
