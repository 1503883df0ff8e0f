#pragma once
// Pictures the decoders must refuse or bound, made here so that the
// decoder's tests, the promo tile's and the benchmarks share them. Two whose
// bytes say little of what they cost to decode:
// - ManyScanJpeg (side, scans): a greyscale progressive JPEG whose first (DC)
//   scan spends one bit a block, then scans - 1 AC scans that each skip every
//   block in a few end-of-band runs (about 20 bytes a scan, whatever the
//   side). Each scan makes the decoder walk every block again. It decodes to
//   mid-grey.
// - TextChunkPng (side, chunks): a whole side x side RGBA PNG (every pixel
//   128, 128, 128, 128) with that many zTXt chunks before its data, each
//   TextChunkBytes() long (about 7.7 KB) and inflating to 7.9 MB of text.
// And one the decoders cannot turn into RGB (EncodedJpeg writes any other):
// - InkJpeg (side, stored): a flat side x side picture written by libjpeg in
//   ink colours, stored as CMYK or as YCCK (Adobe's transform of it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <zlib.h>

extern "C" {
#include <jpeglib.h>
}

namespace PictureGenerators
{
namespace Detail
{
// Entropy-coded bits, most significant first, with a 0x00 stuffed after
// each 0xFF byte; the last byte is padded with one bits.
class BitWriter
{
public:
    void Put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
        {
            m_Byte = uint8_t((m_Byte << 1) | ((value >> i) & 1));
            if (++m_Bits == 8)
                Flush();
        }
    }
    std::vector<uint8_t> Finish()
    {
        if (m_Bits != 0)
            Put((1u << (8 - m_Bits)) - 1, 8 - m_Bits);
        return m_Bytes;
    }

private:
    void Flush()
    {
        m_Bytes.push_back(m_Byte);
        if (m_Byte == 0xFF)
            m_Bytes.push_back(0x00);
        m_Byte = 0;
        m_Bits = 0;
    }
    std::vector<uint8_t> m_Bytes;
    uint8_t m_Byte = 0;
    int m_Bits = 0;
};

inline void AppendJpegSegment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& data)
{
    const size_t length = data.size() + 2;
    out.insert(out.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), data.begin(), data.end());
}

inline void AppendBigEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    out.insert(out.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

inline void AppendPngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    AppendBigEndian32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    AppendBigEndian32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

inline std::vector<uint8_t> Deflated(const std::vector<uint8_t>& bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 9);
    out.resize(size);
    return out;
}

inline const std::vector<uint8_t>& DeflatedText()
{
    static const std::vector<uint8_t> text = Deflated(std::vector<uint8_t>(7900000, 'A'));
    return text;
}

const size_t kKeywordBytes = 13; // "Comment" and six digits
}

