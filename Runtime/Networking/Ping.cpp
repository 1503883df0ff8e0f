#include "Runtime/Networking/Ping.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "Platform/NetKit/NetKitTypes.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
PingSocketFactory s_PingSocketFactory = nullptr;
// TEST-NET-2: routable for the route lookup, owned by nobody.
core_string s_ProbeAddress = "198.51.100.1";

void ReportSystemError(const char* text)
{
    std::fprintf(stderr, "%s: %s\n", text, std::strerror(errno));
}

class SystemPingSocket : public PingSocket
{
public:
    ~SystemPingSocket() override { Close(); }
    bool Open(const char* ip, int receiveTimeoutMs) override
    {
        // The datagram form needs the system's ping group; the raw form
        // needs the raw-socket privilege instead.
        m_Socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
        m_Raw = false;
        if (m_Socket < 0)
        {
            m_Socket = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            m_Raw = true;
        }
        if (m_Socket < 0)
        {
            ReportSystemError("Ping: Error creating socket");
            return false;
        }
        timeval timeout{receiveTimeoutMs / 1000, (receiveTimeoutMs % 1000) * 1000};
        if (setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0)
        {
            ReportSystemError("Ping: Error setting socket options");
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        if (inet_pton(AF_INET, ip, &address.sin_addr) != 1 ||
            connect(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        {
            ReportSystemError("Ping: Error during connect");
            return false;
        }
        return true;
    }
    bool Send(const uint8_t* packet, int length) override
    {
        return send(m_Socket, packet, static_cast<size_t>(length), 0) == length;
    }
    int Receive(uint8_t* buffer, int capacity) override
    {
        uint8_t datagram[128];
        const ssize_t received = recv(m_Socket, datagram, sizeof(datagram), 0);
        if (received < 0)
            return -1; // the receive time-out too (EAGAIN)
        int offset = 0;
        if (m_Raw)
        {
            // A raw socket hands over the IPv4 header too.
            if (received < 20)
                return -1;
            offset = (datagram[0] & 0x0F) * 4;
        }
        int length = static_cast<int>(received) - offset;
        if (length < 0)
            return -1;
        if (length > capacity)
            length = capacity;
        std::memcpy(buffer, datagram + offset, static_cast<size_t>(length));
        return length;
    }
    void Close() override
    {
        if (m_Socket >= 0 && close(m_Socket) != 0)
            ReportSystemError("Ping: Error closing socket");
        m_Socket = -1;
    }
    bool IsRaw() const { return m_Raw; }

private:
    int m_Socket = -1;
    bool m_Raw = false;
};
} // namespace

PingTime::PingTime(const char* ip) : m_IP(ip != nullptr ? ip : "") {}

void PingTime::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

int PingTime::GetTime() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Time;
}

bool PingTime::IsDone() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_IsDone;
}

core_string PingTime::GetIP() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_IP;
}

void PingTime::SetResult(int time, bool done)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Time = time;
    m_IsDone = done;
}

void PingTime::Start()
{
    SetResult(-1, false);
}

std::unique_ptr<PingSocket> CreateSystemPingSocket()
{
    return std::make_unique<SystemPingSocket>();
}

void SetPingSocketFactory(PingSocketFactory factory)
{
    s_PingSocketFactory = factory;
}

