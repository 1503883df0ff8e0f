#pragma once
// A bare ENet host that speaks the kit's connection protocol by hand, as a
// hostile peer could. Every wait is bounded (three seconds by default).
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <cstdint>
#include <vector>

#include "Platform/NetKit/NetKitTypes.h"

namespace kit_test_peers
{
class HandmadeKitPeer
{
public:
    HandmadeKitPeer() = default;
    HandmadeKitPeer(const HandmadeKitPeer&) = delete;
    HandmadeKitPeer& operator=(const HandmadeKitPeer&) = delete;
    ~HandmadeKitPeer()
    {
        if (m_Host != nullptr)
            enet_host_destroy(m_Host);
    }
    void Connect(const netkit::SystemAddress& to)
    {
        m_Host = enet_host_create(nullptr, 1, 2, 0, 0);
        ASSERT_NE(m_Host, nullptr);
        ENetAddress address;
        address.host = to.binaryAddress;
        address.port = to.port;
        m_Peer = enet_host_connect(m_Host, &address, 2, 0);
        ASSERT_NE(m_Peer, nullptr);
        ENetEvent event;
        ASSERT_TRUE(Service(event, [](const ENetEvent& e) { return e.type == ENET_EVENT_TYPE_CONNECT; }));
        // The kit's hello: protocol 1, a GUID, the empty password.
        SendKit({0xC0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0});
        ASSERT_TRUE(Service(event, [](const ENetEvent& e) { return IsKit(e, 0xC1); }));
        enet_packet_destroy(event.packet);
        // The library thins unreliable sends when round trips vary; these
        // all leave, so what the other side drops is its own doing.
        enet_peer_throttle_configure(m_Peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
    }
    void SendKit(const std::vector<uint8_t>& bytes)
    {
        enet_peer_send(m_Peer, 1, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(m_Host);
    }
    // An application message: queued, then sent as the host is pumped.
    void SendApp(const std::vector<uint8_t>& bytes, bool reliable = true)
    {
        enet_peer_send(m_Peer, 0,
                       enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0));
        enet_host_flush(m_Host);
    }
    void Pump()
    {
        ENetEvent event;
        if (enet_host_service(m_Host, &event, 1) > 0)
            Discard(event);
    }
    // The next kit message of the kind; its bytes.
    std::vector<uint8_t> AwaitKit(uint8_t kind)
    {
        ENetEvent event;
        if (!Service(event, [kind](const ENetEvent& e) { return IsKit(e, kind); }))
            return {};
        std::vector<uint8_t> bytes(event.packet->data, event.packet->data + event.packet->dataLength);
        enet_packet_destroy(event.packet);
        return bytes;
    }
    // A ping of the kit's, answered: the other side has read everything this
    // side sent before it. False when no answer came.
    bool Settle()
    {
        const uint8_t mark = ++m_Mark;
        SendKit({0xC3, 0, 0, 0, 0, 0, 0, 0, mark, 0});
        return AwaitKit(0xC4) == std::vector<uint8_t>{0xC4, 0, 0, 0, 0, 0, 0, 0, mark, 0};
    }
    // Pumps until the other side has closed the connection or the time is up.
    bool AwaitDisconnect(uint64_t within = 3000)
    {
        const uint64_t end = netkit::GetTimeMS() + within;
        while (!m_Disconnected && netkit::GetTimeMS() < end)
            Pump();
        return m_Disconnected;
    }
    bool Disconnected() const { return m_Disconnected; }

private:
    static bool IsKit(const ENetEvent& event, uint8_t kind)
    {
        return event.type == ENET_EVENT_TYPE_RECEIVE && event.channelID == 1 && event.packet->dataLength > 0 &&
               event.packet->data[0] == kind;
    }
    void Discard(ENetEvent& event)
    {
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT)
            m_Disconnected = true;
    }
    template<class Match>
    bool Service(ENetEvent& event, Match match)
    {
        const uint64_t end = netkit::GetTimeMS() + 3000;
        while (!m_Disconnected && netkit::GetTimeMS() < end)
        {
            if (enet_host_service(m_Host, &event, 5) <= 0)
                continue;
            if (match(event))
                return true;
            Discard(event);
        }
        return false;
    }

    ENetHost* m_Host = nullptr;
    ENetPeer* m_Peer = nullptr;
    uint8_t m_Mark = 0;
    bool m_Disconnected = false;
};
} // namespace kit_test_peers
