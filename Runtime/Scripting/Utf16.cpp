/*
 * Converts text between UTF-8 bytes and UTF-16 units in caller-supplied buffers, without
 * allocating or adding a terminator. One template decoder serves both the count and the conversion
 * from UTF-8, so a counted size matches what a conversion of the same bytes writes. Text that
 * passes the ASCII test can skip that decoder and be widened byte for byte. The encoder back to
 * UTF-8 joins surrogate pairs and lets lone surrogates through. The SSE2 paths change the speed,
 * not the results.
 */
#include "Runtime/Scripting/Utf16.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// One decoder for counting (kWrite false: out is not touched) and converting.
template<bool kWrite>
size_t DecodeUTF8(const char* utf8, size_t bytes, uint16_t* out)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(utf8);
    size_t written = 0;
    size_t i = 0;
    while (i < bytes)
    {
        // Field texts are mostly ASCII: copy such runs sixteen bytes at a
        // time, then eight.
#if defined(__SSE2__)
        while (i + 16 <= bytes)
        {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            // A non-ASCII byte ends only this loop; the eight-byte loop below may still take the
            // first half of the chunk.
            if (_mm_movemask_epi8(chunk) != 0)
                break;
            if constexpr (kWrite)
            {
                const __m128i zero = _mm_setzero_si128();
                // Interleaving with zero makes each byte a 16-bit unit. No sequence yields more
                // units than it has bytes, so written never passes i and the sixteen units stay
                // within an out of `bytes` units.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm_unpacklo_epi8(chunk, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written + 8), _mm_unpackhi_epi8(chunk, zero));
            }
            i += 16;
            written += 16;
        }
#endif
        while (i + 8 <= bytes)
        {
            uint64_t word;
            std::memcpy(&word, in + i, sizeof(word));
            // The mask is the same in every byte, so the test does not depend on byte order.
            if ((word & 0x8080808080808080ull) != 0)
                break;
            if constexpr (kWrite)
            {
                for (size_t k = 0; k < 8; ++k)
                    out[written + k] = in[i + k];
            }
            i += 8;
            written += 8;
        }
        // The runs may have used up the input; reading a lead byte here would then pass its end.
        if (i == bytes)
            break;
        const unsigned char lead = in[i];
        // These defaults stand for bytes that cannot start a sequence: 0x80 to 0xC1 and 0xF5 to
        // 0xFF.
        uint32_t code = 0xFFFD;
        size_t length = 1;
        if (lead < 0x80)
            code = lead;
        else if (lead >= 0xC2 && lead < 0xE0)
            length = 2, code = lead & 0x1F;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3, code = lead & 0x0F;
        else if (lead >= 0xF0 && lead < 0xF5)
            length = 4, code = lead & 0x07;
        if (length > 1)
        {
            // A sequence cut off by the end of the input is invalid, and the loop then reads none
            // of its bytes.
            bool valid = i + length <= bytes;
            for (size_t k = 1; valid && k < length; ++k)
            {
                if ((in[i + k] & 0xC0) != 0x80)
                    valid = false;
                else
                    code = (code << 6) | (in[i + k] & 0x3F);
            }
            // Overlong forms and values past U+10FFFF are not characters.
            if (valid && ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))))
                valid = false;
            if (!valid)
            {
                // Only the lead byte is dropped and decoding resumes at the next one: E2 82 41
                // gives U+FFFD, U+FFFD, then 'A'.
                code = 0xFFFD;
                length = 1;
            }
        }
        i += length;
        if (code >= 0x10000)
        {
            if constexpr (kWrite)
            {
                // U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
                code -= 0x10000;
                out[written] = static_cast<uint16_t>(0xD800 + (code >> 10));
                out[written + 1] = static_cast<uint16_t>(0xDC00 + (code & 0x3FF));
            }
            // Advances outside the kWrite branch, so counting and converting agree.
            written += 2;
        }
        else
        {
            if constexpr (kWrite)
                out[written] = static_cast<uint16_t>(code);
            ++written;
        }
    }
    return written;
}
} // namespace

size_t ConvertUTF8ToUTF16(const char* utf8, size_t bytes, uint16_t* out)
{
    return DecodeUTF8<true>(utf8, bytes, out);
}

size_t CountUTF16Units(const char* utf8, size_t bytes)
{
    return DecodeUTF8<false>(utf8, bytes, nullptr);
}

bool IsASCIIText(const char* utf8, size_t bytes)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(utf8);
#if defined(__SSE2__)
    // The tail read below starts at bytes - 16, which would wrap around for shorter text.
    if (bytes >= 16)
    {
        // Top bits are gathered over 64 bytes before one test; the last
        // sixteen bytes are read again from the end instead of one by one.
        __m128i any = _mm_setzero_si128();
        size_t i = 0;
        for (; i + 64 <= bytes; i += 64)
        {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16)));
            const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 32)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 48)));
            any = _mm_or_si128(any, _mm_or_si128(a, b));
            if (_mm_movemask_epi8(any) != 0)
                return false;
        }
        for (; i + 16 <= bytes; i += 16)
            any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        // With 100 bytes, i stops at 96 and this reads bytes 84 to 99.
        if (i < bytes)
            any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + bytes - 16)));
        return _mm_movemask_epi8(any) == 0;
    }
#endif
    unsigned char any = 0;
    for (size_t i = 0; i < bytes; ++i)
        any |= in[i];
    // Empty text counts as ASCII.
    return (any & 0x80) == 0;
}

void WidenASCIIText(const char* ascii, size_t bytes, uint16_t* out)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(ascii);
    size_t i = 0;
#if defined(__SSE2__)
    if (bytes >= 16)
    {
        const __m128i zero = _mm_setzero_si128();
        // For 40 bytes the steps start at 0, 16 and 24. The source is read again for the overlap,
        // so out must not share its memory.
        for (;; i += 16)
        {
            // The last step ends at the end, over units already written.
            if (i + 16 > bytes)
                i = bytes - 16;
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
            if (i + 16 == bytes)
                return;
        }
    }
#endif
    for (; i < bytes; ++i)
        out[i] = in[i];
}

size_t ConvertUTF16ToUTF8(const uint16_t* units, size_t count, char* out)
{
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    size_t written = 0;
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t code = units[i];
        // An unpaired surrogate fails this test and takes the three-byte branch, which DecodeUTF8
        // turns back into the same unit.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
        {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80)
        {
            o[written++] = static_cast<unsigned char>(code);
        }
        else if (code < 0x800)
        {
            o[written++] = static_cast<unsigned char>(0xC0 | (code >> 6));
            o[written++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            // U+20AC becomes E2 82 AC. Three bytes is the most a single unit takes; four are
            // written only for a pair.
            o[written++] = static_cast<unsigned char>(0xE0 | (code >> 12));
            o[written++] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            o[written++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        }
        else
        {
            o[written++] = static_cast<unsigned char>(0xF0 | (code >> 18));
            o[written++] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            o[written++] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            o[written++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        }
    }
    return written;
}
