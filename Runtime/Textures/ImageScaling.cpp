/*
 * Scales images by nearest-pixel, bilinear and high-quality resampling, converting between pixel
 * formats on the way. The integer and float bilinear paths step through the source in 16.16
 * fixed-point positions that GetAxisSteps computes for each axis. BlitImageScaledInteger runs a
 * row routine from GetScalingRowRoutine once per destination row and converts rows through small
 * buffers where the formats differ. BlitImageScaledFloat converts whole images around
 * BilinearBlitFloat, and BlitImageHighQuality does the same around ResampleImageHighQuality, which
 * hands the work to stb. Several refusals are silent: the destination is simply left unwritten.
 */
#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/ImageScalingInternal.h"

namespace
{
const char* const kFloatRGBAOnly = "Bilinear floating-point blitter is only supported for RGBA float formats";
const char* const kFloatDifferentFormats = "Bilinear floating-point blitter is not supported for different pixel formats";

// The right neighbour, or j itself in the last column, so that the blend never reads past the row.
inline int NextIndex(int j, const BlitRowJob& job) { return j + 1 < job.sourceWidth ? j + 1 : j; }

template<int Bytes>
void PointRow(const BlitRowJob& job)
{
    uint32_t x = job.xStart;
    uint8_t* dst = job.destination;
    // The upper 16 bits of x are the source column. The routine does not check it: GetAxisSteps
    // must supply a start and step that stay inside the row.
    for (int k = 0; k < job.count; ++k, x += job.xStep, dst += Bytes)
        std::memcpy(dst, job.source + (x >> 16) * Bytes, Bytes);
}

// 8-bit channels, truncating at each stage.
template<int Bytes>
void BilinearRow8(const BlitRowJob& job)
{
    // Weights are cut to 8 bits, 0 to 255 out of 256. At fraction 0 a value v gives v x 256 >> 8 =
    // v, so pixels that line up are reproduced exactly.
    const uint32_t fy = job.yFraction >> 8;
    uint32_t x = job.xStart;
    uint8_t* dst = job.destination;
    for (int k = 0; k < job.count; ++k, x += job.xStep, dst += Bytes)
    {
        const int j = int(x >> 16);
        const int j1 = NextIndex(j, job);
        const uint32_t fx = (x >> 8) & 0xFF;
        for (int c = 0; c < Bytes; ++c)
        {
            // Blends along x in the upper row, then in the lower one, and along y last. Halfway
            // between 10 and 21 gives (10 x 128 + 21 x 128) >> 8 = 15, the half being dropped.
            uint32_t h0 = (job.source[j * Bytes + c] * (256 - fx) + job.source[j1 * Bytes + c] * fx) >> 8;
            uint32_t h1 = (job.nextSource[j * Bytes + c] * (256 - fx) + job.nextSource[j1 * Bytes + c] * fx) >> 8;
            dst[c] = uint8_t((h0 * (256 - fy) + h1 * fy) >> 8);
        }
    }
}

// Four 8-bit channels, the even and the odd bytes two at a time in masked words.
void BilinearRow32(const BlitRowJob& job)
{
    // Leaves a free byte above each kept byte. A blend of two bytes with weights summing to 256
    // reaches at most 255 x 256 = 65280, which fits in 16 bits, so one multiplication handles two
    // channels without carrying into the next.
    const uint32_t kMask = 0x00FF00FF;
    const uint32_t fy = job.yFraction >> 8;
    uint32_t x = job.xStart;
    uint8_t* dst = job.destination;
    auto lerp = [kMask](uint32_t a, uint32_t b, uint32_t f) { return ((a * (256 - f) + b * f) >> 8) & kMask; };
    for (int k = 0; k < job.count; ++k, x += job.xStep, dst += 4)
    {
        const int j = int(x >> 16);
        const int j1 = NextIndex(j, job);
        const uint32_t fx = (x >> 8) & 0xFF;
        uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, job.source + j * 4, 4);
        std::memcpy(&a1, job.source + j1 * 4, 4);
        std::memcpy(&b0, job.nextSource + j * 4, 4);
        std::memcpy(&b1, job.nextSource + j1 * 4, 4);
        // All four bytes get the same treatment, so the routine serves any order of the channels.
        uint32_t even = lerp(lerp(a0 & kMask, a1 & kMask, fx), lerp(b0 & kMask, b1 & kMask, fx), fy);
        uint32_t odd = lerp(lerp((a0 >> 8) & kMask, (a1 >> 8) & kMask, fx), lerp((b0 >> 8) & kMask, (b1 >> 8) & kMask, fx), fy);
        uint32_t result = even | (odd << 8);
        std::memcpy(dst, &result, 4);
    }
}

