/*
 * Stores generated outputs as compressed files and reads them back. A file is a 20-byte header
 * followed by one LZ4 block, and the header carries the image description and both sizes. Reading
 * and writing share ProceduralOutputChainSize, so a header or pixel buffer that does not fit its
 * mip chain is refused before any compression work. A file that fails partway in either direction
 * is deleted.
 */
#include "Runtime/ProceduralMaterials/ProceduralOutputCache.h"

#include <cstring>

#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/Compression/Lz4Compression.h"
#include "Runtime/Files/ApplicationFolders.h"
#include "Runtime/Files/File.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/TextureFormat.h"

std::string GetProceduralCacheFolderName(const Hash128& hash)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string name;
    for (uint8_t b : hash.hashData.bytes)
    {
        name += kDigits[b >> 4];
        name += kDigits[b & 15];
    }
    return name;
}

std::string GetCachedOutputFileName(const ProceduralTextureInfo& info)
{
    // The name is the upper half of the UID in decimal: a textureUID of 0x0000000500000007 gives
    // "5.cache".
    return std::to_string(info.PackageIdentifier()) + ".cache";
}

size_t ProceduralOutputChainSize(int width, int height, int kitFormat, int mipCount)
{
    int format = TextureFormatFromKitFormat(kitFormat);
    if (format < 0 || width <= 0 || height <= 0)
        return 0;
    // A count of 0 becomes the full chain here, so the next test can reject just explicit counts
    // that exceed it.
    int mips = ResolveMipCount(width, height, mipCount);
    if (mips > CalculateMipMapCount(width, height, 1))
        return 0;
    return size_t(CalculateImageMipMapSize(width, height, TextureFormat(format), mips));
}

namespace
{
// Bytes are stored lowest first by shifting, so the file does not depend on the byte order of the
// machine: 0x1234 is written as 34 12.
void PutU16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void PutU32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool ReadChecked(File& file, const std::string& path, ProceduralOutputData& output)
{
    if (!file.Open(path.c_str(), kReadPermission))
        return false;
    uint8_t header[kProceduralCacheHeaderSize];
    const uint64_t length = file.GetFileLength();
    if (length < kProceduralCacheHeaderSize || file.Read(0, header, sizeof(header)) != sizeof(header))
        return false;
    const uint32_t compressed = GetU32(header + 12), uncompressed = GetU32(header + 16);
    // The sum is formed in 64 bits, so a compressed size near 2^32 cannot wrap around and match a
    // short file.
    if (GetU32(header) != kProceduralCacheMagic || length != uint64_t(compressed) + kProceduralCacheHeaderSize ||
        compressed == 0 || uncompressed == 0)
        return false;
    // Filled locally and moved out after the last check, so a failed read leaves the caller's
    // output as it was passed in.
    ProceduralOutputData read;
    read.width = GetU16(header + 4);
    read.height = GetU16(header + 6);
    read.kitFormat = header[8];
    read.extra = header[9];
    read.mipCount = header[10];
    // The header must describe exactly the U bytes the block expands to.
    if (ProceduralOutputChainSize(read.width, read.height, read.kitFormat, read.mipCount) != uncompressed)
        return false;
    // By now the size is known to equal the rest of the file, so a damaged header cannot cause a
    // huge allocation.
    std::vector<uint8_t> block(compressed);
    if (file.Read(kProceduralCacheHeaderSize, block.data(), compressed) != compressed)
        return false;
    read.pixels.resize(uncompressed);
    // destinationSize goes in as the capacity and comes back as the bytes produced; a block that
    // expands to less than the header promised is rejected.
    size_t sourceSize = compressed, destinationSize = uncompressed;
    Lz4Decompressor lz4;
    if (!lz4.Decompress(block.data(), &sourceSize, read.pixels.data(), &destinationSize) || destinationSize != uncompressed)
        return false;
    output = std::move(read);
    return true;
}
} // namespace

bool ReadCachedOutputFile(const std::string& path, ProceduralOutputData& output)
{
    bool ok;
    {
        File file;
        ok = ReadChecked(file, path, output);
        // Closed before the deletion below. A file that does not exist also ends in false, but
        // leaves nothing to delete.
        if (file.IsOpen())
            file.Close();
    }
    if (!ok && FileExists(path.c_str()))
        DeleteFileOrDirectory(path.c_str());
    return ok;
}

bool WriteCachedOutputFile(const std::string& path, const ProceduralTextureInfo& info, const ProceduralOutputData& output, Cache* cache)
{
    if (FileExists(path.c_str()) && (info.state == 3 || info.state == 4))
        return true;
    const size_t uncompressed = ProceduralOutputChainSize(output.width, output.height, output.kitFormat, output.mipCount);
    // A pixel buffer larger than the chain is accepted, and just the first uncompressed bytes of
    // it are stored.
    if (uncompressed == 0 || output.pixels.size() < uncompressed)
    {
        ErrorString("Error while writing compressed cache data");
        return false;
    }
    File file;
    if (!file.Open(path.c_str(), kWritePermission))
        return false;
    Lz4Compressor lz4;
    // Room for the header is kept in front of the worst-case block, so header and data go out in
    // one write. A block of 100 bytes gives a file of 120.
    std::vector<uint8_t> buffer(kProceduralCacheHeaderSize + lz4.GetMaxCompressedSize(uncompressed));
    size_t compressed = buffer.size() - kProceduralCacheHeaderSize;
    bool ok = false;
    if (!lz4.Compress(output.pixels.data(), uncompressed, buffer.data() + kProceduralCacheHeaderSize, &compressed, 0))
        ErrorString("LZ4 compression failure during cache data compression");
    else if (cache != nullptr && !cache->FreeSpace(uint64_t(compressed) + kProceduralCacheHeaderSize))
    {
        // No room in the cache: the output is just not kept.
    }
    else
    {
        PutU32(buffer.data(), kProceduralCacheMagic);
        PutU16(buffer.data() + 4, output.width);
        PutU16(buffer.data() + 6, output.height);
        buffer[8] = output.kitFormat;
        buffer[9] = output.extra;
        buffer[10] = output.mipCount;
        buffer[11] = 0;
        PutU32(buffer.data() + 12, uint32_t(compressed));
        PutU32(buffer.data() + 16, uint32_t(uncompressed));
        // An empty block counts as a failure because ReadChecked refuses a compressed size of 0.
        ok = compressed != 0 && file.Write(buffer.data(), kProceduralCacheHeaderSize + compressed);
        if (!ok)
            ErrorString("Error while writing compressed cache data");
    }
    file.Close();
    // Outputs can be generated again: they stay out of device backups.
    if (ok)
        VelmoSetExcludeFromBackup(path.c_str(), true);
    else
        DeleteFileOrDirectory(path.c_str());
    return ok;
}