uint16_t InternetChecksum(const uint8_t* data, int length)
{
    uint32_t sum = 0;
    for (int i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length & 1)
        sum += static_cast<uint32_t>(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint8_t (&packet)[64])
{
    std::memset(packet, 0, sizeof(packet));
    packet[0] = 8;
    std::memset(packet + 8, 'X', 56);
    const uint16_t checksum = InternetChecksum(packet, 64);
    packet[2] = static_cast<uint8_t>(checksum >> 8);
    packet[3] = static_cast<uint8_t>(checksum);
}

bool IsEchoReplyToRequest(const uint8_t* message, int length)
{
    // Type 0, code 0, identifier 0, sequence 0. A datagram socket's kernel
    // rewrites the identifier to its own and filters replies by it, so the
    // identifier is only compared on what a raw socket sees.
    return length >= 8 && message[0] == 0 && message[1] == 0 && message[6] == 0 && message[7] == 0;
}

void PingWorker(PingTime* record)
{
    record->Start();
    const core_string ip = record->GetIP();
    // Failures before a receive leave the record pending (time -1, not done).
    if (ip.empty())
    {
        ErrorString("No IP present in PingTime structure.");
        record->Release();
        return;
    }
    constexpr int kTimeoutMs = 1000;
    std::unique_ptr<PingSocket> socket = s_PingSocketFactory != nullptr ? s_PingSocketFactory() : CreateSystemPingSocket();
    const SystemPingSocket* system = dynamic_cast<const SystemPingSocket*>(socket.get());
    auto abandon = [&] {
        socket->Close();
        record->Release();
    };
    if (!socket->Open(ip.c_str(), kTimeoutMs))
        return abandon();
    uint8_t request[64];
    BuildEchoRequest(request);
    const uint64_t sent = netkit::GetTimeMS();
    if (!socket->Send(request, sizeof(request)))
    {
        ReportSystemError("Ping: Error sending ICMP packet");
        return abandon();
    }
    int result = -1;
    // Anything else on the socket (a raw socket first sees its own request)
    // is skipped; past the time-out that counts as the receive time-out.
    for (;;)
    {
        uint8_t reply[64];
        const int received = socket->Receive(reply, sizeof(reply));
        const uint64_t now = netkit::GetTimeMS();
        if (received == 0)
        {
            PrintfConsole("Ping: Nothing to receive\n");
            return abandon();
        }
        const bool raw = system != nullptr && system->IsRaw();
        if (received > 0 && IsEchoReplyToRequest(reply, received) && (!raw || (reply[4] == 0 && reply[5] == 0)))
        {
            result = static_cast<int>(now - sent);
            break;
        }
        if (received < 0 || now - sent >= static_cast<uint64_t>(kTimeoutMs))
        {
            if (received > 0)
                errno = EAGAIN;
            ReportSystemError("Ping: Error receiving ICMP packet response. Possibly a timeout.");
            break;
        }
    }
    socket->Close();
    record->SetResult(result, true);
    record->Release();
}

void SetLocalIPProbeAddress(const char* dotted)
{
    s_ProbeAddress = dotted != nullptr ? dotted : "";
}

int GetInternalAddresses(char (&slots)[10][16])
{
    std::memset(slots, 0, sizeof(slots));
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        ReportSystemError("Error getting interface addresses");
        return 0;
    }
    int count = 0;
    for (ifaddrs* entry = list; entry != nullptr && count < 10; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[16];
        const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) == nullptr)
        {
            PrintfConsole("%s: inet_ntop failed!\n", entry->ifa_name);
            continue;
        }
        if (std::strcmp(text, "127.0.0.1") == 0)
            continue;
        // Only the text: the bytes after its end are stale stack, and the
        // slots travel to the master server and are compared as bytes.
        std::memcpy(slots[count++], text, std::strlen(text));
    }
    freeifaddrs(list);
    return count;
}

namespace
{
core_string FirstInternalAddressOrNone()
{
    char slots[10][16];
    return GetInternalAddresses(slots) > 0 ? core_string(slots[0]) : core_string("0.0.0.0");
}
} // namespace

core_string GetLocalIP()
{
    const int handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (handle < 0)
    {
        ReportSystemError("GetLocalIP: Error setting socket");
        return "0.0.0.0";
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    core_string answer;
    if (inet_pton(AF_INET, s_ProbeAddress.c_str(), &target.sin_addr) != 1 ||
        connect(handle, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
    {
        ReportSystemError("GetLocalIP: Error during connect");
        answer = FirstInternalAddressOrNone();
    }
    else
    {
        sockaddr_in local{};
        socklen_t size = sizeof(local);
        char text[16] = "0.0.0.0";
        if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
            inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)) == nullptr)
        {
            ReportSystemError("GetLocalIP: Error using getsockname");
            answer = FirstInternalAddressOrNone();
        }
        else
            answer = text;
    }
    close(handle);
    return answer;
}
