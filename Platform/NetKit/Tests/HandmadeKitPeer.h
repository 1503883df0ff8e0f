#pragma once
// A bare ENet host that speaks the kit's connection protocol by hand, as a
// hostile peer could. Every wait is bounded (three seconds by default).
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
        Open(to);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        Hello();
    }
    // The library's connection alone: no hello is said.
    void Open(const netkit::SystemAddress& to)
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
        m_OpenedAt = netkit::GetTimeMS();
    }
    void Hello()
    {
        ENetEvent event;
        // The kit's hello: protocol 1, a GUID, the empty password.
        SendKit({0xC0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0});
        ASSERT_TRUE(Service(event, [](const ENetEvent& e) { return IsKit(e, 0xC1); }));
        enet_packet_destroy(event.packet);
        // The library thins unreliable sends when round trips vary; these
        // all leave, so what the other side drops is its own doing.
        enet_peer_throttle_configure(m_Peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
    }
    void SendKit(const std::vector<uint8_t>& bytes) { Send(1, bytes, true); }
    // An application message: queued, then sent as the host is pumped.
    void SendApp(const std::vector<uint8_t>& bytes, bool reliable = true) { Send(0, bytes, reliable); }
    void Pump()
    {
        ENetEvent event;
        if (enet_host_service(m_Host, &event, 1) > 0)
            Discard(event);
    }
    // Takes what has arrived without waiting (acknowledgements go out).
    void Poll()
    {
        ENetEvent event;
        while (enet_host_service(m_Host, &event, 0) > 0)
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
    // When the library connected, and when the other side's close arrived (GetTimeMS).
    uint64_t OpenedAt() const { return m_OpenedAt; }
    uint64_t DisconnectedAt() const { return m_DisconnectedAt; }

    // Sends, as raw datagrams on the application channel, every fragment
    // but the last of a reliable message declaring `bytes`, so the other
    // side's library keeps it waiting for the rest. With settleEvery, the
    // other side answers a ping after each run of that many fragments, so
    // all of them have been read once this returns. False when a ping went
    // unanswered (the connection was closed).
    bool SendUnfinished(uint32_t bytes, uint32_t settleEvery = 0)
    {
        const uint32_t count = (bytes + kFragmentBytes - 1) / kFragmentBytes;
        const uint16_t start = m_NextSequence;
        // The last fragment's number stays unused, so the message never completes.
        m_NextSequence = static_cast<uint16_t>(m_NextSequence + count);
        std::vector<uint8_t> datagram(sizeof(ENetProtocolHeader) + sizeof(ENetProtocolSendFragment) + kFragmentBytes, 0x41);
        for (uint32_t n = 0; n + 1 < count; ++n)
        {
            const uint32_t offset = n * kFragmentBytes;
            const uint32_t length = std::min(kFragmentBytes, bytes - offset);
            ENetProtocolHeader header;
            header.peerID = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(
                m_Peer->outgoingPeerID | (m_Peer->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT) |
                ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
            header.sentTime = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(enet_time_get() & 0xFFFF));
            ENetProtocolSendFragment fragment;
            fragment.header.command = static_cast<enet_uint8>(int(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT) | int(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
            fragment.header.channelID = 0;
            fragment.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(start + n));
            fragment.startSequenceNumber = ENET_HOST_TO_NET_16(start);
            fragment.dataLength = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(length));
            fragment.fragmentCount = ENET_HOST_TO_NET_32(count);
            fragment.fragmentNumber = ENET_HOST_TO_NET_32(n);
            fragment.totalLength = ENET_HOST_TO_NET_32(bytes);
            fragment.fragmentOffset = ENET_HOST_TO_NET_32(offset);
            std::memcpy(datagram.data(), &header, sizeof(header));
            std::memcpy(datagram.data() + sizeof(header), &fragment, sizeof(fragment));
            ENetBuffer buffer;
            buffer.data = datagram.data();
            buffer.dataLength = sizeof(header) + sizeof(fragment) + length;
            if (enet_socket_send(m_Host->socket, &m_Peer->address, &buffer, 1) < 0)
                return false;
            if (settleEvery != 0 && (n % settleEvery == settleEvery - 1 || n + 2 == count) && !Settle())
                return false;
        }
        return true;
    }

private:
    // The library keeps the packet only when it takes it (not once the connection is closed).
    void Send(enet_uint8 channel, const std::vector<uint8_t>& bytes, bool reliable)
    {
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(m_Peer, channel, packet) != 0)
            enet_packet_destroy(packet);
        enet_host_flush(m_Host);
    }
    static bool IsKit(const ENetEvent& event, uint8_t kind)
    {
        return event.type == ENET_EVENT_TYPE_RECEIVE && event.channelID == 1 && event.packet->dataLength > 0 &&
               event.packet->data[0] == kind;
    }
    void Discard(ENetEvent& event)
    {
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT && !m_Disconnected)
        {
            m_Disconnected = true;
            m_DisconnectedAt = netkit::GetTimeMS();
        }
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

    // A raw message's fragment: with the datagram's header and the command
    // it stays within the largest datagram the library reads (4096 bytes).
    static constexpr uint32_t kFragmentBytes = 4000;

    ENetHost* m_Host = nullptr;
    ENetPeer* m_Peer = nullptr;
    uint8_t m_Mark = 0;
    bool m_Disconnected = false;
    uint64_t m_OpenedAt = 0;
    uint64_t m_DisconnectedAt = 0;
    // Raw messages' reliable numbers on the application channel, which the library never uses here.
    uint16_t m_NextSequence = 1;
};
} // namespace kit_test_peers
