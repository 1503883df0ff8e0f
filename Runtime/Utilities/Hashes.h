#pragma once
// Hash functions and checksums with fixed, published results: values are
// stored in files and caches, so none of them may change.
#include <cstddef>
#include <cstdint>

// Austin Appleby's MurmurHash2A (32-bit) and MurmurHash64A (64-bit).
uint32_t MurmurHash2A(const void* data, size_t length, uint32_t seed);
uint64_t MurmurHash64A(const void* data, size_t length, uint64_t seed);

// Bob Jenkins' SpookyHash V2, 128-bit: seeds in, hash out through the same
// two words (short form below 192 bytes, long form from 192 bytes).
void SpookyHash128(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2);

// FNV-1a over the bytes (as signed chars) plus a final avalanche;
// HashCString("") is 0x5902879E.
uint32_t HashCString(const char* text);

// Reflected CRC-32 (polynomial 0xEDB88320, as zlib and IEEE 802.3):
// CRC32Done(CRC32Feed(CRC32Begin(), data, n)).
inline uint32_t CRC32Begin() { return 0xFFFFFFFFu; }
uint32_t CRC32Feed(uint32_t crc, const void* data, size_t length);
inline uint32_t CRC32Done(uint32_t crc) { return ~crc; }
