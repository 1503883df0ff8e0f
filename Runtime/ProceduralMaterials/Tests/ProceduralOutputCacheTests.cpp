/*
 * Exercises the disk cache of generated outputs: its folder and file names, the round trip through
 * a file, the rejection of damaged files and the choice to keep or replace an existing one. The
 * fixture gives each of its tests a temporary folder with one cache path. Bytes and Store reach
 * the file directly, past the cache functions, so a test can inspect what was written or plant a
 * broken file before reading it back.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Runtime/Files/ApplicationFolders.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/ProceduralMaterials/ProceduralOutputCache.h"

namespace
{
class ProceduralOutputCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!IsFileSystemCreated())
            CreateFileSystem();
        // mkdtemp overwrites the trailing X characters in place, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/procmat-cacheXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        m_Path = m_Folder + "/7.cache";
    }
    void TearDown() override { DeleteFileOrDirectory(m_Folder.c_str()); }

    static ProceduralOutputData Checker(int w, int h)
    {
        ProceduralOutputData out;
        out.width = uint16_t(w);
        out.height = uint16_t(h);
        out.mipCount = 0;
        // A value other than zero, so the round trip can tell a restored field from one left at
        // zero.
        out.extra = 9;
        out.pixels.resize(ProceduralOutputChainSize(w, h, 0, 0));
        // i / 4 is the pixel and i / 64 the group of 16 pixels, so 255 and counting bytes
        // alternate by pixel and the pattern flips with each group: byte 8 gives 2 + 0, even, and
        // stays 8; byte 64 gives 16 + 1, odd, and becomes 255.
        for (size_t i = 0; i < out.pixels.size(); ++i)
            out.pixels[i] = uint8_t((i / 4 + i / 64) & 1 ? 255 : i);
        return out;
    }
    std::vector<uint8_t> Bytes() const
    {
        std::ifstream in(m_Path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Store(const std::vector<uint8_t>& bytes) const
    {
        // Truncation matters because some planted files are shorter than the one they replace. The
        // stream closes on return, so a following read sees all the bytes.
        std::ofstream out(m_Path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::string m_Folder, m_Path;
};
} // namespace

TEST(ProceduralCacheNames, FolderIsTheHashInHexSoDigitsCannotRunTogether)
{
    Hash128 a, b;
    // Unpadded decimal would give 1, 23 and 12, 3 the same digits, 123. Two hex digits per byte
    // give 0117 and 0c03.
    a.hashData.bytes[0] = 1;
    a.hashData.bytes[1] = 23;
    b.hashData.bytes[0] = 12;
    b.hashData.bytes[1] = 3;
    EXPECT_EQ(GetProceduralCacheFolderName(a), "0117" + std::string(28, '0'));
    EXPECT_NE(GetProceduralCacheFolderName(a), GetProceduralCacheFolderName(b));
    // Byte 15 fills characters 30 and 31, the last two of the name, in lower case.
    a.hashData.bytes[15] = 0xAB;
    EXPECT_EQ(GetProceduralCacheFolderName(a).substr(30), "ab");

    ProceduralTextureInfo info;
    // The file is named after the upper 32 bits of the UID alone; the 5 is dropped. 4000000000
    // exceeds the signed 32-bit range, so the number must be printed as unsigned.
    info.textureUID = (uint64_t(4000000000u) << 32) | 5;
    EXPECT_EQ(GetCachedOutputFileName(info), "4000000000.cache");
}

TEST_F(ProceduralOutputCacheTest, WrittenOutputReadsBackWithItsHeader)
{
    ProceduralTextureInfo info;
    ProceduralOutputData out = Checker(16, 8);
    ASSERT_TRUE(WriteCachedOutputFile(m_Path, info, out));
    EXPECT_TRUE(VelmoIsExcludedFromBackup(m_Path.c_str()));
    std::vector<uint8_t> bytes = Bytes();
    ASSERT_GE(bytes.size(), 20u);
    // The first four bytes are 0xF0000D01 with the lowest byte first.
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x0D);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0xF0);
    ProceduralOutputData read;
    ASSERT_TRUE(ReadCachedOutputFile(m_Path, read));
    EXPECT_EQ(read.width, 16);
    EXPECT_EQ(read.height, 8);
    EXPECT_EQ(read.extra, 9);
    EXPECT_EQ(read.mipCount, 0);
    EXPECT_EQ(read.pixels, out.pixels);
}

TEST_F(ProceduralOutputCacheTest, DamagedFilesAreRejectedAndDeleted)
{
    ProceduralTextureInfo info;
    ASSERT_TRUE(WriteCachedOutputFile(m_Path, info, Checker(16, 16)));
    const std::vector<uint8_t> good = Bytes();
    // Patches a copy of the good file, lowest byte first, so that each case differs from a valid
    // file in one respect.
    auto withU32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
        return b;
    };
    auto withByte = [&](size_t at, uint8_t v) { std::vector<uint8_t> b = good; b[at] = v; return b; };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> corrupt = good;
    // Starts after the 20-byte header, which stays valid, so only expanding the block can reveal
    // the damage.
    for (size_t i = 20; i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;
    // U, the expanded size, sits at offset 16. The top byte is widened before its shift because
    // shifting a promoted int by 24 could reach the sign bit.
    const uint32_t u = uint32_t(good[16] | good[17] << 8 | good[18] << 16 | uint32_t(good[19]) << 24);
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"one byte longer than C + 20", longer},
        {"wrong magic", withU32(0, 0xF0000D02u)},
        {"U zero", withU32(16, 0)},
        {"U larger than the chain", withU32(16, u * 4)},
        {"width not matching U", withByte(4, 200)},
        {"unknown kit format", withByte(8, 3)},
        {"mip count beyond the chain", withByte(10, 9)},
        {"block does not expand to U", corrupt},
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
    };
    for (const Case& c : cases)
    {
        // Needed in every round, since the previous rejected read deleted the file.
        Store(c.bytes);
        ProceduralOutputData read;
        EXPECT_FALSE(ReadCachedOutputFile(m_Path, read)) << c.what;
        EXPECT_TRUE(read.pixels.empty()) << c.what;
        EXPECT_FALSE(FileExists(m_Path.c_str())) << c.what;
    }
    ProceduralOutputData read;
    EXPECT_FALSE(ReadCachedOutputFile(m_Path, read)); // missing file
}

TEST_F(ProceduralOutputCacheTest, ExistingFileOfAnUploadedTextureIsNotRewritten)
{
    ProceduralTextureInfo info;
    ASSERT_TRUE(WriteCachedOutputFile(m_Path, info, Checker(8, 8)));
    const std::vector<uint8_t> first = Bytes();
    // State 1 has to come last because it replaces the file, after which no comparison with the
    // first bytes would hold. The write reports success even when it leaves the file alone.
    for (int state : {3, 4, 1})
    {
        info.state = state;
        ASSERT_TRUE(WriteCachedOutputFile(m_Path, info, Checker(4, 4)));
        EXPECT_EQ(Bytes() == first, state != 1) << "state " << state;
    }
}
