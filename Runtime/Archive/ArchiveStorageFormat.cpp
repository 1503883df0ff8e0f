/*
 * Reads and writes the plain tables of an archive, with big-endian numbers and texts ended by a
 * zero byte. ReadArchiveSignature comes first: the signature it settles in the header decides
 * whether ReadArchiveHeader, ReadLegacyStreamHeader or ReadUncompressedLegacyArchive reads the
 * rest, and the ArchiveHeader methods then tell where blocks info and data lie. The legacy readers
 * translate their layouts into the same header, block and node types, so later steps handle one
 * form. A read that runs out of data gives kArchiveBytesMissing, which a caller may try again with
 * more input, while kArchiveNotSupported is final.
 */
#include "Runtime/Archive/ArchiveStorageFormat.h"

#include "Runtime/Compression/Compression.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Utilities/PathNameUtility.h"

// The signature picks the layout. The first names the current one; the second is either an LZMA
// legacy stream or a web-compatible archive; the third is an uncompressed legacy stream; the last
// is a legacy archive whose tables are reached through a stored position.
const char* const kArchiveSignatureFS = "VelmoFS";
const char* const kArchiveSignatureWeb = "VelmoWeb";
const char* const kArchiveSignatureRaw = "VelmoRaw";
const char* const kArchiveSignatureArchive = "VelmoArchive";

namespace
{
// Version texts this engine writes into new archives; readers ignore them.
const char* const kArchivePlayerVersion = "1.x.x";
const char* const kArchiveEngineVersion = "1.0.0";

// Longer than any signature: a text that runs past this is not one.
const uint32_t kMaxSignatureLength = 15;

// Stands for a blocks info that cannot be placed, apart from every offset that could be real.
const uint64_t kNoOffset = ~uint64_t(0);

// Bytes between the current position and the end of the data. A count whose
// entries cannot fit in them makes the read fail as "bytes missing" before
// anything is allocated for it.
uint64_t RemainingBytes(FileAccessor& file)
{
    uint64_t size = file.Size();
    uint64_t position = file.Position();
    // A position at or behind the end gives 0 instead of wrapping around.
    return size > position ? size - position : 0;
}

// Divides what is left rather than multiplying the count, which cannot overflow. With 100 bytes
// left and entries of at least 21, four fit and a count of 5 is refused.
bool CountFits(FileAccessor& file, uint64_t count, uint64_t minimumEntrySize)
{
    return count <= RemainingBytes(file) / minimumEntrySize;
}

// A short read counts as a failure even when the file call itself succeeded.
bool ReadExactly(FileAccessor& file, void* buffer, uint64_t size)
{
    uint64_t read = 0;
    return file.Read(size, buffer, &read) && read == size;
}

bool WriteExactly(FileAccessor& file, const void* data, uint64_t size)
{
    uint64_t written = 0;
    return file.Write(size, data, &written) && written == size;
}

bool ReadBigEndianU16(FileAccessor& file, uint16_t& value)
{
    uint8_t bytes[2];
    if (!ReadExactly(file, bytes, 2))
        return false;
    value = uint16_t((bytes[0] << 8) | bytes[1]);
    return true;
}

// Fills the bytes from the last to the first, taking the lowest eight bits each time: 0x1234 in
// four bytes becomes 00 00 12 34. Bits that do not fit in byteCount bytes are dropped.
void StoreBigEndian(uint8_t* out, uint64_t value, int byteCount)
{
    for (int i = byteCount - 1; i >= 0; --i, value >>= 8)
        out[i] = uint8_t(value);
}

bool WriteBigEndian(FileAccessor& file, uint64_t value, int byteCount)
{
    // Room for the widest number, so byteCount may be 8 at most.
    uint8_t bytes[8];
    StoreBigEndian(bytes, value, byteCount);
    return WriteExactly(file, bytes, byteCount);
}

// Up to the zero byte, which is consumed and not stored; tells a text that
// can never be valid (too long) from one that was cut short. Signatures may
// also end with the data.
ArchiveResult ReadText(FileAccessor& file, core_string& text, uint32_t maxLength = kMaxArchiveTextLength, bool endOfDataEnds = false)
{
    text.clear();
    text.reserve(64);
    for (;;)
    {
        char c;
        uint64_t read = 0;
        if (!file.Read(1, &c, &read) || read != 1)
            return endOfDataEnds ? kArchiveOK : kArchiveBytesMissing;
        if (c == '\0')
            return kArchiveOK;
        // Tested after the zero byte, so a text of exactly maxLength characters still passes. With
        // a limit of 15, the sixteenth character is the one refused.
        if (text.size() >= maxLength)
            return kArchiveNotSupported;
        text.push_back(c);
    }
}

// Reads the bytes and throws them away instead of seeking, so data that ends too early is noticed
// here. 24 bytes go as 20 and 4.
bool Skip(FileAccessor& file, uint64_t byteCount)
{
    uint8_t scratch[20];
    while (byteCount > 0)
    {
        uint64_t piece = byteCount < sizeof(scratch) ? byteCount : sizeof(scratch);
        if (!ReadExactly(file, scratch, piece))
            return false;
        byteCount -= piece;
    }
    return true;
}

// Serves both the current directory and the node table of the legacy archive. After a failure the
// array may hold partly filled nodes, so callers have to go by the result.
ArchiveResult ReadFSNodes(FileAccessor& file, ArchiveNodes& nodes)
{
    nodes.clear();
    uint32_t count;
    if (!ReadBigEndianU32(file, count))
        return kArchiveBytesMissing;
    // offset 8, size 8, flags 4, at least the zero byte of the path
    if (!CountFits(file, count, 21))
        return kArchiveBytesMissing;
    nodes.resize(count);
    for (ArchiveNode& node : nodes)
    {
        if (!ReadBigEndianU64(file, node.offset) || !ReadBigEndianU64(file, node.size) ||
            !ReadBigEndianU32(file, node.flags))
            return kArchiveBytesMissing;
        ArchiveResult result = ReadText(file, node.path);
        if (result != kArchiveOK)
            return result;
    }
    return kArchiveOK;
}
}

