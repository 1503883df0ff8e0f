// The dynamic font's glyph texture: one single-channel texture that holds the
// glyphs texts currently need, packed into square blocks; emptied and
// refilled with this frame's glyphs when full, and grown when those are too
// many.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture2D.h"

namespace TextRenderingPrivate
{
namespace
{
const uint32_t kMaxFontTextureSize = 4096;
// Rebuilds started while another rebuild's text refresh runs do not tell
// scripts; the outermost one does.
int s_TextureRebuildNesting = 0;

#if defined(__SSE2__)
// Four placed rectangles as lanes of their edges.
struct RectLanes
{
    __m128i x0, y0, x1, y1;
};

inline RectLanes LoadRectLanes(const PackRect* r)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 0));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 2));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 3));
    const __m128i abLo = _mm_unpacklo_epi32(a, b), abHi = _mm_unpackhi_epi32(a, b);
    const __m128i cdLo = _mm_unpacklo_epi32(c, d), cdHi = _mm_unpackhi_epi32(c, d);
    const __m128i x = _mm_unpacklo_epi64(abLo, cdLo), y = _mm_unpackhi_epi64(abLo, cdLo);
    const __m128i w = _mm_unpacklo_epi64(abHi, cdHi), h = _mm_unpackhi_epi64(abHi, cdHi);
    return RectLanes{x, y, _mm_add_epi32(x, w), _mm_add_epi32(y, h)};
}

// max(best, bounds ? edge : 1) per lane.
inline __m128i MaxBoundingEdge(__m128i best, __m128i bounds, __m128i edge)
{
    const __m128i one = _mm_set1_epi32(1);
    const __m128i candidate = _mm_or_si128(_mm_and_si128(bounds, edge), _mm_andnot_si128(bounds, one));
    const __m128i greater = _mm_cmpgt_epi32(candidate, best);
    return _mm_or_si128(_mm_and_si128(greater, candidate), _mm_andnot_si128(greater, best));
}

inline int32_t HorizontalMax(__m128i v)
{
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}
#endif

// Blocks up to this side keep occupancy maps (two of 8 KiB at most; a line
// is at most four words).
const uint32_t kMaxOccupancySide = 256;

uint32_t OccupancyWords(uint32_t side)
{
    return (side + 63) / 64;
}

// The bits of [from, to) that fall in 64-bit word number word.
inline uint64_t SpanMask(int word, int from, int to)
{
    const int lo = std::max(from - word * 64, 0);
    const int hi = std::min(to - word * 64, 64);
    const uint64_t upTo = hi >= 64 ? ~uint64_t(0) : (uint64_t(1) << hi) - 1;
    return upTo & ~((uint64_t(1) << lo) - 1);
}

// The words a span [from, to) of a line touches and its bits in each.
struct SpanMasks
{
    SpanMasks(int from, int to) : first(from >> 6), count(((to - 1) >> 6) - (from >> 6) + 1)
    {
        for (int word = 0; word < count; ++word)
            masks[word] = SpanMask(first + word, from, to);
    }
    int first;
    int count;
    uint64_t masks[4]; // lines of at most 256 bits
};

// The last set bit of a line before position end, -1 when none.
inline int LastSetBefore(const uint64_t* line, int end)
{
    for (int word = (end - 1) >> 6; word >= 0; --word)
    {
        const uint64_t bits = line[word] & SpanMask(word, 0, end);
        if (bits != 0)
            return word * 64 + 63 - __builtin_clzll(bits);
    }
    return -1;
}

uint32_t NextPowerOfTwo(uint32_t value)
{
    uint32_t result = 1;
    while (result < value && result != 0x80000000u)
        result <<= 1;
    return result;
}

bool GlyphsWrittenOnCPU()
{
    return GetGraphicsCapabilities().cpuFontTextures;
}

bool DeviceRecreatesFontTextures()
{
    if (!HasMainThreadGfxDevice())
        return false;
    const int renderer = GraphicsDeviceForMainThread().GetRenderer();
    return renderer == 8 || renderer == 11 || renderer == 16 || renderer == 17;
}

