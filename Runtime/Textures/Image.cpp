/*
 * Clips, copies, flips, pads and reallocates rectangles of pixels. The view constructor nulls the
 * data pointer for an invalid description, so later operations test that pointer instead of
 * checking the description again. Blits are only dispatched here; the pixel work happens in
 * BlitImagePixels and BlitImageHighQuality. The owning type pairs Allocate with Free and must keep
 * format, size and row bytes in step with the buffer whenever it replaces or reuses it.
 */
#include "Runtime/Textures/Image.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Textures/ImageConversion.h"

bool ImageReference::IsValidImageDescription(int width, int height, TextureFormat format)
{
    if (width <= 0 || height <= 0)
        return false;
    // Format 21 passes this test although flipping and blitting refuse it, so a valid view does
    // not imply that its pixels can be converted.
    return (format >= 1 && format <= 8) || (format >= 13 && format <= 21) || format == 23 || format == kTexFormatABGR32Internal;
}

ImageReference::ImageReference(int width, int height, int rowBytes, TextureFormat format, void* data)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes), m_Image(nullptr)
{
    if (data != nullptr && IsValidImageDescription(width, height, format))
        m_Image = static_cast<uint8_t*>(data);
}

ImageReference ImageReference::ClipImage(int x, int y, int width, int height) const
{
    if (m_Image == nullptr)
        return ImageReference(0, 0, 0, m_Format, nullptr);
    int x0 = std::clamp(x, 0, m_Width);
    int y0 = std::clamp(y, 0, m_Height);
    // The sums are 64-bit so that a huge width or height cannot overflow. With a 100-pixel-wide
    // image, x = 90 and width = 20 leave 10 columns.
    int64_t clipWidth = std::max<int64_t>(std::min<int64_t>(int64_t(x0) + width, m_Width) - x0, 0);
    int64_t clipHeight = std::max<int64_t>(std::min<int64_t>(int64_t(y0) + height, m_Height) - y0, 0);
    uint8_t* data = m_Image + intptr_t(y0) * m_RowBytes + intptr_t(x0) * GetTextureFormatBytesPerPixel(m_Format);
    // The view keeps the parent's row bytes, so its rows step through the parent's memory. An
    // empty result has a zero width or height, and the constructor then drops the pointer.
    return ImageReference(int(clipWidth), int(clipHeight), m_RowBytes, m_Format, data);
}

void ImageReference::BlitImage(const ImageReference& source, ImageBlitMode mode)
{
    if (m_Image == nullptr || source.m_Image == nullptr)
        return;
    if (mode == kBlitHighQuality)
        BlitImageHighQuality(source, *this);
    else if (mode >= kBlitCopy && mode <= kBlitBilinear)
        BlitImagePixels(source, *this, mode);
}

void ImageReference::BlitImageAt(int x, int y, const ImageReference& source)
{
    if (m_Image == nullptr || source.m_Image == nullptr)
        return;
    // Intersects the placed source with this image. A 10-pixel-wide source at x = -3 gives left 0
    // and right 7, so 7 columns are copied, starting at source column 3.
    int64_t left = std::max<int64_t>(0, x);
    int64_t top = std::max<int64_t>(0, y);
    int64_t right = std::min<int64_t>(m_Width, int64_t(x) + source.m_Width);
    int64_t bottom = std::min<int64_t>(m_Height, int64_t(y) + source.m_Height);
    if (right <= left || bottom <= top)
        return;
    int w = int(right - left);
    int h = int(bottom - top);
    ImageReference destination = ClipImage(int(left), int(top), w, h);
    ImageReference sourceView = source.ClipImage(int(left - x), int(top - y), w, h);
    // Both views have the same size here, so the copy covers them fully; differing formats are
    // still converted.
    destination.BlitImage(sourceView, kBlitCopy);
}