// 16-bit packed fields (RGB565 or 4444) with weights of WeightBits bits.
template<int WeightBits, int FieldCount>
void BilinearRow16(const BlitRowJob& job, const uint32_t (&shifts)[FieldCount], const uint32_t (&masks)[FieldCount])
{
    // The weights of a pair sum to this: 32 for RGB565 and 16 for the 4444 formats.
    const uint32_t one = 1u << WeightBits;
    const uint32_t fy = job.yFraction >> (16 - WeightBits);
    uint32_t x = job.xStart;
    uint8_t* dst = job.destination;
    auto word = [](const uint8_t* p, int i) { return uint32_t(p[2 * i] | (p[2 * i + 1] << 8)); };
    for (int k = 0; k < job.count; ++k, x += job.xStep, dst += 2)
    {
        const int j = int(x >> 16);
        const int j1 = NextIndex(j, job);
        // Takes the top WeightBits bits of the fraction. With five bits, a position of 2.5 gives
        // column 2 and fx = 16 of 32.
        const uint32_t fx = (x >> (16 - WeightBits)) & (one - 1);
        const uint32_t a0 = word(job.source, j), a1 = word(job.source, j1);
        const uint32_t b0 = word(job.nextSource, j), b1 = word(job.nextSource, j1);
        uint32_t result = 0;
        for (int f = 0; f < FieldCount; ++f)
        {
            auto field = [&](uint32_t w) { return (w >> shifts[f]) & masks[f]; };
            // Fields are taken out and blended one at a time so that none spills into its
            // neighbour. Field values 10 and 21 at the midpoint give (160 + 336) >> 5 = 15.
            uint32_t h0 = (field(a0) * (one - fx) + field(a1) * fx) >> WeightBits;
            uint32_t h1 = (field(b0) * (one - fx) + field(b1) * fx) >> WeightBits;
            result |= (((h0 * (one - fy) + h1 * fy) >> WeightBits) & masks[f]) << shifts[f];
        }
        dst[0] = uint8_t(result);
        dst[1] = uint8_t(result >> 8);
    }
}

void BilinearRow565(const BlitRowJob& job)
{
    static const uint32_t kShifts[3] = {11, 5, 0};
    static const uint32_t kMasks[3] = {31, 63, 31};
    BilinearRow16<5, 3>(job, kShifts, kMasks);
}

// Serves both 4444 orders: the four nibbles are blended alike, so it does not matter which one is
// alpha.
void BilinearRow4444(const BlitRowJob& job)
{
    static const uint32_t kShifts[4] = {12, 8, 4, 0};
    static const uint32_t kMasks[4] = {15, 15, 15, 15};
    BilinearRow16<4, 4>(job, kShifts, kMasks);
}

// The position of the first destination pixel on the source axis and the distance between pixels,
// both with 16 fraction bits.
struct AxisSteps
{
    uint32_t start;
    uint32_t step;
};

AxisSteps GetAxisSteps(int s, int d, ImageBlitMode mode)
{
    if (mode == kBlitPoint)
    {
        uint32_t step = uint32_t((uint64_t(s) << 16) / uint64_t(d));
        // Samples at the middle of each destination pixel. From 4 to 2 the step is 2.0 and the
        // start 1.0, giving columns 1 and 3; from 2 to 4 they are 0.5 and 0.25, giving 0, 0, 1, 1.
        return AxisSteps{step >> 1, step};
    }
    if (d < s)
    {
        uint32_t step = uint32_t(uint64_t(s) * 65536u / uint64_t(d));
        // Shrinking lines up pixel centres: half a step minus half a source pixel. From 4 to 2 the
        // positions are 0.5 and 2.5, so each result averages two pixels. The step is at least 1.0
        // here, so the unsigned subtraction cannot go below zero.
        return AxisSteps{(step >> 1) - 32768u, step};
    }
    // Enlarging pins the first pixels together and spreads the rest towards the last: from 2 to 3
    // the positions are 0, 0.5 and 1. Equal sizes above 1 give a step of exactly 1.0 and so a
    // plain copy. The divisor 1 covers a single destination pixel, where d - 1 would be zero.
    return AxisSteps{0, uint32_t((uint64_t(s - 1) << 16) / uint64_t(d > 1 ? d - 1 : 1))};
}

