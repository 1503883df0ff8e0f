/*
 * Turns byte ranges and C strings into hash values and checksums. No state is kept between calls:
 * seeds and running values come in as arguments and leave as results. SpookyHash128 sends short
 * input to SpookyShort; longer input goes through SpookyMix one 96-byte block at a time, and
 * SpookyEnd closes it. The Murmur functions work through whole words, then the leftover bytes,
 * then a final scramble. CRC32Feed passes its work to zlib and can be called again for each
 * following piece of the data.
 */
#include "Runtime/Utilities/Hashes.h"

#include <bit>
#include <cstring>

#include <zlib.h>

static_assert(std::endian::native == std::endian::little, "the CRC and hash loads assume little-endian");

namespace
{
// Copying with memcpy accepts any address; reading through a cast pointer would be undefined for
// unaligned input.
inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// k must lie between 1 and 63, as with 0 the right shift would be by 64, which is undefined. The
// callers pass constants inside that range.
inline uint64_t Rot64(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Scrambles k, then folds it into h. Both are changed in place, so callers hand over a local word
// they no longer need.
inline void MurmurMix(uint32_t& h, uint32_t& k)
{
    const uint32_t m = 0x5bd1e995;
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
}

// SpookyHash V2 ---------------------------------------------------------------
const uint64_t kSpookyConst = 0xdeadbeefdeadbeefULL;
const size_t kSpookyNumVars = 12;
const size_t kSpookyBlockSize = kSpookyNumVars * 8; // 96
const size_t kSpookyBufSize = 2 * kSpookyBlockSize; // 192

// Absorbs one block: each input word is added to its own state word, then spread to others by xor,
// rotation and addition. Every row uses results of the rows before it, so their order is part of
// the hash value.
inline void SpookyMix(const uint64_t* data, uint64_t* s)
{
    s[0] += data[0];   s[2] ^= s[10];  s[11] ^= s[0];  s[0] = Rot64(s[0], 11);   s[11] += s[1];
    s[1] += data[1];   s[3] ^= s[11];  s[0] ^= s[1];   s[1] = Rot64(s[1], 32);   s[0] += s[2];
    s[2] += data[2];   s[4] ^= s[0];   s[1] ^= s[2];   s[2] = Rot64(s[2], 43);   s[1] += s[3];
    s[3] += data[3];   s[5] ^= s[1];   s[2] ^= s[3];   s[3] = Rot64(s[3], 31);   s[2] += s[4];
    s[4] += data[4];   s[6] ^= s[2];   s[3] ^= s[4];   s[4] = Rot64(s[4], 17);   s[3] += s[5];
    s[5] += data[5];   s[7] ^= s[3];   s[4] ^= s[5];   s[5] = Rot64(s[5], 28);   s[4] += s[6];
    s[6] += data[6];   s[8] ^= s[4];   s[5] ^= s[6];   s[6] = Rot64(s[6], 39);   s[5] += s[7];
    s[7] += data[7];   s[9] ^= s[5];   s[6] ^= s[7];   s[7] = Rot64(s[7], 57);   s[6] += s[8];
    s[8] += data[8];   s[10] ^= s[6];  s[7] ^= s[8];   s[8] = Rot64(s[8], 55);   s[7] += s[9];
    s[9] += data[9];   s[11] ^= s[7];  s[8] ^= s[9];   s[9] = Rot64(s[9], 54);   s[8] += s[10];
    s[10] += data[10]; s[0] ^= s[8];   s[9] ^= s[10];  s[10] = Rot64(s[10], 22); s[9] += s[11];
    s[11] += data[11]; s[1] ^= s[9];   s[10] ^= s[11]; s[11] = Rot64(s[11], 46); s[10] += s[0];
}

// One closing round that takes no input. SpookyEnd repeats it so that the last block's bits spread
// into h[0] and h[1], the two words that SpookyHash128 returns.
inline void SpookyEndPartial(uint64_t* h)
{
    h[11] += h[1];  h[2] ^= h[11];  h[1] = Rot64(h[1], 44);
    h[0] += h[2];   h[3] ^= h[0];   h[2] = Rot64(h[2], 15);
    h[1] += h[3];   h[4] ^= h[1];   h[3] = Rot64(h[3], 34);
    h[2] += h[4];   h[5] ^= h[2];   h[4] = Rot64(h[4], 21);
    h[3] += h[5];   h[6] ^= h[3];   h[5] = Rot64(h[5], 38);
    h[4] += h[6];   h[7] ^= h[4];   h[6] = Rot64(h[6], 33);
    h[5] += h[7];   h[8] ^= h[5];   h[7] = Rot64(h[7], 10);
    h[6] += h[8];   h[9] ^= h[6];   h[8] = Rot64(h[8], 13);
    h[7] += h[9];   h[10] ^= h[7];  h[9] = Rot64(h[9], 38);
    h[8] += h[10];  h[11] ^= h[8];  h[10] = Rot64(h[10], 53);
    h[9] += h[11];  h[0] ^= h[9];   h[11] = Rot64(h[11], 42);
    h[10] += h[0];  h[1] ^= h[10];  h[0] = Rot64(h[0], 54);
}

// The last block is added straight to the state and does not pass through SpookyMix first.
inline void SpookyEnd(const uint64_t* data, uint64_t* h)
{
    for (size_t i = 0; i < kSpookyNumVars; ++i)
        h[i] += data[i];
    SpookyEndPartial(h);
    SpookyEndPartial(h);
    SpookyEndPartial(h);
}

// Stirs the four-word state of the short form. SpookyShort calls it after c and d have taken in 16
// bytes.
inline void SpookyShortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h2 = Rot64(h2, 50); h2 += h3; h0 ^= h2;
    h3 = Rot64(h3, 52); h3 += h0; h1 ^= h3;
    h0 = Rot64(h0, 30); h0 += h1; h2 ^= h0;
    h1 = Rot64(h1, 41); h1 += h2; h3 ^= h1;
    h2 = Rot64(h2, 54); h2 += h3; h0 ^= h2;
    h3 = Rot64(h3, 48); h3 += h0; h1 ^= h3;
    h0 = Rot64(h0, 38); h0 += h1; h2 ^= h0;
    h1 = Rot64(h1, 37); h1 += h2; h3 ^= h1;
    h2 = Rot64(h2, 62); h2 += h3; h0 ^= h2;
    h3 = Rot64(h3, 34); h3 += h0; h1 ^= h3;
    h0 = Rot64(h0, 5);  h0 += h1; h2 ^= h0;
    h1 = Rot64(h1, 36); h1 += h2; h3 ^= h1;
}

inline void SpookyShortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h3 ^= h2; h2 = Rot64(h2, 15); h3 += h2;
    h0 ^= h3; h3 = Rot64(h3, 52); h0 += h3;
    h1 ^= h0; h0 = Rot64(h0, 26); h1 += h0;
    h2 ^= h1; h1 = Rot64(h1, 51); h2 += h1;
    h3 ^= h2; h2 = Rot64(h2, 28); h3 += h2;
    h0 ^= h3; h3 = Rot64(h3, 9);  h0 += h3;
    h1 ^= h0; h0 = Rot64(h0, 47); h1 += h0;
    h2 ^= h1; h1 = Rot64(h1, 54); h2 += h1;
    h3 ^= h2; h2 = Rot64(h2, 32); h3 += h2;
    h0 ^= h3; h3 = Rot64(h3, 25); h0 += h3;
    h1 ^= h0; h0 = Rot64(h0, 63); h1 += h0;
}

