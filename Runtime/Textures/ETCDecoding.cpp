/*
 * Decodes ETC1 and ETC2 textures on the CPU into 32-bit RGBA pixels. DecodeETCTextureLevel picks a
 * decoder by format; each one goes through DecodeChecked, which compares the source length with
 * the block count before DecodeETCBlocks walks the 4x4 blocks. That loop is shared by all formats
 * and gets its word readers and block decoders as function pointers. Colour and alpha are decoded
 * separately into the same pixels, so an opaque colour decoder leaves the alpha bytes untouched.
 */
#include "Runtime/Textures/ETCDecoding.h"

#include <algorithm>

#include "Runtime/Logging/LogAssert.h"

namespace
{
// The small and the large brightness step of each table; the sign comes from the pixel index.
const int kModifierTable[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
// Distances between the paint colours of the T and H modes.
const int kDistanceTable[8] = {3, 6, 11, 16, 23, 32, 41, 64};
// Each row holds four negative and four non-negative steps, picked by a pixel's 3-bit index and
// scaled by the block's multiplier.
const int kAlphaModifierTable[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};

inline uint32_t Bits(uint64_t word, int low, int count) { return uint32_t((word >> low) & ((uint64_t(1) << count) - 1)); }
inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// The Extend functions widen a value to 8 bits by repeating its top bits at the bottom, so that 0
// stays 0 and the maximum becomes 255. Here 0xA becomes 0xAA.
inline int Extend4(uint32_t v) { return int((v << 4) | v); }
// For example 16 becomes 128 | 4 = 132, and 31 becomes 255.
inline int Extend5(uint32_t v) { return int((v << 3) | (v >> 2)); }
inline int Extend6(uint32_t v) { return int((v << 2) | (v >> 4)); }
inline int Extend7(uint32_t v) { return int((v << 1) | (v >> 6)); }

// Puts the first byte into bits 63 to 56 whatever the machine's byte order; the bit positions used
// in the decoders rely on that.
uint64_t ReadBigEndian(const uint8_t* p)
{
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = (word << 8) | p[i];
    return word;
}
uint64_t ReadColor8(const uint8_t* source, size_t block) { return ReadBigEndian(source + block * 8); }
// A 16-byte block holds its alpha word first and its colour word in the second half.
uint64_t ReadColor16(const uint8_t* source, size_t block) { return ReadBigEndian(source + block * 16 + 8); }
uint64_t ReadAlpha16(const uint8_t* source, size_t block) { return ReadBigEndian(source + block * 16); }

// The 2-bit index of pixel (x, y): most significant bit in the upper half.
inline int PixelIndex(uint64_t word, int x, int y)
{
    // Pixels are numbered down the columns: x = 1, y = 2 is number 6, whose index bits are 22 and
    // 6.
    const int i = x * 4 + y;
    return int(((word >> (16 + i)) & 1) << 1 | ((word >> i) & 1));
}

struct RGB
{
    int r, g, b;
};

// Modifiers can push a channel outside 0..255, so the colours are clamped here. A negative alpha
// means that the alpha byte is not written.
inline void Store(uint8_t* destination, int rowBytes, int x, int y, RGB c, int alpha)
{
    uint8_t* p = destination + y * rowBytes + x * 4;
    p[0] = uint8_t(Clamp255(c.r));
    p[1] = uint8_t(Clamp255(c.g));
    p[2] = uint8_t(Clamp255(c.b));
    if (alpha >= 0)
        p[3] = uint8_t(alpha);
}

// Opaque blocks leave the alpha bytes alone; punch-through blocks write 255,
// or, with the opaque bit clear, transparent black for index 2.
// T and H modes: each pixel takes one of four paint colours; with
// punch-through alpha, index 2 is transparent black.
void StorePaintedBlock(uint64_t word, const RGB (&paint)[4], uint8_t* destination, int rowBytes, int columns, int rows,
                       bool transparentIndex, int opaqueAlpha)
{
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
        {
            const int index = PixelIndex(word, x, y);
            if (transparentIndex && index == 2)
                Store(destination, rowBytes, x, y, {0, 0, 0}, 0);
            else
                Store(destination, rowBytes, x, y, paint[index], opaqueAlpha);
        }
}

// Decodes one 8-byte colour word. Bit 33 has two meanings: in an opaque format it selects
// differential mode, while a punch-through block is always differential and uses a clear bit to
// allow transparent pixels.
void DecodeColorBlock(uint64_t word, uint8_t* destination, int rowBytes, int columns, int rows, bool punchThrough)
{
    const bool differential = punchThrough || Bits(word, 33, 1) != 0;
    const bool transparentIndex = punchThrough && Bits(word, 33, 1) == 0;
    const int opaqueAlpha = punchThrough ? 255 : -1;
    const bool flip = Bits(word, 32, 1) != 0;

    if (differential)
    {
        const int r = int(Bits(word, 59, 5)), g = int(Bits(word, 51, 5)), b = int(Bits(word, 43, 5));
        // Shifting up and back down extends the sign of the 3-bit offsets: 7 becomes -1 and 4
        // becomes -4.
        const int dr = int(Bits(word, 56, 3) << 29) >> 29, dg = int(Bits(word, 48, 3) << 29) >> 29,
                  db = int(Bits(word, 40, 3) << 29) >> 29;
        // A base colour plus offset outside 0..31 is not a colour but marks one of the extra ETC2
        // modes; 30 + 3 = 33 in red selects T mode. The order of the tests matters: red is checked
        // before green, and green before blue.
        if (r + dr < 0 || r + dr > 31)
        {
            // T mode.
            const RGB c1 = {Extend4(Bits(word, 59, 2) << 2 | Bits(word, 56, 2)), Extend4(Bits(word, 52, 4)), Extend4(Bits(word, 48, 4))};
            const RGB c2 = {Extend4(Bits(word, 44, 4)), Extend4(Bits(word, 40, 4)), Extend4(Bits(word, 36, 4))};
            // The index joins bits 35 and 34 with bit 32 as the lowest: 2 and 1 give 5, a distance
            // of 32.
            const int d = kDistanceTable[Bits(word, 34, 2) << 1 | Bits(word, 32, 1)];
            const RGB paint[4] = {c1, {c2.r + d, c2.g + d, c2.b + d}, c2, {c2.r - d, c2.g - d, c2.b - d}};
            StorePaintedBlock(word, paint, destination, rowBytes, columns, rows, transparentIndex, opaqueAlpha);
            return;
        }
        if (g + dg < 0 || g + dg > 31)
        {
            // H mode.
            const uint32_t r1 = Bits(word, 59, 4), g1 = Bits(word, 56, 3) << 1 | Bits(word, 52, 1),
                           b1 = Bits(word, 51, 1) << 3 | Bits(word, 47, 3);
            const uint32_t r2 = Bits(word, 43, 4), g2 = Bits(word, 39, 4), b2 = Bits(word, 35, 4);
            // The order of the two colours carries the lowest bit of the distance index. With bit
            // 34 set and bit 32 clear, the index is 5 when the first colour is at least the
            // second, else 4. The comparison uses the 4-bit values, before they are extended.
            const uint32_t order = ((r1 << 8) | (g1 << 4) | b1) >= ((r2 << 8) | (g2 << 4) | b2) ? 1u : 0u;
            const int d = kDistanceTable[Bits(word, 34, 1) << 2 | Bits(word, 32, 1) << 1 | order];
            const RGB c1 = {Extend4(r1), Extend4(g1), Extend4(b1)};
            const RGB c2 = {Extend4(r2), Extend4(g2), Extend4(b2)};
            const RGB paint[4] = {{c1.r + d, c1.g + d, c1.b + d}, {c1.r - d, c1.g - d, c1.b - d},
                                  {c2.r + d, c2.g + d, c2.b + d}, {c2.r - d, c2.g - d, c2.b - d}};
            StorePaintedBlock(word, paint, destination, rowBytes, columns, rows, transparentIndex, opaqueAlpha);
            return;
        }
        if (b + db < 0 || b + db > 31)
        {
            // Planar mode: always opaque.
            const int ro = Extend6(Bits(word, 57, 6));
            const int go = Extend7(Bits(word, 56, 1) << 6 | Bits(word, 49, 6));
            const int bo = Extend6(Bits(word, 48, 1) << 5 | Bits(word, 43, 2) << 3 | Bits(word, 39, 3));
            const int rh = Extend6(Bits(word, 34, 5) << 1 | Bits(word, 32, 1));
            const int gh = Extend7(Bits(word, 25, 7));
            const int bh = Extend6(Bits(word, 19, 6));
            const int rv = Extend6(Bits(word, 13, 6));
            const int gv = Extend7(Bits(word, 6, 7));
            const int bv = Extend6(Bits(word, 0, 6));
            // The colour is a plane through three values: o at the origin, h at x = 4 and v at y =
            // 4. The 2 rounds the division by 4. With o = 100, h = 140 and v = 60, the pixel x =
            // 2, y = 1 gets (80 - 40 + 400 + 2) >> 2 = 110.
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                {
                    const RGB c = {(x * (rh - ro) + y * (rv - ro) + 4 * ro + 2) >> 2,
                                   (x * (gh - go) + y * (gv - go) + 4 * go + 2) >> 2,
                                   (x * (bh - bo) + y * (bv - bo) + 4 * bo + 2) >> 2};
                    Store(destination, rowBytes, x, y, c, opaqueAlpha);
                }
            return;
        }
    }

    // The remaining blocks are two halves, each with its own base colour and modifier table.
    RGB base[2];
    if (differential)
    {
        const uint32_t r = Bits(word, 59, 5), g = Bits(word, 51, 5), b = Bits(word, 43, 5);
        const int dr = int(Bits(word, 56, 3) << 29) >> 29, dg = int(Bits(word, 48, 3) << 29) >> 29,
                  db = int(Bits(word, 40, 3) << 29) >> 29;
        base[0] = {Extend5(r), Extend5(g), Extend5(b)};
        // The mode tests above have returned for sums outside 0..31, so these conversions cannot
        // wrap. A red of 20 with offset -2 gives the bases 165 and 148.
        base[1] = {Extend5(uint32_t(int(r) + dr)), Extend5(uint32_t(int(g) + dg)), Extend5(uint32_t(int(b) + db))};
    }
    else
    {
        base[0] = {Extend4(Bits(word, 60, 4)), Extend4(Bits(word, 52, 4)), Extend4(Bits(word, 44, 4))};
        base[1] = {Extend4(Bits(word, 56, 4)), Extend4(Bits(word, 48, 4)), Extend4(Bits(word, 40, 4))};
    }
    const uint32_t tables[2] = {Bits(word, 37, 3), Bits(word, 34, 3)};
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
        {
            // With flip set the halves are top and bottom, otherwise left and right.
            const int sub = flip ? (y >= 2 ? 1 : 0) : (x >= 2 ? 1 : 0);
            const int index = PixelIndex(word, x, y);
            if (transparentIndex && index == 2)
            {
                Store(destination, rowBytes, x, y, {0, 0, 0}, 0);
                continue;
            }
            // Index 0 (+small) has no modifier in a punch-through block with transparency.
            int modifier = kModifierTable[tables[sub]][index & 1];
            // Bit 0 of the index chose the small or large step and bit 1 makes it negative: index
            // 3 in table 2 gives -29.
            if (index & 2)
                modifier = -modifier;
            if (transparentIndex && index == 0)
                modifier = 0;
            const RGB c = {base[sub].r + modifier, base[sub].g + modifier, base[sub].b + modifier};
            Store(destination, rowBytes, x, y, c, opaqueAlpha);
        }
}

void DecodeOpaqueColor(uint64_t word, uint8_t* destination, int rowBytes, int columns, int rows)
{
    DecodeColorBlock(word, destination, rowBytes, columns, rows, false);
}
void DecodePunchThroughColor(uint64_t word, uint8_t* destination, int rowBytes, int columns, int rows)
{
    DecodeColorBlock(word, destination, rowBytes, columns, rows, true);
}

// Writes only the fourth byte of each pixel, as the base plus a table step times the multiplier. A
// base of 128 with multiplier 2 and step 14 gives 156; a multiplier of 0 gives the base
// everywhere.
void DecodeEACAlpha(uint64_t word, uint8_t* destination, int rowBytes, int columns, int rows)
{
    const int base = int(Bits(word, 56, 8));
    const int multiplier = int(Bits(word, 52, 4));
    const int* modifiers = kAlphaModifierTable[Bits(word, 48, 4)];
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
        {
            // The 3-bit indices run down the columns from the top: pixel (0, 0) starts at bit 45
            // and pixel (3, 3) at bit 0.
            const int index = int(Bits(word, 45 - 3 * y - 12 * x, 3));
            destination[y * rowBytes + x * 4 + 3] = uint8_t(Clamp255(base + modifiers[index] * multiplier));
        }
}

// Takes the alpha reader's place in formats without an alpha word, because DecodeETCBlocks calls
// the reader for each block.
uint64_t NoWord(const uint8_t*, size_t) { return 0; }

// Whole blocks the size needs, in bytes.
size_t NeededBytes(int width, int height, size_t blockBytes)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Partial blocks are stored whole, so sizes round up: 5x9 needs 2 * 3 = 6 blocks, or 48 bytes
    // at 8 bytes each.
    return size_t((width + 3) / 4) * size_t((height + 3) / 4) * blockBytes;
}

// Data longer than needed is accepted. An empty size needs 0 bytes and passes, and DecodeETCBlocks
// then returns without writing.
bool CheckSource(const char* formatName, size_t sourceBytes, int width, int height, size_t blockBytes)
{
    const size_t needed = NeededBytes(width, height, blockBytes);
    if (sourceBytes >= needed)
        return true;
    ErrorStringFormat("%s texture data of %zu bytes is too short for %dx%d (needs %zu bytes); not decoded", formatName,
                      sourceBytes, width, height, needed);
    return false;
}
}