// 16.16 positions cover sizes up to 32767 per axis.
bool WithinScalingLimit(const ImageReference& a, const ImageReference& b)
{
    // 32767 x 65536 stays below 2^31, so positions fit in 32 bits and their integer parts convert
    // to a positive int.
    const int kLimit = 32767;
    return a.GetWidth() <= kLimit && a.GetHeight() <= kLimit && b.GetWidth() <= kLimit && b.GetHeight() <= kLimit;
}

bool IsRGBAFloat16Bytes(TextureFormat f) { return f == kTexFormatRGBAFloat || f == kTexFormatARGBFloat; }

// Picks the format the row routine works in. It is one of the two formats given, so that at most
// one side needs conversion, or 0 when bilinear scaling finds neither in its list.
TextureFormat GetIntegerScalingFormat(TextureFormat sf, TextureFormat df, int sourceWidth, int destinationWidth, ImageBlitMode mode)
{
    if (sf == df)
        return sf;
    // Point sampling gives the same pixels in either format, so the conversion goes where rows are
    // shorter: after scaling when the width shrinks, before it otherwise.
    if (mode == kBlitPoint)
        return destinationWidth < sourceWidth ? sf : df;
    // For blending, the earlier format in this order wins, which puts four 8-bit channels before
    // packed ones. RGB565 to RGBA32 is blended in RGBA32, with 8-bit weights instead of 5-bit
    // ones.
    static const TextureFormat kOrder[] = {kTexFormatARGB32, kTexFormatABGR32Internal, kTexFormatBGRA32, kTexFormatRGBA32, kTexFormatRGB24,
                                           kTexFormatBGR24, kTexFormatRGB565, kTexFormatARGB4444, kTexFormatRGBA4444, kTexFormatAlpha8};
    for (TextureFormat f : kOrder)
        if (f == sf || f == df)
            return f;
    return 0;
}
}

BlitRowFunc GetScalingRowRoutine(TextureFormat format, ImageBlitMode mode)
{
    if (mode == kBlitPoint)
    {
        // Point sampling only moves whole pixels, so their size alone selects the routine; sizes
        // above 4 bytes have none.
        switch (GetTextureFormatBytesPerPixel(format))
        {
            case 1: return PointRow<1>;
            case 2: return PointRow<2>;
            case 3: return PointRow<3>;
            case 4: return PointRow<4>;
            default: return nullptr;
        }
    }
    if (mode != kBlitBilinear || !IsIntegerConvertibleFormat(format))
        return nullptr;
    switch (format)
    {
        case kTexFormatAlpha8: return BilinearRow8<1>;
        case kTexFormatRGB24:
        case kTexFormatBGR24: return BilinearRow8<3>;
        case kTexFormatRGB565: return BilinearRow565;
        case kTexFormatARGB4444:
        case kTexFormatRGBA4444: return BilinearRow4444;
        // Relies on IsIntegerConvertibleFormat having let through only four-byte formats besides
        // those named above, as BilinearRow32 reads and writes 4 bytes a pixel.
        default: return BilinearRow32;
    }
}

