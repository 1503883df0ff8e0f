/*
 * Creates random-style identifiers through libuuid and writes 16-byte values as 32 hex digits, in
 * a different digit order for GUID and Hash128.
 */
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/Hash128.h"

#include <uuid/uuid.h>

#include <cstring>

namespace
{
const char kHexDigits[] = "0123456789abcdef";
}

GUID CreateGUID()
{
    uuid_t bytes;
    uuid_generate(bytes);
    GUID guid;
    static_assert(sizeof(bytes) == sizeof(guid.data), "a UUID is 16 bytes");
    std::memcpy(guid.data, bytes, sizeof(guid.data));
    return guid;
}

core_string GUIDToString(const GUID& guid)
{
    core_string text(32, '0');
    // The lowest nibble comes first, so the word 0x12345678 is written as "87654321".
    for (int word = 0; word < 4; ++word)
        for (int nibble = 0; nibble < 8; ++nibble)
            text[word * 8 + nibble] = kHexDigits[(guid.data[word] >> (4 * nibble)) & 0xF];
    return text;
}

core_string Hash128ToString(const Hash128& hash)
{
    core_string text(32, '0');
    // The high nibble comes first, so byte 0x1f reads "1f".
    for (int i = 0; i < 16; ++i)
    {
        text[2 * i] = kHexDigits[hash.hashData.bytes[i] >> 4];
        text[2 * i + 1] = kHexDigits[hash.hashData.bytes[i] & 0xF];
    }
    return text;
}
