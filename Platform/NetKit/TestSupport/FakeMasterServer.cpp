/*
 * Answers database requests from memory: host rows are stored per game type and handed back as
 * 13-column tables. A thread begun by Start keeps draining the peer, which passes each packet
 * through the attached intake to Handle, where a request is decoded, applied and answered. That
 * thread and the test's calls to Rows and AddRow share the tables and the row counter, so both
 * sides take m_Lock. Stop ends the thread before it touches the plug-in or the peer.
 */
#include "Platform/NetKit/TestSupport/FakeMasterServer.h"

#include <algorithm>

#include "Platform/NetKit/BitStream.h"

namespace netkit
{
namespace
{
const char* const kServerColumns[4] = {"__rowID", "__lastPing", "__systemAddress", "__port"};
constexpr size_t kHostCells = 8;
constexpr size_t kColumns = 13;

DatabaseCell Named(const char* name, uint8_t type)
{
    DatabaseCell cell;
    cell.columnName = name;
    cell.columnType = type;
    return cell;
}
} // namespace

bool FakeMasterServer::Start(uint16_t port)
{
    if (!m_Peer.Startup(32, port, "127.0.0.1"))
        return false;
    // Attached before the thread starts, so the first packet it drains already reaches Handle.
    m_Peer.AttachPlugin(&m_Intake);
    m_Quit = false;
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void FakeMasterServer::Stop()
{
    // Makes a second Stop, or one after a failed Start, do nothing; the destructor relies on this.
    if (!m_Thread.joinable())
        return;
    m_Quit = true;
    m_Thread.join();
    m_Peer.DetachPlugin(&m_Intake);
    m_Peer.Shutdown(0);
}

std::vector<DatabaseTable::Row> FakeMasterServer::Rows(const std::string& gameType) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    auto found = m_Tables.find(gameType);
    return found != m_Tables.end() ? found->second : std::vector<DatabaseTable::Row>();
}

bool FakeMasterServer::SendToAll(const std::vector<uint8_t>& bytes)
{
    return m_Peer.Send(bytes.data(), static_cast<uint32_t>(bytes.size()), kHighPriority, kReliableOrdered, 0,
                       kUnassignedSystemAddress, true);
}

// Needs 13 cells, since a query indexes that many in the first row. The identifier comes from the
// same counter as registered rows, so the two kinds never share one.
void FakeMasterServer::AddRow(const std::string& gameType, const std::vector<DatabaseCell>& cells)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    DatabaseTable::Row row;
    row.rowID = m_NextRowID++;
    row.cells = cells;
    m_Tables[gameType].push_back(row);
}

void FakeMasterServer::Run()
{
    while (!m_Quit.load())
    {
        ServiceQueued(m_Peer);
        SleepMS(1);
    }
}

void FakeMasterServer::Handle(const Packet& packet)
{
    DatabaseRequest request;
    if (packet.length == 0 || !DecodeDatabaseRequest(packet.data, packet.length, request))
        return;
    BitStream reply;
    std::lock_guard<std::mutex> guard(m_Lock);
    if (request.kind == kIDDatabaseUpdateRow)
    {
        ++m_Updates;
        std::vector<DatabaseTable::Row>& rows = m_Tables[request.table];
        auto found = std::find_if(rows.begin(), rows.end(), [&](const DatabaseTable::Row& r) { return r.rowID == request.rowID; });
        DatabaseTable::Row* row = request.hasRowID && found != rows.end() ? &*found : nullptr;
        // A request without an identifier, or with one this table doesn't hold, registers a new
        // row, and only then is [200][row ID] sent back.
        if (row == nullptr)
        {
            rows.emplace_back();
            row = &rows.back();
            row->rowID = m_NextRowID++;
            row->cells.resize(kColumns);
            for (size_t i = 0; i < 4; ++i)
                row->cells[i] = Named(kServerColumns[i], i == 2 ? kCellText : kCellNumeric);
            row->cells[0].SetNumeric(row->rowID);
            row->cells[2].SetText(packet.systemAddress.ToString(false).c_str());
            row->cells[3].SetNumeric(packet.systemAddress.port);
            row->cells[12] = Named("guid", kCellText);
            row->cells[12].SetText(GuidToString(packet.guid).c_str());
            reply.Write<uint8_t>(200);
            reply.Write<uint32_t>(row->rowID);
        }
        // The host's cells land in columns 4 to 11: three cells fill 4 to 6 and leave the rest as
        // they were, and a ninth is ignored, which protects the guid in column 12.
        for (size_t i = 0; i < kHostCells && i < request.cells.size(); ++i)
            row->cells[4 + i] = request.cells[i];
    }
    else if (request.kind == kIDDatabaseQuery)
    {
        auto found = m_Tables.find(request.table);
        if (found == m_Tables.end())
        {
            reply.Write<uint8_t>(kIDDatabaseUnknownTable);
            reply.Write<uint8_t>(0);
        }
        else
        {
            DatabaseTable table;
            table.name = request.table;
            const std::vector<DatabaseTable::Row>& rows = found->second;
            for (size_t c = 0; c < kColumns; ++c)
            {
                // Names and types come from the first row, so rows of one table must share a
                // layout. A table emptied by removals still exists and is answered with 13 unnamed
                // numeric columns and no rows, not as unknown.
                const DatabaseCell* sample = rows.empty() ? nullptr : &rows[0].cells[c];
                table.columnNames.push_back(sample != nullptr ? sample->columnName : "");
                table.columnTypes.push_back(sample != nullptr ? sample->columnType : static_cast<uint8_t>(kCellNumeric));
            }
            table.rows = rows;
            EncodeResultTable(table, reply);
        }
    }
    else if (request.kind == kIDDatabaseRemoveRow)
    {
        std::vector<DatabaseTable::Row>& rows = m_Tables[request.table];
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const DatabaseTable::Row& r) { return r.rowID == request.rowID; }),
                   rows.end());
    }
    // Updating an existing row and removing one write no reply, so nothing is sent for them.
    if (reply.GetNumberOfBitsUsed() > 0)
        m_Peer.Send(reply, kHighPriority, kReliableOrdered, 0, packet.systemAddress, false);
}
} // namespace netkit
