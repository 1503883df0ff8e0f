/*
 * Checks the codec factory, the LZ4 block codec and the LZMA decoder through their public calls.
 * Inputs are generated from fixed seeds, packed by Lz4Compressor or by the test encoder for LZMA,
 * then decoded and compared with the original bytes. The LZMA stream tests reuse one state several
 * times, so the order of calls within them matters: each CreateStream on a live state restarts
 * decoding at the property bytes. Damaged, cut and oversized inputs check that failures are
 * reported and buffers respected.
 */
#include "Runtime/Compression/Compression.h"
#include "Runtime/Compression/Lz4Compression.h"
#include "Runtime/Compression/LzmaDecompressor.h"
#include "Runtime/Compression/Tests/LzmaTestEncoder.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Repetitive text that both codecs can shrink. The fixed seed gives the same bytes on every run,
// so a failure can be repeated.
std::vector<uint8_t> MakeText(size_t size)
{
    static const char* const kWords[] = { "hair ", "salon ", "chair ", "strand ", "braid ", "colour ", "\n" };
    std::mt19937 random(7);
    std::vector<uint8_t> out;
    while (out.size() < size)
    {
        const char* word = kWords[random() % 7];
        out.insert(out.end(), word, word + std::strlen(word));
    }
    // The last word may run past the requested size; cut it so that callers get exactly size
    // bytes.
    out.resize(size);
    return out;
}

// Bytes with no repeats worth encoding, for cases where compression must not gain anything.
std::vector<uint8_t> MakeNoise(size_t size, uint32_t seed = 3)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out)
        b = uint8_t(random());
    return out;
}
}

