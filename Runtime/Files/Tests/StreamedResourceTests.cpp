/*
 * Checks how a StreamedResource compares and how it is laid out when it is serialized between two
 * integers. Write() turns a Holder into bytes, and Expected() builds the same bytes by hand, so
 * the writer is held against an independent layout before the readers run over its output. Read()
 * is the way back and takes the reader type as a parameter to cover both byte orders. The last
 * test records a type tree from the same Holder::Transfer and loads the bytes through that tree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Files/StreamedResource.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
// A record as an audio clip holds it: one int before, the record, one after.
struct Holder
{
    // The two integers are guards: a record that consumes too many or too few bytes shifts what
    // follows, and the wrong value in after shows it.
    int32_t before = 0;
    StreamedResource resource;
    int32_t after = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order of these calls is the order of the bytes and of the tree nodes; Expected()
        // repeats it by hand and must change with it.
        transfer.Transfer(before, "before");
        transfer.Transfer(resource, "m_Resource");
        transfer.Transfer(after, "after");
    }
};

std::vector<uint8_t> Write(Holder& holder)
{
    BlockMemoryCacheWriter cache(kMemSerialization);
    WriteTransfer transfer;
    transfer.Begin(cache);
    holder.Transfer(transfer);
    transfer.End();
    std::vector<uint8_t> bytes(cache.GetLength());
    cache.CopyTo(bytes.data());
    return bytes;
}

template<class Reader>
Holder Read(const std::vector<uint8_t>& bytes, uint64_t blockSize)
{
    MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), blockSize);
    Reader transfer;
    transfer.Begin(cache, 0, bytes.size());
    Holder holder;
    holder.Transfer(transfer);
    // The reader must end exactly at the end of the data, so leftover bytes fail here even when
    // the values match.
    EXPECT_EQ(transfer.End(), bytes.size());
    return holder;
}

void Put32(std::vector<uint8_t>& out, uint32_t value, bool bigEndian)
{
    // Example for 0x11223344: the first byte is 0x11 in big-endian order (shift 24) and 0x44 in
    // little-endian order (shift 0).
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

void Put64(std::vector<uint8_t>& out, uint64_t value, bool bigEndian)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(value >> (bigEndian ? 56 - 8 * i : 8 * i)));
}

// The layout the format fixes: length, bytes, padding to 4, two UInt64.
std::vector<uint8_t> Expected(const Holder& h, bool bigEndian)
{
    std::vector<uint8_t> out;
    Put32(out, uint32_t(h.before), bigEndian);
    Put32(out, uint32_t(h.resource.m_Source.size()), bigEndian);
    out.insert(out.end(), h.resource.m_Source.begin(), h.resource.m_Source.end());
    // The two integers before the text take 8 bytes, so "abcde" ends at 13 and gets three zeros,
    // while "four" ends at 12 and gets none.
    while (out.size() % 4 != 0)
        out.push_back(0);
    Put64(out, h.resource.m_Offset, bigEndian);
    Put64(out, h.resource.m_Size, bigEndian);
    Put32(out, uint32_t(h.after), bigEndian);
    return out;
}
}

TEST(StreamedResourceTest, EqualityComparesPathAndBothNumbers)
{
    StreamedResource a;
    EXPECT_TRUE(a.m_Source.empty());
    EXPECT_EQ(a.m_Offset, 0u);
    EXPECT_EQ(a.m_Size, 0u);
    StreamedResource b = a;
    EXPECT_EQ(a, b);
    // From here each field in turn is the only one that differs, so a comparison that leaves one
    // out fails.
    b.m_Source = "sharedassets0.resource";
    EXPECT_NE(a, b);
    a.m_Source = b.m_Source;
    a.m_Offset = 16;
    EXPECT_NE(a, b);
    b.m_Offset = 16;
    b.m_Size = 1;
    EXPECT_NE(a, b);
    a.m_Size = 1;
    EXPECT_EQ(a, b);
}

TEST(StreamedResourceTest, BinaryLayoutRoundTripsInBothByteOrders)
{
    // The lengths 0, 1, 5, 4 and 22 need 0, 3, 3, 0 and 2 padding bytes.
    const char* paths[] = {"", "a", "abcde", "four", "sharedassets0.resource"};
    for (const char* path : paths)
    {
        SCOPED_TRACE(path);
        Holder holder;
        holder.before = 0x11223344;
        holder.resource.m_Source = path;
        // No two bytes are equal, so a misplaced one shows; the size below needs more than 32
        // bits, so truncation shows too.
        holder.resource.m_Offset = 0x0102030405060708ull;
        holder.resource.m_Size = 0xFFFFFFFF00000001ull;
        holder.after = -7;

        std::vector<uint8_t> bytes = Write(holder);
        EXPECT_EQ(bytes, Expected(holder, false));
        // Blocks of 4 and 8 bytes make the numbers cross block ends.
        for (uint64_t blockSize : {4u, 8u, 7168u})
        {
            // With path "a" the offset occupies bytes 12 to 19 and so crosses the 8-byte block end
            // at 16.
            Holder back = Read<ReadTransfer>(bytes, blockSize);
            EXPECT_EQ(back.resource, holder.resource) << blockSize;
            EXPECT_EQ(back.after, holder.after);
        }
        Holder swapped = Read<ReadSwappedTransfer>(Expected(holder, true), 8);
        EXPECT_EQ(swapped.resource, holder.resource);
        EXPECT_EQ(swapped.before, holder.before);
    }
}

TEST(StreamedResourceTest, TypeTreeAndSafeRead)
{
    Holder holder;
    holder.resource.m_Source = "clip.resource";
    holder.resource.m_Offset = 4096;
    holder.resource.m_Size = 123;
    holder.after = 5;

    TypeTree tree;
    {
        TypeTreeTransfer transfer(tree, kNoTransferOptions);
        // The root node is opened by hand because Holder::Transfer describes just the fields
        // inside it.
        transfer.BeginField("Base", "Holder", nullptr, kNoFieldFlags);
        holder.Transfer(transfer);
        transfer.EndField();
    }
    int resourceNode = -1;
    for (int i = 0; i < tree.NodeCount(); ++i)
    {
        if (std::string(tree.FieldName(i)) == "m_Resource")
            resourceNode = i;
    }
    // Stops the test when the name was not found, since the lines below use the index.
    ASSERT_GE(resourceNode, 0);
    EXPECT_STREQ(tree.TypeName(resourceNode), "StreamedResource");
    EXPECT_STREQ(tree.FieldName(resourceNode + 1), "m_Source");
    EXPECT_STREQ(tree.TypeName(resourceNode + 1), "string");
    bool sawOffset = false;
    // Searching by name keeps the test independent of how many nodes the string takes up.
    for (int i = resourceNode + 1; i < tree.NodeCount(); ++i)
    {
        if (std::string(tree.FieldName(i)) == "m_Offset")
        {
            sawOffset = true;
            EXPECT_STREQ(tree.TypeName(i), "UInt64");
            EXPECT_EQ(tree.NodeAt(i).m_ByteSize, 8);
            EXPECT_STREQ(tree.FieldName(i + 1), "m_Size");
            EXPECT_STREQ(tree.TypeName(i + 1), "UInt64");
        }
    }
    // Without this flag the checks inside the loop would pass unnoticed if no node had that name.
    EXPECT_TRUE(sawOffset);

    std::vector<uint8_t> bytes = Write(holder);
    MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 8);
    SafeReadTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache, tree, 0, bytes.size());
    Holder back;
    transfer.TransferRoot(back, "Holder");
    transfer.End();
    EXPECT_EQ(back.resource, holder.resource);
    EXPECT_EQ(back.after, 5);
}
