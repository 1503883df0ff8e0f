/*
 * Converts rows of pixels between formats and chooses the route for each blit. Format types supply
 * Read and Write, row templates combine two of them, and lookup functions turn run-time format
 * values into row function pointers held by a PixelConverter. Integer formats meet at 8-bit ARGB
 * and float formats at four floats; a conversion between the two groups passes through an ARGB32
 * row. BlitImagePixels is the entry point: it picks a plain copy, a converter or one of the
 * scalers. A converter must be set up before it is run, and it owns the row buffer that two-stage
 * routes need.
 */
#include "Runtime/Textures/ImageConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/HalfConversion.h"
#include "Runtime/Textures/ImageScalingInternal.h"

namespace
{
// Integer formats: read a pixel as 8-bit alpha, red, green, blue and write it
// back. Widening replicates the top bits, narrowing truncates, so converting
// through ARGB32 gives the same result as a direct routine.
struct Argb
{
    uint8_t a, r, g, b;
};

// Assembles the word byte by byte, low byte first, so neither the alignment of p nor the byte
// order of the machine matters.
inline uint16_t Word16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void PutWord16(uint8_t* p, uint32_t w)
{
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
}
// Multiplying by 17 repeats the nibble: 8 becomes 0x88 and 15 becomes 255.
inline uint8_t Widen4(uint32_t v) { return uint8_t(v * 17); }
// Reusing the top bits as the low ones makes the full range reachable: 31 becomes 255, where a
// bare shift would stop at 248.
inline uint8_t Widen5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
inline uint8_t Widen6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }

struct FmtAlpha8
{
    enum { kBytes = 1 };
    // Colour reads as zero, so converting alpha-only pixels to a colour format gives black, with
    // the alpha kept where the destination has one.
    static Argb Read(const uint8_t* p) { return Argb{p[0], 0, 0, 0}; }
    static void Write(uint8_t* p, Argb c) { p[0] = c.a; }
};
struct FmtARGB4444
{
    enum { kBytes = 2 };
    static Argb Read(const uint8_t* p)
    {
        uint32_t w = Word16(p);
        return Argb{Widen4(w >> 12), Widen4((w >> 8) & 15), Widen4((w >> 4) & 15), Widen4(w & 15)};
    }
    static void Write(uint8_t* p, Argb c) { PutWord16(p, ((c.a >> 4) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4)); }
};
struct FmtRGBA4444
{
    enum { kBytes = 2 };
    static Argb Read(const uint8_t* p)
    {
        uint32_t w = Word16(p);
        return Argb{Widen4(w & 15), Widen4(w >> 12), Widen4((w >> 8) & 15), Widen4((w >> 4) & 15)};
    }
    static void Write(uint8_t* p, Argb c) { PutWord16(p, ((c.r >> 4) << 12) | ((c.g >> 4) << 8) | ((c.b >> 4) << 4) | (c.a >> 4)); }
};
struct FmtRGB565
{
    enum { kBytes = 2 };
    static Argb Read(const uint8_t* p)
    {
        uint32_t w = Word16(p);
        return Argb{255, Widen5(w >> 11), Widen6((w >> 5) & 63), Widen5(w & 31)};
    }
    // Alpha is dropped and the low bits are cut without rounding. Red 200 is stored as 25 and
    // reads back as 206.
    static void Write(uint8_t* p, Argb c) { PutWord16(p, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); }
};
// Byte formats: the byte index of each channel, -1 when absent.
template<int A, int R, int G, int B, int Bytes>
struct FmtBytes
{
    enum { kBytes = Bytes };
    // A and the other indices are template constants, so for a format without alpha the p[A]
    // branch is never evaluated and the pixel reads as opaque.
    static Argb Read(const uint8_t* p) { return Argb{A < 0 ? uint8_t(255) : p[A], p[R], p[G], p[B]}; }
    static void Write(uint8_t* p, Argb c)
    {
        if (A >= 0)
            p[A] = c.a;
        p[R] = c.r;
        p[G] = c.g;
        p[B] = c.b;
    }
};
typedef FmtBytes<-1, 0, 1, 2, 3> FmtRGB24;
typedef FmtBytes<-1, 2, 1, 0, 3> FmtBGR24;
typedef FmtBytes<3, 0, 1, 2, 4> FmtRGBA32;
typedef FmtBytes<0, 1, 2, 3, 4> FmtARGB32;
typedef FmtBytes<3, 2, 1, 0, 4> FmtBGRA32;
typedef FmtBytes<0, 3, 2, 1, 4> FmtABGR32;