void BlitImageScaledInteger(const ImageReference& source, const ImageReference& destination, ImageBlitMode mode)
{
    const TextureFormat sf = source.GetFormat();
    const TextureFormat df = destination.GetFormat();
    const int sw = source.GetWidth(), sh = source.GetHeight();
    const int dw = destination.GetWidth(), dh = destination.GetHeight();
    const TextureFormat e = GetIntegerScalingFormat(sf, df, sw, dw, mode);
    BlitRowFunc routine = GetScalingRowRoutine(e, mode);
    if (routine == nullptr || !WithinScalingLimit(source, destination))
        return;
    PixelConverter sourceConverter, destinationConverter;
    const bool convertSource = sf != e;
    const bool convertDestination = df != e;
    if (convertSource)
        GetPixelConverter(sf, e, sourceConverter);
    if (convertDestination)
        GetPixelConverter(e, df, destinationConverter);
    // Tested before the buffer is allocated, so that this return has nothing to free.
    if ((convertSource && !sourceConverter.IsValid()) || (convertDestination && !destinationConverter.IsValid()))
        return;

    // One block: the converted source rows (two slots for bilinear), then the destination row.
    const int bpp = GetTextureFormatBytesPerPixel(e);
    // One width serves every slot, so it is the larger of the rows that need converting, plus one
    // pixel.
    const int bufferWidth = std::max(convertSource ? sw : 0, convertDestination ? dw : 0) + 1;
    const size_t bufferBytes = size_t(bufferWidth) * bpp;
    const int sourceSlots = convertSource ? (mode == kBlitBilinear ? 2 : 1) : 0;
    const int slotCount = sourceSlots + (convertDestination ? 1 : 0);
    uint8_t* block = slotCount ? static_cast<uint8_t*>(VELMO_MALLOC(kMemNewDelete, bufferBytes * slotCount)) : nullptr;
    uint8_t* slot[2] = {block, sourceSlots == 2 ? block + bufferBytes : nullptr};
    // -1 matches no row, so the first pass converts whatever it needs.
    int slotRow[2] = {-1, -1};
    uint8_t* destinationBuffer = convertDestination ? block + bufferBytes * sourceSlots : nullptr;

    // Converts one whole source row into a slot and records which row it holds; the record is what
    // lets later destination rows reuse it.
    auto convertInto = [&](int s, int row) {
        BlitRowJob job = {};
        job.destination = slot[s];
        job.source = source.GetRowPtr(row);
        job.count = sw;
        RunPixelConverter(sourceConverter, job);
        slotRow[s] = row;
    };

    const AxisSteps xs = GetAxisSteps(sw, dw, mode);
    const AxisSteps ys = GetAxisSteps(sh, dh, mode);
    BlitRowJob job = {};
    job.count = dw;
    job.xStart = xs.start;
    job.xStep = xs.step;
    job.sourceWidth = sw;
    for (int r = 0; r < dh; ++r)
    {
        const uint32_t y = ys.start + uint32_t(r) * ys.step;
        // Held to the last row, which then also serves as its own lower neighbour.
        const int i = std::min(int(y >> 16), sh - 1);
        const int next = i + 1 < sh ? i + 1 : i;
        job.yFraction = y & 0xFFFF;
        if (convertSource)
        {
            if (slotRow[0] != i)
            {
                // When the position moves down by one row, the old lower row becomes the upper
                // one, so the slots trade places instead of converting it again. From 3 rows to 5,
                // destination row 2 moves from source rows 0 and 1 to 1 and 2: row 1 is reused and
                // only row 2 is converted.
                if (mode == kBlitBilinear && slotRow[1] == i)
                {
                    std::swap(slot[0], slot[1]);
                    std::swap(slotRow[0], slotRow[1]);
                }
                else
                    convertInto(0, i);
            }
            // Must come after slot 0 is settled, because the swap changes what slot 1 holds.
            if (mode == kBlitBilinear && slotRow[1] != next)
                convertInto(1, next);
            job.source = slot[0];
            job.nextSource = mode == kBlitBilinear ? slot[1] : slot[0];
        }
        else
        {
            job.source = source.GetRowPtr(i);
            job.nextSource = source.GetRowPtr(next);
        }
        // Without a destination conversion the routine writes straight into the image; otherwise
        // the row is built in the buffer and converted just below.
        job.destination = convertDestination ? destinationBuffer : destination.GetRowPtr(r);
        routine(job);
        if (convertDestination)
        {
            BlitRowJob out = {};
            out.source = destinationBuffer;
            out.destination = destination.GetRowPtr(r);
            out.count = dw;
            RunPixelConverter(destinationConverter, out);
        }
    }
    if (block != nullptr)
        VELMO_FREE(kMemNewDelete, block);
}