struct ImmediateDestructionGuard
{
    ImmediateDestructionGuard() : previous(IsImmediateDestructionDisallowed()) { SetImmediateDestructionDisallowed(1); }
    ~ImmediateDestructionGuard() { SetImmediateDestructionDisallowed(previous); }
    int previous;
};

// The format stack of a request: (style, size) of each open tag.
struct FormatState
{
    int32_t style;
    int32_t size;
};

void ApplyFormatChange(std::vector<FormatState, stl_allocator<FormatState, kMemTempAlloc>>& stack,
                       const TagRecord& record)
{
    if ((record.flags & kTagClosing) != 0)
    {
        // The base entry stays: markup that passed validation never pops it.
        if (stack.size() > 1)
            stack.pop_back();
        return;
    }
    FormatState state = stack.back();
    if ((record.flags & kTagBold) != 0)
        state.style |= kFontStyleBold;
    if ((record.flags & kTagItalic) != 0)
        state.style |= kFontStyleItalic;
    if ((record.flags & kTagSize) != 0)
        state.size = record.size;
    stack.push_back(state);
}
}

void Font::ResetPacker()
{
    m_OccupancySide = 0;
    m_PlacedRects.clear();
    m_FreePositions.clear();
    m_FreePositions.push_back(PackPoint{0, 0});
    m_FreePositionCursor = 0;
}

void Font::InsertFreePosition(const PackPoint& point)
{
    const PackPointOrder order;
    auto at = std::lower_bound(m_FreePositions.begin(), m_FreePositions.end(), point, order);
    if (at != m_FreePositions.end() && !order(point, *at))
        return; // already a candidate
    const size_t index = size_t(at - m_FreePositions.begin());
    const bool cursorAtEnd = m_FreePositionCursor >= m_FreePositions.size();
    m_FreePositions.insert(at, point);
    if (cursorAtEnd)
        m_FreePositionCursor = m_FreePositions.size();
    else if (index <= m_FreePositionCursor)
        ++m_FreePositionCursor;
}

bool Font::IsRectFree(const PackRect& rect) const
{
    if (rect.x < 0 || rect.y < 0 || int64_t(rect.x) + rect.width > int64_t(m_BlockSize) ||
        int64_t(rect.y) + rect.height > int64_t(m_BlockSize))
        return false;
    auto overlaps = [&rect](const PackRect& placed) {
        return rect.x < placed.x + placed.width && placed.x < rect.x + rect.width && rect.y < placed.y + placed.height &&
               placed.y < rect.y + rect.height;
    };
    // Candidates lie beside the latest cells: those are the likeliest to
    // overlap, so they are tried first.
    size_t end = m_PlacedRects.size();
#if defined(__SSE2__)
    const __m128i rx0 = _mm_set1_epi32(rect.x), ry0 = _mm_set1_epi32(rect.y);
    const __m128i rx1 = _mm_set1_epi32(rect.x + rect.width), ry1 = _mm_set1_epi32(rect.y + rect.height);
    for (; end >= 4; end -= 4)
    {
        const RectLanes p = LoadRectLanes(m_PlacedRects.data() + end - 4);
        const __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmplt_epi32(rx0, p.x1), _mm_cmplt_epi32(p.x0, rx1)),
                                          _mm_and_si128(_mm_cmplt_epi32(ry0, p.y1), _mm_cmplt_epi32(p.y0, ry1)));
        if (_mm_movemask_epi8(hit) != 0)
            return false;
    }
#endif
    for (size_t i = end; i-- > 0;)
        if (overlaps(m_PlacedRects[i]))
            return false;
    return true;
}

