#pragma once
// CPU pixel memory: ImageReference is a non-owning view of a rectangle of
// pixels, Image the same view owning its buffer. A view whose description is
// not valid (no data, width or height below 1, a format without a pixel
// layout) holds a null data pointer, and every operation on it does nothing.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Textures/TextureFormat.h"

enum ImageBlitMode : int32_t
{
    kBlitCopy = 0, // the overlapping region, converted as needed
    kBlitPoint = 1, // nearest-pixel scaling to the destination size
    kBlitBilinear = 2, // bilinear scaling to the destination size
    kBlitHighQuality = 3, // filtered resampling
};

class ImageReference
{
public:
    ImageReference() : m_Format(0), m_Width(0), m_Height(0), m_RowBytes(0), m_Image(nullptr) {}
    // Stores the fields; data is kept only when the description is valid.
    ImageReference(int width, int height, int rowBytes, TextureFormat format, void* data);

    TextureFormat GetFormat() const { return m_Format; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetRowBytes() const { return m_RowBytes; }
    uint8_t* GetImageData() const { return m_Image; }
    uint8_t* GetRowPtr(int y) const { return m_Image + intptr_t(y) * m_RowBytes; }

    // A view of the rectangle clipped to this image (null data when empty).
    ImageReference ClipImage(int x, int y, int width, int height) const;
    // Copies source into this image, which keeps its size and format. The two
    // buffers must not overlap; the source is never written.
    void BlitImage(const ImageReference& source, ImageBlitMode mode = kBlitCopy);
    // Copies source unscaled with its pixel (0, 0) landing on (x, y).
    void BlitImageAt(int x, int y, const ImageReference& source);
    // Reverses the row order in place; bytes of a row past its width stay.
    void FlipImageY();

    // True when the description passes the validity rule (data aside).
    static bool IsValidImageDescription(int width, int height, TextureFormat format);

protected:
    TextureFormat m_Format;
    int m_Width;
    int m_Height;
    int m_RowBytes;
    uint8_t* m_Image;
};

class Image : public ImageReference
{
public:
    Image() = default;
    // Row bytes = width x bytes per pixel; the buffer (uninitialised, 16 spare
    // bytes after the last row) exists only for a valid description.
    Image(int width, int height, TextureFormat format);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // New description; the buffer is kept when large enough (with exact, only
    // when the size is the same). Pixel contents are undefined afterwards.
    void ReformatImage(int width, int height, TextureFormat format, bool exact = false);
    // Blits source into a new buffer, then adopts it; source may be this image.
    void ReformatAndBlit(const ImageReference& source, int width, int height, TextureFormat format, ImageBlitMode mode);
    void Resample(int width, int height, TextureFormat format, ImageBlitMode mode);

private:
    static uint8_t* Allocate(int width, int height, TextureFormat format);
    void Free();
};

// Fills every pixel outside the first validWidth columns and validHeight rows
// from the border of that region. Nothing when either is below 1.
void PadImageBorder(ImageReference& image, int validWidth, int validHeight);
