#pragma once
// PNG and JPEG: decoders over libpng and libjpeg that write rows of a chosen
// texture format (optionally bottom row first), and encoders that write an
// image last row first, so that files come out top row first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Textures/TextureFormat.h"

class ImageReference;

// Answers the number of bytes delivered into the buffer.
typedef size_t (*ImageReadFunction)(void* context, uint8_t* buffer, size_t count);

// The largest width or height the decoders take unless told otherwise: a
// texture's largest side.
const int kMaxImageDimension = 16384;

// The most scans a JPEG may have. Each scan walks every block of the
// components it covers however few bytes it takes (a run of empty blocks is a
// few bits), so the bytes bound what a picture's coded data costs but not what
// its scans do: a scan costs about 0.35 ms a 2048 x 2048 component, all of
// them at most 35 ms. Encoders write far fewer (a colour progression 10).
const int kMaxJpegScans = 100;

struct ImageMemorySource
{
    const uint8_t* data;
    size_t remaining;
};

class ImageDecoder
{
public:
    ImageDecoder() = default;
    virtual ~ImageDecoder() = default;
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    // The largest width or height the header may declare (kMaxImageDimension
    // by default); set before the source. A header over it fails the decoder
    // before any pixel memory is allocated.
    void SetMaxDimension(int maxDimension) { m_MaxDimension = maxDimension; }
    // A PNG from memory is also refused when its rows need more bytes than
    // deflate could have packed into size bytes.
    void SetMemorySource(const uint8_t* data, size_t size);
    virtual void SetReadFunction(void* context, ImageReadFunction function);
    virtual void ReadHeader() = 0;
    // Writes height rows of width pixels; with flip the first decoded row goes
    // to the last destination row.
    virtual void Decode(uint8_t* destination, int rowBytes, bool flip, TextureFormat format) = 0;

    bool IsFailed() const { return m_Failed; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    // Why the decoder failed, as a phrase to follow "the file is" ("a damaged
    // PNG (...)", "a JPEG of more than 100 scans"); empty while it has not.
    const std::string& GetFailureReason() const { return m_FailureReason; }

protected:
    // The first failure names the reason; later ones keep it.
    void Fail(const std::string& reason)
    {
        if (!m_Failed)
            m_FailureReason = reason;
        m_Failed = true;
        m_Width = 0;
        m_Height = 0;
    }
    uint8_t* RowFor(uint8_t* destination, int rowBytes, bool flip, int row) const
    {
        return destination + intptr_t(flip ? m_Height - 1 - row : row) * rowBytes;
    }

    // The source's whole size when it is a memory block, else 0 (unknown).
    size_t MemorySourceSize() const { return m_ReadContext == &m_Memory ? m_MemorySize : 0; }

    bool m_Failed = false;
    int m_Width = 0;
    int m_Height = 0;
    int m_MaxDimension = kMaxImageDimension;
    std::string m_FailureReason;
    size_t m_MemorySize = 0;
    void* m_ReadContext = nullptr;
    ImageReadFunction m_ReadFunction = nullptr;
    ImageMemorySource m_Memory = {nullptr, 0};
};

class PngDecoder : public ImageDecoder
{
public:
    PngDecoder() = default;
    ~PngDecoder() override;
    void ReadHeader() override;
    void Decode(uint8_t* destination, int rowBytes, bool flip, TextureFormat format) override;

private:
    void Destroy();
    void* m_Png = nullptr;
    void* m_Info = nullptr;
    std::pair<void*, ImageReadFunction> m_Io = {nullptr, nullptr};
    std::string m_LibraryMessage; // libpng's last error text
    bool m_StrictCRC = false; // set by nothing: CRC errors are tolerated
};

class JpegDecoder : public ImageDecoder
{
public:
    JpegDecoder() = default;
    ~JpegDecoder() override;
    void ReadHeader() override;
    void Decode(uint8_t* destination, int rowBytes, bool flip, TextureFormat format) override;

    struct ErrorRecord;

private:
    void Destroy();
    void* m_Decompress = nullptr;
    ErrorRecord* m_Error = nullptr;
};

// Sniffs the bytes: 0xFF first means JPEG, anything else PNG.
bool IsJpegData(const uint8_t* data, size_t size);
// The decoder PNG or JPEG bytes need (as IsJpegData picks it), over them,
// with the header read and checked against maxDimension. The bytes must
// outlive it.
class ImageBytesDecoder
{
public:
    ImageBytesDecoder(const uint8_t* data, size_t size, int maxDimension = kMaxImageDimension);
    // Null when the header failed or declares no pixels.
    ImageDecoder* Get() { return m_Decoder; }
    bool IsJpeg() const { return m_Decoder == &m_Jpeg; }
    // Why the header was refused, or why the decode then failed.
    const std::string& GetFailureReason() const { return m_Tried->GetFailureReason(); }

private:
    PngDecoder m_Png;
    JpegDecoder m_Jpeg;
    ImageDecoder* m_Tried = nullptr;
    ImageDecoder* m_Decoder = nullptr;
};

bool EncodeImagePNG(const ImageReference& image, dynamic_array<uint8_t>& output);
bool EncodeImagePNGToFile(const ImageReference& image, const char* path);
bool EncodeImageJPG(const ImageReference& image, dynamic_array<uint8_t>& output, int quality);

class Texture2D;
// Decodes PNG (first byte 0x89, into ARGB32) or JPEG (first byte 0xFF, into
// RGB24) bytes into the texture, bottom row first. Bytes that do not decode
// leave the texture holding the 8x8 question-mark picture and answer false.
// Compression into DXT is not available: the flag is ignored.
bool LoadImageIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool compress,
                          bool makeNoLongerReadable);
bool LoadImageIntoTextureAndApply(Texture2D& texture, const uint8_t* data, size_t size, bool compress,
                                  bool makeNoLongerReadable);