TEST(CompressionFactory, MakesOnlyTheCodecsThatExist)
{
    // A decompressorType of -1 means that no decompressor may be made; otherwise it is the type
    // the object must report. Type 3 therefore expects 2, since LZ4HC data is decoded by the plain
    // LZ4 decoder.
    struct Case { uint32_t type; bool hasCompressor; int decompressorType; };
    // 63 is the largest value that fits in kCompressionTypeMask, and 1000 lies outside it; neither
    // may be mapped to a real codec.
    const Case cases[] = {
        { 0, false, -1 }, { 1, false, 1 }, { 2, true, 2 }, { 3, false, 2 }, { 4, false, -1 }, { 63, false, -1 }, { 1000, false, -1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        UniqueLabelledPtr<ICompressor> compressor = CreateCompressor(c.type, kMemFile);
        EXPECT_EQ(c.hasCompressor, compressor != nullptr);
        if (compressor != nullptr)
        {
            EXPECT_EQ(kCompressionLz4, compressor->GetCompressionType());
        }

        UniqueLabelledPtr<IDecompressor> decompressor = CreateDecompressor(c.type, kMemFile);
        // The comparison covers both directions: a missing codec and an unexpected one fail alike.
        ASSERT_EQ(c.decompressorType >= 0, decompressor != nullptr);
        if (decompressor != nullptr)
        {
            EXPECT_EQ(uint32_t(c.decompressorType), uint32_t(decompressor->GetCompressionType()));
        }
    }
}

TEST(Lz4Codec, RoundTripsAndReportsRealOutputSize)
{
    Lz4Compressor compressor;
    Lz4Decompressor decompressor;
    std::vector<uint8_t> text = MakeText(100000);
    // Sized by the worst case, 100000 + 392 + 16 = 100408 bytes, so compression cannot fail for
    // lack of room.
    std::vector<uint8_t> packed(compressor.GetMaxCompressedSize(text.size()));
    size_t packedSize = packed.size();
    ASSERT_TRUE(compressor.Compress(text.data(), text.size(), packed.data(), &packedSize, 5));
    ASSERT_LT(packedSize, text.size());

    // Room larger than the real output: true with the real size.
    std::vector<uint8_t> unpacked(text.size() + 1000);
    size_t sourceSize = packedSize;
    size_t unpackedSize = unpacked.size();
    ASSERT_TRUE(decompressor.Decompress(packed.data(), &sourceSize, unpacked.data(), &unpackedSize));
    // LZ4 does not report consumed input, so the size passed in must come back unchanged.
    EXPECT_EQ(packedSize, sourceSize);
    ASSERT_EQ(text.size(), unpackedSize);
    EXPECT_EQ(0, std::memcmp(text.data(), unpacked.data(), text.size()));

    // Room too small: false.
    unpackedSize = text.size() - 1;
    // One byte short is enough to fail; the block is never cut to fit. sourceSize can be reused
    // because the call before left it alone.
    EXPECT_FALSE(decompressor.Decompress(packed.data(), &sourceSize, unpacked.data(), &unpackedSize));
}

TEST(Lz4Codec, RefusesOutputThatDoesNotFit)
{
    Lz4Compressor compressor;
    std::vector<uint8_t> noise = MakeNoise(65536);
    // Guard bytes after the room catch an overflow.
    std::vector<uint8_t> out(noise.size() + 64, 0xAB);
    // The room equals the input size, but noise stored as LZ4 literals also needs length bytes, so
    // the block is larger than 65536 and must be refused.
    size_t room = noise.size();
    EXPECT_FALSE(compressor.Compress(noise.data(), noise.size(), out.data(), &room, 5));
    for (size_t i = noise.size(); i < out.size(); ++i)
        ASSERT_EQ(0xAB, out[i]);
}

TEST(Lz4Codec, SizeLimits)
{
    Lz4Compressor compressor;
    // The library's largest input. The bound is 2113929216 + 8289918 + 16 = 2122219150, which
    // still fits in an int.
    const size_t n = 0x7E000000;
    EXPECT_EQ(n + n / 255 + 16, compressor.GetMaxCompressedSize(n));
    EXPECT_EQ(0u, compressor.GetMaxCompressedSize(n + 1));
    EXPECT_EQ(16u, compressor.GetMaxCompressedSize(0));

    uint8_t byte = 0;
    // The sizes here are only claims: the buffer is a single byte. That works because both codecs
    // must refuse 0x7FFFFFFF before the library touches memory.
    size_t room = 0x7FFFFFFF;
    EXPECT_FALSE(compressor.Compress(&byte, 1, &byte, &room, 0));

    Lz4Decompressor decompressor;
    size_t source = 0x7FFFFFFF;
    size_t destination = 16;
    EXPECT_FALSE(decompressor.Decompress(&byte, &source, &byte, &destination));
}

TEST(Lz4Codec, DamagedInputFailsWithinBounds)
{
    Lz4Compressor compressor;
    Lz4Decompressor decompressor;
    std::vector<uint8_t> text = MakeText(20000);
    std::vector<uint8_t> packed(compressor.GetMaxCompressedSize(text.size()));
    size_t packedSize = packed.size();
    ASSERT_TRUE(compressor.Compress(text.data(), text.size(), packed.data(), &packedSize, 0));
    packed.resize(packedSize);

    std::vector<uint8_t> out(text.size());
    // Cuts after the first byte, in the middle and just before the end, so the block breaks off at
    // different stages.
    for (size_t cut : { size_t(1), packedSize / 2, packedSize - 1 })
    {
        SCOPED_TRACE(cut);
        size_t source = cut;
        size_t destination = out.size();
        // A cut block may fail or give shorter output; what it must not do is report success with
        // the full length.
        EXPECT_FALSE(decompressor.Decompress(packed.data(), &source, out.data(), &destination) && destination == text.size());
    }
}

TEST(Lz4Codec, HasNoStreamMode)
{
    Lz4Compressor compressor;
    Lz4Decompressor decompressor;
    CompressionStream stream = nullptr;
    EXPECT_FALSE(compressor.CreateStream(&stream, 1));
    EXPECT_FALSE(decompressor.CreateStream(&stream));
    // The refused calls must leave the caller's pointer null, so there is nothing to destroy.
    EXPECT_EQ(nullptr, stream);
}

TEST(LzmaCodec, OneShotDecode)
{
    LzmaDecompressor decompressor;
    std::vector<uint8_t> text = MakeText(50000);
    std::vector<uint8_t> packed = EncodeLzmaWithProps(text);

    std::vector<uint8_t> out(text.size());
    size_t source = packed.size();
    size_t destination = out.size();
    ASSERT_TRUE(decompressor.Decompress(packed.data(), &source, out.data(), &destination));
    EXPECT_EQ(text.size(), destination);
    // The consumed count includes the 5 property bytes and can be at most what was offered.
    EXPECT_LE(source, packed.size());
    EXPECT_EQ(text, out);

    // Finish mode "any": a smaller room stops early without failing.
    source = packed.size();
    destination = 1000;
    ASSERT_TRUE(decompressor.Decompress(packed.data(), &source, out.data(), &destination));
    EXPECT_EQ(1000u, destination);
    EXPECT_EQ(0, std::memcmp(out.data(), text.data(), 1000));

    // One byte less than the properties need, so the call is refused before decoding.
    source = 4;
    destination = out.size();
    EXPECT_FALSE(decompressor.Decompress(packed.data(), &source, out.data(), &destination));

    // Properties that the decoder cannot use (lc+lp+pb code above 224).
    std::vector<uint8_t> bad = packed;
    // The first property byte packs three settings into 9 * 5 * 5 = 225 codes, 0 to 224; 255 is
    // outside them.
    bad[0] = 0xFF;
    source = bad.size();
    destination = out.size();
    EXPECT_FALSE(decompressor.Decompress(bad.data(), &source, out.data(), &destination));
}

TEST(LzmaCodec, StreamedDecodeByteByByteMatchesOneCall)
{
    LzmaDecompressor decompressor;
    std::vector<uint8_t> text = MakeText(30000);
    std::vector<uint8_t> packed = EncodeLzmaWithProps(text);

    CompressionStream stream = nullptr;
    ASSERT_TRUE(decompressor.CreateStream(&stream));
    ASSERT_NE(nullptr, stream);

    // A first call with only 4 bytes cannot read the properties.
    size_t source = 4;
    std::vector<uint8_t> whole(text.size());
    size_t destination = whole.size();
    EXPECT_FALSE(decompressor.DecompressStream(stream, packed.data(), &source, whole.data(), &destination, false));

    // One call over everything.
    source = packed.size();
    destination = whole.size();
    ASSERT_TRUE(decompressor.DecompressStream(stream, packed.data(), &source, whole.data(), &destination, true));
    EXPECT_EQ(text.size(), destination);
    EXPECT_EQ(text, whole);

    // Renewing the state restarts at the properties; then feed byte by byte.
    ASSERT_TRUE(decompressor.CreateStream(&stream));
    std::vector<uint8_t> pieces(text.size());
    // Only the properties are fed first: the decoder is set up and all 5 bytes are consumed, but
    // there is no compressed data yet to produce output from.
    size_t consumed = 5;
    size_t produced = 0;
    source = 5;
    destination = pieces.size();
    ASSERT_TRUE(decompressor.DecompressStream(stream, packed.data(), &source, pieces.data(), &destination, false));
    EXPECT_EQ(5u, source);
    produced += destination;
    // The end mark's last bytes need no room; feeding stops with the output.
    while (consumed < packed.size() && produced < text.size())
    {
        source = 1;
        // Offer all the room that is left, since one input byte can complete a match that yields
        // many output bytes.
        destination = pieces.size() - produced;
        bool last = consumed + 1 == packed.size();
        ASSERT_TRUE(decompressor.DecompressStream(stream, packed.data() + consumed, &source, pieces.data() + produced, &destination, last));
        // The decoder must take the byte even when it completes no symbol, as it keeps partial
        // input inside the state.
        ASSERT_EQ(1u, source);
        consumed += source;
        produced += destination;
    }
    EXPECT_EQ(text.size(), produced);
    EXPECT_EQ(text, pieces);
    decompressor.DestroyStream(stream);
}

TEST(LzmaCodec, StreamedDecodeInWindowsAndDamagedData)
{
    LzmaDecompressor decompressor;
    std::vector<uint8_t> text = MakeText(200000);
    std::vector<uint8_t> packed = EncodeLzmaWithProps(text);

    // Small output windows, all input offered each time.
    CompressionStream stream = nullptr;
    ASSERT_TRUE(decompressor.CreateStream(&stream));
    std::vector<uint8_t> out;
    size_t consumed = 0;
    while (out.size() < text.size())
    {
        uint8_t window[4096];
        size_t source = packed.size() - consumed;
        // 200000 bytes make 48 full windows of 4096 and a last one of 3392. Limiting the last
        // window to the exact remainder lets the finish flag apply where the text ends.
        size_t destination = std::min(sizeof(window), text.size() - out.size());
        bool last = out.size() + destination == text.size();
        ASSERT_TRUE(decompressor.DecompressStream(stream, packed.data() + consumed, &source, window, &destination, last));
        // Every window must make progress, or this loop would not end.
        ASSERT_GT(destination, 0u);
        // Input left over from one window is offered again in the next, starting after the bytes
        // the decoder reported as consumed.
        consumed += source;
        out.insert(out.end(), window, window + destination);
    }
    EXPECT_EQ(text, out);

    // Garbage after valid properties fails or stops; it never overruns.
    std::vector<uint8_t> damaged = packed;
    // Starts at 5 to leave the properties intact, so setup succeeds and the damage reaches the
    // decoding itself.
    for (size_t i = 5; i < damaged.size(); i += 7)
        damaged[i] ^= 0x5A;
    ASSERT_TRUE(decompressor.CreateStream(&stream));
    std::vector<uint8_t> sink(text.size());
    size_t source = damaged.size();
    size_t destination = sink.size();
    bool ok = decompressor.DecompressStream(stream, damaged.data(), &source, sink.data(), &destination, true);
    // Either a failure or a different result is accepted; only a complete, correct text would be
    // wrong.
    EXPECT_FALSE(ok && destination == text.size() && sink == text);
    EXPECT_LE(destination, sink.size());
    decompressor.DestroyStream(stream);

    // A null state is refused before the other arguments are used.
    EXPECT_FALSE(decompressor.DecompressStream(nullptr, packed.data(), &source, sink.data(), &destination, false));
}
