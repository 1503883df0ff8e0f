#pragma once
// Software decoding of compressed texture levels into RGBA32, for devices
// that cannot sample a format and for CPU pixel reads. PVRTC is decoded here,
// ASTC through the ASTC codec library; ETC1/ETC2 through a registered decoder.
// Every decoder is given the byte count of its source and refuses (false,
// nothing written) a source shorter than the whole blocks it reads.
#include <cstddef>
#include <cstdint>

#include "Runtime/Textures/TextureFormat.h"

// Decodes width x height texels of an ETC1 (34) or ETC2 (45-47) level into an
// RGBA32 destination whose rows are destinationWidth x 4 bytes apart. The
// source holds whole 4x4 blocks and is at least the size the caller checked.
typedef bool (*ETCBlockDecoderFunc)(TextureFormat format, const uint8_t* source, size_t sourceBytes, int width, int height,
                                    int destinationWidth, int destinationHeight, uint8_t* destination);
// Installs the ETC decoder (null removes it). Until one is installed, formats
// 34 and 45-47 have no software decoder. Install at start-up.
void RegisterETCBlockDecoder(ETCBlockDecoderFunc decoder);

// The console warning naming the format's family (or its number).
void PrintDecompressionWarning(TextureFormat format);
// True when the format has a software decoder (installed, for ETC).
bool HasSoftwareDecoder(TextureFormat format);
// Bytes the decoder reads for a width x height level; 0 without a decoder.
size_t GetDecompressionSourceSize(TextureFormat format, int width, int height);

// Decodes one level into RGBA32 rows destinationWidth x 4 bytes apart; writes
// at most destinationHeight rows and destinationWidth columns. False, writing
// nothing, without a decoder, for a short source or a failed decode. The
// level argument is not used.
bool DecompressNativeTextureFormat(TextureFormat format, int width, int height, int level, const uint8_t* source,
                                   size_t sourceBytes, int destinationWidth, int destinationHeight, uint8_t* destination);

// Reports an internal error of the ASTC codec.
void AstcErrorHook(const char* file, int line);

// The PVRTC decoder (formats 30-33); sourceBytes is checked by the caller.
void DecompressPVRTC(TextureFormat format, const uint8_t* source, int width, int height, int destinationWidth,
                     int destinationHeight, uint8_t* destination);
size_t GetPVRTCSourceSize(TextureFormat format, int width, int height);