namespace
{
// The farthest far edge (at least 1) along one axis of the placed rectangles
// that end at or before start on it and overlap [acrossStart, acrossEnd) on
// the other: along x the right edges, else the bottom ones. Written without
// branches: which rectangles count is unpredictable.
template<bool kAlongX>
int32_t FarthestEdgeBefore(const PackRect* placed, size_t count, int32_t start, int32_t acrossStart, int32_t acrossEnd)
{
    int32_t farthest = 1;
    size_t i = 0;
#if defined(__SSE2__)
    {
        const __m128i a0 = _mm_set1_epi32(acrossStart), a1 = _mm_set1_epi32(acrossEnd), s0 = _mm_set1_epi32(start);
        __m128i best = _mm_set1_epi32(1);
        for (; i + 4 <= count; i += 4)
        {
            const RectLanes p = LoadRectLanes(placed + i);
            const __m128i farEdge = kAlongX ? p.x1 : p.y1;
            const __m128i acrossFirst = kAlongX ? p.y0 : p.x0;
            const __m128i acrossLast = kAlongX ? p.y1 : p.x1;
            const __m128i across = _mm_and_si128(_mm_cmplt_epi32(acrossFirst, a1), _mm_cmplt_epi32(a0, acrossLast));
            const __m128i bounds = _mm_andnot_si128(_mm_cmpgt_epi32(farEdge, s0), across);
            best = MaxBoundingEdge(best, bounds, farEdge);
        }
        farthest = HorizontalMax(best);
    }
#endif
    for (; i < count; ++i)
    {
        const PackRect& r = placed[i];
        const int32_t edge = kAlongX ? r.x + r.width : r.y + r.height;
        const int32_t acrossFirst = kAlongX ? r.y : r.x;
        const int32_t acrossLast = kAlongX ? r.y + r.height : r.x + r.width;
        const bool bounds = (acrossFirst < acrossEnd) & (acrossStart < acrossLast) & (edge <= start);
        const int32_t candidate = bounds ? edge : 1;
        farthest = candidate > farthest ? candidate : farthest;
    }
    return farthest;
}
}

// Moves a free cell left while the cell one pixel further left is free and
// stays off the block's first column, then up the same way. A free cell
// overlaps nothing, so every placed rectangle level with it lies wholly to one
// side: the slide ends at the nearest right (then bottom) edge before it.
void Font::SlideLeftThenUp(PackRect& cell) const
{
    const PackRect* placed = m_PlacedRects.data();
    const size_t count = m_PlacedRects.size();
    const int32_t left = FarthestEdgeBefore<true>(placed, count, cell.x, cell.y, cell.y + cell.height);
    if (left < cell.x)
        cell.x = left;
    const int32_t top = FarthestEdgeBefore<false>(placed, count, cell.y, cell.x, cell.x + cell.width);
    if (top < cell.y)
        cell.y = top;
}

bool Font::OccupancyCovers(const PackRect& cell)
{
    if (m_OccupancySide == 0 && m_PlacedRects.empty() && m_BlockSize <= kMaxOccupancySide)
    {
        m_OccupancySide = m_BlockSize;
        const size_t words = size_t(m_BlockSize) * OccupancyWords(m_BlockSize);
        m_RowBits.assign(words, 0);
        m_ColumnBits.assign(words, 0);
    }
    // A cell without area overlaps by other rules than covered texels.
    return m_OccupancySide != 0 && m_OccupancySide == m_BlockSize && cell.width > 0 && cell.height > 0;
}

bool Font::IsRectFreeInOccupancy(const PackRect& rect) const
{
    if (rect.x < 0 || rect.y < 0 || int64_t(rect.x) + rect.width > int64_t(m_BlockSize) ||
        int64_t(rect.y) + rect.height > int64_t(m_BlockSize))
        return false;
    const uint32_t stride = OccupancyWords(m_OccupancySide);
    const SpanMasks span(rect.x, rect.x + rect.width);
    const uint64_t* line = m_RowBits.data() + size_t(rect.y) * stride + size_t(span.first);
    for (int row = 0; row < rect.height; ++row, line += stride)
    {
        uint64_t hit = 0;
        for (int word = 0; word < span.count; ++word)
            hit |= line[word] & span.masks[word];
        if (hit != 0)
            return false;
    }
    return true;
}

