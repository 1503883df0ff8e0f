#pragma once
// Text helpers shared by the whole engine: comparison, building and splitting,
// number formatting and parsing, printf-style formatting, hex and packed
// engine version numbers. Results are new engine strings unless stated.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Runtime/Allocator/StlAllocator.h"

typedef basic_core_string<kMemTempAlloc> TempString;

// Comparison and tests -------------------------------------------------------
bool BeginsWith(std::string_view text, std::string_view prefix); // an empty prefix always matches
bool EndsWithCaseInsensitive(const char* text, size_t length, const char* suffix, size_t suffixLength);
bool EndsWithCaseInsensitive(std::string_view text, std::string_view suffix);
int StrCmp(const char* a, const char* b);  // byte order: negative, 0 or positive
int StrICmp(const char* a, const char* b); // folds only ASCII 'A'-'Z'
// Folds only ASCII 'A'-'Z'.
inline char ToLowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Building and splitting ------------------------------------------------------
core_string JoinWithSeparator(std::string_view a, std::string_view separator, std::string_view b); // a + b when either is empty
// The pieces between separators; empty pieces are left out.
dynamic_array<core_string> SplitString(const char* text, size_t length, char separator);
dynamic_array<core_string> SplitString(std::string_view text, char separator);
core_string Trim(std::string_view text, std::string_view characters = " \t\r\n");

// Numbers --------------------------------------------------------------------
core_string IntToString(int32_t value);
core_string UnsignedToString(uint32_t value);
core_string Int64ToString(int64_t value);
core_string UInt64ToString(uint64_t value);
core_string DoubleToString(double value); // "%f"
int StringToInt(const char* text);        // decimal, C library rules; null gives 0
// Sign, digits, optional '.' and fraction digits; no exponent. `used` (may be
// null) receives the characters taken; a text without digits gives 0.
float StringToFloat(const char* text, int* used = nullptr);
// The same grammar in double precision.
double StringToDouble(const char* text, int* used = nullptr);

// Formatting: at most kMaxFormattedLength characters, longer output is cut.
enum { kMaxFormattedLength = 10239 };
core_string VFormatString(const char* format, va_list args);
core_string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same on the per-thread temporary allocator, for transient messages.
TempString FormatStringTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A temporary-label buffer owned by a scope; FreeTempBuffer releases it early.
struct TempBufferHolder
{
    void* buffer = nullptr;
    TempBufferHolder() = default;
    TempBufferHolder(const TempBufferHolder&) = delete;
    TempBufferHolder& operator=(const TempBufferHolder&) = delete;
    ~TempBufferHolder();
};
void FreeTempBuffer(TempBufferHolder& holder);

// Hex ------------------------------------------------------------------------
// Two lower-case digits per byte, no terminator.
void BytesToHexString(const void* bytes, size_t count, char* outCharacters);
core_string BytesToHexString(const void* bytes, size_t count);

// Engine versions ------------------------------------------------------------
// Packs "4.6.2f1" into one hex digit per field (0x04628001) so that later
// versions give larger numbers; release kinds d < a < b < f = r < p.
uint32_t VersionStringToNumber(std::string_view version);
