// PVRTC 2 and 4 bits per pixel. Each 64-bit block holds 32 bits of
// modulation (low word) and two colours A and B (high word). A texel's colour
// pair is the bilinear blend of the A and B colours of the four blocks whose
// centres surround it (wrapping at the edges), mixed by its modulation weight.
#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Textures/TextureDecompression.h"

namespace
{
struct Rgba
{
    int r, g, b, a;
};

// A decoded block: both colours (8-bit channels), modulation weights out of 8
// (-1: interpolated from neighbours), and which texels have alpha forced to 0.
struct PvrBlock
{
    Rgba colorA, colorB;
    int8_t weight[32];
    uint32_t alphaZero;
    uint8_t interpolation; // 2 bpp: 0 horizontal and vertical, 1 horizontal, 2 vertical
};

inline int Expand(int value, int bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); }
inline int Expand3(int value) { return (value << 5) | (value << 2) | (value >> 1); }

Rgba DecodeColorA(uint32_t c)
{
    if (c & 0x8000)
        return Rgba{Expand((c >> 10) & 31, 5), Expand((c >> 5) & 31, 5), Expand(int(((c >> 1) & 15) << 1 | ((c >> 4) & 1)), 5), 255};
    const int a = int((c >> 12) & 7);
    return Rgba{Expand((c >> 8) & 15, 4), Expand((c >> 4) & 15, 4), Expand3((c >> 1) & 7), Expand(a << 1, 4)};
}

Rgba DecodeColorB(uint32_t c)
{
    if (c & 0x80000000u)
        return Rgba{Expand((c >> 26) & 31, 5), Expand((c >> 21) & 31, 5), Expand((c >> 16) & 31, 5), 255};
    const int a = int((c >> 28) & 7);
    return Rgba{Expand((c >> 24) & 15, 4), Expand((c >> 20) & 15, 4), Expand((c >> 16) & 15, 4), Expand(a << 1, 4)};
}

// Block (x, y) sits at the Morton index: row bits on even positions, column
// bits on odd ones, for as many bits as the shorter side needs; the rest of
// the longer side's coordinate goes above.
uint32_t MortonIndex(uint32_t x, uint32_t y, uint32_t gridWidth, uint32_t gridHeight)
{
    const uint32_t minSide = std::min(gridWidth, gridHeight);
    uint32_t index = 0;
    uint32_t bit = 1;
    int shift = 0;
    for (; bit < minSide; bit <<= 1, ++shift)
    {
        if (y & bit)
            index |= 1u << (2 * shift);
        if (x & bit)
            index |= 1u << (2 * shift + 1);
    }
    const uint32_t rest = (gridHeight < gridWidth ? x : y) >> shift;
    return index | (rest << (2 * shift));
}

void DecodeBlock(const uint8_t* bytes, bool twoBpp, PvrBlock& out)
{
    uint32_t modulation, color;
    std::memcpy(&modulation, bytes, 4);
    std::memcpy(&color, bytes + 4, 4);
    out.colorA = DecodeColorA(color & 0xFFFF);
    out.colorB = DecodeColorB(color);
    out.alphaZero = 0;
    out.interpolation = 0;
    const bool modeFlag = (color & 1) != 0;
    static const int8_t kWeights[4] = {0, 3, 5, 8};
    if (!twoBpp)
    {
        for (int i = 0; i < 16; ++i)
        {
            const int v = int((modulation >> (2 * i)) & 3);
            if (modeFlag)
            {
                // Punch-through: 0, 4, 4 with alpha 0, 8.
                static const int8_t kPunch[4] = {0, 4, 4, 8};
                out.weight[i] = kPunch[v];
                if (v == 2)
                    out.alphaZero |= 1u << i;
            }
            else
                out.weight[i] = kWeights[v];
        }
        return;
    }
    if (!modeFlag)
    {
        for (int i = 0; i < 32; ++i)
            out.weight[i] = (modulation >> i) & 1 ? 8 : 0;
        return;
    }
    // Checkerboard: texels with even x + y carry 2-bit values, the others are
    // interpolated. The low bits of values 0 and 10 choose the interpolation
    // and are replaced by their high bits.
    if (modulation & 1)
    {
        out.interpolation = (modulation & (1u << 20)) ? 2 : 1;
        modulation = (modulation & (1u << 21)) ? modulation | (1u << 20) : modulation & ~(1u << 20);
    }
    modulation = (modulation & 2) ? modulation | 1u : modulation & ~1u;
    int next = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
        {
            if (((x ^ y) & 1) == 0)
            {
                out.weight[y * 8 + x] = kWeights[(modulation >> (2 * next)) & 3];
                ++next;
            }
            else
                out.weight[y * 8 + x] = -1;
        }
}

inline int Wrap(int v, int n) { return ((v % n) + n) % n; }
}