// As SlideLeftThenUp: the nearest covered texel before the cell on each of
// its rows (then columns) bounds the slide.
void Font::SlideLeftThenUpInOccupancy(PackRect& cell) const
{
    const uint32_t stride = OccupancyWords(m_OccupancySide);
    int32_t left = 1;
    for (int row = cell.y; row < cell.y + cell.height && cell.x > left; ++row)
        left = std::max(left, LastSetBefore(m_RowBits.data() + size_t(row) * stride, cell.x) + 1);
    if (left < cell.x)
        cell.x = left;
    int32_t top = 1;
    for (int column = cell.x; column < cell.x + cell.width && cell.y > top; ++column)
        top = std::max(top, LastSetBefore(m_ColumnBits.data() + size_t(column) * stride, cell.y) + 1);
    if (top < cell.y)
        cell.y = top;
}

void Font::MarkOccupied(const PackRect& cell)
{
    const uint32_t stride = OccupancyWords(m_OccupancySide);
    const SpanMasks columns(cell.x, cell.x + cell.width);
    uint64_t* line = m_RowBits.data() + size_t(cell.y) * stride + size_t(columns.first);
    for (int row = 0; row < cell.height; ++row, line += stride)
        for (int word = 0; word < columns.count; ++word)
            line[word] |= columns.masks[word];
    const SpanMasks rows(cell.y, cell.y + cell.height);
    line = m_ColumnBits.data() + size_t(cell.x) * stride + size_t(rows.first);
    for (int column = 0; column < cell.width; ++column, line += stride)
        for (int word = 0; word < rows.count; ++word)
            line[word] |= rows.masks[word];
}

void Font::WriteGlyphPixels(const uint8_t* pixels, int x, int y, int width, int height)
{
    Texture2D* texture = ObjectCast<Texture2D>(m_Texture.GetObjectUnchecked());
    if (texture == nullptr)
        return;
    uint8_t* image = GlyphsWrittenOnCPU() ? texture->GetWritableImageData(0) : nullptr;
    if (image != nullptr)
    {
        // Cells lie inside the texture; the request uploads the written rows
        // once when it is done.
        const int texWidth = texture->GetDataWidth();
        if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > texWidth || y + height > texture->GetDataHeight())
            return;
        for (int row = 0; row < height; ++row)
            std::memcpy(image + size_t(y + row) * size_t(texWidth) + size_t(x), pixels + size_t(row) * size_t(width),
                        size_t(width));
        if (m_UnsentTop >= m_UnsentBottom)
        {
            m_UnsentTop = y;
            m_UnsentBottom = y + height;
        }
        else
        {
            m_UnsentTop = std::min(m_UnsentTop, y);
            m_UnsentBottom = std::max(m_UnsentBottom, y + height);
        }
        return;
    }
    if (!HasMainThreadGfxDevice())
        return;
    GraphicsDeviceForMainThread().UploadTextureSubData2D(texture->GetTextureID(), pixels, size_t(width) * size_t(height), 0,
                                                          x, y, width, height, kTexFormatAlpha8,
                                                          texture->GetActiveTextureColorSpace());
}

void Font::UploadUnsentRows()
{
    const int top = m_UnsentTop, bottom = m_UnsentBottom;
    m_UnsentTop = m_UnsentBottom = 0;
    Texture2D* texture = ObjectCast<Texture2D>(m_Texture.GetObjectUnchecked());
    if (top >= bottom || texture == nullptr || !HasMainThreadGfxDevice())
        return;
    const uint8_t* image = texture->GetWritableImageData(0);
    if (image == nullptr)
        return;
    // Whole rows are contiguous in the image: one rectangle.
    const int width = texture->GetDataWidth();
    GraphicsDeviceForMainThread().UploadTextureSubData2D(
        texture->GetTextureID(), image + size_t(top) * size_t(width), size_t(bottom - top) * size_t(width), 0, 0, top,
        width, bottom - top, kTexFormatAlpha8, texture->GetActiveTextureColorSpace());
}