// Blends four float channels without clamping, so values outside 0 to 1 survive. Channel order
// does not matter, as all four are treated alike.
bool BilinearBlitFloat(const ImageReference& source, const ImageReference& destination)
{
    if (source.GetFormat() != destination.GetFormat())
    {
        ErrorString(kFloatDifferentFormats);
        return false;
    }
    if (GetTextureFormatBytesPerPixel(source.GetFormat()) != 16)
    {
        ErrorString(kFloatRGBAOnly);
        return false;
    }
    if (source.GetImageData() == nullptr || destination.GetImageData() == nullptr || !WithinScalingLimit(source, destination))
        return false;
    const int sw = source.GetWidth(), sh = source.GetHeight();
    const int dw = destination.GetWidth(), dh = destination.GetHeight();
    const AxisSteps xs = GetAxisSteps(sw, dw, kBlitBilinear);
    const AxisSteps ys = GetAxisSteps(sh, dh, kBlitBilinear);
    const float kFraction = 1.0f / 65536.0f;
    for (int r = 0; r < dh; ++r)
    {
        const uint32_t y = ys.start + uint32_t(r) * ys.step;
        const int i = std::min(int(y >> 16), sh - 1);
        const int next = i + 1 < sh ? i + 1 : i;
        // Keeps all 16 fraction bits, where the integer routines cut the weight to 8, 5 or 4 bits.
        // It stays below 1, at most 65535 / 65536.
        const float fy = float(y & 0xFFFF) * kFraction;
        // Rows are accessed as floats in place, so both images must have rows aligned for float.
        const float* row0 = reinterpret_cast<const float*>(source.GetRowPtr(i));
        const float* row1 = reinterpret_cast<const float*>(source.GetRowPtr(next));
        float* out = reinterpret_cast<float*>(destination.GetRowPtr(r));
        uint32_t x = xs.start;
        for (int k = 0; k < dw; ++k, x += xs.step, out += 4)
        {
            // Both columns are held inside the row; in the last one the pixel is blended with
            // itself.
            const int j = std::min(int(x >> 16), sw - 1);
            const int j1 = std::min(j + 1, sw - 1);
            const float fx = float(x & 0xFFFF) * kFraction;
            for (int c = 0; c < 4; ++c)
            {
                float top = row0[j * 4 + c] * (1.0f - fx) + row0[j1 * 4 + c] * fx;
                float bottom = row1[j * 4 + c] * (1.0f - fx) + row1[j1 * 4 + c] * fx;
                out[c] = top * (1.0f - fy) + bottom * fy;
            }
        }
    }
    return true;
}

// Expects at least one float format. Blending always happens in float: a float source is converted
// after scaling, an integer source before it.
void BlitImageScaledFloat(const ImageReference& source, const ImageReference& destination)
{
    const TextureFormat sf = source.GetFormat();
    const TextureFormat df = destination.GetFormat();
    const bool sourceFloat = IsFloatGroupFormat(sf);
    const bool destinationFloat = IsFloatGroupFormat(df);
    if (sourceFloat && destinationFloat)
    {
        if (sf != df)
            ErrorString(kFloatDifferentFormats);
        else if (!IsRGBAFloat16Bytes(sf))
            ErrorString(kFloatRGBAOnly);
        else
            BilinearBlitFloat(source, destination);
        return;
    }
    if (sourceFloat)
    {
        if (!IsRGBAFloat16Bytes(sf))
        {
            ErrorString(kFloatRGBAOnly);
            return;
        }
        // Has the destination's size but the source's format, so rounding to integers happens
        // once, on the finished pixels.
        Image scaled(destination.GetWidth(), destination.GetHeight(), sf);
        if (BilinearBlitFloat(source, scaled))
            ConvertFloatToIntegerImage(scaled, destination);
        return;
    }
    if (!IsRGBAFloat16Bytes(df))
    {
        ErrorString(kFloatRGBAOnly);
        return;
    }
    // The integer source is widened at its own size first, so that the blend runs between float
    // pixels and the result lands directly in the destination.
    Image converted(source.GetWidth(), source.GetHeight(), df);
    ConvertIntegerToFloatImage(source, converted);
    BilinearBlitFloat(converted, destination);
}

