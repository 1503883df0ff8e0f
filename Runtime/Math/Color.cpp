/*
 * Converts float colours to bytes and parses colour text. ParseColorString presets opaque white,
 * then takes one of two paths: text starting with '#' is decoded through HexDigit, other text is
 * compared with the entries of kNamedColors. A failed hex parse returns at once and does not try
 * the names.
 */
#include "Runtime/Math/Color.h"

#include <cmath>
#include <cstring>

ColorRGBA32 ColorRGBAfToColorRGBA32(const ColorRGBAf& c)
{
    auto toByte = [](float v) -> uint8_t {
        // The negated comparison also catches NaN, which becomes 0 and never reaches the integer
        // cast.
        if (!(v > 0.0f))
            return 0;
        if (v >= 1.0f)
            return 255;
        // Adding 0.5 before the floor rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
        return (uint8_t)std::floor(v * 255.0f + 0.5f);
    };
    return ColorRGBA32(toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a));
}

namespace
{
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        char ca = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return false;
    }
    // True only if both strings ended together, so "red" does not match "redx".
    return *a == *b;
}

struct NamedColor
{
    const char* name;
    uint32_t rgba; // 0xRRGGBBAA as written
};
const NamedColor kNamedColors[] = {
    {"red", 0xFF0000FF}, {"cyan", 0x00FFFFFF}, {"blue", 0x0000FFFF}, {"darkblue", 0x0000A0FF},
    {"lightblue", 0xADD8E6FF}, {"purple", 0x800080FF}, {"yellow", 0xFFFF00FF}, {"lime", 0x00FF00FF},
    {"fuchsia", 0xFF00FFFF}, {"white", 0xFFFFFFFF}, {"silver", 0xC0C0C0FF}, {"grey", 0x808080FF},
    {"black", 0x000000FF}, {"orange", 0xFFA500FF}, {"brown", 0xA52A2AFF}, {"maroon", 0x800000FF},
    {"green", 0x008000FF}, {"olive", 0x808000FF}, {"navy", 0x000080FF}, {"teal", 0x008080FF},
    {"aqua", 0x00FFFFFF}, {"magenta", 0xFF00FFFF},
};
}

bool ParseColorString(const char* text, ColorRGBA32& out)
{
    out = ColorRGBA32(255, 255, 255, 255);
    if (text == nullptr)
        return false;

    if (text[0] == '#')
    {
        // Counting stops at 10, one past the longest valid form, so the loop below stays within
        // the eight digits.
        size_t length = strnlen(text, 10);
        if (length > 9)
            return false;
        int digits[8];
        for (size_t i = 1; i < length; ++i)
        {
            digits[i - 1] = HexDigit(text[i]);
            if (digits[i - 1] < 0)
                return false;
        }
        uint8_t channels[4] = {0, 0, 0, 255};
        switch (length)
        {
            // Multiplying by 17 repeats the digit: A is 10, and 170 is 0xAA.
            case 4:
            case 5:
                // Short form: each digit doubled.
                for (size_t i = 0; i + 1 < length; ++i)
                    channels[i] = uint8_t(digits[i] * 17);
                break;
            case 7:
            case 9:
                for (size_t i = 0; 2 * i + 1 < length; ++i)
                    channels[i] = uint8_t(digits[2 * i] * 16 + digits[2 * i + 1]);
                break;
            default:
                return false;
        }
        out = ColorRGBA32(channels[0], channels[1], channels[2], channels[3]);
        return true;
    }

    for (const NamedColor& named : kNamedColors)
    {
        if (EqualsIgnoringAsciiCase(text, named.name))
        {
            // The table keeps red in the top byte, the reverse of GetUInt32, so FromUInt32 would
            // swap the channels here.
            out = ColorRGBA32(uint8_t(named.rgba >> 24), uint8_t(named.rgba >> 16), uint8_t(named.rgba >> 8), uint8_t(named.rgba));
            return true;
        }
    }
    return false;
}