bool Font::ResetCachedTexture()
{
    if (!IsDynamic())
        return true;
    m_CharacterRects.clear();
    RebuildCharacterLookup();

    const uint32_t maxSize = std::min<uint32_t>(uint32_t(std::max(GetGraphicsCapabilities().maxTextureSize, 1)),
                                                kMaxFontTextureSize);
    if (m_TexWidth > maxSize || m_TexHeight > maxSize)
    {
        ErrorStringObjectFormat(GetInstanceID(),
                                "Failed to update dynamic font (%s) texture; all the needed characters do not fit onto "
                                "a single texture (max size %i). Try using less text or a smaller font size.",
                                GetName(), int(maxSize));
        m_TexWidth = maxSize;
        m_TexHeight = maxSize;
        return false;
    }

    Texture2D* texture = ObjectCast<Texture2D>(m_Texture.GetObjectUnchecked());
    if (texture == nullptr)
        return false;
    const bool onCPU = GlyphsWrittenOnCPU();
    m_UnsentTop = m_UnsentBottom = 0; // the clear below sends the whole image
    if (onCPU)
        texture->SetIsReadable(true);
    else
    {
        // The glyph pixels live only on the GPU: the texture manager must
        // neither unload nor reload it.
        texture->MarkNoLongerReadable();
    }

    const int width = int(m_TexWidth);
    const int height = int(m_TexHeight);
    // Glyphs written on the CPU need the image a texture that lived only on
    // the GPU no longer has.
    if (DeviceRecreatesFontTextures() || texture->GetDataWidth() != width || texture->GetDataHeight() != height ||
        !texture->IsUploaded() || (onCPU && texture->GetWritableImageData(0) == nullptr))
    {
        if (!texture->InitTexture(width, height, kTexFormatAlpha8, onCPU ? uint32_t(kTextureCreateNoFill) : 0u, 1, -1))
            return false;
        // On the CPU path the clear below is the upload.
        if (!onCPU)
            texture->ApplyRebuildingMipmaps();
    }

    uint8_t* image = onCPU ? texture->GetWritableImageData(0) : nullptr;
    if (image != nullptr)
    {
        std::memset(image, 0, size_t(width) * size_t(height));
        texture->ApplyRebuildingMipmaps();
    }
    else if (HasMainThreadGfxDevice())
    {
        const size_t bytes = size_t(width) * size_t(height);
        uint8_t small[1984];
        dynamic_array<uint8_t, kMemTempAlloc> large;
        uint8_t* zeros = small;
        if (bytes > sizeof(small))
        {
            large.assign(bytes, 0);
            zeros = large.data();
        }
        else
            std::memset(small, 0, bytes);
        GraphicsDeviceForMainThread().UploadTextureSubData2D(texture->GetTextureID(), zeros, bytes, 0, 0, 0, width,
                                                              height, kTexFormatAlpha8,
                                                              texture->GetActiveTextureColorSpace());
    }

    ResetPacker();
    m_BlockIndex = 0;
    m_BlockSize = std::min(m_TexWidth, std::max(m_BlockSize, NextPowerOfTwo(8u * uint32_t(std::max(m_FontSize, 0)))));
    return true;
}

void Font::GrowTexture(int largestSize)
{
    if (m_TexWidth < m_TexHeight)
        m_TexWidth *= 2;
    else
        m_TexHeight *= 2;
    m_BlockSize = std::min(m_TexWidth, std::max(m_BlockSize, NextPowerOfTwo(4u * uint32_t(std::max(largestSize, 0)))));
}

