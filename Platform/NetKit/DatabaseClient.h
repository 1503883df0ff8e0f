#pragma once
// The kit's database client plug-in: rows of named tables kept by a remote
// database server (the master server keeps its host list this way). Our own
// protocol over the kit's packets; every text travels through the text coder.
//   query      [75][prefix 3 bytes][table][password]
//   update row [76][prefix][table][password][mode u8][has row ID u8][row ID u32][count u8][cells]
//   remove row [77][table][password][row ID u32]
//   result     [78][table][column count u16][name, type u8]...[row count u32]
//              then per row [row ID u32] and each column's cell
//   no table   [79][table]; wrong password [80]
// A cell is [empty u8], then by type: numeric a double, text a text, binary a
// u32 byte count and the bytes. The client takes answers (78-80) only from a
// server it sent a request to; the kit drops them from anyone else.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NetKit/Peer.h"

namespace netkit
{
enum DatabaseMessageID : uint8_t
{
    kIDDatabaseQuery = 75,
    kIDDatabaseUpdateRow = 76,
    kIDDatabaseRemoveRow = 77,
    kIDDatabaseQueryReply = 78,
    kIDDatabaseUnknownTable = 79,
    kIDDatabaseIncorrectPassword = 80,
};

enum DatabaseCellType : uint8_t
{
    kCellNumeric = 0,
    kCellText = 1,
    kCellBinary = 2,
};

// Longest column name, terminator excluded.
constexpr size_t kMaxColumnNameLength = 63;
// Largest binary cell a reader accepts.
constexpr uint32_t kMaxBinaryCellSize = 64 * 1024;
// Largest result table a reader accepts: columns, and cells over all rows
// (a decoded cell costs some hundred bytes however short its wire form).
constexpr uint32_t kMaxResultColumns = 256;
constexpr uint32_t kMaxResultCells = 64 * 1024;

struct DatabaseCell
{
    std::string columnName;
    uint8_t columnType = kCellNumeric;
    bool isEmpty = true;
    double numeric = 0.0;
    std::string text;
    std::vector<uint8_t> binary;

    void Clear();
    void SetNumeric(double value);
    void SetText(const char* value);
    void SetBinary(const void* bytes, size_t count);
    bool operator==(const DatabaseCell& other) const;
};

struct DatabaseTable
{
    struct Row
    {
        uint32_t rowID = 0;
        // One per column; a decoded cell's column name stays empty (the
        // table's columnNames hold each once).
        std::vector<DatabaseCell> cells;
    };
    std::string name;
    std::vector<std::string> columnNames;
    std::vector<uint8_t> columnTypes;
    std::vector<Row> rows;
};

// What a database server receives.
struct DatabaseRequest
{
    uint8_t kind = 0; // kIDDatabaseQuery, kIDDatabaseUpdateRow or kIDDatabaseRemoveRow
    uint8_t prefix[3] = {0, 0, 0};
    std::string table;
    std::string password;
    uint8_t updateMode = 0;
    bool hasRowID = false;
    uint32_t rowID = 0;
    std::vector<DatabaseCell> cells; // with their column names and types
};

void WriteCell(const DatabaseCell& cell, BitStream& out);
bool ReadCell(BitStream& in, uint8_t type, DatabaseCell& cell);
// The bytes after the identifier of a result message. False for a short or
// inconsistent table, or one beyond the limits above (the output then holds
// the rows read before).
bool DecodeResultTable(const uint8_t* data, uint32_t length, DatabaseTable& out);
// [78] and the table.
void EncodeResultTable(const DatabaseTable& table, BitStream& out);
// A whole request packet (identifier included).
bool DecodeDatabaseRequest(const uint8_t* data, uint32_t length, DatabaseRequest& out);

class LightweightDatabaseClient : public PeerPlugin
{
public:
    void OnAttach(Peer& peer) override { m_Peer = &peer; }
    void OnDetach(Peer& peer) override;
    bool OnReceive(Peer& peer, Packet& packet) override;
    bool IsAttached() const { return m_Peer != nullptr; }

    // Each answers whether the request left; false when not attached.
    bool QueryTable(const uint8_t prefix[3], const char* table, const char* password, const SystemAddress& address,
                    bool broadcast);
    bool UpdateRow(const uint8_t prefix[3], const char* table, const char* password, uint8_t updateMode, bool hasRowID,
                   uint32_t rowID, const DatabaseCell* cells, int cellCount, const SystemAddress& address, bool broadcast);
    bool RemoveRow(const char* table, const char* password, uint32_t rowID, const SystemAddress& address, bool broadcast);

private:
    bool Send(const BitStream& stream, const SystemAddress& address, bool broadcast);

    Peer* m_Peer = nullptr;
    // Where requests went since the plug-in was attached; a broadcast asks everyone.
    std::vector<SystemAddress> m_Servers;
    bool m_AskedEveryone = false;
};
} // namespace netkit