// --- ArchiveHeader ------------------------------------------------------------

ArchiveHeader::ArchiveHeader()
    : signature(kArchiveSignatureFS)
    , version(kArchiveFormatVersion)
    , playerVersion(kArchivePlayerVersion)
    , engineVersion(kArchiveEngineVersion)
    , size(0)
    , compressedBlocksInfoSize(0)
    , uncompressedBlocksInfoSize(0)
    , flags(0)
{
}

bool ArchiveHeader::HasSignature(const char* text) const
{
    return signature == text;
}

bool ArchiveHeader::IsLegacyStream() const
{
    // A web-compatible archive carries the "VelmoWeb" signature over the
    // current layout.
    return (HasSignature(kArchiveSignatureWeb) && !IsWebCompatible()) || HasSignature(kArchiveSignatureRaw);
}

// For writing: the signature goes into the file while the flag marks the layout behind it as the
// current one. ReadArchiveSignature turns the signature back, so a header that was read carries
// kArchiveSignatureFS together with the flag.
void ArchiveHeader::SetWebCompatible()
{
    signature = kArchiveSignatureWeb;
    flags |= kArchiveWebCompatible;
}

uint64_t ArchiveHeader::GetHeaderSize() const
{
    // The 27 fixed bytes are the version (4), the size (8), two blocks-info sizes and the flags (4
    // each), and the zero bytes of three texts. With "VelmoFS" and two texts of five characters
    // the header takes 7 + 10 + 27 = 44 bytes.
    const uint64_t texts = playerVersion.size() + engineVersion.size();
    // Here 36 is the eight letters of "VelmoWeb", the same 27 and one spare byte. signature.size()
    // would not do: after reading, the field holds "VelmoFS", which is a letter shorter than what
    // the file carries.
    if (IsWebCompatible())
        return 36 + texts;
    return signature.size() + texts + 27;
}

uint64_t ArchiveHeader::GetBlocksInfoOffset() const
{
    if (flags & kArchiveBlocksInfoAtTheEnd)
    {
        // A size of 0 means not stated, and a size below that of the blocks info would make the
        // subtraction wrap. A size of 1000 with 100 bytes of blocks info gives offset 900.
        if (size == 0 || size < compressedBlocksInfoSize)
            return kNoOffset;
        return size - compressedBlocksInfoSize;
    }
    // Both legacy stream signatures have eight letters, so with the zero byte the fields behind
    // them start at 9.
    if (IsLegacyStream())
        return 9;
    return GetHeaderSize();
}

