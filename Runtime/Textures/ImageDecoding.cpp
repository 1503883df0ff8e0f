#include "Runtime/Textures/ImageDecoding.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <png.h>

extern "C" {
#include <jpeglib.h>
}

#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Textures/Image.h"

// ---------------------------------------------------------------- decoder base

namespace
{
size_t ReadFromMemory(void* context, uint8_t* buffer, size_t count)
{
    ImageMemorySource* memory = static_cast<ImageMemorySource*>(context);
    const size_t n = count < memory->remaining ? count : memory->remaining;
    std::memcpy(buffer, memory->data, n);
    memory->data += n;
    memory->remaining -= n;
    return n;
}
}

void ImageDecoder::SetMemorySource(const uint8_t* data, size_t size)
{
    if (data == nullptr)
    {
        Fail("no bytes");
        return;
    }
    m_Memory.data = data;
    m_Memory.remaining = size;
    m_MemorySize = size;
    SetReadFunction(&m_Memory, &ReadFromMemory);
}

void ImageDecoder::SetReadFunction(void* context, ImageReadFunction function)
{
    m_ReadContext = context;
    m_ReadFunction = function;
    ReadHeader();
    // A header names its size at no cost: a damaged or hostile one would
    // have the caller allocate for pixels that never come.
    if (!m_Failed && (m_Width > m_MaxDimension || m_Height > m_MaxDimension))
        Fail("a picture of " + std::to_string(m_Width) + " x " + std::to_string(m_Height) + " pixels, over the bound of " +
             std::to_string(m_MaxDimension) + " on a side");
}

bool IsJpegData(const uint8_t* data, size_t size)
{
    return data != nullptr && size > 0 && data[0] == 0xFF;
}

ImageBytesDecoder::ImageBytesDecoder(const uint8_t* data, size_t size, int maxDimension)
{
    ImageDecoder& decoder = IsJpegData(data, size) ? static_cast<ImageDecoder&>(m_Jpeg) : m_Png;
    m_Tried = &decoder;
    decoder.SetMaxDimension(maxDimension);
    decoder.SetMemorySource(data, size);
    if (!decoder.IsFailed() && decoder.GetWidth() > 0 && decoder.GetHeight() > 0)
        m_Decoder = &decoder;
}

// ---------------------------------------------------------------- PNG

namespace
{
void PngIgnoreWarning(png_structp, png_const_charp) {}

// libpng's default would print the text: it is kept for the failure's reason
// instead, and the decode jumps back to its recovery point as before.
void PngKeepError(png_structp png, png_const_charp message)
{
    static_cast<std::string*>(png_get_error_ptr(png))->assign(message != nullptr ? message : "");
    png_longjmp(png, 1);
}

// Text, ICC profiles and suggested palettes play no part in the pixels, and
// libpng keeps each one it reads (a zTXt inflates to up to 8 MB, and its cache
// holds a thousand): they are skipped, costing their checksum only. Every
// other chunk libpng reads whole is one of a kind and at most its default
// 8,000,000 bytes, so a PNG makes the decoder hold at most about its own bytes
// beside its rows, and spend little more than reading them.
const png_byte kSkippedPngChunks[] = "iCCP\0iTXt\0sPLT\0tEXt\0zTXt";
const int kSkippedPngChunkCount = 5;

// Bytes that do not start with either signature are tried as PNG: they are
// no picture at all rather than a damaged one.
std::string DamagedPng(const std::string& message)
{
    if (message == "Not a PNG file")
        return "no PNG or JPEG picture";
    return message == "Read Error" ? "a PNG cut short" : "a damaged PNG (" + message + ")";
}

void PngRead(png_structp png, png_bytep buffer, png_size_t count)
{
    auto* decoder = static_cast<std::pair<void*, ImageReadFunction>*>(png_get_io_ptr(png));
    if (decoder->second(decoder->first, buffer, count) < count)
        png_error(png, "Read Error");
}
}

PngDecoder::~PngDecoder()
{
    Destroy();
}