bool Font::AddCharacterToTexture(uint32_t character, int size, int style, float scale)
{
    GlyphBitmap glyph;
    RenderGlyph(character, size, style | int(m_DefaultStyle), scale, glyph);
    uint32_t w = glyph.width;
    uint32_t h = glyph.height;
    uint32_t pitch = glyph.pitch;
    float advance = glyph.advance;
    const uint8_t* pixels = glyph.pixels;
    if (pixels == nullptr && w * h != 0)
    {
        w = 0;
        h = 0;
        advance = 0.0f;
    }

    // Wide glyphs are stored rotated so cells stay tall: pixel (column i,
    // row j) goes to (column h - 1 - j, row w - 1 - i).
    dynamic_array<uint8_t, kMemTempAlloc> stored;
    bool flipped = false;
    if (pixels != nullptr && w > h)
    {
        stored.resize(size_t(w) * h);
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i)
                stored[size_t(w - 1 - i) * h + (h - 1 - j)] = pixels[size_t(j) * pitch + i];
        std::swap(w, h);
        pitch = w;
        pixels = stored.data();
        flipped = true;
    }
    else if (pixels != nullptr && w < pitch)
    {
        stored.resize(size_t(w) * h);
        for (uint32_t j = 0; j < h; ++j)
            std::memcpy(&stored[size_t(j) * w], pixels + size_t(j) * pitch, w);
        pitch = w;
        pixels = stored.data();
    }
    else if (w > h)
    {
        std::swap(w, h);
        flipped = true;
    }

    const int p = m_CharacterPadding;
    const Rectf& rendered = glyph.vert;
    const Rectf vert(rendered.x - float(p), rendered.y + float(p), rendered.width + float(2 * p),
                     rendered.height - float(2 * p));

    PackRect cell{0, 0, int32_t(w) + m_CharacterSpacing + 2 * p, int32_t(h) + m_CharacterSpacing + 2 * p};
    if (!PlaceCell(cell))
        return false;
    const uint32_t blockOrigin = m_BlockIndex * m_BlockSize;
    const int u = cell.x + int(blockOrigin % m_TexWidth);
    const int v = cell.y + int(m_BlockSize * (blockOrigin / m_TexWidth));
    if (pixels != nullptr)
        WriteGlyphPixels(pixels, u + p, v + p, int(w), int(h));
    const float texWidth = float(m_TexWidth);
    const float texHeight = float(m_TexHeight);
    const Rectf uv(float(u) / texWidth, float(v + int(h) + 2 * p) / texHeight, float(int(w) + 2 * p) / texWidth,
                   -(float(int(h) + 2 * p) / texHeight));
    AddCharacterInfo(uv, vert, character, flipped, size, style, advance);
    return true;
}

bool Font::PlaceCell(PackRect& cell)
{
    for (;;)
    {
        const bool fromFirst = m_FreePositionCursor == 0;
        const bool mapped = OccupancyCovers(cell);
        for (size_t it = m_FreePositionCursor; it < m_FreePositions.size(); ++it)
        {
            cell.x = m_FreePositions[it].x;
            cell.y = m_FreePositions[it].y;
            if (!(mapped ? IsRectFreeInOccupancy(cell) : IsRectFree(cell)))
                continue;
            if (mapped)
            {
                SlideLeftThenUpInOccupancy(cell);
                MarkOccupied(cell);
            }
            else
            {
                SlideLeftThenUp(cell);
                m_OccupancySide = 0; // the maps no longer tell every overlap
            }
            m_PlacedRects.push_back(cell);
            m_FreePositions.erase(m_FreePositions.begin() + ptrdiff_t(it));
            m_FreePositionCursor = it; // the successor of the used position
            InsertFreePosition(PackPoint{cell.x + cell.width, cell.y});
            InsertFreePosition(PackPoint{cell.x, cell.y + cell.height});
            return true;
        }
        if (fromFirst)
        {
            // The block is full: go on in the next one.
            const uint32_t blockCount = (m_TexHeight / m_BlockSize) * (m_TexWidth / m_BlockSize);
            if (m_BlockIndex + 1 >= blockCount)
                return false;
            ++m_BlockIndex;
            ResetPacker();
        }
        else
            m_FreePositionCursor = 0;
    }
}