template<class S, class D>
void ConvertIntegerRow(const BlitRowJob& job)
{
    const uint8_t* src = job.source;
    uint8_t* dst = job.destination;
    // Each side advances by its own pixel size. Read returns the whole pixel by value before Write
    // starts.
    for (int i = 0; i < job.count; ++i, src += S::kBytes, dst += D::kBytes)
        D::Write(dst, S::Read(src));
}

// Fixes the source type and picks the destination at run time. The cases must match
// IsIntegerConvertibleFormat, since a format accepted there but absent here would yield a null
// routine.
template<class S>
BlitRowFunc DirectFrom(TextureFormat d)
{
    switch (d)
    {
        case kTexFormatAlpha8: return ConvertIntegerRow<S, FmtAlpha8>;
        case kTexFormatARGB4444: return ConvertIntegerRow<S, FmtARGB4444>;
        case kTexFormatRGB24: return ConvertIntegerRow<S, FmtRGB24>;
        case kTexFormatRGBA32: return ConvertIntegerRow<S, FmtRGBA32>;
        case kTexFormatARGB32: return ConvertIntegerRow<S, FmtARGB32>;
        case kTexFormatRGB565: return ConvertIntegerRow<S, FmtRGB565>;
        case kTexFormatBGR24: return ConvertIntegerRow<S, FmtBGR24>;
        case kTexFormatRGBA4444: return ConvertIntegerRow<S, FmtRGBA4444>;
        case kTexFormatBGRA32: return ConvertIntegerRow<S, FmtBGRA32>;
        case kTexFormatABGR32Internal: return ConvertIntegerRow<S, FmtABGR32>;
        default: return nullptr;
    }
}

bool Among(TextureFormat f, std::initializer_list<TextureFormat> list)
{
    return std::find(list.begin(), list.end(), f) != list.end();
}

// The direct pairs; every other integer pair runs two-stage through ARGB32.
BlitRowFunc FindDirectIntegerRoutine(TextureFormat s, TextureFormat d)
{
    switch (s)
    {
        case kTexFormatAlpha8:
            return d == kTexFormatARGB32 ? DirectFrom<FmtAlpha8>(d) : nullptr;
        case kTexFormatARGB4444:
            return Among(d, {kTexFormatRGB565, kTexFormatRGB24, kTexFormatARGB32, kTexFormatABGR32Internal}) ? DirectFrom<FmtARGB4444>(d) : nullptr;
        case kTexFormatRGB24:
            return Among(d, {kTexFormatRGB565, kTexFormatARGB4444, kTexFormatARGB32}) ? DirectFrom<FmtRGB24>(d) : nullptr;
        case kTexFormatRGBA32:
            return Among(d, {kTexFormatARGB32, kTexFormatABGR32Internal}) ? DirectFrom<FmtRGBA32>(d) : nullptr;
        case kTexFormatARGB32:
            return d != kTexFormatARGB32 ? DirectFrom<FmtARGB32>(d) : nullptr;
        case kTexFormatRGB565:
            return Among(d, {kTexFormatRGB24, kTexFormatARGB4444, kTexFormatARGB32, kTexFormatBGR24}) ? DirectFrom<FmtRGB565>(d) : nullptr;
        case kTexFormatBGR24:
            return d == kTexFormatARGB32 ? DirectFrom<FmtBGR24>(d) : nullptr;
        case kTexFormatRGBA4444:
            return Among(d, {kTexFormatARGB32, kTexFormatABGR32Internal}) ? DirectFrom<FmtRGBA4444>(d) : nullptr;
        case kTexFormatBGRA32:
            return Among(d, {kTexFormatARGB32, kTexFormatABGR32Internal}) ? DirectFrom<FmtBGRA32>(d) : nullptr;
        case kTexFormatABGR32Internal:
            return d == kTexFormatARGB32 ? DirectFrom<FmtABGR32>(d) : nullptr;
        default:
            return nullptr;
    }
}

// Float group: channels read as floats (missing ones 1.0) and written by name.
struct Rgbaf
{
    float r, g, b, a;
};
// Copying through memcpy allows p to be unaligned; i counts components, not bytes.
inline float LoadF(const uint8_t* p, int i)
{
    float v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}
inline void StoreF(uint8_t* p, int i, float v) { std::memcpy(p + 4 * i, &v, 4); }
inline float LoadH(const uint8_t* p, int i) { return HalfToFloatExact(Word16(p + 2 * i)); }
inline void StoreH(uint8_t* p, int i, float v) { PutWord16(p + 2 * i, FloatToHalfRounded(v)); }