uint64_t ArchiveHeader::GetDataOffset() const
{
    // The legacy formats keep their data offset in the blocks-info size field.
    if (HasSignature(kArchiveSignatureArchive) || IsLegacyStream())
        return compressedBlocksInfoSize;
    if (flags & kArchiveBlocksInfoAtTheEnd)
        return GetHeaderSize();
    // The blocks info lies between header and data in its compressed form: a header of 44 bytes
    // and 100 bytes of blocks info put the data at 144.
    return GetHeaderSize() + compressedBlocksInfoSize;
}

// How much of the file must be there before the directory can be read, or 0 when that cannot be
// told. With the blocks info at the end the answer is the whole file, 900 + 100 = 1000 in the
// example above, so such an archive has to arrive completely before it can be opened.
uint64_t ArchiveHeader::GetBytesNeededForDirectory() const
{
    if ((flags & kArchiveBlocksInfoAtTheEnd) && size == 0)
        return 0;
    // Legacy streams carry their directory in the data: the stream header is enough.
    if (IsLegacyStream())
        return compressedBlocksInfoSize;
    uint64_t offset = GetBlocksInfoOffset();
    if (offset == kNoOffset)
        return 0;
    return offset + compressedBlocksInfoSize;
}

// --- Sizes ----------------------------------------------------------------------

uint64_t GetBlocksInfoSize(const ArchiveBlocksInfo& blocksInfo)
{
    // 20 bytes for the hash and the block count, then two sizes of 4 and flags of 2 per block, as
    // WriteBlocksInfo stores them. Three blocks take 50 bytes.
    return 20 + 10 * uint64_t(blocksInfo.blocks.size());
}

uint64_t GetDirectorySize(const ArchiveNodes& nodes)
{
    // Starts with the count. A node adds 20 bytes of numbers, its path and a zero byte, so a
    // single node named "data" makes 4 + 21 + 4 = 29.
    uint64_t size = 4;
    for (const ArchiveNode& node : nodes)
        size += 21 + node.path.size();
    return size;
}

// --- Primitives -----------------------------------------------------------------

bool ReadBigEndianU32(FileAccessor& file, uint32_t& value)
{
    uint8_t bytes[4];
    if (!ReadExactly(file, bytes, 4))
        return false;
    // The bytes are widened before the shift; as a plain int, a first byte of 0x80 or more would
    // be shifted into the sign bit.
    value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    return true;
}

bool ReadBigEndianU64(FileAccessor& file, uint64_t& value)
{
    uint8_t bytes[8];
    if (!ReadExactly(file, bytes, 8))
        return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return true;
}

bool WriteZeroTerminatedString(FileAccessor& file, const core_string& text)
{
    // The text and its zero byte in one write.
    return WriteExactly(file, text.c_str(), text.size() + 1);
}

// --- Header ---------------------------------------------------------------------

ArchiveResult ReadArchiveSignature(FileAccessor& file, ArchiveHeader& header)
{
    if (ReadText(file, header.signature, kMaxSignatureLength, true) != kArchiveOK)
        return kArchiveNotSupported;

    if (header.HasSignature(kArchiveSignatureFS))
        return kArchiveOK;
    if (header.HasSignature(kArchiveSignatureArchive) || header.HasSignature(kArchiveSignatureRaw))
    {
        // Clears the low seven flag bits, keeps the higher ones and then sets the one that holds
        // for these layouts.
        header.flags = (header.flags & ~0x7Fu) | kArchiveDirectoryFollowsBlocksInfo;
        return kArchiveOK;
    }
    if (header.HasSignature(kArchiveSignatureWeb))
    {
        // The version tells the two meanings of "VelmoWeb" apart: kArchiveFormatVersion means a
        // web-compatible archive, any other value a legacy stream. The nine signature bytes and
        // these four are just covered by the 13 the converter waits for.
        uint64_t position = file.Position();
        uint32_t version;
        if (ReadBigEndianU32(file, version) && version == kArchiveFormatVersion)
        {
            // With the current signature in place ReadArchiveHeader accepts the header and
            // IsLegacyStream answers false.
            header.signature = kArchiveSignatureFS;
            header.flags |= kArchiveWebCompatible;
        }
        // The version was merely looked at. Both header readers read it again, so the position
        // goes back to just behind the signature.
        if (!file.Seek(int64_t(position), kFileOriginBegin))
            return kArchiveNotSupported;
        // kArchiveWebCompatible may have been set a moment ago and has to lie outside these seven
        // bits to survive.
        header.flags &= ~0x7Fu;
        return kArchiveOK;
    }
    return kArchiveNotSupported;
}