void PngDecoder::Destroy()
{
    if (m_Png != nullptr)
    {
        png_structp png = static_cast<png_structp>(m_Png);
        png_infop info = static_cast<png_infop>(m_Info);
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
    m_Png = nullptr;
    m_Info = nullptr;
}

void PngDecoder::ReadHeader()
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_LibraryMessage, &PngKeepError, &PngIgnoreWarning);
    if (png == nullptr)
    {
        Fail("a PNG the library could not start on");
        return;
    }
    m_Png = png;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        Destroy();
        Fail("a PNG the library could not start on");
        return;
    }
    m_Info = info;
    if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))))
    {
        Destroy();
        Fail(DamagedPng(m_LibraryMessage));
        return;
    }
    m_Io = {m_ReadContext, m_ReadFunction};
    png_set_read_fn(png, &m_Io, &PngRead);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedPngChunks, kSkippedPngChunkCount);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // Deflate packs at most 1032 bytes into one (a 258-byte match in two
    // bits): rows needing more than the whole source could unpack to are
    // refused before anything is allocated for them.
    if (const size_t sourceSize = MemorySourceSize())
    {
        const uint64_t kDeflateMaxRatio = 1032;
        const uint64_t rowBytes = uint64_t(width) * png_get_channels(png, info) * uint64_t(bitDepth) / 8;
        const uint64_t capacity = (uint64_t(sourceSize) + 1) * kDeflateMaxRatio;
        if (rowBytes != 0 && uint64_t(height) > capacity / rowBytes)
        {
            Destroy();
            Fail("a PNG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than its " +
                 std::to_string(sourceSize) + " bytes can hold");
            return;
        }
    }
    m_Width = int(width);
    m_Height = int(height);
}

void PngDecoder::Decode(uint8_t* destination, int rowBytes, bool flip, TextureFormat format)
{
    if (m_Failed || m_Png == nullptr)
        return;
    png_structp png = static_cast<png_structp>(m_Png);
    png_infop info = static_cast<png_infop>(m_Info);
    // Volatile: set after setjmp and freed on the longjmp path, where a
    // register copy would hold the value it had at setjmp.
    png_bytep* volatile rows = nullptr;
    if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))))
    {
        std::free(rows);
        Destroy();
        Fail(DamagedPng(m_LibraryMessage));
        return;
    }
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    switch (format)
    {
    case kTexFormatBGRA32:
        png_set_bgr(png);
        if (!hasAlpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        break;
    case kTexFormatARGB32:
        if (!hasAlpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
        png_set_swap_alpha(png);
        break;
    case kTexFormatRGBA32:
        if (!hasAlpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        break;
    default:
        Destroy();
        Fail("a PNG asked for in texture format " + std::to_string(int(format)) + ", which it does not decode into");
        return;
    }
    png_set_strip_16(png);
    png_set_packing(png);
    if (!m_StrictCRC)
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    double fileGamma = 0.0;
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.0, fileGamma);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (height > 0 ? height : 1)));
    for (int y = 0; y < int(height); ++y)
        rows[y] = RowFor(destination, rowBytes, flip, y);
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, rows, nullptr, height);
    std::free(rows);
    rows = nullptr;
    png_read_end(png, nullptr);
}

// ---------------------------------------------------------------- JPEG

struct JpegDecoder::ErrorRecord
{
    jpeg_error_mgr manager;
    jmp_buf jump;
    // The reason of a failure: libjpeg's own message text, or ours.
    char reason[JMSG_LENGTH_MAX + 64];
};

namespace
{
enum : size_t { kJpegSourceBuffer = 65536 };

struct JpegMemorySource
{
    jpeg_source_mgr manager;
    void* readContext;
    ImageReadFunction readFunction;
    jpeg_progress_mgr progress;
    // Two spare bytes after the buffer for the end-of-image marker a short
    // read appends.
    JOCTET buffer[kJpegSourceBuffer + 2];
};

void JpegErrorExit(j_common_ptr info)
{
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<JpegDecoder::ErrorRecord*>(info->err)->jump, 1);
}