// Component index of red, green, blue, alpha (-1 absent); Half selects 16-bit floats.
template<int R, int G, int B, int A, bool Half, int Bytes>
struct FmtFloat
{
    enum { kBytes = Bytes };
    static float Load(const uint8_t* p, int i) { return Half ? LoadH(p, i) : LoadF(p, i); }
    static void Store(uint8_t* p, int i, float v) { Half ? StoreH(p, i, v) : StoreF(p, i, v); }
    static Rgbaf Read(const uint8_t* p)
    {
        // Missing colour channels also read as 1.0, not only alpha: a red-only pixel of 0.25
        // becomes (0.25, 1, 1, 1).
        return Rgbaf{R < 0 ? 1.0f : Load(p, R), G < 0 ? 1.0f : Load(p, G), B < 0 ? 1.0f : Load(p, B), A < 0 ? 1.0f : Load(p, A)};
    }
    static void Write(uint8_t* p, const Rgbaf& c)
    {
        // Channels that the destination lacks are discarded.
        if (R >= 0) Store(p, R, c.r);
        if (G >= 0) Store(p, G, c.g);
        if (B >= 0) Store(p, B, c.b);
        if (A >= 0) Store(p, A, c.a);
    }
};
typedef FmtFloat<0, -1, -1, -1, false, 4> FmtRFloat;
typedef FmtFloat<0, 1, -1, -1, false, 8> FmtRGFloat;
typedef FmtFloat<0, 1, 2, -1, false, 12> FmtRGBFloat;
typedef FmtFloat<0, 1, 2, 3, false, 16> FmtRGBAFloat;
typedef FmtFloat<1, 2, 3, 0, false, 16> FmtARGBFloat;
typedef FmtFloat<0, -1, -1, -1, true, 2> FmtRHalf;
typedef FmtFloat<0, 1, -1, -1, true, 4> FmtRGHalf;
typedef FmtFloat<0, 1, 2, 3, true, 8> FmtRGBAHalf;

// Values are not clamped between float formats, so negatives and values above 1 survive, within
// the range a half can hold when the destination is one.
template<class S, class D>
void ConvertFloatRow(const BlitRowJob& job)
{
    const uint8_t* src = job.source;
    uint8_t* dst = job.destination;
    for (int i = 0; i < job.count; ++i, src += S::kBytes, dst += D::kBytes)
        D::Write(dst, S::Read(src));
}

inline uint8_t FloatToByte(float x)
{
    // Only NaN differs from itself. It would pass through the clamp below unchanged, and
    // converting it to int is undefined.
    if (!(x == x))
        return 0;
    x = std::min(std::max(x, 0.0f), 1.0f);
    // Adding 0.5 rounds to the nearest step: 0.5 gives 128.0 and is stored as 128.
    return uint8_t(int(x * 255.0f + 0.5f));
}

template<class S>
void FloatToARGB32Row(const BlitRowJob& job)
{
    const uint8_t* src = job.source;
    uint8_t* dst = job.destination;
    for (int i = 0; i < job.count; ++i, src += S::kBytes, dst += 4)
    {
        Rgbaf c = S::Read(src);
        dst[0] = FloatToByte(c.a);
        dst[1] = FloatToByte(c.r);
        dst[2] = FloatToByte(c.g);
        dst[3] = FloatToByte(c.b);
    }
}

template<class D>
void ARGB32ToFloatRow(const BlitRowJob& job)
{
    // This is 1/255 in float precision, so byte 51 becomes about 0.2.
    const float k = 0.003921569f;
    const uint8_t* src = job.source;
    uint8_t* dst = job.destination;
    // Source bytes are in the order alpha, red, green, blue, while Rgbaf takes alpha last.
    for (int i = 0; i < job.count; ++i, src += 4, dst += D::kBytes)
        D::Write(dst, Rgbaf{src[1] * k, src[2] * k, src[3] * k, src[0] * k});
}

// Calls fn.template operator()<Fmt>() with the float-group format type of f.
template<class Fn>
BlitRowFunc WithFloatFormat(TextureFormat f, Fn fn)
{
    switch (f)
    {
        case kTexFormatRFloat: return fn.template operator()<FmtRFloat>();
        case kTexFormatRGFloat: return fn.template operator()<FmtRGFloat>();
        case kTexFormatRGBFloat: return fn.template operator()<FmtRGBFloat>();
        case kTexFormatRGBAFloat: return fn.template operator()<FmtRGBAFloat>();
        case kTexFormatARGBFloat: return fn.template operator()<FmtARGBFloat>();
        case kTexFormatRHalf: return fn.template operator()<FmtRHalf>();
        case kTexFormatRGHalf: return fn.template operator()<FmtRGHalf>();
        case kTexFormatRGBAHalf: return fn.template operator()<FmtRGBAHalf>();
        default: return nullptr;
    }
}