// Expects the file just behind the signature, where ReadArchiveSignature leaves it. Fields are
// filled as they are read, so a failure leaves the header partly changed; the converter starts
// each attempt with a new one.
ArchiveResult ReadArchiveHeader(FileAccessor& file, ArchiveHeader& header)
{
    if (!header.HasSignature(kArchiveSignatureFS))
        return kArchiveNotSupported;
    if (!ReadBigEndianU32(file, header.version))
        return kArchiveBytesMissing;
    // Equal and lower versions share the layout read below; a higher one is refused before its
    // fields are interpreted.
    if (header.version > kArchiveFormatVersion)
        return kArchiveNotSupported;
    ArchiveResult result = ReadText(file, header.playerVersion);
    if (result == kArchiveOK)
        result = ReadText(file, header.engineVersion);
    if (result != kArchiveOK)
        return result;
    if (!ReadBigEndianU64(file, header.size) || !ReadBigEndianU32(file, header.compressedBlocksInfoSize) ||
        !ReadBigEndianU32(file, header.uncompressedBlocksInfoSize))
        return kArchiveBytesMissing;
    if (header.compressedBlocksInfoSize > header.uncompressedBlocksInfoSize)
        return kArchiveNotSupported;
    // Keep the web-compatible bit settled by the signature.
    const uint32_t webBit = header.flags & kArchiveWebCompatible;
    uint32_t flags;
    if (!ReadBigEndianU32(file, flags))
        return kArchiveBytesMissing;
    if (flags > kArchiveMaxFlags)
        return kArchiveNotSupported;
    header.flags = flags | webBit;
    // A blocks-info unit at the end must fit behind the header; otherwise its
    // offset would wrap around.
    if ((header.flags & kArchiveBlocksInfoAtTheEnd) && header.size != 0 &&
        header.size < header.GetHeaderSize() + header.compressedBlocksInfoSize)
        return kArchiveNotSupported;
    return kArchiveOK;
}

bool WriteArchiveHeader(FileAccessor& file, const ArchiveHeader& header)
{
    // The order has to match ReadArchiveHeader field by field, and the chain stops at the first
    // write that fails.
    bool ok = WriteZeroTerminatedString(file, header.signature) && WriteBigEndian(file, header.version, 4) &&
        WriteZeroTerminatedString(file, header.playerVersion) && WriteZeroTerminatedString(file, header.engineVersion) &&
        WriteBigEndian(file, header.size, 8) && WriteBigEndian(file, header.compressedBlocksInfoSize, 4) &&
        WriteBigEndian(file, header.uncompressedBlocksInfoSize, 4) && WriteBigEndian(file, header.flags, 4);
    // This is the byte that makes the fixed part 36 rather than 35 in GetHeaderSize.
    // ReadArchiveHeader stops in front of it, so whatever follows has to be found through
    // GetHeaderSize, not through the position after reading.
    if (ok && header.IsWebCompatible())
    {
        const uint8_t spare = 0;
        ok = WriteExactly(file, &spare, 1);
    }
    return ok;
}

// --- Blocks info and directory -----------------------------------------------------

ArchiveResult ReadBlocksInfo(FileAccessor& file, ArchiveBlocksInfo& blocksInfo)
{
    blocksInfo.blocks.clear();
    uint32_t count;
    if (!ReadExactly(file, blocksInfo.hash, sizeof(blocksInfo.hash)) || !ReadBigEndianU32(file, count))
        return kArchiveBytesMissing;
    // Two sizes of 4 bytes and flags of 2 make an entry.
    if (!CountFits(file, count, 10))
        return kArchiveBytesMissing;
    blocksInfo.blocks.resize(count);
    for (ArchiveStorageBlock& block : blocksInfo.blocks)
    {
        if (!ReadBigEndianU32(file, block.uncompressedSize) || !ReadBigEndianU32(file, block.compressedSize) ||
            !ReadBigEndianU16(file, block.flags))
            return kArchiveBytesMissing;
    }
    return kArchiveOK;
}