void JpegQuietMessage(j_common_ptr) {}

// Nothing is printed: the message becomes the failure's reason (a warning's
// is overwritten by the error that may follow it).
void JpegKeepMessage(j_common_ptr info)
{
    auto* record = reinterpret_cast<JpegDecoder::ErrorRecord*>(info->err);
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::snprintf(record->reason, sizeof(record->reason), "a damaged JPEG (%s)", message);
}

// Called by the library as it reads a picture of several scans, each time
// it has taken in some more (a marker or a row of blocks): the scan count is
// held to its bound before the scan past it costs anything.
void JpegHoldScans(j_common_ptr common)
{
    j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number <= kMaxJpegScans)
        return;
    auto* record = reinterpret_cast<JpegDecoder::ErrorRecord*>(info->err);
    std::snprintf(record->reason, sizeof(record->reason), "a JPEG of more than %d scans", kMaxJpegScans);
    longjmp(record->jump, 1);
}

void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

// A stream cut short ends in the end marker appended here: the library fills
// the rest of the picture with grey and only warns, so it decodes to its end.
boolean JpegFillInput(j_decompress_ptr info)
{
    JpegMemorySource* source = reinterpret_cast<JpegMemorySource*>(info->src);
    size_t n = source->readFunction(source->readContext, source->buffer, kJpegSourceBuffer);
    if (n < kJpegSourceBuffer)
    {
        source->buffer[n++] = 0xFF;
        source->buffer[n++] = JPEG_EOI;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = n;
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    JpegMemorySource* source = reinterpret_cast<JpegMemorySource*>(info->src);
    size_t n = size_t(count);
    while (n > source->manager.bytes_in_buffer)
    {
        n -= source->manager.bytes_in_buffer;
        JpegFillInput(info);
    }
    source->manager.next_input_byte += n;
    source->manager.bytes_in_buffer -= n;
}

// Huffman coding spends at least one bit on every block of a scan (its DC
// code), and the first scan covers at least one component whole (in a
// progressive picture it must be a DC scan). Arithmetic coding has no such
// floor: 0 then.
uint64_t JpegLeastBytes(const jpeg_decompress_struct& info)
{
    if (info.arith_code)
        return 0;
    uint64_t blocks = 0;
    for (int i = 0; i < info.comps_in_scan; ++i)
        blocks += uint64_t(info.cur_comp_info[i]->width_in_blocks) * info.cur_comp_info[i]->height_in_blocks;
    return blocks / 8;
}
}

JpegDecoder::~JpegDecoder()
{
    Destroy();
}

void JpegDecoder::Destroy()
{
    if (m_Decompress != nullptr)
    {
        jpeg_decompress_struct* info = static_cast<jpeg_decompress_struct*>(m_Decompress);
        jpeg_destroy_decompress(info);
        delete info;
    }
    delete m_Error;
    m_Decompress = nullptr;
    m_Error = nullptr;
}