void ImageReference::FlipImageY()
{
    // Format 21 has no pixel layout and is never touched.
    if (m_Image == nullptr || m_Height <= 1 || m_Format == kTexFormatYUY2)
        return;
    // Swapping the row bytes moves whole pixels, halves and floats alike.
    const size_t bytes = size_t(m_Width) * GetTextureFormatBytesPerPixel(m_Format);
    uint8_t temp[256];
    // Rows are swapped in pairs from the outside in, and the middle row of an odd height stays. A
    // 400-byte row goes through the temporary in pieces of 256 and 144 bytes.
    for (int i = 0; i < m_Height / 2; ++i)
    {
        uint8_t* a = GetRowPtr(i);
        uint8_t* b = GetRowPtr(m_Height - 1 - i);
        for (size_t offset = 0; offset < bytes; offset += sizeof(temp))
        {
            size_t n = std::min(sizeof(temp), bytes - offset);
            std::memcpy(temp, a + offset, n);
            std::memcpy(a + offset, b + offset, n);
            std::memcpy(b + offset, temp, n);
        }
    }
}

Image::Image(int width, int height, TextureFormat format)
{
    // The description is stored even when it is invalid; only the buffer is then null.
    m_Format = format;
    m_Width = width;
    m_Height = height;
    m_RowBytes = GetRowSize(width, format);
    m_Image = Allocate(width, height, format);
}

Image::~Image() { Free(); }

uint8_t* Image::Allocate(int width, int height, TextureFormat format)
{
    if (!IsValidImageDescription(width, height, format))
        return nullptr;
    size_t bytes = size_t(GetRowSize(width, format)) * size_t(height) + GetImageDataPadding();
    return static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemNewDelete, bytes, 16));
}

void Image::Free()
{
    if (m_Image != nullptr)
        VELMO_FREE(kMemNewDelete, m_Image);
    m_Image = nullptr;
}

void Image::ReformatImage(int width, int height, TextureFormat format, bool exact)
{
    // The old size comes from the current description, not from the allocation. After shrinking
    // within a kept buffer, growing again therefore allocates anew even if the first buffer was
    // large enough.
    const int64_t oldSize = int64_t(m_Height) * m_RowBytes + GetTextureFormatBytesPerPixel(m_Format);
    const int newRowBytes = GetRowSize(width, format);
    const int64_t newSize = int64_t(height) * newRowBytes + GetTextureFormatBytesPerPixel(format);
    const bool keep = m_Image != nullptr && IsValidImageDescription(width, height, format) &&
                      (exact ? oldSize == newSize : oldSize >= newSize);
    if (!keep)
    {
        Free();
        m_Image = Allocate(width, height, format);
    }
    m_Format = format;
    m_Width = width;
    m_Height = height;
    m_RowBytes = newRowBytes;
}

void Image::ReformatAndBlit(const ImageReference& source, int width, int height, TextureFormat format, ImageBlitMode mode)
{
    // The new buffer is filled before the old one is freed, because source may view this image's
    // own pixels. An invalid description gives a null buffer: the blit does nothing and the image
    // ends up without data.
    uint8_t* buffer = Allocate(width, height, format);
    ImageReference view(width, height, GetRowSize(width, format), format, buffer);
    view.BlitImage(source, mode);
    Free();
    m_Image = buffer;
    m_Format = format;
    m_Width = width;
    m_Height = height;
    m_RowBytes = GetRowSize(width, format);
}

void Image::Resample(int width, int height, TextureFormat format, ImageBlitMode mode)
{
    if (width == m_Width && height == m_Height && format == m_Format)
        return;
    ReformatAndBlit(*this, width, height, format, mode);
}

void PadImageBorder(ImageReference& image, int validWidth, int validHeight)
{
    uint8_t* data = image.GetImageData();
    if (data == nullptr || validWidth < 1 || validHeight < 1)
        return;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    validWidth = std::min(validWidth, width);
    validHeight = std::min(validHeight, height);
    const int bpp = GetTextureFormatBytesPerPixel(image.GetFormat());
    // Columns are padded before rows, so the row copied below already has its right border filled.
    // In a 4x4 image with a valid 3x2 region, the bottom right corner receives pixel (2, 1).
    for (int y = 0; y < validHeight; ++y)
    {
        uint8_t* row = image.GetRowPtr(y);
        const uint8_t* edge = row + (validWidth - 1) * bpp;
        for (int x = validWidth; x < width; ++x)
            std::memcpy(row + x * bpp, edge, bpp);
    }
    const uint8_t* lastRow = image.GetRowPtr(validHeight - 1);
    for (int y = validHeight; y < height; ++y)
        std::memcpy(image.GetRowPtr(y), lastRow, size_t(width) * bpp);
}