// Leaves the row buffer and its capacity alone, so a converter can be set up again and still reuse
// or free its buffer.
void SetDirect(PixelConverter& out, BlitRowFunc routine)
{
    out.twoStage = false;
    out.first = routine;
    out.second = nullptr;
}

void SetTwoStage(PixelConverter& out, BlitRowFunc first, BlitRowFunc second)
{
    out.twoStage = true;
    out.first = first;
    out.second = second;
}
}

// The converter owns its row buffer, which exists only after a two-stage run.
PixelConverter::~PixelConverter()
{
    if (rowBuffer != nullptr)
        VELMO_FREE(kMemNewDelete, rowBuffer);
}

bool IsIntegerConvertibleFormat(TextureFormat f)
{
    return Among(f, {kTexFormatAlpha8, kTexFormatARGB4444, kTexFormatRGB24, kTexFormatRGBA32, kTexFormatARGB32, kTexFormatRGB565,
                     kTexFormatBGR24, kTexFormatRGBA4444, kTexFormatBGRA32, kTexFormatABGR32Internal});
}

bool IsFloatGroupFormat(TextureFormat f) { return IsFloatTextureFormat(f) || IsHalfTextureFormat(f); }

// Tries a direct routine first and otherwise joins two stages at ARGB32. RGB24 to BGR24 has no
// direct entry, for example, so it runs RGB24 to ARGB32 and then ARGB32 to BGR24. A format outside
// the integer group leaves a null routine.
void GetPixelConverter(TextureFormat source, TextureFormat destination, PixelConverter& out)
{
    if (!IsIntegerConvertibleFormat(source) || !IsIntegerConvertibleFormat(destination))
    {
        SetDirect(out, nullptr);
        return;
    }
    if (BlitRowFunc direct = FindDirectIntegerRoutine(source, destination))
        SetDirect(out, direct);
    else if (source == kTexFormatARGB32)
        SetDirect(out, ConvertIntegerRow<FmtARGB32, FmtARGB32>);
    else
        SetTwoStage(out, FindDirectIntegerRoutine(source, kTexFormatARGB32), FindDirectIntegerRoutine(kTexFormatARGB32, destination));
}

void GetFloatPixelConverter(TextureFormat source, TextureFormat destination, PixelConverter& out)
{
    // The outer call fixes the source type and the inner one the destination type, so all 64 pairs
    // of the eight float formats are compiled. If either format is outside the group, the routine
    // is null.
    SetDirect(out, WithFloatFormat(source, [destination]<class S>() {
        return WithFloatFormat(destination, []<class D>() { return BlitRowFunc(ConvertFloatRow<S, D>); });
    }));
}

// The stage pointers in use must not be null. A two-stage run writes to the converter's own
// buffer, so one converter must not serve two threads at once.
void RunPixelConverter(PixelConverter& converter, const BlitRowJob& job)
{
    if (!converter.twoStage)
    {
        converter.first(job);
        return;
    }
    // Capacity is counted in pixels and only grows. The old contents need not be kept, because the
    // first stage rewrites the row before the second reads it. The allocation holds one pixel more
    // than the count.
    if (converter.capacity < job.count)
    {
        if (converter.rowBuffer != nullptr)
            VELMO_FREE(kMemNewDelete, converter.rowBuffer);
        converter.rowBuffer = static_cast<uint8_t*>(VELMO_MALLOC(kMemNewDelete, size_t(job.count + 1) * converter.intermediateBytes));
        converter.capacity = job.count;
    }
    // Working on a copy keeps the caller's job intact and passes its other fields to both stages.
    // The first stage reads the real source and the second writes the real destination.
    BlitRowJob stage = job;
    stage.destination = converter.rowBuffer;
    converter.first(stage);
    stage.source = converter.rowBuffer;
    stage.destination = job.destination;
    converter.second(stage);
}

void ConvertImageRows(const ImageReference& destination, const ImageReference& source, PixelConverter& converter)
{
    if (!converter.IsValid() || destination.GetImageData() == nullptr || source.GetImageData() == nullptr)
        return;
    const int rows = std::min(source.GetHeight(), destination.GetHeight());
    BlitRowJob job = {};
    // Only the overlap from the top left corner is converted; destination pixels beyond it keep
    // their values. The count is the same for all rows, so a two-stage converter allocates its
    // buffer on the first row at most.
    job.count = std::min(source.GetWidth(), destination.GetWidth());
    for (int y = 0; y < rows; ++y)
    {
        job.source = source.GetRowPtr(y);
        job.destination = destination.GetRowPtr(y);
        RunPixelConverter(converter, job);
    }
}

