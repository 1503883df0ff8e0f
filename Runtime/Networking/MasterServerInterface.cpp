/*
 * Registers a running game as a host row at a master server, keeps that row current and reads back
 * lists of hosts. Registration goes over the network manager's peer and queries over m_Peer, each
 * with its own database client plugin. Either may start without a connection: it saves its texts,
 * sets a pending flag and returns, and HandleMasterMessage repeats the call once the master
 * accepts. UpdateMasterServer drives the timed row updates and drains m_Peer. Both paths share
 * m_GameType, and outcomes are reported as engine events that carry a number.
 */
#include "Runtime/Networking/MasterServerInterface.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/Peer.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/Ping.h"

namespace
{
// The default master server: a name that never resolves, so nothing leaves
// for the internet unless a caller sets the address.
const char* const kDefaultMasterServerHost = "masterserver.velmo.invalid";
// QuitMasterServer puts this port back. It must agree with the initial value of m_MasterPort in
// the header, or an interface that has quit would resolve another port than a new one.
constexpr uint16_t kDefaultMasterServerPort = 23466;
// Width of one address text in the IP cell. BuildHostRow writes slots of this size and
// ReadHostList splits the cell by it, so the two must agree: 3 addresses take 48 bytes.
constexpr int kAddressSlotSize = 16;

// The index here is the column's place in m_HostRow, in kColumnTypes and in the values of
// BuildHostRow. In a query reply the same columns sit four places later: the game name, 1 here, is
// cell 5 in ReadHostList.
const char* const kColumnNames[8] = {"NAT",           "Game name",          "Connected players", "Player limit",
                                     "Password protected", "IP address", "Port",              "Comment"};
const uint8_t kColumnTypes[8] = {netkit::kCellNumeric, netkit::kCellText,    netkit::kCellNumeric, netkit::kCellNumeric,
                                 netkit::kCellNumeric, netkit::kCellBinary, netkit::kCellNumeric, netkit::kCellText};

// Lines of the interface follow the network manager's debug level.
void MasterLog(NetworkLogKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void MasterLog(NetworkLogKind kind, const char* format, ...)
{
    // The interface can log without a network manager; the debug level is then taken as 0.
    const NetworkManager* manager = GetNetworkManagerPtr();
    va_list args;
    va_start(args, format);
    NetworkManager::WriteLogV(manager != nullptr ? manager->GetDebugLevel() : 0, kind, format, args);
    va_end(args);
}

// An address with both parts zero counts as not set. ResolveMasterAddress looks up the default
// host in that case, and QuitMasterServer returns to that state.
bool IsZero(const netkit::SystemAddress& address)
{
    return address.binaryAddress == 0 && address.port == 0;
}

// Tests the type as well as the empty flag, so a numeric or binary cell in a name or guid column
// makes ReadHostList drop the row.
bool HoldsText(const netkit::DatabaseCell& cell)
{
    return cell.columnType == netkit::kCellText && !cell.isEmpty;
}

// A numeric cell truncated to an int; false for a value no int holds (NaN,
// infinities, beyond the range), which the master's rows never carry.
bool TruncatedInt(const netkit::DatabaseCell& cell, int& out)
{
    const double value = cell.numeric;
    // Casting a double whose whole part does not fit an int is undefined, so the range is tested
    // first. The limits lie one beyond the int range because the cast cuts the fraction:
    // 2147483647.5 passes and becomes 2147483647, while 2147483648.0 fails.
    if (!std::isfinite(value) || value <= static_cast<double>(INT_MIN) - 1.0 || value >= static_cast<double>(INT_MAX) + 1.0)
        return false;
    out = static_cast<int>(value);
    return true;
}
} // namespace

MasterServerInterface::MasterServerInterface(MemoryLabel label)
    : GlobalGameManager(label), m_Peer(std::make_unique<netkit::Peer>()), m_EventSink(&SendNetworkEventToActiveGameObjects),
      m_Realtime(&NetworkRealtime)
{
    // Starts the 20-second idle count of UpdateMasterServer at creation rather than at the clock's
    // zero.
    m_LastQueryTime = m_Realtime();
}

MasterServerInterface::~MasterServerInterface() = default;

template<class TransferFunction>
void MasterServerInterface::Transfer(TransferFunction& transfer)
{
    // Only the base class's data is transferred. The master address, the registration and the host
    // list exist at run time alone.
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(MasterServerInterface)

void MasterServerInterface::CleanupBeforeDestroy()
{
    // The registration client is a member of this object but is attached to the manager's peer. It
    // must be detached before this object goes, or that peer would keep a pointer to a dead
    // plugin.
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->GetPeer().DetachPlugin(&m_RegistrationClient);
    if (m_Peer)
    {
        m_Peer->DetachPlugin(&m_QueryClient);
        m_Peer->Shutdown(0);
    }
    Super::CleanupBeforeDestroy();
}

void MasterServerInterface::SendEvent(const EngineMessage& message, int value)
{
    // The sink receives a reference to this local, so it must not keep it after the call. With a
    // null sink the event is dropped.
    MessageData data = MessageData::FromInt(value);
    if (m_EventSink != nullptr)
        m_EventSink(message, data);
}

bool MasterServerInterface::ResolveMasterAddress()
{
    // An address set by a caller, by a redirect or by an earlier lookup is kept; the lookup runs
    // only while the address is zero.
    if (!IsZero(m_MasterAddress))
        return true;
    if (netkit::ResolveHostAddress(kDefaultMasterServerHost, m_MasterPort, m_MasterAddress))
        return true;
    // Back to the unset state, so that a later call tries the lookup again instead of using a
    // half-filled address.
    m_MasterAddress = netkit::SystemAddress{0, 0};
    MasterLog(kNetLogError, "Cannot resolve master server address, you must be connected to the internet before using it or "
                            "set the address to something accessible to you.");
    return false;
}

// True only when a request can be sent at once. Otherwise the caller must stop: either an error
// was reported or the connection is under way and the registration is repeated later.
// m_MasterAddress must be resolved before the call.
bool MasterServerInterface::EnsureMasterConnection()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return false;
    netkit::Peer& peer = manager->GetPeer();
    // Being active is not enough, since this peer also carries the game's own connections; it must
    // be connected to the master's address.
    if (peer.IsActive() && peer.IsConnected(m_MasterAddress))
        return true;
    if (!peer.Connect(m_MasterAddress.ToString(false).c_str(), m_MasterAddress.port, "", 0))
    {
        MasterLog(kNetLogError, "Internal error while attempting to connect to master server\n");
        SendEvent(kOnFailedToConnectToMasterServer, -5);
        return false;
    }
    MasterLog(kNetLogInfo, "Attempting to connect to master server at %s:%d", m_MasterAddress.ToString(false).c_str(),
              static_cast<int>(m_MasterAddress.port));
    // Makes HandleMasterMessage call RegisterHost with the saved texts once the master accepts. It
    // is set only after Connect succeeded: RegisterHost returns at once while it is set, so a
    // failed attempt must not leave it behind.
    m_PendingRegistration = true;
    return false;
}

// Starts m_Peer if it is not running and begins connecting to the master. True means only that the
// attempt began; QueryHostList then marks the query as pending until the master accepts.
bool MasterServerInterface::StartOwnPeer()
{
    // The query peer only connects out: no one may connect to it.
    if (!m_Peer->IsActive() && !m_Peer->Startup(0, 0, "127.0.0.1"))
    {
        SendEvent(kOnFailedToConnectToMasterServer, -2);
        return false;
    }
    // Attached on each start, because UnregisterHost and a redirect detach the client when they
    // shut the peer down.
    m_Peer->AttachPlugin(&m_QueryClient);
    if (m_Peer->Connect(m_MasterAddress.ToString(false).c_str(), m_MasterAddress.port, "", 0))
        return true;
    // Tells a failed attempt from a full peer. Only the first sends an event; the second is just
    // logged.
    if (m_Peer->GetConnectionCount() < m_Peer->GetMaximumNumberOfPeers())
    {
        MasterLog(kNetLogError, "Internal error while attempting to connect to master server.");
        SendEvent(kOnFailedToConnectToMasterServer, -3);
    }
    else
        MasterLog(kNetLogError, "Internal error while connecting to master server. Too many connected peers.");
    return false;
}

// Checks the input, saves the texts and sends a new row if the master is connected. If not, the
// saved texts are used again when the connection is accepted. Bad input is reported through
// kOnMasterServerEvent: 0 for an empty game type, 1 for an empty name, 2 when no host is running.
void MasterServerInterface::RegisterHost(const char* gameType, const char* gameName, const char* comment)
{
    const double now = m_Realtime();
    // Silently drops calls made while a registration waits for its connection, or less than 2
    // seconds after the last row was sent. With a row sent at 10.0, a call at 11.5 is dropped and
    // one at 12.0 goes on.
    if (m_PendingRegistration || now - m_LastUpdateTime < 2.0)
        return;
    NetworkManager* manager = GetNetworkManagerPtr();
    if (gameType == nullptr || gameType[0] == '\0')
    {
        MasterLog(kNetLogError, "Empty game type given during host registration, aborting");
        SendEvent(kOnMasterServerEvent, 0);
        return;
    }
    if (gameName == nullptr || gameName[0] == '\0')
    {
        MasterLog(kNetLogError, "Empty game name given during host registration, aborting");
        SendEvent(kOnMasterServerEvent, 1);
        return;
    }
    if (manager == nullptr || manager->GetLocalPort() == 0)
    {
        MasterLog(kNetLogError, "It's not possible to register a host until it is running.");
        SendEvent(kOnMasterServerEvent, 2);
        return;
    }
    // The arguments may be this interface's own texts (a replayed registration).
    const core_string type = gameType, name = gameName, text = comment != nullptr ? comment : "";
    // Saved before the connection is checked, because the repeated call after the connection is
    // accepted has only these members to read.
    m_GameType = type;
    m_GameName = name;
    m_Comment = text;
    manager->GetPeer().AttachPlugin(&m_RegistrationClient);
    if (!ResolveMasterAddress() || !EnsureMasterConnection())
        return;

    // The result is not needed here: a registration sends the row even if no cell changed, unlike
    // SendHostUpdate.
    BuildHostRow();
    // Restarts both the 2-second limit above and the m_UpdateRate interval of UpdateMasterServer.
    m_LastUpdateTime = now;
    // Sent without a row identifier, so this is a new row. The master's identifier arrives later
    // as kMsgMasterIdentifier, and SendHostUpdate then uses it.
    m_RegistrationClient.UpdateRow(m_RequestPrefix, m_GameType.c_str(), "", 1, false, 0, m_HostRow, 8, m_MasterAddress, false);
    const bool nat = manager->IsNatPluginAttached();
    MasterLog(kNetLogFull,
              "Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, %s, \"%s\"",
              nat ? "" : "non-", m_GameName.c_str(), static_cast<int>(m_HostRow[2].numeric),
              static_cast<int>(m_HostRow[3].numeric), m_HostRow[4].numeric != 0.0 ? "password protected" : "not password protected",
              m_Comment.c_str());
    m_Registered = true;
}

// Collects the host's current state, compares it with m_HostRow and rewrites the row only on a
// difference. The stored row thus doubles as the record of what was built last, which is how
// SendHostUpdate avoids sending the same data twice.
bool MasterServerInterface::BuildHostRow()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return false;
    char slots[10][16];
    // The slots are compared and sent at full width, so the bytes after each text must be zero.
    // Leftover stack bytes would make equal addresses look changed.
    std::memset(slots, 0, sizeof(slots));
    const int addresses = GetInternalAddresses(slots);
    if (addresses == 0)
        MasterLog(kNetLogError, "Could not retrieve internal IP address. Host registration failed.");
    // A server that is not dedicated counts itself as a player, in the count and in the limit
    // alike: 3 connected players of 8 are listed as 4 of 9.
    const int self = m_DedicatedServer ? 0 : 1;
    // The zeros at 1, 5 and 7 only hold the places of the text and binary columns, which are
    // filled separately below.
    const double values[8] = {manager->IsNatPluginAttached() ? 1.0 : 0.0,
                              0.0,
                              static_cast<double>(manager->GetPlayerCount() + self),
                              static_cast<double>(manager->GetMaxConnections() + self),
                              manager->GetPeer().HasIncomingPassword() ? 1.0 : 0.0,
                              0.0,
                              static_cast<double>(manager->GetPeer().GetInternalID().port),
                              0.0};
    const size_t addressBytes = static_cast<size_t>(addresses) * kAddressSlotSize;
    // An empty first cell means that no row was built yet. The size is compared before the bytes,
    // so memcmp stays inside the stored cell: 2 addresses need exactly 32 bytes there.
    const bool unchanged = !m_HostRow[0].isEmpty && m_HostRow[0].numeric == values[0] && m_HostRow[1].text == m_GameName.c_str() &&
                           m_HostRow[2].numeric == values[2] && m_HostRow[3].numeric == values[3] &&
                           m_HostRow[4].numeric == values[4] && addressBytes != 0 && m_HostRow[5].binary.size() == addressBytes &&
                           std::memcmp(m_HostRow[5].binary.data(), slots, addressBytes) == 0 &&
                           m_HostRow[6].numeric == values[6] && m_HostRow[7].text == m_Comment.c_str();
    if (unchanged)
        return false;
    for (int i = 0; i < 8; ++i)
    {
        m_HostRow[i].Clear();
        m_HostRow[i].columnName = kColumnNames[i];
        m_HostRow[i].columnType = kColumnTypes[i];
    }
    for (int i : {0, 2, 3, 4, 6})
        m_HostRow[i].SetNumeric(values[i]);
    m_HostRow[1].SetText(m_GameName.c_str());
    m_HostRow[5].SetBinary(slots, addressBytes);
    m_HostRow[7].SetText(m_Comment.c_str());
    return true;
}