// Has no source length to check, so the caller must make sure that all blocks of width x height
// are present. Destination rows are packed at 4 bytes a pixel; pixels beyond the source's blocks
// are not written.
void DecodeETCBlocks(ETCWordReader readColor, ETCWordReader readAlpha, ETCColorBlockDecoder decodeColor,
                     ETCAlphaBlockDecoder decodeAlpha, uint8_t* destination, const uint8_t* source, int width, int height,
                     int destinationWidth, int destinationHeight)
{
    if (width <= 0 || height <= 0 || destinationWidth <= 0 || destinationHeight <= 0)
        return;
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    const int rowBytes = destinationWidth * 4;
    size_t block = 0;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx, ++block)
        {
            // Cuts the block at the destination's edge: for a width of 6 the second block writes 2
            // columns. The result is zero or negative when the block lies wholly outside, and the
            // block is then skipped while the block counter still advances.
            const int columns = std::min(4, destinationWidth - bx * 4);
            const int rows = std::min(4, destinationHeight - by * 4);
            const uint64_t color = readColor(source, block);
            const uint64_t alpha = readAlpha(source, block);
            if (columns <= 0 || rows <= 0)
                continue;
            // One block row is 4 pixel rows and one block is 4 pixels of 4 bytes, hence 16.
            uint8_t* at = destination + size_t(by) * 4 * size_t(rowBytes) + size_t(bx) * 16;
            decodeColor(color, at, rowBytes, columns, rows);
            if (decodeAlpha != nullptr)
                decodeAlpha(alpha, at, rowBytes, columns, rows);
        }
}

