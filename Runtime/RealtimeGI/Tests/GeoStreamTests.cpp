/*
 * Checks a buffered stream over a FileAccessor against the bytes it should read or write. The
 * random tests mix short sizes with ones longer than 4096 bytes, so that requests fall both inside
 * a window and across several. Reading past the end clears the stream's ok state and leaves its
 * position alone. Writes are gathered and need FlushWrites before the file is closed.
 */
#include <gtest/gtest.h>

#include <random>

#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/RealtimeGI/Tests/GITestSupport.h"
#include "Runtime/RealtimeGI/VelmoGeoStream.h"

class VelmoGeoStreamTest : public GIFilesTest
{
protected:
    // Also sets m_Path, which the tests open next. EXPECT is used because ASSERT needs a function
    // that returns void.
    std::vector<uint8_t> MakeFile(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        std::mt19937 random(7);
        for (uint8_t& b : bytes)
            b = uint8_t(random());
        m_Path = m_Root + "/stream.bin";
        EXPECT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), m_Path.c_str()));
        return bytes;
    }
    std::string m_Path;
};

TEST_F(VelmoGeoStreamTest, RandomReadsAcrossWindowsEqualTheFile)
{
    std::vector<uint8_t> bytes = MakeFile(5 * 4096 + 123);
    FileAccessor file;
    ASSERT_TRUE(file.Open(m_Path.c_str(), kReadPermission));
    VelmoGeoStream stream(&file);
    std::mt19937 random(3);
    size_t position = 0;
    std::vector<uint8_t> buffer(9000);
    while (position < bytes.size())
    {
        size_t size = 1 + random() % (random() % 4 == 0 ? 6000 : 64);
        // Keeps reads inside the file, as a short one would clear IsOk. The same clamp is repeated
        // after a seek, which changes what is left.
        size = std::min(size, bytes.size() - position);
        if (random() % 5 == 0) // seek back or forward now and then
        {
            position = random() % bytes.size();
            stream.Seek(int64_t(position));
            size = std::min(size, bytes.size() - position);
        }
        ASSERT_EQ(stream.Read(buffer.data(), 1, size), size);
        ASSERT_EQ(std::memcmp(buffer.data(), bytes.data() + position, size), 0) << position << "+" << size;
        position += size;
        ASSERT_EQ(stream.Tell(), int64_t(position));
    }
    EXPECT_TRUE(stream.IsOk());
    // Reading exactly to the last byte does not count as end of file.
    EXPECT_FALSE(stream.IsEof());
}

TEST_F(VelmoGeoStreamTest, ShortReadClearsOkKeepsPositionAndCountsWholeElements)
{
    std::vector<uint8_t> bytes = MakeFile(10000);
    FileAccessor file;
    ASSERT_TRUE(file.Open(m_Path.c_str(), kReadPermission));
    VelmoGeoStream stream(&file);
    stream.Seek(9990);
    std::vector<uint8_t> buffer(64);
    // The window holds only what the file has; the rest is read directly.
    EXPECT_EQ(stream.Read(buffer.data(), 4, 4), 2u);
    EXPECT_FALSE(stream.IsOk());
    EXPECT_EQ(stream.Tell(), 9990);
    // Across windows, read directly: the whole elements that arrived count.
    VelmoGeoStream direct(&file);
    direct.Seek(4000);
    std::vector<uint8_t> big(8000);
    // 6000 of the 8000 bytes exist past 4000, which is six whole elements.
    EXPECT_EQ(direct.Read(big.data(), 1000, 8), 6u);
    EXPECT_FALSE(direct.IsOk());
    EXPECT_EQ(direct.Tell(), 4000);
}

TEST_F(VelmoGeoStreamTest, GatheredWritesReachTheFile)
{
    std::vector<uint8_t> bytes(3 * 4096 + 77);
    std::mt19937 random(11);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    std::string path = m_Root + "/written.bin";
    {
        FileAccessor file;
        ASSERT_TRUE(file.Open(path.c_str(), kWritePermission));
        VelmoGeoStream stream(&file);
        size_t position = 0;
        while (position < bytes.size())
        {
            size_t size = std::min(bytes.size() - position, size_t(1 + random() % (random() % 3 == 0 ? 5000 : 40)));
            ASSERT_EQ(stream.Write(bytes.data() + position, 1, size), size);
            position += size;
        }
        // Must come before Close, or bytes still gathered in the stream would not reach the file.
        EXPECT_TRUE(stream.FlushWrites());
        EXPECT_TRUE(stream.IsOk());
        file.Close();
    }
    std::vector<uint8_t> back(bytes.size());
    ASSERT_TRUE(ReadFromFile(path.c_str(), back.data(), 0, back.size()));
    EXPECT_EQ(back, bytes);
    // The read above stops at back.size(), so extra bytes at the end show only in the length.
    EXPECT_EQ(GetFileLength(path.c_str()), bytes.size());
}
