#pragma once
// CPU decoding of ETC1 and ETC2/EAC blocks into 32-bit RGBA pixels (alpha in
// the fourth byte), for devices that cannot sample these formats. Each
// decoder takes the byte count of its source and, when the source is shorter
// than the blocks the size needs, writes nothing and logs an error.
#include <cstddef>
#include <cstdint>

#include "Runtime/Textures/TextureFormat.h"

typedef uint64_t (*ETCWordReader)(const uint8_t* source, size_t blockIndex);
typedef void (*ETCColorBlockDecoder)(uint64_t word, uint8_t* destination, int destinationRowBytes, int columns, int rows);
typedef void (*ETCAlphaBlockDecoder)(uint64_t word, uint8_t* destination, int destinationRowBytes, int columns, int rows);

// The shared walker: row-major 4x4 blocks, each clipped to the destination.
// A null alpha decoder leaves the alpha to the colour decoder.
void DecodeETCBlocks(ETCWordReader readColor, ETCWordReader readAlpha, ETCColorBlockDecoder decodeColor,
                     ETCAlphaBlockDecoder decodeAlpha, uint8_t* destination, const uint8_t* source, int width, int height,
                     int destinationWidth, int destinationHeight);

// Formats 34 and 45: alpha bytes of the destination are left as they are.
bool DecodeETCRGB(uint8_t* destination, const uint8_t* source, size_t sourceBytes, int width, int height,
                  int destinationWidth, int destinationHeight);
// Format 46: one-bit alpha.
bool DecodeETC2PunchThrough(uint8_t* destination, const uint8_t* source, size_t sourceBytes, int width, int height,
                            int destinationWidth, int destinationHeight);
// Format 47: EAC alpha block, then the colour block.
bool DecodeETC2RGBA(uint8_t* destination, const uint8_t* source, size_t sourceBytes, int width, int height,
                    int destinationWidth, int destinationHeight);

// The decoder the software decompression path calls for formats 34 and 45-47.
bool DecodeETCTextureLevel(TextureFormat format, const uint8_t* source, size_t sourceBytes, int width, int height,
                           int destinationWidth, int destinationHeight, uint8_t* destination);
