/*
 * Compares, splits, trims, converts and formats text. Formatted output is built in a fixed stack
 * buffer and cut when it does not fit; FormatInto does this for general text and FormatNumber for
 * the number conversions. Comparisons that ignore case go through ToLowerASCII one character at a
 * time. StringToFloat relies on StringToDouble, and the string form of BytesToHexString on the one
 * that writes into a caller's buffer.
 */
#include "Runtime/Utilities/StringUtilities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
enum { kNumberBufferSize = 255, kFormatBufferSize = kMaxFormattedLength + 1 };

// Works from the given lengths, so neither text needs a terminator. An empty suffix matches any
// text.
bool TailEquals(const char* text, size_t length, const char* suffix, size_t suffixLength, bool ignoreCase)
{
    // Without this test the subtraction below would wrap and tail would point outside the text.
    if (suffixLength > length)
        return false;
    const char* tail = text + (length - suffixLength);
    for (size_t i = 0; i < suffixLength; ++i)
    {
        const char a = ignoreCase ? ToLowerASCII(tail[i]) : tail[i];
        const char b = ignoreCase ? ToLowerASCII(suffix[i]) : suffix[i];
        if (a != b)
            return false;
    }
    return true;
}

template<typename String>
String FormatInto(const char* format, va_list args)
{
    char buffer[kFormatBufferSize];
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (written < 0)
        return String();
    // vsnprintf returns the length the full text would need, which can exceed the buffer. The
    // result is then cut to kMaxFormattedLength characters, leaving one place for the terminator.
    const size_t length = size_t(written) < sizeof(buffer) ? size_t(written) : sizeof(buffer) - 1;
    return String(buffer, length);
}

// The attribute lets the compiler check the arguments against the format text.
core_string FormatNumber(const char* format, ...) __attribute__((format(printf, 1, 2)));
core_string FormatNumber(const char* format, ...)
{
    char buffer[kNumberBufferSize];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (written < 0)
        return core_string();
    // At most 254 characters are kept, as the terminator takes the last place.
    return core_string(buffer, size_t(written) < sizeof(buffer) ? size_t(written) : sizeof(buffer) - 1);
}

// Last decimal digit of a field; unchecked characters may give any value, but
// never bits outside their own field.
uint32_t LastDigit(int value)
{
    // % keeps the sign of its left side, so -3 first gives -3, then 7 after adding 10; the outer %
    // brings 12 back to 2.
    return uint32_t(((value % 10) + 10) % 10);
}

// The digits rise from d through a, b and f or r to p, so packed versions of different kinds
// compare in that order. An unknown kind sorts below them.
uint32_t ReleaseKindDigit(char kind)
{
    switch (ToLowerASCII(kind))
    {
        case 'd': return 2;
        case 'a': return 4;
        case 'b': return 6;
        case 'f':
        case 'r': return 8;
        case 'p': return 10;
        default: return 0;
    }
}
}

bool BeginsWith(std::string_view text, std::string_view prefix)
{
    // substr stops at the end of text, so a text shorter than the prefix compares unequal instead
    // of reading past it.
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWithCaseInsensitive(const char* text, size_t length, const char* suffix, size_t suffixLength)
{
    return TailEquals(text, length, suffix, suffixLength, true);
}

bool EndsWithCaseInsensitive(std::string_view text, std::string_view suffix)
{
    return TailEquals(text.data(), text.size(), suffix.data(), suffix.size(), true);
}

int StrCmp(const char* a, const char* b)
{
    return std::strcmp(a, b);
}

int StrICmp(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // Comparing as unsigned bytes puts values above 0x7F after ASCII, whether or not char is
        // signed on the platform.
        const unsigned char ca = static_cast<unsigned char>(ToLowerASCII(*a));
        const unsigned char cb = static_cast<unsigned char>(ToLowerASCII(*b));
        if (ca != cb)
            return int(ca) - int(cb);
        if (ca == 0)
            return 0;
    }
}

core_string JoinWithSeparator(std::string_view a, std::string_view separator, std::string_view b)
{
    core_string result(a);
    // The separator appears only between two non-empty parts: "a" and "" give "a".
    if (!a.empty() && !b.empty())
        result += separator;
    result += b;
    return result;
}

dynamic_array<core_string> SplitString(const char* text, size_t length, char separator)
{
    return SplitString(std::string_view(text, length), separator);
}

// Empty pieces are dropped, so "a,,b," split at ',' gives "a" and "b", and an empty text gives no
// pieces.
dynamic_array<core_string> SplitString(std::string_view text, char separator)
{
    dynamic_array<core_string> pieces;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.emplace_back(text.substr(start, end - start));
        // After the last piece this passes text.size(), which ends the loop.
        start = end + 1;
    }
    return pieces;
}

core_string Trim(std::string_view text, std::string_view characters)
{
    const size_t first = text.find_first_not_of(characters);
    // Nothing but trimmed characters, or an empty text. Past this point the search from the end is
    // sure to find something.
    if (first == std::string_view::npos)
        return core_string();
    const size_t last = text.find_last_not_of(characters);
    return core_string(text.substr(first, last - first + 1));
}

core_string IntToString(int32_t value) { return FormatNumber("%i", value); }
core_string UnsignedToString(uint32_t value) { return FormatNumber("%u", value); }
// The cast matches %lli on platforms where int64_t is long rather than long long.
core_string Int64ToString(int64_t value) { return FormatNumber("%lli", static_cast<long long>(value)); }
core_string UInt64ToString(uint64_t value) { return FormatNumber("%llu", static_cast<unsigned long long>(value)); }
core_string DoubleToString(double value) { return FormatNumber("%f", value); }

