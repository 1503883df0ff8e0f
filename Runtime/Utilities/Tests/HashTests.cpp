#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/Hash128.h"
#include "Runtime/Utilities/Hashes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace
{
// The published verification procedure of these hash functions: hash the keys
// {}, {0}, {0,1} ... {0..254} with seed 256 - length, then hash the
// concatenated results with seed 0; the first four bytes are the check value.
template<typename HashFunction>
uint32_t VerificationValue(HashFunction hash, size_t hashBytes)
{
    std::vector<uint8_t> key(256), hashes(hashBytes * 256), final(hashBytes);
    for (int i = 0; i < 256; ++i)
    {
        key[i] = uint8_t(i);
        hash(key.data(), size_t(i), uint32_t(256 - i), &hashes[size_t(i) * hashBytes]);
    }
    hash(hashes.data(), hashes.size(), 0u, final.data());
    return uint32_t(final[0]) | uint32_t(final[1]) << 8 | uint32_t(final[2]) << 16 | uint32_t(final[3]) << 24;
}

TEST(HashTest, PublishedVerificationValues)
{
    EXPECT_EQ(0x7FBD4396u, VerificationValue(
                               [](const void* k, size_t n, uint32_t seed, void* out) {
                                   const uint32_t h = MurmurHash2A(k, n, seed);
                                   std::memcpy(out, &h, 4);
                               },
                               4));
    EXPECT_EQ(0x1F0D3804u, VerificationValue(
                               [](const void* k, size_t n, uint32_t seed, void* out) {
                                   const uint64_t h = MurmurHash64A(k, n, seed);
                                   std::memcpy(out, &h, 8);
                               },
                               8));
    // SpookyHash V2, 128-bit (both seeds set to the seed).
    EXPECT_EQ(0x893CFCBEu, VerificationValue(
                               [](const void* k, size_t n, uint32_t seed, void* out) {
                                   uint64_t h1 = seed, h2 = seed;
                                   SpookyHash128(k, n, &h1, &h2);
                                   std::memcpy(out, &h1, 8);
                                   std::memcpy(static_cast<uint8_t*>(out) + 8, &h2, 8);
                               },
                               16));
}

TEST(HashTest, UnalignedInputHashesLikeAligned)
{
    std::vector<uint8_t> data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> shifted(data.size() + 1);
    std::memcpy(shifted.data() + 1, data.data(), data.size());
    for (size_t length : {0, 3, 15, 31, 191, 192, 500})
    {
        SCOPED_TRACE(length);
        EXPECT_EQ(MurmurHash2A(data.data(), length, 9), MurmurHash2A(shifted.data() + 1, length, 9));
        EXPECT_EQ(MurmurHash64A(data.data(), length, 0xdeadbeef186726feULL),
                  MurmurHash64A(shifted.data() + 1, length, 0xdeadbeef186726feULL));
        uint64_t a1 = 1, a2 = 2, b1 = 1, b2 = 2;
        SpookyHash128(data.data(), length, &a1, &a2);
        SpookyHash128(shifted.data() + 1, length, &b1, &b2);
        EXPECT_EQ(a1, b1);
        EXPECT_EQ(a2, b2);
    }
}

TEST(HashTest, HashCString)
{
    EXPECT_EQ(0x5902879Eu, HashCString(""));
    // FNV-1a of the bytes as signed chars, then the final mix.
    auto reference = [](const char* text) {
        uint32_t h = 0x811C9DC5u;
        for (const char* p = text; *p; ++p)
            h = (h ^ uint32_t(int32_t(static_cast<signed char>(*p)))) * 0x01000193u;
        h += h << 13;
        h ^= h >> 7;
        h += h << 3;
        h ^= h >> 17;
        h += h << 5;
        return h;
    };
    for (const char* text : {"Horizontal", "Vertical", "Fire1", "\xC3\xA9t\xC3\xA9"})
        EXPECT_EQ(reference(text), HashCString(text)) << text;
    EXPECT_NE(HashCString("Horizontal"), HashCString("horizontal"));
}

TEST(HashTest, CRC32MatchesZlib)
{
    std::mt19937 random(1234);
    for (size_t length : {size_t(0), size_t(1), size_t(7), size_t(64), size_t(1000), size_t(65537)})
    {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data(length);
        for (uint8_t& b : data)
            b = uint8_t(random());
        const uint32_t ours = CRC32Done(CRC32Feed(CRC32Begin(), data.data(), data.size()));
        const uint32_t theirs = uint32_t(crc32(crc32(0L, Z_NULL, 0), data.data(), uInt(data.size())));
        EXPECT_EQ(theirs, ours);
        // Fed in two pieces gives the same.
        const size_t half = length / 3;
        uint32_t crc = CRC32Feed(CRC32Begin(), data.data(), half);
        crc = CRC32Feed(crc, data.data() + half, length - half);
        EXPECT_EQ(ours, CRC32Done(crc));
    }
    EXPECT_EQ(0xCBF43926u, CRC32Done(CRC32Feed(CRC32Begin(), "123456789", 9)));
    // Feeding nothing (even from a null pointer) between pieces changes nothing.
    uint32_t crc = CRC32Feed(CRC32Begin(), "1234", 4);
    crc = CRC32Feed(crc, nullptr, 0);
    crc = CRC32Feed(crc, "56789", 5);
    EXPECT_EQ(0xCBF43926u, CRC32Done(crc));
}

TEST(GUIDTest, TextForms)
{
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = uint8_t(i);
    GUID guid;
    std::memcpy(guid.data, bytes, 16);
    EXPECT_EQ(0x03020100u, guid.data[0]);
    EXPECT_EQ("00102030405060708090a0b0c0d0e0f0", GUIDToString(guid));

    Hash128 hash;
    EXPECT_FALSE(hash.IsValid());
    EXPECT_EQ("00000000000000000000000000000000", Hash128ToString(hash));
    std::memcpy(hash.hashData.bytes, bytes, 16);
    EXPECT_EQ("000102030405060708090a0b0c0d0e0f", Hash128ToString(hash));
}

TEST(GUIDTest, CreatedGUIDsDiffer)
{
    std::set<core_string> seen;
    for (int i = 0; i < 100; ++i)
    {
        const GUID guid = CreateGUID();
        EXPECT_TRUE(guid.IsValid());
        seen.insert(GUIDToString(guid));
    }
    EXPECT_EQ(100u, seen.size());
}
}
