// The command format over the stream: wrapping fields, data block forms,
// 8-byte alignment, strings and the optional data of UpdateBuffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GraphicsBackends/Threaded/GfxCommands.h"
#include "Runtime/GraphicsBackends/Threaded/Tests/ThreadedTestRig.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedPayloads.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedStreamIO.h"
#include "Runtime/Threads/CommandStreamBuffer.h"

using namespace ThreadedStream;

namespace
{
// Offsets count in bytes from the start of the whole buffer, not from the read or write position,
// so a test can look at bytes already consumed.
const uint8_t* Bytes(const CommandStreamBuffer& stream) { return static_cast<const uint8_t*>(stream.GetBuffer()); }

// Copies the word out, so the offset needs no particular alignment for a 32-bit load.
uint32_t WordAt(const CommandStreamBuffer& stream, uint32_t offset)
{
    uint32_t word;
    std::memcpy(&word, Bytes(stream) + offset, 4);
    return word;
}

// Fills a small ring with words, drains it, then writes one 16-byte field and checks where it
// landed and that the reader finds it there. A field is never split across the ring's end: 13
// words end at 52, and 52 + 16 = 68 exceeds 64, so it starts at 0, while 12 words end at 48 and 48
// + 16 = 64 just fits.
TEST(ThreadedStream, FieldsThatPassTheRingEndStartAtZeroOnBothSides)
{
    struct Case
    {
        const char* name;
        uint32_t filler; // words written and read before the field
        bool a8;
    };
    // A 64-byte ring: after 13 words (52 bytes) a 16-byte field does not fit.
    const Case cases[] = {{"plain field", 13, false}, {"aligned field", 13, true}, {"fits at the end", 12, false}};
    for (const Case& c : cases)
    {
        CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, 64);
        for (uint32_t i = 0; i < c.filler; ++i)
            Put<uint32_t>(stream, i);
        // Writer and reader share this one thread, so the words are submitted before they are
        // read, and released before the field goes over the start of the ring.
        stream.SubmitWrite();
        for (uint32_t i = 0; i < c.filler; ++i)
            EXPECT_EQ(Get<uint32_t>(stream), i) << c.name;
        stream.ReleaseRead();
        const uint32_t value[4] = {0xA1, 0xB2, 0xC3, 0xD4};
        if (c.a8)
            PutA8(stream, value);
        else
            Put(stream, value);
        stream.SubmitWrite();
        const bool wraps = c.filler * 4 + 16 > 64 || c.a8;
        const uint32_t at = wraps ? 0 : c.filler * 4;
        EXPECT_EQ(WordAt(stream, at), 0xA1u) << c.name;
        EXPECT_EQ(WordAt(stream, at + 12), 0xD4u) << c.name;
        uint32_t read[4];
        // The reader must ask with the writer's size and alignment, since it works out for itself
        // whether to skip the tail of the ring.
        std::memcpy(read, c.a8 ? stream.GetReadDataPointer(16, 8) : stream.GetReadDataPointer(16, 4), 16);
        EXPECT_EQ(std::memcmp(read, value, 16), 0) << c.name;
        // Equal positions show that both sides skipped the same number of bytes.
        EXPECT_EQ(stream.GetReadPosition(), stream.GetWritePosition()) << c.name;
    }
}

TEST(ThreadedStream, BlocksAboveHalfTheBufferTravelInPieces)
{
    struct Case
    {
        const char* name;
        uint32_t size;
        bool chunked;
    };
    // Half of the 256-byte ring is 128, the largest block that still goes in whole.
    const Case cases[] = {{"exactly half", 128, false}, {"one byte more", 129, true}};
    for (const Case& c : cases)
    {
        CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, 256);
        std::vector<uint8_t> block(c.size);
        // Data starting at 1 lets the checks below tell the first data byte from the zero-based
        // index, and 129 bytes do not yet repeat a value.
        for (uint32_t i = 0; i < c.size; ++i)
            block[i] = uint8_t(i + 1);
        WriteDataBlock(stream, block.data(), c.size, false, false);
        if (c.chunked)
        {
            // The total first, then pieces each followed by the marker.
            EXPECT_EQ(WordAt(stream, 0), c.size) << c.name;
            EXPECT_EQ(Bytes(stream)[4], 1) << c.name;
        }
        else
        {
            EXPECT_EQ(Bytes(stream)[0], 1) << c.name;
            // A whole block has no size in front and is padded to a multiple of 4; 128 already is
            // one, so the position ends at 128.
            EXPECT_EQ(stream.GetWritePosition(), (c.size + 3) & ~3u) << c.name;
        }
        // Pieces are joined in scratch, which must therefore outlive the use of the returned
        // pointer; a whole block is read in place and leaves scratch out.
        dynamic_array<uint8_t, kMemGfxThread> scratch;
        const void* read = ReadDataBlock(stream, c.size, false, false, scratch);
        ASSERT_NE(read, nullptr) << c.name;
        EXPECT_EQ(std::memcmp(read, block.data(), c.size), 0) << c.name;
        EXPECT_EQ(read == scratch.data(), c.chunked) << c.name;
    }
    // While a list is recorded the block stays inline whatever its size.
    CommandStreamBuffer recording(CommandStreamBuffer::kModeGrowable, 0);
    std::vector<uint8_t> big(20000, 7);
    WriteDataBlock(recording, big.data(), uint32_t(big.size()), false, true);
    // Exactly the data size: neither a total nor piece markers were added.
    EXPECT_EQ(recording.GetWrittenSize(), 20000u);
}