// Sends the row if it differs from the last one built. Without a connection it only starts one;
// the row then goes out through the repeated RegisterHost.
void MasterServerInterface::SendHostUpdate()
{
    if (m_PendingUpdate)
    {
        MasterLog(kNetLogInfo, "Still waiting for a master server reponse to another host update, ignoring this update.");
        return;
    }
    // The order matters. BuildHostRow overwrites the stored row, so if it ran before the
    // connection was known to be up, a change would be stored unsent and the next call would find
    // nothing new.
    if (!ResolveMasterAddress() || !EnsureMasterConnection() || !BuildHostRow())
        return;
    m_LastUpdateTime = m_Realtime();
    // An identifier of -1 means the master has not assigned one. The row then goes out as a new
    // one instead of an update of an existing row.
    const bool known = m_HostIdentifier != -1;
    m_RegistrationClient.UpdateRow(m_RequestPrefix, m_GameType.c_str(), "", 1, known, known ? static_cast<uint32_t>(m_HostIdentifier) : 0,
                                   m_HostRow, 8, m_MasterAddress, false);
    if (known)
        MasterLog(kNetLogInfo, "Sent host update to master server with identifier %d", m_HostIdentifier);
    else
        MasterLog(kNetLogInfo, "Sent new host update to master server");
    m_Registered = true;
}