void JpegDecoder::ReadHeader()
{
    jpeg_decompress_struct* info = new jpeg_decompress_struct();
    m_Error = new ErrorRecord();
    m_Decompress = info;
    info->err = jpeg_std_error(&m_Error->manager);
    m_Error->manager.error_exit = &JpegErrorExit;
    m_Error->manager.output_message = &JpegKeepMessage;
    if (setjmp(m_Error->jump))
    {
        const std::string reason = m_Error->reason;
        Destroy();
        Fail(reason);
        return;
    }
    jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    JpegMemorySource* source = static_cast<JpegMemorySource*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegMemorySource)));
    source->readContext = m_ReadContext;
    source->readFunction = m_ReadFunction;
    source->progress = {};
    source->progress.progress_monitor = &JpegHoldScans;
    info->progress = &source->progress;
    source->manager.init_source = &JpegInitSource;
    source->manager.fill_input_buffer = &JpegFillInput;
    source->manager.skip_input_data = &JpegSkipInput;
    source->manager.resync_to_restart = &jpeg_resync_to_restart;
    source->manager.term_source = &JpegTermSource;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    info->src = &source->manager;
    jpeg_read_header(info, TRUE);
    // A header names its size at no cost: a first scan that could not have
    // come out of the whole source, or a progressive one that is no DC scan
    // (no floor then), is damaged and refused before any pixels are allocated.
    // So is a picture in ink colours, which the library turns into no RGB
    // format.
    const size_t sourceSize = MemorySourceSize();
    const std::string size = std::to_string(info->image_width) + " x " + std::to_string(info->image_height);
    std::string refused;
    if (info->progressive_mode && info->Ss != 0)
        refused = "a progressive JPEG whose first scan is no DC scan";
    else if (sourceSize != 0 && sourceSize < JpegLeastBytes(*info))
        refused = "a JPEG of " + size + " pixels, more than its " + std::to_string(sourceSize) + " bytes can hold";
    else if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK)
        refused = "a CMYK JPEG, which does not decode into RGB (greyscale and colour JPEGs do)";
    if (!refused.empty())
    {
        Destroy();
        Fail(refused);
        return;
    }
    m_Width = int(info->image_width);
    m_Height = int(info->image_height);
}

void JpegDecoder::Decode(uint8_t* destination, int rowBytes, bool flip, TextureFormat format)
{
    if (m_Failed || m_Decompress == nullptr)
        return;
    jpeg_decompress_struct* info = static_cast<jpeg_decompress_struct*>(m_Decompress);
    if (setjmp(m_Error->jump))
    {
        const std::string reason = m_Error->reason;
        Destroy();
        Fail(reason);
        return;
    }
    switch (format)
    {
    case kTexFormatRGB24: info->out_color_space = JCS_RGB; break;
    case kTexFormatRGBA32: info->out_color_space = JCS_EXT_RGBA; break;
    case kTexFormatARGB32: info->out_color_space = JCS_EXT_ARGB; break;
    case kTexFormatBGR24: info->out_color_space = JCS_EXT_BGR; break;
    case kTexFormatBGRA32: info->out_color_space = JCS_EXT_BGRA; break;
    default:
        Destroy();
        Fail("a JPEG asked for in texture format " + std::to_string(int(format)) + ", which it does not decode into");
        return;
    }
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height)
    {
        JSAMPROW row = RowFor(destination, rowBytes, flip, int(info->output_scanline));
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    Destroy();
}

// ---------------------------------------------------------------- encoders