TEST(ThreadedStream, AlignedFieldAfterAnId)
{
    struct Case
    {
        const char* name;
        uint32_t idAt;
        uint32_t fieldAt;
    };
    // An id at 0 ends at 4, which rounds up to 8; an id at 4 ends at 8, which is aligned already.
    // The field lands at 8 both times, with a different gap before it.
    const Case cases[] = {{"id at 8n: field after 4 skipped bytes", 0, 8}, {"id at 8n+4: field right after", 4, 8}};
    for (const Case& c : cases)
    {
        CommandStreamBuffer stream(CommandStreamBuffer::kModeGrowable, 0);
        // One filler word moves the id from offset 0 to 4.
        if (c.idAt == 4)
            Put<uint32_t>(stream, 0);
        Put<uint32_t>(stream, kGfxCmd_CreateBlendState);
        PutA8<uint64_t>(stream, 0x1122334455667788ull);
        uint64_t field;
        std::memcpy(&field, Bytes(stream) + c.fieldAt, 8);
        EXPECT_EQ(field, 0x1122334455667788ull) << c.name;
        EXPECT_EQ(stream.GetWritePosition(), c.fieldAt + 8) << c.name;
    }
}

TEST(ThreadedStream, ClientCommandLayouts)
{
    // With no worker thread, commands stay in the stream until Sync runs them on this thread, so
    // their bytes can be examined without a race.
    ThreadedTestRig rig(kGfxCreateThreaded | kGfxCreateNoWorkerThread);
    CommandStreamBuffer& stream = rig.client->GetMainStream();
    rig.Sync();

    // An empty texture name: length 1 and one padded word of name.
    uint32_t start = stream.GetWritePosition();
    rig.client->SetTextureName(9, "");
    EXPECT_EQ(WordAt(stream, start), uint32_t(kGfxCmd_SetTextureName));
    EXPECT_EQ(WordAt(stream, start + 4), 9u);
    EXPECT_EQ(WordAt(stream, start + 8), 1u);
    EXPECT_EQ(WordAt(stream, start + 12), 0u);
    EXPECT_EQ(stream.GetWritePosition(), start + 16);
    rig.Sync();

    // UpdateBuffer without data: the 32-byte field with data flag 0, no block.
    VertexBuffer* buffer = rig.client->CreateVertexBuffer();
    // Runs the creation first, so that start marks the first byte of the update command.
    rig.Sync();
    start = stream.GetWritePosition();
    rig.client->UpdateBuffer(buffer, 2, 1, 512, nullptr, 0);
    EXPECT_EQ(WordAt(stream, start), uint32_t(kGfxCmd_UpdateBuffer));
    // Skips the 4-byte id and rounds up to 8: a start of 16 gives 24, and so does a start of 20.
    const uint32_t fieldAt = (start + 4 + 7) & ~7u;
    ThreadedPayload::UpdateBuffer payload;
    std::memcpy(&payload, Bytes(stream) + fieldAt, sizeof(payload));
    // The payload holds the base class pointer, hence the cast before comparing.
    EXPECT_EQ(payload.buffer, static_cast<GfxBuffer*>(buffer));
    EXPECT_EQ(payload.size, 512u);
    EXPECT_EQ(payload.hasData, 0u);
    EXPECT_EQ(stream.GetWritePosition(), fieldAt + 32);
    rig.Sync();
    rig.client->DeleteBuffer(buffer);
    rig.Sync();
}
}