bool WriteBlocksInfo(FileAccessor& file, const ArchiveBlocksInfo& blocksInfo)
{
    if (!WriteExactly(file, blocksInfo.hash, sizeof(blocksInfo.hash)) ||
        !WriteBigEndian(file, blocksInfo.blocks.size(), 4))
        return false;
    for (const ArchiveStorageBlock& block : blocksInfo.blocks)
    {
        // An entry is put together first and written with one call, in the order ReadBlocksInfo
        // expects.
        uint8_t bytes[10];
        StoreBigEndian(bytes, block.uncompressedSize, 4);
        StoreBigEndian(bytes + 4, block.compressedSize, 4);
        StoreBigEndian(bytes + 8, block.flags, 2);
        if (!WriteExactly(file, bytes, sizeof(bytes)))
            return false;
    }
    return true;
}

// The "VelmoArchive" form is refused because its nodes are read together with its blocks in
// ReadUncompressedLegacyArchive. A web-compatible archive is no legacy stream and takes the
// current form.
ArchiveResult ReadDirectory(FileAccessor& file, const ArchiveHeader& header, ArchiveNodes& nodes)
{
    if (header.HasSignature(kArchiveSignatureArchive))
        return kArchiveNotSupported;
    if (header.IsLegacyStream())
        return ReadLegacyDirectory(file, nodes);
    return ReadFSNodes(file, nodes);
}

// Unlike the current form, the path comes first and offset and size have 32 bits. No flags are
// stored, so they are derived from the path.
ArchiveResult ReadLegacyDirectory(FileAccessor& file, ArchiveNodes& nodes)
{
    nodes.clear();
    uint32_t count;
    if (!ReadBigEndianU32(file, count))
        return kArchiveBytesMissing;
    // the zero byte of the path, offset 4, size 4
    if (!CountFits(file, count, 9))
        return kArchiveBytesMissing;
    nodes.resize(count);
    for (ArchiveNode& node : nodes)
    {
        ArchiveResult result = ReadText(file, node.path);
        if (result != kArchiveOK)
            return result;
        uint32_t offset, size;
        if (!ReadBigEndianU32(file, offset) || !ReadBigEndianU32(file, size))
            return kArchiveBytesMissing;
        node.offset = offset;
        node.size = size;
        node.flags = IsLegacySerializedFileNodePath(node.path.c_str()) ? uint32_t(NodeFlagSerializedFile) : 0u;
    }
    return kArchiveOK;
}

// Writes the form that ReadFSNodes reads, whatever the nodes were read from; the legacy form has
// no writer here.
bool WriteDirectory(FileAccessor& file, const ArchiveNodes& nodes)
{
    if (!WriteBigEndian(file, nodes.size(), 4))
        return false;
    for (const ArchiveNode& node : nodes)
    {
        uint8_t bytes[20];
        StoreBigEndian(bytes, node.offset, 8);
        StoreBigEndian(bytes + 8, node.size, 8);
        StoreBigEndian(bytes + 16, node.flags, 4);
        if (!WriteExactly(file, bytes, sizeof(bytes)) || !WriteZeroTerminatedString(file, node.path))
            return false;
    }
    return true;
}

// --- Legacy formats -----------------------------------------------------------------