inline std::vector<uint8_t> ManyScanJpeg(int side, int scans)
{
    using namespace Detail;
    const size_t blocks = size_t((side + 7) / 8) * size_t((side + 7) / 8);
    std::vector<uint8_t> out = {0xFF, 0xD8};
    std::vector<uint8_t> quantisation = {0x00};
    quantisation.resize(65, 1);
    AppendJpegSegment(out, 0xDB, quantisation);
    // Progressive frame, 8-bit, one component (id 1, no subsampling, table 0).
    AppendJpegSegment(out, 0xC2, {8, uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8), uint8_t(side), 1, 1, 0x11, 0});
    // DC: category 0 is "0". AC: an end-of-band run of 2^14 + 14 bits is "0",
    // of 2 + 1 bit "10", of one block "110".
    std::vector<uint8_t> dc = {0x00, 1};
    dc.resize(17, 0);
    dc.push_back(0x00);
    AppendJpegSegment(out, 0xC4, dc);
    std::vector<uint8_t> ac = {0x10, 1, 1, 1};
    ac.resize(17, 0);
    ac.insert(ac.end(), {0xE0, 0x10, 0x00});
    AppendJpegSegment(out, 0xC4, ac);
    const auto scanHeader = [](uint8_t first, uint8_t last) {
        return std::vector<uint8_t>{1, 1, 0x00, first, last, 0x00};
    };
    BitWriter dcBits;
    for (size_t i = 0; i < blocks; ++i)
        dcBits.Put(0, 1);
    AppendJpegSegment(out, 0xDA, scanHeader(0, 0));
    const std::vector<uint8_t> dcData = dcBits.Finish();
    out.insert(out.end(), dcData.begin(), dcData.end());
    BitWriter acBits;
    for (size_t left = blocks; left > 0;)
    {
        if (left >= 16384)
        {
            const size_t run = left < 32767 ? left : 32767;
            acBits.Put(0, 1);
            acBits.Put(uint32_t(run - 16384), 14);
            left -= run;
        }
        else if (left >= 2)
        {
            const size_t run = left >= 3 ? 3 : 2;
            acBits.Put(0x2, 2);
            acBits.Put(uint32_t(run - 2), 1);
            left -= run;
        }
        else
        {
            acBits.Put(0x6, 3);
            left -= 1;
        }
    }
    std::vector<uint8_t> acScan;
    AppendJpegSegment(acScan, 0xDA, scanHeader(1, 63));
    const std::vector<uint8_t> acData = acBits.Finish();
    acScan.insert(acScan.end(), acData.begin(), acData.end());
    for (int i = 1; i < scans; ++i)
        out.insert(out.end(), acScan.begin(), acScan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// The bytes of one zTXt chunk of TextChunkPng, its length, type and checksum included.
inline size_t TextChunkBytes()
{
    return 12 + Detail::kKeywordBytes + 2 + Detail::DeflatedText().size();
}

inline std::vector<uint8_t> TextChunkPng(int side, int chunks)
{
    using namespace Detail;
    const std::vector<uint8_t>& text = DeflatedText();
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    AppendBigEndian32(header, uint32_t(side));
    AppendBigEndian32(header, uint32_t(side));
    header.insert(header.end(), {8, 6, 0, 0, 0});
    AppendPngChunk(out, "IHDR", header);
    for (int i = 0; i < chunks; ++i)
    {
        // A keyword of fixed length, so every chunk is as long.
        char keyword[16];
        std::snprintf(keyword, sizeof(keyword), "Comment%06d", i % 1000000);
        std::vector<uint8_t> data(keyword, keyword + kKeywordBytes);
        data.insert(data.end(), {0, 0});
        data.insert(data.end(), text.begin(), text.end());
        AppendPngChunk(out, "zTXt", data);
    }
    std::vector<uint8_t> rows;
    rows.reserve(size_t(side) * (size_t(side) * 4 + 1));
    for (int y = 0; y < side; ++y)
    {
        rows.push_back(0);
        rows.insert(rows.end(), size_t(side) * 4, 0x80);
    }
    AppendPngChunk(out, "IDAT", Deflated(rows));
    AppendPngChunk(out, "IEND", {});
    return out;
}

// A picture written by libjpeg: height rows of width x components bytes in
// the given colours, rowOf (y) giving each, stored in the stored colours at
// the quality, progressive or baseline.
template <typename RowOf>
std::vector<uint8_t> EncodedJpeg(int width, int height, int components, J_COLOR_SPACE given, J_COLOR_SPACE stored,
                                 int quality, bool progressive, RowOf rowOf)
{
    jpeg_compress_struct info = {};
    jpeg_error_mgr error = {};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = given;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = const_cast<JSAMPLE*>(rowOf(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

inline std::vector<uint8_t> InkJpeg(int side, J_COLOR_SPACE stored)
{
    const std::vector<uint8_t> row(size_t(side) * 4, 40);
    return EncodedJpeg(side, side, 4, JCS_CMYK, stored, 75, false, [&row](int) { return row.data(); });
}
}