namespace
{
bool DecodeChecked(const char* formatName, size_t blockBytes, ETCWordReader readColor, ETCWordReader readAlpha,
                   ETCColorBlockDecoder decodeColor, ETCAlphaBlockDecoder decodeAlpha, uint8_t* destination,
                   const uint8_t* source, size_t sourceBytes, int width, int height, int destinationWidth,
                   int destinationHeight)
{
    if (!CheckSource(formatName, sourceBytes, width, height, blockBytes))
        return false;
    DecodeETCBlocks(readColor, readAlpha, decodeColor, decodeAlpha, destination, source, width, height, destinationWidth,
                    destinationHeight);
    return true;
}
}

bool DecodeETCRGB(uint8_t* destination, const uint8_t* source, size_t sourceBytes, int width, int height,
                  int destinationWidth, int destinationHeight)
{
    return DecodeChecked("ETC RGB", 8, &ReadColor8, &NoWord, &DecodeOpaqueColor, nullptr, destination, source,
                         sourceBytes, width, height, destinationWidth, destinationHeight);
}

bool DecodeETC2PunchThrough(uint8_t* destination, const uint8_t* source, size_t sourceBytes, int width, int height,
                            int destinationWidth, int destinationHeight)
{
    return DecodeChecked("ETC2 RGB A1", 8, &ReadColor8, &NoWord, &DecodePunchThroughColor, nullptr, destination, source,
                         sourceBytes, width, height, destinationWidth, destinationHeight);
}