void Font::CollectCharactersUsedThisFrame(std::vector<UTF16Char, stl_allocator<UTF16Char, kMemFont>>& characters,
                                          std::vector<int32_t, stl_allocator<int32_t, kMemFont>>& sizes,
                                          std::vector<int32_t, stl_allocator<int32_t, kMemFont>>& styles) const
{
    const int frame = CurrentFrameCount();
    sizes.assign(characters.size(), -1);
    styles.assign(characters.size(), -1);
    auto append = [&](const CharacterInfo& info) {
        if (info.lastUsedFrame != frame)
            return;
        characters.push_back(static_cast<UTF16Char>(info.index));
        sizes.push_back(info.size);
        styles.push_back(info.style);
    };
    for (const CharacterInfo& info : m_AsciiCharacterTable)
        if (info.advance != 0.0f || info.index != 0xFFFFFFFF)
            append(info);
    for (const CharacterInfo& info : m_CharacterSet)
        append(info);
}

bool Font::RequestCharactersInTexture(const UTF16Char* characters, int count, int size, int style,
                                      const TagRecordList* formatChanges, float scale)
{
    if (!IsDynamic())
        return true;
    // Text refreshes run from here: objects they destroy must outlive the request.
    const ImmediateDestructionGuard guard;
    if (m_Texture.GetObjectUnchecked() == nullptr && !ResetCachedTexture())
        return false;

    // After the first overflow the request works on its own list: the
    // characters asked for followed by those used this frame, each of the
    // latter with its own size and style.
    std::vector<UTF16Char, stl_allocator<UTF16Char, kMemFont>> collected;
    std::vector<int32_t, stl_allocator<int32_t, kMemFont>> collectedSizes;
    std::vector<int32_t, stl_allocator<int32_t, kMemFont>> collectedStyles;
    const UTF16Char* text = characters;
    int n = count;
    bool rebuilt = false;
    bool collectedOnce = false;
    bool modified = false;
    std::vector<FormatState, stl_allocator<FormatState, kMemTempAlloc>> stack;

restart:
    stack.assign(1, FormatState{style, size});
    modified = false; // a rebuild uploaded the cleared image
    int largest = 0;
    size_t nextChange = 0;
    for (int e = 0; e < n; ++e)
    {
        if (formatChanges != nullptr)
        {
            while (nextChange < formatChanges->size() && (*formatChanges)[nextChange].start <= e)
            {
                ApplyFormatChange(stack, (*formatChanges)[nextChange]);
                e += (*formatChanges)[nextChange].length;
                ++nextChange;
            }
            // A tag that ends the text leaves nothing to request.
            if (e >= n)
                break;
        }
        int charSize = stack.back().size;
        int charStyle = stack.back().style;
        if (!collectedSizes.empty() && collectedSizes[size_t(e)] != -1)
        {
            charSize = collectedSizes[size_t(e)];
            charStyle = collectedStyles[size_t(e)];
        }
        if (charSize == m_FontSize)
            charSize = 0;
        if (charSize > kMaxFontRequestSize)
            charSize = kMaxFontRequestSize;
        largest = std::max(largest, charSize);

        const UTF16Char c = text[e];
        if (c < 32)
            continue;
        if (HasCharacterInTexture(c, charSize, charStyle))
            continue;
        if (AddCharacterToTexture(c, charSize, charStyle, scale))
        {
            modified = true;
            continue;
        }

        // The texture is full: refill it with what this frame uses, grown
        // when that alone fills most of it.
        if (!collectedOnce)
        {
            collectedOnce = true;
            const size_t held = m_CharacterRects.size();
            collected.assign(text, text + n);
            CollectCharactersUsedThisFrame(collected, collectedSizes, collectedStyles);
            text = collected.data();
            n = int(collected.size());
            if (double(n) > 0.8 * double(held))
                GrowTexture(largest);
        }
        else
            GrowTexture(largest);
        rebuilt = true;
        if (!ResetCachedTexture())
            return false;
        goto restart;
    }

    if (modified && GlyphsWrittenOnCPU())
        UploadUnsentRows();

    if (rebuilt)
    {
        ++s_TextureRebuildNesting;
        RefreshAllText();
        --s_TextureRebuildNesting;
        if (s_TextureRebuildNesting == 0)
            InvokeFontTextureRebuilt(*this);
    }
    return true;
}
}
