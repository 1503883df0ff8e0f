#include "Platform/NetKit/TextCoder.h"

#include <cstring>

#include "Platform/NetKit/BitStream.h"

namespace netkit
{
void EncodeText(const char* text, uint32_t maxCharacters, BitStream& output)
{
    size_t length = text != nullptr ? std::strlen(text) : 0;
    const size_t limit = maxCharacters > 0 ? maxCharacters - 1 : 0;
    if (length > limit)
    {
        length = limit;
        // Step back over continuation bytes so no sequence is split.
        while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    if (length > 0xFFFF)
        length = 0xFFFF;
    output.Write<uint16_t>(static_cast<uint16_t>(length));
    output.WriteBytes(text, length);
}

bool DecodeText(char* output, uint32_t capacity, BitStream& input)
{
    if (capacity == 0)
        return false;
    output[0] = '\0';
    const uint32_t start = input.GetReadOffset();
    uint16_t length = 0;
    if (!input.Read(length) || length >= capacity || !input.ReadBytes(output, length))
    {
        input.SetReadOffset(start);
        output[0] = '\0';
        return false;
    }
    output[length] = '\0';
    return true;
}
} // namespace netkit
