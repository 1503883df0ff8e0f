/*
 * Encodes and decodes the database protocol's requests and result tables, and sends a client's
 * requests through its peer. Tables and update requests share WriteCell and ReadCell, so the wire
 * form of a cell has to change in both together. The client's public calls build a stream and pass
 * it to Send, which records the destination once the peer has taken it. OnReceive compares an
 * answer's sender with that record to decide whether the owner sees it, and OnDetach wipes the
 * record. The decoders stop with false at the first missing or out-of-range field, leaving
 * whatever was read so far in the output.
 */
#include "Platform/NetKit/DatabaseClient.h"

#include <algorithm>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/TextCoder.h"

namespace netkit
{
namespace
{
bool ReadText(BitStream& in, std::string& out)
{
    char buffer[kMaxTextLength];
    if (!DecodeText(buffer, sizeof(buffer), in))
        return false;
    // Assigned only after a successful decode, so a failed read leaves the caller's string as it
    // was.
    out = buffer;
    return true;
}

void WriteText(const std::string& text, BitStream& out)
{
    EncodeText(text.c_str(), kMaxTextLength, out);
}

constexpr size_t kMaxRememberedServers = 8;
} // namespace

// Leaves columnName and columnType alone: a cell can be named first and given its value
// afterwards, and ReadCell can clear it without losing the name.
void DatabaseCell::Clear()
{
    isEmpty = true;
    numeric = 0.0;
    text.clear();
    binary.clear();
}

void DatabaseCell::SetNumeric(double value)
{
    Clear();
    columnType = kCellNumeric;
    isEmpty = false;
    numeric = value;
}

void DatabaseCell::SetText(const char* value)
{
    // Clearing comes before the value is read, so the pointer must not lead into this cell's own
    // text. The same holds for SetBinary and its bytes.
    Clear();
    columnType = kCellText;
    isEmpty = false;
    // A null pointer gives a present cell with empty text, which is not the same as an empty cell:
    // isEmpty is false and the text still travels.
    text = value != nullptr ? value : "";
}

void DatabaseCell::SetBinary(const void* bytes, size_t count)
{
    Clear();
    columnType = kCellBinary;
    isEmpty = false;
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    binary.assign(begin, begin + count);
}

// Compares the fields of the unused types too; this works because each setter clears them first.
// The numeric comparison is exact, so a cell holding NaN does not even equal itself.
bool DatabaseCell::operator==(const DatabaseCell& other) const
{
    return columnName == other.columnName && columnType == other.columnType && isEmpty == other.isEmpty &&
           numeric == other.numeric && text == other.text && binary == other.binary;
}

void WriteCell(const DatabaseCell& cell, BitStream& out)
{
    // The type is not written here. The reader needs it before the cell, so the caller sends it:
    // once per column in a table, once per cell in an update.
    out.Write<uint8_t>(cell.isEmpty ? 1 : 0);
    if (cell.isEmpty)
        return;
    switch (cell.columnType)
    {
    case kCellNumeric:
        out.Write<double>(cell.numeric);
        break;
    case kCellText:
        WriteText(cell.text, out);
        break;
    default:
        out.Write<uint32_t>(static_cast<uint32_t>(cell.binary.size()));
        out.WriteBytes(cell.binary.data(), cell.binary.size());
        break;
    }
}

bool ReadCell(BitStream& in, uint8_t type, DatabaseCell& cell)
{
    uint8_t empty = 1;
    if (!in.Read(empty))
        return false;
    cell.Clear();
    // Set before the empty check, so that an empty cell still carries its column's type.
    cell.columnType = type;
    if (empty != 0)
        return true;
    cell.isEmpty = false;
    switch (type)
    {
    case kCellNumeric:
        return in.Read(cell.numeric);
    case kCellText:
        return ReadText(in, cell.text);
    case kCellBinary:
    {
        uint32_t size = 0;
        // Checked before the resize, so a count alone cannot cause a large allocation: a claim of
        // 65536 bytes passes the size limit but also needs 524288 unread bits behind it.
        if (!in.Read(size) || size > kMaxBinaryCellSize || static_cast<uint64_t>(size) * 8 > in.GetNumberOfUnreadBits())
            return false;
        cell.binary.resize(size);
        return in.ReadBytes(cell.binary.data(), size);
    }
    default:
        return false;
    }
}

bool DecodeResultTable(const uint8_t* data, uint32_t length, DatabaseTable& out)
{
    BitStream in(data, length);
    out = DatabaseTable();
    uint16_t columns = 0;
    if (!ReadText(in, out.name) || !in.Read(columns) || columns > kMaxResultColumns)
        return false;
    for (uint16_t i = 0; i < columns; ++i)
    {
        std::string name;
        uint8_t type = 0;
        if (!ReadText(in, name) || !in.Read(type) || type > kCellBinary)
            return false;
        out.columnNames.push_back(name);
        out.columnTypes.push_back(type);
    }
    uint32_t rows = 0;
    if (!in.Read(rows))
        return false;
    // Each row costs a row identifier and a byte per cell at the least.
    // (a row without columns still counts as one cell against the limit).
    const uint64_t cellsPerRow = columns;
    const uint64_t limitPerRow = columns > 0 ? columns : 1;
    for (uint32_t r = 0; r < rows; ++r)
    {
        // Tests the row about to be read. With 256 columns, row 256 still fits (256 * 256 = 65536
        // cells) and the next one fails. With 3 columns a row needs at least (4 + 3) * 8 = 56
        // unread bits, which also covers the unchecked read of the row identifier below.
        if ((static_cast<uint64_t>(r) + 1) * limitPerRow > kMaxResultCells ||
            in.GetNumberOfUnreadBits() < (4 + cellsPerRow) * 8)
            return false;
        DatabaseTable::Row row;
        in.Read(row.rowID);
        row.cells.resize(columns);
        for (uint16_t c = 0; c < columns; ++c)
            if (!ReadCell(in, out.columnTypes[c], row.cells[c]))
                return false;
        // Appended only when complete: a row that fails in the middle never reaches the output.
        out.rows.push_back(std::move(row));
    }
    return true;
}

// The reader takes the number and types of the cells from the column list alone. Each row must
// therefore hold one cell per column, and a cell that is not empty must have the type listed for
// its column, or everything after it is misread.
void EncodeResultTable(const DatabaseTable& table, BitStream& out)
{
    out.Write<uint8_t>(kIDDatabaseQueryReply);
    WriteText(table.name, out);
    out.Write<uint16_t>(static_cast<uint16_t>(table.columnNames.size()));
    for (size_t i = 0; i < table.columnNames.size(); ++i)
    {
        WriteText(table.columnNames[i], out);
        out.Write<uint8_t>(table.columnTypes[i]);
    }
    out.Write<uint32_t>(static_cast<uint32_t>(table.rows.size()));
    for (const DatabaseTable::Row& row : table.rows)
    {
        out.Write<uint32_t>(row.rowID);
        for (const DatabaseCell& cell : row.cells)
            WriteCell(cell, out);
    }
}

bool DecodeDatabaseRequest(const uint8_t* data, uint32_t length, DatabaseRequest& out)
{
    BitStream in(data, length);
    out = DatabaseRequest();
    if (!in.Read(out.kind))
        return false;
    // The remove request carries no prefix, so it is read before the layout shared by the other
    // two.
    if (out.kind == kIDDatabaseRemoveRow)
        return ReadText(in, out.table) && ReadText(in, out.password) && in.Read(out.rowID);
    if (out.kind != kIDDatabaseQuery && out.kind != kIDDatabaseUpdateRow)
        return false;
    if (!in.ReadBytes(out.prefix, 3) || !ReadText(in, out.table) || !ReadText(in, out.password))
        return false;
    if (out.kind == kIDDatabaseQuery)
        return true;
    uint8_t hasRowID = 0, count = 0;
    // The row identifier is on the wire even when the flag says there is none; skipping it would
    // shift the count and the cells.
    if (!in.Read(out.updateMode) || !in.Read(hasRowID) || !in.Read(out.rowID) || !in.Read(count))
        return false;
    out.hasRowID = hasRowID != 0;
    for (uint8_t i = 0; i < count; ++i)
    {
        DatabaseCell cell;
        uint8_t type = 0;
        std::string name;
        // A name of 63 bytes is accepted and one of 64 refused, matching the cut UpdateRow makes.
        if (!ReadText(in, name) || name.size() > kMaxColumnNameLength || !in.Read(type) || !ReadCell(in, type, cell))
            return false;
        cell.columnName = name;
        out.cells.push_back(std::move(cell));
    }
    return true;
}

void LightweightDatabaseClient::OnDetach(Peer& peer)
{
    // A detach from a peer other than the current one must not wipe the state belonging to the
    // current one.
    if (m_Peer != &peer)
        return;
    m_Peer = nullptr;
    m_Servers.clear();
    m_AskedEveryone = false;
}

bool LightweightDatabaseClient::OnReceive(Peer&, Packet& packet)
{
    // The range test relies on the three answer identifiers being consecutive (78 to 80). The
    // length is tested first because an empty packet has no identifier to read.
    if (packet.notice || packet.length == 0 || packet.data[0] < kIDDatabaseQueryReply ||
        packet.data[0] > kIDDatabaseIncorrectPassword)
        return false;
    const bool asked = m_AskedEveryone ||
                       std::find(m_Servers.begin(), m_Servers.end(), packet.systemAddress) != m_Servers.end();
    // An answer from a server asked goes on to the owner; the kit drops any other.
    packet.notice = asked;
    // The packet is never consumed here. Peer::Receive frees one left unmarked, since these
    // identifiers lie below the user range.
    return false;
}

bool LightweightDatabaseClient::Send(const BitStream& stream, const SystemAddress& address, bool broadcast)
{
    // A request that reached no accepted connection is not recorded, so it does not open the way
    // for answers.
    if (m_Peer == nullptr || !m_Peer->Send(stream, kHighPriority, kReliableOrdered, 0, address, broadcast))
        return false;
    // Stays set until OnDetach; from then on the sender's address no longer matters.
    if (broadcast)
        m_AskedEveryone = true;
    else if (std::find(m_Servers.begin(), m_Servers.end(), address) == m_Servers.end())
    {
        // The oldest entry goes first, by first request rather than latest use: asking a ninth
        // server drops the first, whose answers are ignored until it is asked again.
        if (m_Servers.size() == kMaxRememberedServers)
            m_Servers.erase(m_Servers.begin());
        m_Servers.push_back(address);
    }
    return true;
}

bool LightweightDatabaseClient::QueryTable(const uint8_t prefix[3], const char* table, const char* password,
                                           const SystemAddress& address, bool broadcast)
{
    BitStream out;
    out.Write<uint8_t>(kIDDatabaseQuery);
    out.WriteBytes(prefix, 3);
    WriteText(table != nullptr ? table : "", out);
    WriteText(password != nullptr ? password : "", out);
    return Send(out, address, broadcast);
}

bool LightweightDatabaseClient::UpdateRow(const uint8_t prefix[3], const char* table, const char* password,
                                          uint8_t updateMode, bool hasRowID, uint32_t rowID, const DatabaseCell* cells,
                                          int cellCount, const SystemAddress& address, bool broadcast)
{
    BitStream out;
    out.Write<uint8_t>(kIDDatabaseUpdateRow);
    out.WriteBytes(prefix, 3);
    WriteText(table != nullptr ? table : "", out);
    WriteText(password != nullptr ? password : "", out);
    out.Write<uint8_t>(updateMode);
    out.Write<uint8_t>(hasRowID ? 1 : 0);
    out.Write<uint32_t>(rowID);
    // The count travels as one byte, so cellCount must lie between 0 and 255.
    out.Write<uint8_t>(static_cast<uint8_t>(cellCount));
    for (int i = 0; i < cellCount; ++i)
    {
        WriteText(cells[i].columnName.substr(0, kMaxColumnNameLength), out);
        out.Write<uint8_t>(cells[i].columnType);
        WriteCell(cells[i], out);
    }
    return Send(out, address, broadcast);
}

bool LightweightDatabaseClient::RemoveRow(const char* table, const char* password, uint32_t rowID,
                                          const SystemAddress& address, bool broadcast)
{
    BitStream out;
    out.Write<uint8_t>(kIDDatabaseRemoveRow);
    WriteText(table != nullptr ? table : "", out);
    WriteText(password != nullptr ? password : "", out);
    out.Write<uint32_t>(rowID);
    return Send(out, address, broadcast);
}
} // namespace netkit