bool DecodeETC2RGBA(uint8_t* destination, const uint8_t* source, size_t sourceBytes, int width, int height,
                    int destinationWidth, int destinationHeight)
{
    return DecodeChecked("ETC2 RGBA8", 16, &ReadColor16, &ReadAlpha16, &DecodeOpaqueColor, &DecodeEACAlpha, destination,
                         source, sourceBytes, width, height, destinationWidth, destinationHeight);
}

// ETC1 data goes through the ETC2 decoder, since ETC2 gives a meaning only to combinations that
// ETC1 leaves unused. False means either a format not listed here or source data that is too
// short; only the second case is logged.
bool DecodeETCTextureLevel(TextureFormat format, const uint8_t* source, size_t sourceBytes, int width, int height,
                           int destinationWidth, int destinationHeight, uint8_t* destination)
{
    switch (format)
    {
        case kTexFormatETC_RGB4:
        case kTexFormatETC2_RGB:
            return DecodeETCRGB(destination, source, sourceBytes, width, height, destinationWidth, destinationHeight);
        case kTexFormatETC2_RGBA1:
            return DecodeETC2PunchThrough(destination, source, sourceBytes, width, height, destinationWidth,
                                          destinationHeight);
        case kTexFormatETC2_RGBA8:
            return DecodeETC2RGBA(destination, source, sourceBytes, width, height, destinationWidth, destinationHeight);
        default:
            return false;
    }
}