// Resamples between two images of the same format; answers false for a format outside the switch,
// for missing pixels or when the resizer reports failure.
bool ResampleImageHighQuality(const ImageReference& source, const ImageReference& destination)
{
    const TextureFormat format = source.GetFormat();
    if (format != destination.GetFormat() || source.GetImageData() == nullptr || destination.GetImageData() == nullptr)
        return false;
    // Describes the layout to the resizer: dataType 0 for 8-bit channels and 1 for floats, and
    // alpha as the index of the alpha channel, -1 when there is none. The defaults suit four 8-bit
    // channels, so the cases set only what differs.
    int dataType = 0, channels = 4, alpha = -1;
    switch (format)
    {
        case kTexFormatAlpha8: channels = 1; alpha = 0; break;
        case kTexFormatRGB24:
        case kTexFormatBGR24: channels = 3; break;
        case kTexFormatRGBA32:
        case kTexFormatBGRA32: alpha = 3; break;
        case kTexFormatARGB32: alpha = 0; break;
        case kTexFormatRGBFloat: dataType = 1; channels = 3; break;
        case kTexFormatARGBFloat: dataType = 1; alpha = 0; break;
        case kTexFormatRGBAFloat: dataType = 1; alpha = 3; break;
        default: return false;
    }
    // Both row lengths are passed along, so either image may have padding at the end of its rows.
    return CallStbImageResize(source.GetImageData(), source.GetWidth(), source.GetHeight(), source.GetRowBytes(),
                              destination.GetImageData(), destination.GetWidth(), destination.GetHeight(),
                              destination.GetRowBytes(), dataType, channels, alpha) != 0;
}

void BlitImageHighQuality(const ImageReference& source, const ImageReference& destination)
{
    const TextureFormat sf = source.GetFormat();
    const TextureFormat df = destination.GetFormat();
    // The first entry that equals either format is used, so narrow formats win over wide ones and
    // 8-bit over float, roughly the reverse of the bilinear choice. RGBAFloat to RGB24 is
    // resampled in RGB24, after the source has been converted.
    static const TextureFormat kWorking[] = {kTexFormatAlpha8, kTexFormatRGB24, kTexFormatBGR24, kTexFormatRGBA32, kTexFormatBGRA32,
                                             kTexFormatARGB32, kTexFormatRGBFloat, kTexFormatARGBFloat, kTexFormatRGBAFloat};
    TextureFormat c = 0;
    for (TextureFormat f : kWorking)
        if (f == sf || f == df)
        {
            c = f;
            break;
        }
    if (c == 0)
    {
        // Neither format can be resampled directly, so packed 16-bit ones are widened to 8-bit
        // channels. The 4444 formats are tested before RGB565 so that alpha is kept when the two
        // are paired. Other pairs return without writing.
        auto either = [&](TextureFormat f) { return sf == f || df == f; };
        if (either(kTexFormatARGB4444))
            c = kTexFormatARGB32;
        else if (either(kTexFormatRGBA4444))
            c = kTexFormatRGBA32;
        else if (either(kTexFormatRGB565))
            c = kTexFormatRGB24;
        else
            return;
    }
    const int sw = source.GetWidth(), sh = source.GetHeight();
    const int dw = destination.GetWidth(), dh = destination.GetHeight();
    if (sf == c && df == c)
        ResampleImageHighQuality(source, destination);
    else if (sf == c)
    {
        // Resampled first and converted after; if resampling fails, the destination is not
        // touched.
        Image resampled(dw, dh, c);
        if (ResampleImageHighQuality(source, resampled))
            BlitImagePixels(resampled, destination, kBlitCopy);
    }
    else if (df == c)
    {
        // Converted at the source's size, then resampled straight into the destination.
        Image converted(sw, sh, c);
        BlitImagePixels(source, converted, kBlitCopy);
        ResampleImageHighQuality(converted, destination);
    }
    else
    {
        // Reached only through the packed formats, where the working format matches neither side.
        // RGB565 to ARGB4444 goes through ARGB32: widen, resample, then pack again.
        Image converted(sw, sh, c);
        Image resampled(dw, dh, c);
        BlitImagePixels(source, converted, kBlitCopy);
        if (ResampleImageHighQuality(converted, resampled))
            BlitImagePixels(resampled, destination, kBlitCopy);
    }
}