// Quantises to 8-bit ARGB first, then narrows if needed. A red-only half of 0.5 written to RGB565
// becomes byte 128 and red 16, with green 63 and blue 31 from the missing channels.
void ConvertFloatToIntegerImage(const ImageReference& source, const ImageReference& destination)
{
    PixelConverter converter;
    BlitRowFunc toARGB = WithFloatFormat(source.GetFormat(), []<class S>() { return BlitRowFunc(FloatToARGB32Row<S>); });
    if (destination.GetFormat() == kTexFormatARGB32)
        SetDirect(converter, toARGB);
    else
        SetTwoStage(converter, toARGB, FindDirectIntegerRoutine(kTexFormatARGB32, destination.GetFormat()));
    ConvertImageRows(destination, source, converter);
}

// The mirror route: integer pixels are widened to ARGB32 and then scaled to 0..1, so the result
// has at most 8 bits of precision per channel. Alpha8 into a red-only float gives 0, as its alpha
// has nowhere to go.
void ConvertIntegerToFloatImage(const ImageReference& source, const ImageReference& destination)
{
    PixelConverter converter;
    BlitRowFunc fromARGB = WithFloatFormat(destination.GetFormat(), []<class D>() { return BlitRowFunc(ARGB32ToFloatRow<D>); });
    if (source.GetFormat() == kTexFormatARGB32)
        SetDirect(converter, fromARGB);
    else
        SetTwoStage(converter, FindDirectIntegerRoutine(source.GetFormat(), kTexFormatARGB32), fromARGB);
    ConvertImageRows(destination, source, converter);
}

// The order of the tests matters. Same-format copies come first and stay byte-exact, floats
// included; the float group comes next because GetPixelConverter yields no routine for it; integer
// pairs are left for the end.
void BlitImagePixels(const ImageReference& source, const ImageReference& destination, ImageBlitMode mode)
{
    if (source.GetImageData() == nullptr || destination.GetImageData() == nullptr || source.GetWidth() == 0 ||
        source.GetHeight() == 0 || destination.GetWidth() == 0 || destination.GetHeight() == 0)
        return;
    const TextureFormat sf = source.GetFormat();
    const TextureFormat df = destination.GetFormat();
    // Format 21 has a pixel size but no layout: never converted or copied.
    if (sf == kTexFormatYUY2 || df == kTexFormatYUY2)
        return;
    // Point and bilinear modes with equal sizes fall back to an unscaled copy or conversion. With
    // kBlitCopy, differing sizes never scale and only the overlap is written.
    const bool scale = (mode == kBlitPoint || mode == kBlitBilinear) &&
                       (source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight());
    if (sf == df && !scale)
    {
        const int rows = std::min(source.GetHeight(), destination.GetHeight());
        // Only pixel bytes are copied, so whatever lies between the end of a row's pixels and the
        // next row is untouched, and the two images may have different row bytes.
        const size_t bytes = size_t(std::min(source.GetWidth(), destination.GetWidth())) * GetTextureFormatBytesPerPixel(sf);
        for (int y = 0; y < rows; ++y)
            std::memcpy(destination.GetRowPtr(y), source.GetRowPtr(y), bytes);
        return;
    }
    const bool sourceFloat = IsFloatGroupFormat(sf);
    const bool destinationFloat = IsFloatGroupFormat(df);
    // One float side is enough to take this branch, even when the other side is an integer format.
    if (sourceFloat || destinationFloat)
    {
        // The float scaler takes no mode, so point and bilinear requests end in the same call.
        if (scale)
            BlitImageScaledFloat(source, destination);
        else if (sourceFloat && destinationFloat)
        {
            PixelConverter converter;
            GetFloatPixelConverter(sf, df, converter);
            ConvertImageRows(destination, source, converter);
        }
        else if (sourceFloat)
            ConvertFloatToIntegerImage(source, destination);
        else
            ConvertIntegerToFloatImage(source, destination);
        return;
    }
    if (!scale)
    {
        PixelConverter converter;
        GetPixelConverter(sf, df, converter);
        ConvertImageRows(destination, source, converter);
        return;
    }
    // Reached only by integer pairs whose sizes differ, including pairs of the same format, which
    // the copy above leaves out when scaling.
    BlitImageScaledInteger(source, destination, mode);
}