namespace
{
// Copies an image into a working format unless it is in it already.
const ImageReference& InWorkingFormat(const ImageReference& image, TextureFormat format, Image& temporary)
{
    if (image.GetFormat() == format)
        return image;
    temporary.ReformatImage(image.GetWidth(), image.GetHeight(), format, true);
    temporary.BlitImage(image, kBlitCopy);
    return temporary;
}

template<class Bytes>
void AppendBytes(Bytes& output, const uint8_t* data, size_t count)
{
    const size_t needed = output.size() + count;
    if (needed > output.capacity())
    {
        const size_t grown = output.capacity() + output.capacity() / 2;
        output.reserve(needed > grown ? needed : grown);
    }
    output.insert(output.end(), data, data + count);
}

void PngAppend(png_structp png, png_bytep data, png_size_t count)
{
    AppendBytes(*static_cast<dynamic_array<uint8_t>*>(png_get_io_ptr(png)), data, count);
}

void PngFlush(png_structp) {}

bool WritePNG(const ImageReference& image, dynamic_array<uint8_t>& output)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &output, &PngAppend, &PngFlush);
    png_set_compression_level(png, 1);
    const bool rgb = image.GetFormat() == kTexFormatRGB24;
    png_set_IHDR(png, info, png_uint_32(image.GetWidth()), png_uint_32(image.GetHeight()), 8,
                 rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = image.GetHeight() - 1; y >= 0; --y)
        png_write_row(png, image.GetRowPtr(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

enum : size_t { kJpegSinkBuffer = 65535 };

struct JpegByteSink
{
    jpeg_destination_mgr manager;
    JOCTET* buffer;
    size_t size;
    size_t leftover;
    size_t* counter;
    dynamic_array<uint8_t>* output;
};

void JpegSinkInit(j_compress_ptr info)
{
    JpegByteSink* sink = reinterpret_cast<JpegByteSink*>(info->dest);
    sink->manager.next_output_byte = sink->buffer;
    sink->manager.free_in_buffer = sink->size;
    sink->leftover = 0;
    if (sink->counter != nullptr)
        *sink->counter = 0;
}

boolean JpegSinkEmpty(j_compress_ptr info)
{
    JpegByteSink* sink = reinterpret_cast<JpegByteSink*>(info->dest);
    if (sink->output != nullptr)
        AppendBytes(*sink->output, sink->buffer, sink->size);
    if (sink->counter != nullptr)
        *sink->counter += sink->size;
    sink->manager.next_output_byte = sink->buffer;
    sink->manager.free_in_buffer = sink->size;
    return TRUE;
}

void JpegSinkTerminate(j_compress_ptr info)
{
    JpegByteSink* sink = reinterpret_cast<JpegByteSink*>(info->dest);
    sink->leftover = sink->size - sink->manager.free_in_buffer;
    if (sink->counter != nullptr)
        *sink->counter += sink->leftover;
}

void JpegCompressErrorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegDecoder::ErrorRecord*>(info->err)->jump, 1);
}

bool WriteJPG(const ImageReference& image, dynamic_array<uint8_t>& output, int quality)
{
    jpeg_compress_struct info = {};
    JpegDecoder::ErrorRecord error = {};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = &JpegCompressErrorExit;
    error.manager.output_message = &JpegQuietMessage;
    std::vector<JOCTET> buffer(kJpegSinkBuffer);
    const size_t before = output.size();
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof(info));
    JpegByteSink* sink = static_cast<JpegByteSink*>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(JpegByteSink)));
    sink->buffer = buffer.data();
    sink->size = buffer.size();
    sink->leftover = 0;
    sink->counter = nullptr;
    sink->output = &output;
    sink->manager.init_destination = &JpegSinkInit;
    sink->manager.empty_output_buffer = &JpegSinkEmpty;
    sink->manager.term_destination = &JpegSinkTerminate;
    info.dest = &sink->manager;
    info.image_width = JDIMENSION(image.GetWidth());
    info.image_height = JDIMENSION(image.GetHeight());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, FALSE);
    jpeg_start_compress(&info, TRUE);
    for (int y = image.GetHeight() - 1; y >= 0; --y)
    {
        JSAMPROW row = image.GetRowPtr(y);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    AppendBytes(output, buffer.data(), sink->leftover);
    jpeg_destroy_compress(&info);
    return output.size() > before;
}
}

bool EncodeImagePNG(const ImageReference& image, dynamic_array<uint8_t>& output)
{
    Image temporary;
    const TextureFormat working = HasAlphaTextureFormat(image.GetFormat()) ? kTexFormatRGBA32 : kTexFormatRGB24;
    const ImageReference& source = InWorkingFormat(image, working, temporary);
    output.reserve(output.size() + 4096);
    const size_t before = output.size();
    return WritePNG(source, output) && output.size() > before;
}

bool EncodeImagePNGToFile(const ImageReference& image, const char* path)
{
    dynamic_array<uint8_t> bytes;
    if (!EncodeImagePNG(image, bytes))
        return false;
    return WriteBytesToFile(bytes.data(), bytes.size(), path);
}

bool EncodeImageJPG(const ImageReference& image, dynamic_array<uint8_t>& output, int quality)
{
    Image temporary;
    const ImageReference& source = InWorkingFormat(image, kTexFormatRGB24, temporary);
    return WriteJPG(source, output, quality);
}
