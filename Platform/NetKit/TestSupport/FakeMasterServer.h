#pragma once
// A master server for tests, on 127.0.0.1: it keeps one table of host rows
// per game type through the kit's database protocol, gives each new row an
// identifier ([200][u32]) and answers queries with 13-column tables (0-3 and
// 12 its own, 4-11 the host's cells). Its own thread serves the peer.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/NetKit/DatabaseClient.h"
#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/TestSupport/ServiceIntake.h"

namespace netkit
{
class FakeMasterServer
{
public:
    FakeMasterServer() = default;
    ~FakeMasterServer() { Stop(); }
    FakeMasterServer(const FakeMasterServer&) = delete;
    FakeMasterServer& operator=(const FakeMasterServer&) = delete;

    // False when the port cannot be bound.
    bool Start(uint16_t port = 0);
    void Stop();
    SystemAddress GetAddress() const { return m_Peer.GetInternalID(); }

    // A copy of the game type's rows (empty for an unknown type).
    std::vector<DatabaseTable::Row> Rows(const std::string& gameType) const;
    // Update requests received so far.
    int UpdateCount() const { return m_Updates.load(); }
    // Sends raw bytes to every connected peer.
    bool SendToAll(const std::vector<uint8_t>& bytes);
    // Adds a row as stored (13 cells), as if a host had registered it.
    void AddRow(const std::string& gameType, const std::vector<DatabaseCell>& cells);

private:
    void Run();
    void Handle(const Packet& packet);

    Peer m_Peer;
    ServiceIntake m_Intake{[this](const Packet& packet) { Handle(packet); }};
    std::thread m_Thread;
    std::atomic<bool> m_Quit{false};
    std::atomic<int> m_Updates{0};
    mutable std::mutex m_Lock;
    std::map<std::string, std::vector<DatabaseTable::Row>> m_Tables;
    uint32_t m_NextRowID = 1;
};
} // namespace netkit