int StringToInt(const char* text)
{
    if (text == nullptr)
        return 0;
    // strtol skips leading white space and stops at the first other character: "12ab" gives 12,
    // and "ab" gives 0.
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

float StringToFloat(const char* text, int* used)
{
    return static_cast<float>(StringToDouble(text, used));
}

// Accepts a sign, digits and one decimal point, but no leading spaces and no exponent: "1.5e3"
// gives 1.5 with *used = 3.
double StringToDouble(const char* text, int* used)
{
    if (used != nullptr)
        *used = 0;
    if (text == nullptr)
        return 0.0;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    double value = 0.0;
    bool anyDigit = false;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10.0 + (*p - '0');
        anyDigit = true;
    }
    if (*p == '.')
    {
        ++p;
        double scale = 0.1;
        for (; *p >= '0' && *p <= '9'; ++p, scale *= 0.1)
        {
            value += (*p - '0') * scale;
            anyDigit = true;
        }
    }
    // A lone sign or point is not a number, so *used stays 0.
    if (!anyDigit)
        return 0.0;
    const size_t length = static_cast<size_t>(p - text);
    if (used != nullptr)
        *used = int(length);
    // The exact nearest double when the number is short enough to copy.
    char buffer[64];
    // Copying just the accepted characters keeps strtod from reading on into an exponent or a hex
    // form. Up to 63 characters fit beside the terminator.
    if (length < sizeof(buffer))
    {
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
        return std::strtod(buffer, nullptr);
    }
    // Longer numbers use the sum built above, whose last digits may differ slightly from the
    // nearest double.
    return negative ? -value : value;
}

// args is used up by the call; a caller that needs it again must make a va_copy first.
core_string VFormatString(const char* format, va_list args)
{
    return FormatInto<core_string>(format, args);
}

core_string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    core_string result = VFormatString(format, args);
    va_end(args);
    return result;
}

TempString FormatStringTemp(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TempString result = FormatInto<TempString>(format, args);
    va_end(args);
    return result;
}

TempBufferHolder::~TempBufferHolder()
{
    FreeTempBuffer(*this);
}

void FreeTempBuffer(TempBufferHolder& holder)
{
    // The buffer must come from kMemTempAlloc, the label it is freed under. Clearing the pointer
    // afterwards lets the destructor run after an early call without freeing twice.
    if (holder.buffer != nullptr)
        FreeWithLabel(holder.buffer, kMemTempAlloc);
    holder.buffer = nullptr;
}

// Writes exactly 2 * count characters and no terminator, so the caller provides that much room.
void BytesToHexString(const void* bytes, size_t count, char* outCharacters)
{
    static const char kDigits[] = "0123456789abcdef";
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i)
    {
        outCharacters[2 * i] = kDigits[p[i] >> 4];
        outCharacters[2 * i + 1] = kDigits[p[i] & 0xF];
    }
}

core_string BytesToHexString(const void* bytes, size_t count)
{
    // Sized in advance, because the call below writes straight into the string's storage.
    core_string result(2 * count, '0');
    BytesToHexString(bytes, count, result.data());
    return result;
}

// Packs a version into hex digits that read like the text: two for major, one each for minor, fix
// and kind, three for the number. "5.6.1f2" gives 0x05618002. Because the major part is on top,
// plain integer comparison orders versions.
uint32_t VersionStringToNumber(std::string_view text)
{
    if (text.empty())
        return 0;
    // Reading past the end yields 0, which is neither a digit nor a dot, so short texts need no
    // separate length tests.
    auto at = [&text](size_t i) -> char { return i < text.size() ? text[i] : 0; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

    int major = at(0) - '0';
    size_t pos = 1;
    if (isDigit(at(1)))
    {
        major = major * 10 + (at(1) - '0');
        pos = 2;
    }
    int minor = 0;
    int fix = 0;
    // Used when the text names no kind, so "5.6" gives 0x05608000, the same as a release with
    // number 0.
    char kind = 'r';
    int number = 0;
    bool ended = false;
    // Minor, then fix: "." and one digit each; a "." that ends the text ends parsing.
    for (int* field : {&minor, &fix})
    {
        // A missing part leaves its field at 0 and pos in place, so in "5f1" the 'f' is still
        // there to be read as the kind.
        if (ended || at(pos) != '.')
            continue;
        if (pos + 1 >= text.size())
        {
            // Keeps the final dot from being taken as the kind: "5." packs like "5".
            ended = true;
            continue;
        }
        *field = at(pos + 1) - '0';
        pos += 2;
    }
    if (!ended && pos < text.size())
    {
        kind = text[pos++];
        // Three digits fill the three places left in the result; further text is ignored.
        for (int i = 0; i < 3 && pos < text.size(); ++i)
            number = number * 10 + (text[pos++] - '0');
    }
    // Each decimal digit gets its own four bits, so major 12 becomes 0x12.
    const uint32_t majorDigits = LastDigit(major / 10) << 4 | LastDigit(major);
    return majorDigits << 24 | LastDigit(minor) << 20 | LastDigit(fix) << 16 | ReleaseKindDigit(kind) << 12 |
           LastDigit(number / 100) << 8 | LastDigit(number / 10) << 4 | LastDigit(number);
}