ArchiveResult ReadLegacyStreamHeader(FileAccessor& file, ArchiveHeader& header, ArchiveBlocksInfo& blocksInfo)
{
    // No field that is read below names the compression. The signature settles it: LZMA for
    // "VelmoWeb", none for "VelmoRaw".
    const bool compressed = header.HasSignature(kArchiveSignatureWeb);
    if (!compressed && !header.HasSignature(kArchiveSignatureRaw))
        return kArchiveNotSupported;
    blocksInfo.blocks.clear();

    if (!ReadBigEndianU32(file, header.version))
        return kArchiveBytesMissing;
    ArchiveResult result = ReadText(file, header.playerVersion);
    if (result == kArchiveOK)
        result = ReadText(file, header.engineVersion);
    if (result != kArchiveOK)
        return result;
    // From version 4 on: a hash and a value, not interpreted.
    if (header.version >= 4 && !Skip(file, 20))
        return kArchiveBytesMissing;
    uint32_t ignored, headerSize, firstCount, levelCount;
    if (!ReadBigEndianU32(file, ignored) || !ReadBigEndianU32(file, headerSize) ||
        !ReadBigEndianU32(file, firstCount) || !ReadBigEndianU32(file, levelCount))
        return kArchiveBytesMissing;
    if (firstCount > levelCount)
        return kArchiveBytesMissing;
    if (!CountFits(file, levelCount, 8))
        return kArchiveBytesMissing;
    // Only the last level counts; the others are read past.
    uint32_t storedEnd = 0, uncompressedEnd = 0;
    // Each round overwrites both values, so the last pair remains. Pairs (100, 400) and (250, 900)
    // give one block that stores 250 bytes and decodes to 900.
    for (uint32_t i = 0; i < levelCount; ++i)
    {
        if (!ReadBigEndianU32(file, storedEnd) || !ReadBigEndianU32(file, uncompressedEnd))
            return kArchiveBytesMissing;
    }
    // Version 1 has no size field. The 0 that stays here is taken as unknown by the code that uses
    // header.size.
    uint32_t fileSize = 0;
    if (header.version >= 2 && !ReadBigEndianU32(file, fileSize))
        return kArchiveBytesMissing;
    if (header.version >= 3 && !ReadBigEndianU32(file, ignored))
        return kArchiveBytesMissing;

    header.size = fileSize;
    // The header size is also the offset of the data, and GetDataOffset and
    // GetBytesNeededForDirectory look for it in this field.
    header.compressedBlocksInfoSize = headerSize;
    header.uncompressedBlocksInfoSize = headerSize;
    header.flags = 0;
    // Without levels the block list stays empty, which is still a success.
    if (levelCount > 0)
    {
        ArchiveStorageBlock block;
        block.uncompressedSize = uncompressedEnd;
        block.compressedSize = storedEnd;
        // The whole data forms a single streamed block. For LZMA, that makes NeedsRecompression
        // answer true whatever the target type.
        block.flags = uint16_t((compressed ? uint32_t(kCompressionLzma) : 0u) | BlockFlagStreamed);
        blocksInfo.blocks.push_back(block);
    }
    return kArchiveOK;
}