size_t GetPVRTCSourceSize(TextureFormat format, int width, int height)
{
    const bool twoBpp = format == kTexFormatPVRTC_RGB2 || format == kTexFormatPVRTC_RGBA2;
    const size_t gridWidth = std::max(width / (twoBpp ? 8 : 4), 2);
    const size_t gridHeight = std::max(height / 4, 2);
    return gridWidth * gridHeight * 8;
}

void DecompressPVRTC(TextureFormat format, const uint8_t* source, int width, int height, int destinationWidth, int destinationHeight,
                     uint8_t* destination)
{
    const bool twoBpp = format == kTexFormatPVRTC_RGB2 || format == kTexFormatPVRTC_RGBA2;
    const int blockWidth = twoBpp ? 8 : 4;
    const int blockHeight = 4;
    const int gridWidth = std::max(width / blockWidth, 2);
    const int gridHeight = std::max(height / blockHeight, 2);
    const uint32_t blockCount = uint32_t(gridWidth) * uint32_t(gridHeight);

    PvrBlock* blocks = static_cast<PvrBlock*>(VELMO_MALLOC(kMemTempAlloc, sizeof(PvrBlock) * blockCount));
    static const uint8_t kZeroBlock[8] = {};
    for (int by = 0; by < gridHeight; ++by)
        for (int bx = 0; bx < gridWidth; ++bx)
        {
            const uint32_t index = MortonIndex(uint32_t(bx), uint32_t(by), uint32_t(gridWidth), uint32_t(gridHeight));
            // Grids that are not powers of two may map past the data; such blocks read as zero.
            DecodeBlock(index < blockCount ? source + size_t(index) * 8 : kZeroBlock, twoBpp, blocks[by * gridWidth + bx]);
        }

    auto blockAt = [&](int bx, int by) -> const PvrBlock& { return blocks[Wrap(by, gridHeight) * gridWidth + Wrap(bx, gridWidth)]; };
    // The stored weight of texel (x, y) in texel coordinates, wrapping; -1 when interpolated.
    auto storedWeight = [&](int x, int y) {
        const int wx = Wrap(x, gridWidth * blockWidth), wy = Wrap(y, gridHeight * blockHeight);
        return int(blockAt(wx / blockWidth, wy / blockHeight).weight[(wy % blockHeight) * blockWidth + wx % blockWidth]);
    };

    const int rows = std::min(height, destinationHeight);
    const int columns = std::min(width, destinationWidth);
    const int total = blockWidth * blockHeight;
    for (int y = 0; y < rows; ++y)
    {
        uint8_t* out = destination + size_t(y) * destinationWidth * 4;
        const int v = y - blockHeight / 2;
        const int by0 = v >= 0 ? v / blockHeight : -1 - (-v - 1) / blockHeight;
        const int fy = v - by0 * blockHeight;
        for (int x = 0; x < columns; ++x, out += 4)
        {
            const int u = x - blockWidth / 2;
            const int bx0 = u >= 0 ? u / blockWidth : -1 - (-u - 1) / blockWidth;
            const int fx = u - bx0 * blockWidth;
            const PvrBlock& p = blockAt(bx0, by0);
            const PvrBlock& q = blockAt(bx0 + 1, by0);
            const PvrBlock& r = blockAt(bx0, by0 + 1);
            const PvrBlock& s = blockAt(bx0 + 1, by0 + 1);
            const int wp = (blockWidth - fx) * (blockHeight - fy), wq = fx * (blockHeight - fy);
            const int wr = (blockWidth - fx) * fy, ws = fx * fy;
            auto blend = [&](int Rgba::*channel, bool useB) {
                auto c = [&](const PvrBlock& b) { return (useB ? b.colorB : b.colorA).*channel; };
                return c(p) * wp + c(q) * wq + c(r) * wr + c(s) * ws; // out of `total`
            };

            const PvrBlock& own = blockAt(x / blockWidth, y / blockHeight);
            const int local = (y % blockHeight) * blockWidth + x % blockWidth;
            int weight = own.weight[local];
            if (weight < 0)
            {
                const int left = storedWeight(x - 1, y), right = storedWeight(x + 1, y);
                const int up = storedWeight(x, y - 1), down = storedWeight(x, y + 1);
                if (own.interpolation == 1)
                    weight = (left + right + 1) / 2;
                else if (own.interpolation == 2)
                    weight = (up + down + 1) / 2;
                else
                    weight = (left + right + up + down + 2) / 4;
            }
            int Rgba::*const kChannels[4] = {&Rgba::r, &Rgba::g, &Rgba::b, &Rgba::a};
            for (int c = 0; c < 4; ++c)
            {
                const int a = blend(kChannels[c], false);
                const int b = blend(kChannels[c], true);
                const int mixed = a * (8 - weight) + b * weight; // out of 8 x total
                out[c] = uint8_t((mixed + 4 * total) / (8 * total));
            }
            if (own.alphaZero & (1u << local))
                out[3] = 0;
        }
    }
    VELMO_FREE(kMemTempAlloc, blocks);
}
