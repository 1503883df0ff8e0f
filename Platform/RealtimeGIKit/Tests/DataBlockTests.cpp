/*
 * Precomputes one small floor system with its probe set, then serialises the resulting data
 * through a memory stream. Each kind of data is a row of callbacks in Kinds(), so the same loops
 * can write it, rewind the stream and read it back intact, damaged, cut short or with a false
 * length. The row's reader returns false when no object came back, which is the expected outcome
 * for bad input. Comparison failures are reported separately, through gtest expectations. The RGBX
 * texture and the visibility data have their own calls and are tested outside the table.
 */
#include <functional>
#include <gtest/gtest.h>

#include "Platform/RealtimeGIKit/Tests/KitTestScenes.h"

using namespace Enlighten;
using namespace kittest;

namespace
{

// Owns the precomputed data and the probe set for one test. The floor is 2 x 2 with an 8 x 8
// output, and the tests rely on those sizes. Each probe takes four floats, so the eight given here
// make two probes.
struct Precomputed
{
    std::vector<PrecomputeTriangle> triangles;
    PrecomputedSystem data;
    RadProbeSetCore* probes = nullptr;
    Precomputed()
    {
        kittest::AddFloor(triangles, 2, kWholeUv, kGrey);
        PrecomputeSettings settings;
        settings.outputWidth = settings.outputHeight = 8;
        PrecomputeSystem(Geo::GeoGuid{0x0123, 0x4567}, triangles, settings, data);
        probes = PrecomputeProbeSet(Geo::GeoGuid{7, 8}, {1, 1, 1, 0, 0.5f, 2, 0.5f, 0}, data, triangles);
    }
    // The objects read back from streams are freed by the row that read them, so this releases
    // just the originals they were compared with.
    ~Precomputed()
    {
        data.Release();
        FreeRadProbeSetCore(probes);
    }
};

bool SameBlock(const DataBlock& a, const DataBlock& b)
{
    // The length test comes before memcmp so that two empty blocks compare equal without their
    // data pointers being used.
    return a.type == b.type && a.solver == b.solver && a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

// One row per kind: write it, read it back, compare, free.
struct KindCase
{
    const char* name;
    uint32_t kind;
    // Returns the writer's own result. The stream is left at its end, so a caller must set
    // position to 0 before reading.
    std::function<bool(Geo::IGeoStream&, const Precomputed&)> write;
    std::function<bool(Geo::IGeoStream&, const Precomputed&)> readAndCompare; // false: no object
};

// To cover another kind, add a row here; the round trip and damage tests pick it up from the loop.
// The length test also needs that kind's header size.
std::vector<KindCase> Kinds()
{
    return {
        {"iws", kKindInputWorkspace, [](Geo::IGeoStream& s, const Precomputed& p) { return WriteInputWorkspace(s, *p.data.input); },
         [](Geo::IGeoStream& s, const Precomputed& p) {
             InputWorkspace* o = ReadInputWorkspace(s);
             if (o == nullptr)
                 return false;
             // The differences are gathered into one flag and checked before the free, since the
             // comparison reads the loaded object's blocks. The function still returns true on a
             // mismatch: false is kept for "no object".
             bool same = o->guid == p.data.input->guid && o->PointCount() == p.data.input->PointCount();
             for (int i = 0; i < 5; ++i)
                 same &= SameBlock(o->blocks[i], p.data.input->blocks[i]);
             EXPECT_TRUE(same);
             FreeInputWorkspace(o);
             return true;
         }},
        {"caw", kKindClusterAlbedoWorkspace, [](Geo::IGeoStream& s, const Precomputed& p) { return WriteClusterAlbedoWorkspace(s, *p.data.albedo); },
         [](Geo::IGeoStream& s, const Precomputed& p) {
             ClusterAlbedoWorkspaceMaterialData* o = ReadClusterAlbedoWorkspace(s);
             if (o == nullptr)
                 return false;
             EXPECT_TRUE(o->guid == p.data.albedo->guid && SameBlock(o->blocks[0], p.data.albedo->blocks[0]) && SameBlock(o->blocks[1], p.data.albedo->blocks[1]));
             FreeClusterAlbedoWorkspace(o);
             return true;
         }},
        {"rsc", kKindRadSystemCore, [](Geo::IGeoStream& s, const Precomputed& p) { return WriteRadSystemCore(s, *p.data.core); },
         [](Geo::IGeoStream& s, const Precomputed& p) {
             RadSystemCore* o = ReadRadSystemCore(s);
             if (o == nullptr)
                 return false;
             // The 8 x 8 size must come back from the stored core itself, so w and h start at 0
             // and cannot pass by chance.
             int32_t w = 0, h = 0;
             EXPECT_TRUE(GetTextureSize(o, 1, w, h));
             EXPECT_EQ(w, 8);
             EXPECT_EQ(h, 8);
             EXPECT_TRUE(o->guid == p.data.core->guid && SameBlock(o->blocks[0], p.data.core->blocks[0]) && SameBlock(o->blocks[1], p.data.core->blocks[1]));
             FreeRadSystemCore(o);
             return true;
         }},
        {"rpc", kKindRadProbeSetCore, [](Geo::IGeoStream& s, const Precomputed& p) { return WriteRadProbeSetCore(s, *p.probes); },
         [](Geo::IGeoStream& s, const Precomputed& p) {
             RadProbeSetCore* o = ReadRadProbeSetCore(s);
             if (o == nullptr)
                 return false;
             // header[0] holds 2 here, the number of probes given to PrecomputeProbeSet. The
             // stored system guid ties the probe set to the system it was precomputed with.
             bool same = o->guid == p.probes->guid && o->header[0] == 2 && o->SystemGuid() == p.data.input->guid;
             for (int i = 0; i < 5; ++i)
                 same &= SameBlock(o->blocks[i], p.probes->blocks[i]);
             EXPECT_TRUE(same);
             FreeRadProbeSetCore(o);
             return true;
         }},
    };
}
} // namespace

TEST(GIDataBlocks, EachKindRoundTripsAndStartsWithMagicAndKind)
{
    Precomputed p;
    ASSERT_NE(p.probes, nullptr);
    for (const KindCase& c : Kinds())
    {
        kittest::MemoryStream stream;
        ASSERT_TRUE(c.write(stream, p)) << c.name;
        // The first eight bytes are two 32-bit words: the magic, then the kind. They are copied
        // out because a byte vector gives no typed view of them.
        uint32_t head[2];
        std::memcpy(head, stream.bytes.data(), 8);
        EXPECT_EQ(head[0], kDataBlockMagic) << c.name;
        EXPECT_EQ(head[1], c.kind) << c.name;
        stream.position = 0;
        EXPECT_TRUE(c.readAndCompare(stream, p)) << c.name;
    }
}

TEST(GIDataBlocks, WrongMagicKindOrAnyTruncationGivesNoObject)
{
    Precomputed p;
    for (const KindCase& c : Kinds())
    {
        kittest::MemoryStream good;
        ASSERT_TRUE(c.write(good, p));
        for (int field = 0; field < 2; ++field)
        {
            // Works on a copy so that the good bytes serve the next field and the cuts below. The
            // copy also takes over the end position, hence the rewind.
            kittest::MemoryStream bad = good;
            // Field 0 flips a bit in byte 0, the magic; field 1 flips one in byte 4, the kind. The
            // rest of the data stays valid, so the refusal must come from that word.
            bad.bytes[size_t(field) * 4] ^= 0x40;
            bad.position = 0;
            EXPECT_FALSE(c.readAndCompare(bad, p)) << c.name << " field " << field;
        }
        // Every cut, including inside skipped blocks (ASan checks nothing leaks).
        for (size_t cut = 0; cut < good.bytes.size(); cut += 1 + cut / 16)
        {
            // The step grows with the offset: 1 byte up to cut 16, then 2, and 11 at cut 160. The
            // start of the data is tried byte by byte while large blocks stay quick. The full
            // length is never tried, as the loop stops before it.
            kittest::MemoryStream shortStream;
            shortStream.bytes.assign(good.bytes.begin(), good.bytes.begin() + long(cut));
            EXPECT_FALSE(c.readAndCompare(shortStream, p)) << c.name << " cut at " << cut;
        }
    }
}

TEST(GIDataBlocks, HugeStoredLengthFailsWithoutAllocatingIt)
{
    Precomputed p;
    for (const KindCase& c : Kinds())
    {
        kittest::MemoryStream stream;
        ASSERT_TRUE(c.write(stream, p));
        // The first block's length field, after magic, kind and header.
        size_t header = c.kind == kKindRadSystemCore ? 48 : c.kind == kKindRadProbeSetCore ? 128 : 16;
        // Close to the 32-bit limit: adding 16 to it in 32 bits wraps to 0, so a size check done
        // in that width could take it for a small block.
        uint32_t huge = 0xFFFFFFF0u;
        std::memcpy(stream.bytes.data() + 8 + header + 4, &huge, 4);
        stream.position = 0;
        EXPECT_FALSE(c.readAndCompare(stream, p)) << c.name;
    }
    kittest::MemoryStream vis;
    // The largest positive signed 32-bit value, followed by three bytes of data. It stays positive
    // if read as signed, so a test for negative lengths alone would not catch it.
    uint32_t lying = 0x7FFFFFFFu;
    vis.Write(&lying, 4, 1);
    vis.Write("abc", 1, 3);
    vis.position = 0;
    // Starts null and must still be null after the failed read, so there is nothing for the caller
    // to free.
    PrecomputedVisibilityData* out = nullptr;
    EXPECT_FALSE(ReadVisibility(vis, out));
    EXPECT_EQ(out, nullptr);
}

TEST(GIDataBlocks, RGBXTextureRoundTripsAndRefusesShortData)
{
    Precomputed p;
    kittest::MemoryStream stream;
    ASSERT_TRUE(p.data.rgbx->Save(stream));
    stream.position = 0;
    Geo::GeoRGBXTexture loaded;
    ASSERT_TRUE(loaded.Load(stream));
    ASSERT_EQ(loaded.GetWidth(), 8);
    EXPECT_EQ(std::memcmp(loaded.GetPixels(), p.data.rgbx->GetPixels(), 8 * 8 * 4), 0);
    // The floor faces +y: directionality holds (128, 255, 128).
    EXPECT_EQ(loaded.GetPixels()[1], 255);
    // Dropping the last byte leaves a stream that is valid up to the end of its pixels.
    stream.bytes.pop_back();
    stream.position = 0;
    Geo::GeoRGBXTexture truncated;
    EXPECT_FALSE(truncated.Load(stream));
}