void MasterServerInterface::QueryHostList(const char* gameType)
{
    // Stamped before any check, so even a call that is turned away puts off the idle shutdown in
    // UpdateMasterServer.
    m_LastQueryTime = m_Realtime();
    if (m_PendingQuery)
        return;
    if (gameType == nullptr || gameType[0] == '\0')
    {
        MasterLog(kNetLogError, "Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    // Kept for the reply: ReadHostList writes this type into each entry, and a query that has to
    // wait is repeated with it.
    m_GameType = core_string(gameType);
    if (!ResolveMasterAddress())
        return;
    // A connected peer is asked at once. Otherwise the peer is started and the query waits for
    // kIDConnectionRequestAccepted; the reply comes later as a packet in both cases.
    if (m_Peer->IsActive() && m_Peer->IsConnected(m_MasterAddress))
        m_QueryClient.QueryTable(m_RequestPrefix, m_GameType.c_str(), "", m_MasterAddress, false);
    else if (StartOwnPeer())
        m_PendingQuery = true;
}

void MasterServerInterface::UnregisterHost()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
    {
        // Must come before the members are cleared, since the removal needs both the game type and
        // the identifier.
        if (manager->GetPeer().IsConnected(m_MasterAddress) && m_HostIdentifier != -1)
            m_RegistrationClient.RemoveRow(m_GameType.c_str(), "", static_cast<uint32_t>(m_HostIdentifier), m_MasterAddress, false);
        if (manager->IsServer())
            manager->GetPeer().DetachPlugin(&m_RegistrationClient);
    }
    m_HostIdentifier = -1;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Registered = false;
    m_Peer->Shutdown(200);
    m_Peer->DetachPlugin(&m_QueryClient);
}

void MasterServerInterface::UpdateMasterServer()
{
    if (!m_Peer)
        return;
    const double now = m_Realtime();
    // The row is refreshed only after more than m_UpdateRate seconds: at a rate of 10 and a last
    // update at 100.0, 110.0 is too early and 110.5 is due. A rate of 0 turns this off. If no cell
    // changed, the time is not restamped, so the check repeats each frame and a later change goes
    // out on the next one.
    if (m_UpdateRate > 0 && m_Registered && now - m_LastUpdateTime > m_UpdateRate && m_GameName.size() > 1 &&
        !m_PendingRegistration)
        SendHostUpdate();
    if (!m_Peer->IsActive())
        return;
    // Closes an idle query peer: with the last query at 30.0 it shuts down just after 50.0. The
    // next QueryHostList starts it again through StartOwnPeer.
    if (!m_Registered && !m_PendingRegistration && now - m_LastQueryTime > 20.0)
    {
        m_Peer->Shutdown(50);
        return;
    }
    while (netkit::Packet* packet = m_Peer->Receive())
    {
        // The query peer talks to the master only.
        if (packet->systemAddress == m_MasterAddress)
            HandleMasterMessage(*packet);
        else
            MasterLog(kNetLogDebugError, "Message %d from %s, which is not the master server; ignored",
                      packet->length > 0 ? static_cast<int>(packet->data[0]) : -1, packet->systemAddress.ToString().c_str());
        // The packet goes back to the peer here, so a handler must copy whatever it wants to keep.
        m_Peer->DeallocatePacket(packet);
    }
}

void MasterServerInterface::HandleMasterMessage(const netkit::Packet& packet)
{
    // The first byte selects the message and is read below, and ReadHostList subtracts it from the
    // length, so an empty packet must stop here.
    if (packet.length == 0)
        return;
    NetworkManager* manager = GetNetworkManagerPtr();
    const std::string sender = packet.systemAddress.ToString();
    netkit::BitStream stream(packet.data, packet.length);
    // Skips the message byte, so that the reads in the cases start at the body.
    stream.IgnoreBits(8);
    switch (packet.data[0])
    {
    case netkit::kIDConnectionRequestAccepted:
    {
        MasterLog(kNetLogInfo, "Connected to master server at %s", sender.c_str());
        // Copies, because the calls below assign these same members while they run.
        const core_string type = m_GameType, name = m_GameName, comment = m_Comment;
        if (m_PendingRegistration)
        {
            // Cleared before the call, since RegisterHost returns at once while the flag is set.
            // The query below follows the same order.
            m_PendingRegistration = false;
            RegisterHost(type.c_str(), name.c_str(), comment.c_str());
        }
        if (m_PendingQuery)
        {
            m_PendingQuery = false;
            QueryHostList(type.c_str());
        }
        if (m_PendingUpdate)
        {
            m_PendingUpdate = false;
            SendHostUpdate();
        }
        return;
    }
    case netkit::kIDConnectionAttemptFailed:
        MasterLog(kNetLogError, "Failed to connect to master server at %s", sender.c_str());
        SendEvent(kOnFailedToConnectToMasterServer, 15);
        m_PendingRegistration = m_PendingUpdate = m_Registered = false;
        return;
    case netkit::kIDAlreadyConnected:
        MasterLog(kNetLogDebugError, "Already connected to the master server, the server probably hasn't cleaned up because of "
                                     "an abrupt disconnection.");
        SendEvent(kOnFailedToConnectToMasterServer, 16);
        m_PendingQuery = false;
        return;
    case netkit::kIDDisconnectionNotification:
        MasterLog(kNetLogInfo, "Disconnected from master server");
        SendEvent(kOnDisconnectedFromMasterServer, 19);
        m_PendingQuery = false;
        return;
    case netkit::kIDConnectionLost:
        if (manager != nullptr && manager->IsServer())
        {
            MasterLog(kNetLogInfo, "Lost connection to master server, reconnecting and resending host info");
            // The new connection makes EnsureMasterConnection set the registration flag again, and
            // the host is then registered afresh once the master accepts.
            m_PendingRegistration = m_PendingUpdate = m_Registered = false;
            SendHostUpdate();
        }
        else
        {
            MasterLog(kNetLogError, "Connection with master server lost");
            SendEvent(kOnDisconnectedFromMasterServer, 20);
            m_PendingQuery = false;
        }
        return;
    case netkit::kIDConnectionBanned:
        MasterLog(kNetLogError, "Temporarily banned from the master server");
        SendEvent(kOnFailedToConnectToMasterServer, 22);
        return;
    case netkit::kIDDatabaseQueryReply:
        MasterLog(kNetLogInfo, "Incoming host list query response from master server.");
        // The list is filled before the event goes out, so a receiver can read GetHostList at
        // once.
        ReadHostList(packet);
        SendEvent(kOnMasterServerEvent, 4);
        return;
    case netkit::kIDDatabaseUnknownTable:
        MasterLog(kNetLogError, "Unkown game type");
        return;
    case netkit::kIDDatabaseIncorrectPassword:
        MasterLog(kNetLogError, "Incorrect master server password");
        return;
    case kMsgMasterIdentifier:
    {
        uint32_t identifier = 0;
        if (!stream.Read(identifier))
            return;
        MasterLog(kNetLogInfo, "Received identifier %u from master server", identifier);
        SendEvent(kOnMasterServerEvent, 3);
        m_HostIdentifier = static_cast<int>(identifier);
        return;
    }
    case kMsgMasterRedirect:
    {
        netkit::SystemAddress master, facilitator;
        // Both addresses are read before anything changes, so a message that is cut short leaves
        // the current master in place.
        if (!stream.Read(master) || !stream.Read(facilitator))
            return;
        if (manager != nullptr)
        {
            manager->ChangeFacilitator(facilitator);
            manager->SetMasterServerSeen(m_MasterAddress);
        }
        // Kept because the old connection is closed below, after m_MasterAddress already names the
        // new master.
        const netkit::SystemAddress previous = m_MasterAddress;
        m_MasterAddress = master;
        m_PendingRegistration = m_PendingUpdate = m_Registered = false;
        if (manager != nullptr && manager->IsServer())
        {
            manager->GetPeer().CloseConnection(previous, true);
            MasterLog(kNetLogInfo, "Redirecting master server host updates to %s", master.ToString().c_str());
            MasterLog(kNetLogInfo, "Changing facilitator location to %s", facilitator.ToString().c_str());
            SendHostUpdate();
        }
        else
        {
            MasterLog(kNetLogInfo, "Redirecting master server host list queries to %s", master.ToString().c_str());
            MasterLog(kNetLogInfo, "Changing facilitator location to %s", facilitator.ToString().c_str());
            // QueryHostList starts the peer anew against the new address and asks for the same
            // game type again.
            m_Peer->Shutdown(200);
            m_Peer->DetachPlugin(&m_QueryClient);
            const core_string type = m_GameType;
            QueryHostList(type.c_str());
        }
        return;
    }
    case kMsgMasterText:
    {
        int32_t length = 0;
        if (!stream.Read(length) || length < 1)
            return;
        // The length comes from the other side: the packet's end is the limit.
        const uint32_t available = stream.GetNumberOfUnreadBits() / 8;
        // A stated length of 500 with 20 bytes left gives a text of 20 bytes, so neither the
        // allocation nor the read goes beyond the packet.
        const uint32_t count = static_cast<uint32_t>(length) < available ? static_cast<uint32_t>(length) : available;
        std::string text(count, '\0');
        stream.ReadBytes(text.data(), count);
        MasterLog(kNetLogPlain, "Message from master server: %s", text.c_str());
        return;
    }
    default:
        MasterLog(kNetLogDebugError, "Unknown message from master server (%s) %d", sender.c_str(), static_cast<int>(packet.data[0]));
        return;
    }
}

// One message makes at most one line of each kind, however many of its rows
// are bad: a 64 KB list holds thousands of rows.
void MasterServerInterface::ReadHostList(const netkit::Packet& packet)
{
    // The old list goes first, so a malformed reply leaves a shorter or empty list, not stale
    // hosts.
    m_HostList.clear();
    netkit::DatabaseTable table;
    // A false result means the table was cut off; the rows decoded up to that point are still
    // listed.
    const bool complete = netkit::DecodeResultTable(packet.data + 1, packet.length - 1, table);
    int droppedRows = 0;
    int badAddressRows = 0;
    size_t firstBadAddressSize = 0;
    for (const netkit::DatabaseTable::Row& row : table.rows)
    {
        const std::vector<netkit::DatabaseCell>& cells = row.cells;
        HostEntry entry;
        int password = 0;
        // Numbers an int cannot hold, and ports no socket has, make a row malformed.
        if (cells.size() < 13 || !HoldsText(cells[5]) || cells[9].isEmpty || cells[9].binary.empty() ||
            cells[10].numeric == 0.0 || !HoldsText(cells[12]) || !TruncatedInt(cells[4], entry.useNat) ||
            !TruncatedInt(cells[6], entry.connectedPlayers) || !TruncatedInt(cells[7], entry.playerLimit) ||
            !TruncatedInt(cells[8], password) || !TruncatedInt(cells[10], entry.port) || entry.port < 1 ||
            entry.port > 0xFFFF)
        {
            ++droppedRows;
            continue;
        }
        entry.gameType = m_GameType;
        entry.gameName = cells[5].text.c_str();
        entry.passwordProtected = cells[8].numeric != 0.0;
        entry.comment = cells[11].isEmpty ? core_string() : core_string(cells[11].text.c_str());
        entry.guid = cells[12].text.c_str();
        const std::vector<uint8_t>& ip = cells[9].binary;
        // A row with a bad address size stays in the list, only without addresses: 20 bytes leave
        // a remainder of 4 and are skipped, while 32 bytes give two slots.
        if (ip.size() % kAddressSlotSize != 0)
        {
            if (badAddressRows++ == 0)
                firstBadAddressSize = ip.size();
        }
        else
            for (size_t slot = 0; slot < ip.size() / kAddressSlotSize; ++slot)
            {
                const char* text = reinterpret_cast<const char*>(ip.data() + slot * kAddressSlotSize);
                // The first empty slot ends the addresses.
                if (text[0] == '\0')
                    break;
                // An address that fills its slot has no terminator, so the length is limited to
                // the slot's width.
                entry.ip.push_back(core_string(text, strnlen(text, kAddressSlotSize)));
            }
        m_HostList.push_back(std::move(entry));
    }
    if (badAddressRows == 1)
        MasterLog(kNetLogError, "Malformed data inside IP information packet. Size was %d", static_cast<int>(firstBadAddressSize));
    else if (badAddressRows > 1)
        MasterLog(kNetLogError, "Malformed data inside IP information packet of %d hosts, listed without addresses. Size was %d first",
                  badAddressRows, static_cast<int>(firstBadAddressSize));
    if (droppedRows > 0 || !complete)
        MasterLog(kNetLogError, "Received malformed data in the host list from the master server: %d of %d rows dropped%s\n", droppedRows,
                  static_cast<int>(table.rows.size()), complete ? "" : ", the rest of the list cut off");
}

// Returns the members to their starting values. With the address zeroed, the next use resolves the
// default host again unless a caller sets an address first.
void MasterServerInterface::QuitMasterServer()
{
    m_Peer->Shutdown(100);
    m_HostList.clear();
    m_MasterAddress = netkit::SystemAddress{0, 0};
    m_MasterPort = kDefaultMasterServerPort;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_PendingRegistration = m_PendingQuery = m_PendingUpdate = m_Registered = false;
    m_HostIdentifier = -1;
    m_UpdateRate = 10;
    m_DedicatedServer = false;
}

MasterServerInterface* GetMasterServerInterfacePtr()
{
    // The cast is not checked, so the slot must hold a MasterServerInterface or null.
    return static_cast<MasterServerInterface*>(GetManagerFromContext(kMasterServerInterfaceSlot));
}
