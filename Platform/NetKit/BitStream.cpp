/*
 * Moves runs of bits, whole bytes and IPv4 endpoints through one growing byte buffer with two bit
 * cursors, one at the end of the written data and one for reading. Bulk calls copy whole bytes
 * with memcpy when their cursor sits on a byte boundary, and otherwise shift bits across
 * neighbouring bytes. Reads compare the request with the unread bits first, because ReadByteBits
 * does no bounds check.
 */
#include "Platform/NetKit/BitStream.h"

namespace netkit
{
void BitStream::SetData(const uint8_t* data, size_t byteCount)
{
    m_Data.assign(data, data + byteCount);
    m_BitsUsed = static_cast<uint32_t>(byteCount * 8);
    m_ReadOffset = 0;
}

bool BitStream::ReadBit(bool& bit)
{
    if (GetNumberOfUnreadBits() < 1)
        return false;
    bit = ReadByteBits(1) != 0;
    return true;
}

void BitStream::WriteBits(const uint8_t* input, uint32_t bitCount, bool rightAligned)
{
    uint32_t i = 0;
    if ((m_BitsUsed & 7) == 0 && bitCount >= 8)
    {
        // Byte-aligned: whole bytes at once.
        const uint32_t bytes = bitCount >> 3;
        // For 11 bits at an aligned position, one byte is copied here, i becomes 1 and 3 bits are
        // left for the tail.
        WriteBytes(input, bytes);
        i = bytes;
        bitCount &= 7;
    }
    for (; bitCount >= 8; bitCount -= 8)
        WriteByteBits(input[i++], 8);
    if (bitCount > 0)
    {
        uint32_t last = input[i];
        // WriteByteBits drops everything above the low bitCount bits. With 3 bits left, a
        // right-aligned byte goes in as it is, while a left-aligned one is first shifted down by
        // 5.
        WriteByteBits(rightAligned ? last : last >> (8 - bitCount), bitCount);
    }
}

bool BitStream::ReadBits(uint8_t* output, uint32_t bitCount, bool rightAligned)
{
    if (GetNumberOfUnreadBits() < bitCount)
        return false;
    uint32_t i = 0;
    if ((m_ReadOffset & 7) == 0 && bitCount >= 8)
    {
        const uint32_t bytes = bitCount >> 3;
        ReadBytes(output, bytes);
        i = bytes;
        bitCount &= 7;
    }
    for (; bitCount >= 8; bitCount -= 8)
        output[i++] = static_cast<uint8_t>(ReadByteBits(8));
    if (bitCount > 0)
    {
        uint32_t last = ReadByteBits(bitCount);
        // Overwrites the whole output byte; the bits outside the run become zero.
        output[i] = static_cast<uint8_t>(rightAligned ? last : last << (8 - bitCount));
    }
    return true;
}

void BitStream::WriteBytes(const void* bytes, size_t count)
{
    // No bytes may come with no buffer (an empty vector's data()).
    if (count == 0)
        return;
    const uint8_t* input = static_cast<const uint8_t*>(bytes);
    if ((m_BitsUsed & 7) == 0)
    {
        // Must come before the destination pointer is taken, since growing the vector can move its
        // storage.
        Reserve(static_cast<uint32_t>(count * 8));
        std::memcpy(m_Data.data() + (m_BitsUsed >> 3), input, count);
        m_BitsUsed += static_cast<uint32_t>(count * 8);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        WriteByteBits(input[i], 8);
}

bool BitStream::ReadBytes(void* bytes, size_t count)
{
    if (GetNumberOfUnreadBits() < count * 8)
        return false;
    if (count == 0)
        return true;
    uint8_t* output = static_cast<uint8_t*>(bytes);
    if ((m_ReadOffset & 7) == 0)
    {
        std::memcpy(output, m_Data.data() + (m_ReadOffset >> 3), count);
        m_ReadOffset += static_cast<uint32_t>(count * 8);
        return true;
    }
    // Each byte straddles two: the high part of one and the low of the next.
    const uint32_t shift = m_ReadOffset & 7;
    // With shift 3, the low five bits of input[i] become the top of the output byte and the high
    // three of input[i + 1] fill the bottom. The last round reads input[count], which holds used
    // bits because shift is not zero here.
    const uint8_t* input = m_Data.data() + (m_ReadOffset >> 3);
    for (size_t i = 0; i < count; ++i)
        output[i] = static_cast<uint8_t>((input[i] << shift) | (input[i + 1] >> (8 - shift)));
    m_ReadOffset += static_cast<uint32_t>(count * 8);
    return true;
}

void BitStream::Write(const SystemAddress& address)
{
    uint8_t bytes[4];
    // The address keeps its in-memory byte order; only the port is converted to big-endian.
    std::memcpy(bytes, &address.binaryAddress, 4);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(~byte);
    WriteBytes(bytes, 4);
    Write<uint16_t>(address.port);
}

bool BitStream::Read(SystemAddress& address)
{
    // 32 address bits plus 16 port bits, checked together so a short stream never leaves a
    // half-filled address and the ReadBytes below cannot fail.
    if (GetNumberOfUnreadBits() < 48)
        return false;
    uint8_t bytes[4];
    ReadBytes(bytes, 4);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(~byte);
    std::memcpy(&address.binaryAddress, bytes, 4);
    return Read<uint16_t>(address.port);
}

bool BitStream::IgnoreBits(uint32_t count)
{
    if (GetNumberOfUnreadBits() < count)
        return false;
    m_ReadOffset += count;
    return true;
}
} // namespace netkit