// Reads header, blocks and nodes in one call for the two legacy forms whose directory lies
// uncompressed in the file. The header must already hold the signature, and the file must stand
// just behind it. An LZMA stream is refused, as its directory has to be decoded first.
ArchiveResult ReadUncompressedLegacyArchive(FileAccessor& file, ArchiveHeader& header, ArchiveBlocksInfo& blocksInfo, ArchiveNodes& nodes)
{
    if (header.HasSignature(kArchiveSignatureRaw))
    {
        ArchiveResult result = ReadLegacyStreamHeader(file, header, blocksInfo);
        if (result != kArchiveOK)
            return result;
        // The data of a raw stream begins with its directory, so the node table is read at the
        // data offset.
        if (!file.Seek(int64_t(header.GetDataOffset()), kFileOriginBegin))
            return kArchiveBytesMissing;
        return ReadLegacyDirectory(file, nodes);
    }
    if (!header.HasSignature(kArchiveSignatureArchive))
        return kArchiveNotSupported;

    blocksInfo.blocks.clear();
    nodes.clear();
    // The eight bytes behind the signature say where the version, the texts and the table offset
    // are; nothing else is read from the front of the file.
    uint64_t trailer;
    if (!ReadBigEndianU64(file, trailer))
        return kArchiveBytesMissing;
    // Seek takes a signed offset, so a value that the cast would turn negative is refused first.
    if (trailer > uint64_t(INT64_MAX) || !file.Seek(int64_t(trailer), kFileOriginBegin))
        return kArchiveBytesMissing;
    if (!ReadBigEndianU32(file, header.version))
        return kArchiveBytesMissing;
    if (header.version != kArchiveLegacyArchiveVersion)
        return kArchiveNotSupported;
    ArchiveResult result = ReadText(file, header.playerVersion);
    if (result == kArchiveOK)
        result = ReadText(file, header.engineVersion);
    if (result != kArchiveOK)
        return result;
    uint32_t tableOffset;
    if (!Skip(file, 16 + 4 + 4) || !ReadBigEndianU32(file, tableOffset))
        return kArchiveBytesMissing;
    // The table offset counts from the trailer, not from the start of the file: a trailer at 5000
    // and an offset of 60 lead to 5060. The sum cannot wrap, since the trailer is at most
    // INT64_MAX and the offset has 32 bits, so testing it after the addition is enough.
    if (trailer + tableOffset > uint64_t(INT64_MAX) || !file.Seek(int64_t(trailer + tableOffset), kFileOriginBegin))
        return kArchiveBytesMissing;

    // Stands in front of the nodes and is kept until the tables are read; it goes into the header
    // at the end.
    uint32_t dataOffset;
    if (!ReadBigEndianU32(file, dataOffset))
        return kArchiveBytesMissing;
    result = ReadFSNodes(file, nodes);
    if (result != kArchiveOK)
        return result;
    uint32_t blockCount;
    if (!ReadBigEndianU32(file, blockCount))
        return kArchiveBytesMissing;
    if (blockCount > 0)
    {
        // B + 1 uncompressed boundaries (8 bytes) and B + 1 stored entries (16 bytes).
        const uint64_t boundaries = uint64_t(blockCount) + 1;
        if (!CountFits(file, boundaries, 24))
            return kArchiveBytesMissing;
        dynamic_array<uint64_t, kMemTempAlloc> uncompressed(boundaries);
        for (uint64_t& value : uncompressed)
        {
            if (!ReadBigEndianU64(file, value))
                return kArchiveBytesMissing;
        }
        blocksInfo.blocks.resize(blockCount);
        uint64_t previousStored = 0;
        // Sizes come from the differences between neighbouring boundaries. Entry i closes block i
        // - 1 and, except for the last entry, opens block i. Stored boundaries 0, 100, 250 with
        // uncompressed ones 0, 400, 900 give two blocks, 100 bytes decoding to 400 and 150
        // decoding to 500.
        for (uint64_t i = 0; i < boundaries; ++i)
        {
            uint64_t stored;
            uint32_t type, streamed;
            if (!ReadBigEndianU64(file, stored) || !ReadBigEndianU32(file, type) || !ReadBigEndianU32(file, streamed))
                return kArchiveBytesMissing;
            // The first entry closes nothing; it just sets the start for the next difference.
            if (i > 0)
                blocksInfo.blocks[i - 1].compressedSize = uint32_t(stored - previousStored);
            if (i < blockCount)
            {
                ArchiveStorageBlock& block = blocksInfo.blocks[i];
                block.uncompressedSize = uint32_t(uncompressed[i + 1] - uncompressed[i]);
                // The mask keeps other bits of the type out of the block's flags, and of the
                // streamed value the lowest bit alone counts.
                block.flags = uint16_t((type & BlockFlagCompressionMask) | ((streamed & 1) ? uint32_t(BlockFlagStreamed) : 0u));
            }
            previousStored = stored;
        }
    }
    // GetDataOffset returns this field for the "VelmoArchive" signature, so it carries the data
    // offset and no size.
    header.compressedBlocksInfoSize = dataOffset;
    header.uncompressedBlocksInfoSize = dataOffset;
    header.flags = kArchiveDirectoryFollowsBlocksInfo;
    return kArchiveOK;
}

// Needs no header, but moves the file past the text it reads, so a caller that goes on to
// ReadArchiveSignature has to seek back first.
bool IsArchiveSignature(FileAccessor& file)
{
    core_string text;
    if (ReadText(file, text, kMaxSignatureLength, true) != kArchiveOK)
        return false;
    return text == kArchiveSignatureFS || text == kArchiveSignatureWeb || text == kArchiveSignatureRaw ||
        text == kArchiveSignatureArchive;
}

// Legacy directories store no node flags, so the name has to tell. "level0" has no extension and
// counts, as does "main.assets"; "main.txt" does not. The extension has to match exactly,
// including upper and lower case.
bool IsLegacySerializedFileNodePath(const char* path)
{
    const core_string extension = GetPathNameExtension(path);
    return extension.empty() || extension == "assets" || extension == "sharedAssets";
}
