/*
 * Routes a compressed level to the PVRTC, ASTC or ETC decoder after checking its arguments and
 * source length. The length check relies on GetDecompressionSourceSize, which also answers 0 when
 * no decoder exists, so one comparison covers both cases. ASTC decoding shares lazily created
 * codec contexts between threads and serialises their use per block edge. The ETC decoder is a
 * replaceable function pointer, held atomically because it may be read while another thread sets
 * it.
 */
#include "Runtime/Textures/TextureDecompression.h"

#include <astcenc.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
std::atomic<ETCBlockDecoderFunc> s_ETCDecoder{nullptr};

// The EAC formats 41 to 44 are left out, so they have no software decoder even with an ETC decoder
// installed.
bool IsETCDecoderFormat(TextureFormat f) { return f == kTexFormatETC_RGB4 || (f >= kTexFormatETC2_RGB && f <= kTexFormatETC2_RGBA8); }

// Rounds each axis up to whole blocks: a 6x6 level with 4x4 blocks of 8 bytes needs 2 * 2 * 8 = 32
// bytes. CalculateImageSize gives 18 for the same ETC level, so the two are not interchangeable.
size_t WholeBlocks(int width, int height, int edge, int blockBytes)
{
    return size_t((width + edge - 1) / edge) * size_t((height + edge - 1) / edge) * size_t(blockBytes);
}

const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// One decompress-only codec context per block edge, made once. A context
// decodes one image at a time, so each has its own lock.
struct AstcCodec
{
    Mutex initMutex;
    std::atomic<bool> initialized{false};
    // Plain bool, published by the release store to initialized; read it only after seeing that
    // flag set.
    bool available = false;
    astcenc_context* contexts[6] = {};
    Mutex decodeMutex[6];

    bool Initialize()
    {
        if (initialized.load(std::memory_order_acquire))
            return available;
        Mutex::AutoLock lock(initMutex);
        // Checked again under the lock, since another thread may have finished the setup while
        // this one waited.
        if (!initialized.load(std::memory_order_relaxed))
        {
            // The order must match GetASTCBlockEdge, because DecompressASTC derives the context
            // index from the format number.
            static const unsigned kEdges[6] = {4, 5, 6, 8, 10, 12};
            available = true;
            for (int i = 0; i < 6; ++i)
            {
                astcenc_config config;
                if (astcenc_config_init(ASTCENC_PRF_LDR, kEdges[i], kEdges[i], 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY,
                                        &config) != ASTCENC_SUCCESS ||
                    astcenc_context_alloc(&config, 1, &contexts[i]) != ASTCENC_SUCCESS)
                {
                    AstcErrorHook(BaseName(__FILE__), __LINE__);
                    contexts[i] = nullptr;
                    // One failed context makes ASTC decoding unavailable for all edges, and
                    // because initialized is still set, creation is not tried again.
                    available = false;
                }
            }
            initialized.store(true, std::memory_order_release);
        }
        return available;
    }
};

AstcCodec& GetAstcCodec()
{
    static AstcCodec codec;
    return codec;
}

