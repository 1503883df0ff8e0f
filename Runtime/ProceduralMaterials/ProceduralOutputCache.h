#pragma once
// The on-disk cache of generated outputs: one folder per material hash, one
// LZ4 file per output named after its package identifier.
#include <string>

#include "Runtime/ProceduralMaterials/ProceduralTypes.h"

enum : uint32_t { kProceduralCacheMagic = 0xF0000D01u, kProceduralCacheHeaderSize = 20 };

// The 32 lower-case hex digits of the hash.
std::string GetProceduralCacheFolderName(const Hash128& hash);
std::string GetCachedOutputFileName(const ProceduralTextureInfo& info);

// Reads and checks one file: magic, length C + 20, C and U not 0, the header
// size matching the mip chain U describes, the decompressed length equal to
// U. A file that fails any check is deleted; false leaves the output empty.
bool ReadCachedOutputFile(const std::string& path, ProceduralOutputData& output);
class Cache;

// Writes one output; false (file removed) on any failure. An existing file
// of a texture that already holds a generated or baked image is kept. With a
// cache, the file's bytes are reserved in it first (older folders may be
// evicted); a refusal answers false without a message.
bool WriteCachedOutputFile(const std::string& path, const ProceduralTextureInfo& info, const ProceduralOutputData& output,
                           Cache* cache = nullptr);
// Byte size of the output's whole mip chain; 0 for an unknown kit format.
size_t ProceduralOutputChainSize(int width, int height, int kitFormat, int mipCount);