// The seeds fill a and b, and the constant fills c and d. For 50 bytes the loop takes 32, the
// 16-byte step takes 16, and the switch gets the last 2.
void SpookyShort(const uint8_t* p, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    size_t remainder = length % 32;
    uint64_t a = *hash1;
    uint64_t b = *hash2;
    uint64_t c = kSpookyConst;
    uint64_t d = kSpookyConst;

    if (length > 15)
    {
        const uint8_t* end = p + (length / 32) * 32;
        for (; p < end; p += 32)
        {
            c += Load64(p);
            d += Load64(p + 8);
            SpookyShortMix(a, b, c, d);
            // These 16 bytes are stirred in by the next mix or by SpookyShortEnd.
            a += Load64(p + 16);
            b += Load64(p + 24);
        }
        if (remainder >= 16)
        {
            c += Load64(p);
            d += Load64(p + 8);
            SpookyShortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    // The last 0..15 bytes and the length.
    d += uint64_t(length) << 56;
    // c takes the first eight leftover bytes and d the others. Those in d are shifted by 48 bits
    // at most, which keeps them out of the top byte where the length was added; a length below 192
    // fits in that byte.
    switch (remainder)
    {
        case 15: d += uint64_t(p[14]) << 48; [[fallthrough]];
        case 14: d += uint64_t(p[13]) << 40; [[fallthrough]];
        case 13: d += uint64_t(p[12]) << 32; [[fallthrough]];
        // Load32 already covers bytes 8 to 11, so this case stops instead of falling into the
        // single-byte ones.
        case 12: d += Load32(p + 8); c += Load64(p); break;
        case 11: d += uint64_t(p[10]) << 16; [[fallthrough]];
        case 10: d += uint64_t(p[9]) << 8; [[fallthrough]];
        case 9: d += uint64_t(p[8]); [[fallthrough]];
        case 8: c += Load64(p); break;
        case 7: c += uint64_t(p[6]) << 48; [[fallthrough]];
        case 6: c += uint64_t(p[5]) << 40; [[fallthrough]];
        case 5: c += uint64_t(p[4]) << 32; [[fallthrough]];
        case 4: c += Load32(p); break;
        case 3: c += uint64_t(p[2]) << 16; [[fallthrough]];
        case 2: c += uint64_t(p[1]) << 8; [[fallthrough]];
        case 1: c += uint64_t(p[0]); break;
        // Reached for length 0 and for multiples of 16, where no bytes are left over.
        case 0:
            c += kSpookyConst;
            d += kSpookyConst;
    }
    SpookyShortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}
}

uint32_t MurmurHash2A(const void* key, size_t length, uint32_t seed)
{
    const uint32_t m = 0x5bd1e995;
    const uint8_t* data = static_cast<const uint8_t*>(key);
    // Saved before the loop counts length down. Without it "a" and "a" plus a zero byte would both
    // give t = 0x61 and collide. Only the low 32 bits of the length take part.
    uint32_t l = uint32_t(length);
    uint32_t h = seed;
    while (length >= 4)
    {
        uint32_t k = Load32(data);
        MurmurMix(h, k);
        data += 4;
        length -= 4;
    }
    // Gathers the last 1 to 3 bytes, lowest first: "abc" gives 0x636261. With none left, t stays 0
    // and the mix below still multiplies h.
    uint32_t t = 0;
    switch (length)
    {
        case 3: t ^= uint32_t(data[2]) << 16; [[fallthrough]];
        case 2: t ^= uint32_t(data[1]) << 8; [[fallthrough]];
        case 1: t ^= data[0];
    }
    MurmurMix(h, t);
    MurmurMix(h, l);
    // Folds the high bits down, so that the low bits of the result depend on them too.
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

uint64_t MurmurHash64A(const void* key, size_t length, uint64_t seed)
{
    const uint64_t m = 0xc6a4a7935bd1e995ULL;
    const int r = 47;
    // Here the length enters through the start value, not through a closing mix.
    uint64_t h = seed ^ (uint64_t(length) * m);
    const uint8_t* data = static_cast<const uint8_t*>(key);
    // For 20 bytes end is data + 16, and the switch below reads the 4 bytes from there.
    const uint8_t* end = data + (length / 8) * 8;
    for (; data != end; data += 8)
    {
        uint64_t k = Load64(data);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    // The multiplication in case 1 belongs to the leftover bytes; when the length is a multiple of
    // 8, no case runs and it is skipped.
    switch (length & 7)
    {
        case 7: h ^= uint64_t(data[6]) << 48; [[fallthrough]];
        case 6: h ^= uint64_t(data[5]) << 40; [[fallthrough]];
        case 5: h ^= uint64_t(data[4]) << 32; [[fallthrough]];
        case 4: h ^= uint64_t(data[3]) << 24; [[fallthrough]];
        case 3: h ^= uint64_t(data[2]) << 16; [[fallthrough]];
        case 2: h ^= uint64_t(data[1]) << 8; [[fallthrough]];
        case 1:
            h ^= uint64_t(data[0]);
            h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

void SpookyHash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    const uint8_t* p = static_cast<const uint8_t*>(message);
    // The two forms give unrelated results for the same bytes, so moving this limit would change
    // the hash of every length in between.
    if (length < kSpookyBufSize)
    {
        SpookyShort(p, length, hash1, hash2);
        return;
    }

    uint64_t h[12];
    h[0] = h[3] = h[6] = h[9] = *hash1;
    h[1] = h[4] = h[7] = h[10] = *hash2;
    h[2] = h[5] = h[8] = h[11] = kSpookyConst;

    uint64_t block[kSpookyNumVars];
    // For 200 bytes end lies at offset 192: two blocks are mixed and 8 bytes remain.
    const uint8_t* end = p + (length / kSpookyBlockSize) * kSpookyBlockSize;
    for (; p < end; p += kSpookyBlockSize)
    {
        std::memcpy(block, p, kSpookyBlockSize); // the input may be unaligned
        SpookyMix(block, h);
    }

    // The last partial block, zero-padded, with its length in the last byte.
    const size_t remainder = length - size_t(end - static_cast<const uint8_t*>(message));
    // At most 95 bytes remain, so the count in the last byte overwrites no input. With none left,
    // a block of zeros is still added.
    std::memset(block, 0, sizeof(block));
    std::memcpy(block, end, remainder);
    reinterpret_cast<uint8_t*>(block)[kSpookyBlockSize - 1] = uint8_t(remainder);
    SpookyEnd(block, h);
    *hash1 = h[0];
    *hash2 = h[1];
}

uint32_t HashCString(const char* text)
{
    uint32_t h = 0x811C9DC5u;
    if (text != nullptr)
    {
        // Sign extension is part of the result: byte 0xE9 enters as 0xFFFFFFE9 and flips the upper
        // bits of h as well. A null text skips the loop and hashes like "".
        for (const signed char* p = reinterpret_cast<const signed char*>(text); *p != 0; ++p)
            h = (h ^ uint32_t(int32_t(*p))) * 0x01000193u;
    }
    h += h << 13;
    h ^= h >> 7;
    h += h << 3;
    h ^= h >> 17;
    h += h << 5;
    return h;
}

uint32_t CRC32Feed(uint32_t crc, const void* data, size_t length)
{
    // The running value is kept pre-inverted (begin ~0, done ~crc); zlib keeps
    // the finished form, so convert at the boundary. zlib answers its initial
    // value for a null buffer: nothing to add leaves the running value.
    if (length == 0)
        return crc;
    // A fresh crc of 0xFFFFFFFF reaches zlib as 0, its own start value. crc32_z takes a size_t, so
    // long lengths are not cut to 32 bits.
    return ~uint32_t(crc32_z(~crc, static_cast<const Bytef*>(data), length));
}
