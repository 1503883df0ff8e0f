#include "Runtime/Utilities/UTF16String.h"

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"

int ConvertUTF8ToUTF16(const char* utf8, size_t length, UTF16Char* out, size_t capacity)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8);
    const uint8_t* end = p + length;
    size_t written = 0;
    while (p < end)
    {
        uint32_t c = *p++;
        int extra;
        uint32_t minimum;
        if (c < 0x80)
        {
            extra = 0;
            minimum = 0;
        }
        else if ((c & 0xE0) == 0xC0)
        {
            extra = 1;
            minimum = 0x80;
            c &= 0x1F;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            extra = 2;
            minimum = 0x800;
            c &= 0x0F;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            extra = 3;
            minimum = 0x10000;
            c &= 0x07;
        }
        else
            return -1;
        if (end - p < extra)
            return -1;
        for (int i = 0; i < extra; ++i)
        {
            if ((p[i] & 0xC0) != 0x80)
                return -1;
            c = (c << 6) | (p[i] & 0x3F);
        }
        p += extra;
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return -1;
        if (c >= 0x10000)
        {
            if (written + 2 > capacity)
                return -1;
            c -= 0x10000;
            out[written++] = UTF16Char(0xD800 | (c >> 10));
            out[written++] = UTF16Char(0xDC00 | (c & 0x3FF));
        }
        else
        {
            if (written + 1 > capacity)
                return -1;
            out[written++] = UTF16Char(c);
        }
    }
    return int(written);
}

UTF16String::UTF16String(const char* utf8)
{
    const size_t length = utf8 != nullptr ? std::strlen(utf8) : 0;
    if (length == 0)
        return;
    // Never more units than bytes; one more for a terminating zero.
    m_Text = static_cast<UTF16Char*>(VELMO_MALLOC(kMemUTF16String, (length + 1) * sizeof(UTF16Char)));
    m_Owned = true;
    const int units = ConvertUTF8ToUTF16(utf8, length, m_Text, length);
    m_Length = units < 0 ? 0 : units;
    m_Text[m_Length] = 0;
}

UTF16String::UTF16String(const UTF16String& other)
{
    *this = other;
}

UTF16String& UTF16String::operator=(const UTF16String& other)
{
    if (this == &other)
        return *this;
    FreeOwned();
    if (other.m_Length > 0)
    {
        m_Text = static_cast<UTF16Char*>(VELMO_MALLOC(kMemUTF16String, (size_t(other.m_Length) + 1) * sizeof(UTF16Char)));
        std::memcpy(m_Text, other.m_Text, size_t(other.m_Length) * sizeof(UTF16Char));
        m_Text[other.m_Length] = 0;
        m_Length = other.m_Length;
        m_Owned = true;
    }
    return *this;
}

UTF16String::~UTF16String()
{
    FreeOwned();
}

void UTF16String::AssignExternal(const UTF16Char* characters, int length)
{
    FreeOwned();
    if (characters == nullptr || length <= 0)
        return;
    m_Text = const_cast<UTF16Char*>(characters);
    m_Length = length;
    m_Owned = false;
}

void UTF16String::FreeOwned()
{
    if (m_Owned)
        VELMO_FREE(kMemUTF16String, m_Text);
    m_Text = nullptr;
    m_Length = 0;
    m_Owned = false;
}
