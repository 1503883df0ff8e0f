#pragma once
// Local addresses and ICMP ping over the platform's sockets.
//
// A ping record is shared by its creator and the ping thread, reference
// counted; the thread touches it only under its lock. The socket sits behind
// a seam so tests can take the reply away.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Runtime/Allocator/StlAllocator.h"

class PingTime
{
public:
    explicit PingTime(const char* ip);
    // Shared ownership: the record goes when the count reaches 0.
    void Retain() { m_References.fetch_add(1, std::memory_order_acq_rel); }
    void Release();

    int GetTime() const;   // ms; -1 while pending or after a failure
    bool IsDone() const;
    core_string GetIP() const;
    void SetResult(int time, bool done);
    void Start(); // time -1, not done

private:
    ~PingTime() = default;
    mutable std::mutex m_Lock;
    int m_Time = -1;
    bool m_IsDone = false;
    core_string m_IP;
    std::atomic<int> m_References{1};
};

// One ICMP echo exchange. Open answers false when no socket can be had.
class PingSocket
{
public:
    virtual ~PingSocket() = default;
    virtual bool Open(const char* ip, int receiveTimeoutMs) = 0;
    virtual bool Send(const uint8_t* packet, int length) = 0;
    // Bytes of the next datagram's ICMP message (IP header removed), 0 for
    // an empty one, -1 on error (the receive time-out is one).
    virtual int Receive(uint8_t* buffer, int capacity) = 0;
    virtual void Close() = 0;
};
// The real socket: a datagram ICMP socket, or when the system's ping group
// refuses it a raw ICMP socket.
std::unique_ptr<PingSocket> CreateSystemPingSocket();
typedef std::unique_ptr<PingSocket> (*PingSocketFactory)();
void SetPingSocketFactory(PingSocketFactory factory); // null: the system's

// The 64-byte echo request: type 8, code 0, checksum, identifier 0,
// sequence 0, 56 bytes 'X'.
void BuildEchoRequest(uint8_t (&packet)[64]);
uint16_t InternetChecksum(const uint8_t* data, int length);
// Whether an ICMP message is the echo reply to that request.
bool IsEchoReplyToRequest(const uint8_t* message, int length);

// Runs one ping to the record's address. A reply, or a receive error such as
// the one-second time-out, marks the record done (time -1 for the error);
// any earlier failure leaves it not done with time -1. Releases the caller's
// reference.
void PingWorker(PingTime* record);

// The address this device uses towards the internet: a datagram socket
// connected to the probe address (nothing is sent). Falls back to the first
// internal address, then "0.0.0.0".
core_string GetLocalIP();
// The probe address GetLocalIP connects to (a setting, default a
// documentation-range address).
void SetLocalIPProbeAddress(const char* dotted);
// Up to ten IPv4 interface addresses of interfaces that are up, loopback
// "127.0.0.1" excluded; answers the count.
int GetInternalAddresses(char (&slots)[10][16]);