bool DecompressASTC(TextureFormat format, const uint8_t* source, size_t sourceBytes, int width, int height, int destinationWidth,
                    int destinationHeight, uint8_t* destination)
{
    AstcCodec& codec = GetAstcCodec();
    if (!codec.Initialize())
        return false;
    // RGB and RGBA formats with the same edge share a context: 51 and 57 both give index 3, the
    // 8x8 one.
    const int index = (format - kTexFormatASTC_RGB_4x4) % 6;
    const int rows = std::min(height, destinationHeight);
    const int columns = std::min(width, destinationWidth);
    // The codec writes a tightly packed image: straight into the destination
    // when its rows are exactly that, else into a temporary.
    const bool direct = destinationWidth == width && destinationHeight >= height;
    // The temporary holds the full source image, as the codec knows nothing of the smaller
    // destination; the copy below does the cropping.
    uint8_t* pixels = direct ? destination : static_cast<uint8_t*>(VELMO_MALLOC(kMemTempAlloc, size_t(width) * height * 4));
    void* slices[1] = {pixels};
    astcenc_image image;
    image.dim_x = unsigned(width);
    image.dim_y = unsigned(height);
    image.dim_z = 1;
    image.data_type = ASTCENC_TYPE_U8;
    image.data = slices;
    const astcenc_swizzle identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    astcenc_error result;
    {
        // Covers the reset as well as the decode, since both change the shared context. Levels
        // with different block edges can still decode in parallel.
        Mutex::AutoLock lock(codec.decodeMutex[index]);
        astcenc_decompress_reset(codec.contexts[index]);
        result = astcenc_decompress_image(codec.contexts[index], source, sourceBytes, &image, &identity, 0);
    }
    if (result != ASTCENC_SUCCESS)
        AstcErrorHook(BaseName(__FILE__), __LINE__);
    if (!direct)
    {
        // Source and destination rows advance by their own widths, while only the columns common
        // to both are copied.
        if (result == ASTCENC_SUCCESS)
            for (int y = 0; y < rows; ++y)
                std::memcpy(destination + size_t(y) * destinationWidth * 4, pixels + size_t(y) * width * 4, size_t(columns) * 4);
        VELMO_FREE(kMemTempAlloc, pixels);
    }
    return result == ASTCENC_SUCCESS;
}
}

void RegisterETCBlockDecoder(ETCBlockDecoderFunc decoder) { s_ETCDecoder.store(decoder); }

void PrintDecompressionWarning(TextureFormat format)
{
    if (const char* family = GetCompressedTextureFamilyName(format))
        PrintfConsole("WARNING: %s texture format is not supported, decompressing texture\n", family);
    else
        PrintfConsole("WARNING: Compressed texture format (%d) is not supported, decompressing texture\n", format);
}

bool HasSoftwareDecoder(TextureFormat format)
{
    // ASTC counts as supported without creating the codec here, so a setup failure shows up only
    // as a false result from the decode.
    if (IsPVRTCTextureFormat(format) || IsASTCTextureFormat(format))
        return true;
    return IsETCDecoderFormat(format) && s_ETCDecoder.load() != nullptr;
}

size_t GetDecompressionSourceSize(TextureFormat format, int width, int height)
{
    if (width <= 0 || height <= 0 || !HasSoftwareDecoder(format))
        return 0;
    if (IsPVRTCTextureFormat(format))
        return GetPVRTCSourceSize(format, width, height);
    if (int edge = GetASTCBlockEdge(format))
        return WholeBlocks(width, height, edge, 16);
    return WholeBlocks(width, height, 4, GetBlockFormatBlockBytes(format));
}

bool DecompressNativeTextureFormat(TextureFormat format, int width, int height, int /*level*/, const uint8_t* source,
                                   size_t sourceBytes, int destinationWidth, int destinationHeight, uint8_t* destination)
{
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0)
        return false;
    // Also rejects formats without a decoder, for which the size is 0.
    const size_t needed = GetDecompressionSourceSize(format, width, height);
    if (needed == 0 || sourceBytes < needed)
        return false;
    if (IsPVRTCTextureFormat(format))
    {
        DecompressPVRTC(format, source, width, height, destinationWidth, destinationHeight, destination);
        return true;
    }
    if (IsASTCTextureFormat(format))
        return DecompressASTC(format, source, needed, width, height, destinationWidth, destinationHeight, destination);
    // Loaded afresh and tested again, because the decoder could have been removed since the size
    // check.
    ETCBlockDecoderFunc decoder = s_ETCDecoder.load();
    return decoder != nullptr && decoder(format, source, needed, width, height, destinationWidth, destinationHeight, destination);
}

void AstcErrorHook(const char* file, int line)
{
    PrintfConsole("ASTCenc: Internal error: File=%s Line=%d\n", file, line);
}
