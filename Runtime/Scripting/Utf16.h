#pragma once
// UTF-8 <-> UTF-16 for script strings. Characters above U+FFFF travel as
// surrogate pairs / 4-byte sequences both ways; nothing is replaced by U+FFFD
// except bytes that are not UTF-8 at all.
#include <cstddef>
#include <cstdint>

// out holds at least `bytes` units. Returns the units written.
size_t ConvertUTF8ToUTF16(const char* utf8, size_t bytes, uint16_t* out);
// The units ConvertUTF8ToUTF16 would write.
size_t CountUTF16Units(const char* utf8, size_t bytes);
// Whether no byte has its top bit set: then every byte is one unit.
bool IsASCIIText(const char* utf8, size_t bytes);
// One unit per byte; the text must be ASCII. out holds `bytes` units.
void WidenASCIIText(const char* ascii, size_t bytes, uint16_t* out);
// Lenient: a paired surrogate becomes one 4-byte sequence, an unpaired one is
// encoded alone in 3 bytes. out holds at least 4 * units bytes (3 suffice).
// Returns the bytes written.
size_t ConvertUTF16ToUTF8(const uint16_t* units, size_t count, char* out);
