#include "Runtime/Networking/NetworkViewID.h"

#include <cstdio>

#include "Platform/NetKit/BitStream.h"

namespace
{
// A right-aligned run of the value's low `bits` bits.
void WriteRun(netkit::BitStream& stream, uint32_t value, uint32_t bits)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24)};
    stream.WriteBits(bytes, bits, true);
}

// A right-aligned run of `bits` bits as read MSB first: whole bytes carry
// the value's low bytes first, a partial last byte its top bits.
uint32_t FromRun(uint64_t raw, uint32_t bits)
{
    uint32_t value = 0;
    uint32_t shift = 0;
    for (; bits >= 8; bits -= 8, shift += 8)
        value |= static_cast<uint32_t>((raw >> (bits - 8)) & 0xFF) << shift;
    return value | static_cast<uint32_t>(raw & ((1u << bits) - 1)) << shift;
}
} // namespace

bool NetworkViewID::Write(netkit::BitStream& stream) const
{
    if (m_Type != 0)
    {
        if (m_ID < 1024 && levelPrefix <= 15)
        {
            stream.Write0();
            stream.Write0();
            WriteRun(stream, levelPrefix, 4);
            WriteRun(stream, m_ID, 10);
            return true;
        }
        if (m_ID <= 16383 && levelPrefix <= 32767)
        {
            stream.Write1();
            stream.Write0();
            stream.Write0();
            WriteRun(stream, levelPrefix, 15);
            WriteRun(stream, m_ID, 14);
            return true;
        }
        return false;
    }
    if (m_ID <= 16383)
    {
        stream.Write0();
        stream.Write1();
        WriteRun(stream, m_ID, 14);
        return true;
    }
    if (m_ID <= kMaxAllocatedID)
    {
        stream.Write1();
        stream.Write0();
        stream.Write1();
        WriteRun(stream, m_ID, 29);
        return true;
    }
    return false;
}

bool NetworkViewID::Read(netkit::BitStream& stream, NetworkViewID& result)
{
    // Every form is read in one or two runs of raw bits; a failure leaves
    // the stream where it was.
    result = NetworkViewID();
    uint64_t head = 0;
    if (!stream.ReadBitRun(head, 16))
        return false;
    const uint32_t form = static_cast<uint32_t>(head >> 14);
    const uint32_t rest = static_cast<uint32_t>(head & 0x3FFF);
    NetworkViewID value;
    switch (form)
    {
    case 0: // scene, prefix below 16 and ID below 1024
        value.m_Type = 1;
        value.levelPrefix = FromRun(rest >> 10, 4);
        value.m_ID = FromRun(rest & 0x3FF, 10);
        break;
    case 1: // allocated, below 16384
        value.m_ID = FromRun(rest, 14);
        break;
    case 2:
    {
        // The third bit tells the 32-bit forms apart.
        uint64_t tail = 0;
        if (!stream.ReadBitRun(tail, 16))
        {
            stream.SetReadOffset(stream.GetReadOffset() - 16);
            return false;
        }
        const uint64_t body = (static_cast<uint64_t>(rest & 0x1FFF) << 16) | tail;
        if ((rest & 0x2000) != 0)
            value.m_ID = FromRun(body, 29);
        else
        {
            value.m_Type = 1;
            value.levelPrefix = FromRun(body >> 14, 15);
            value.m_ID = FromRun(body & 0x3FFF, 14);
        }
        break;
    }
    default:
        // The 64-bit form (leading 1, 1) has no reader: taking it as success
        // would leave its payload to be misread as the following fields.
        stream.SetReadOffset(stream.GetReadOffset() - 16);
        return false;
    }
    result = value;
    return true;
}

core_string NetworkViewID::ToString() const
{
    char text[128];
    if (m_Type == 1)
        std::snprintf(text, sizeof(text), "SceneID: %u Level Prefix: %u", m_ID, levelPrefix);
    else
        std::snprintf(text, sizeof(text), "AllocatedID: %u", m_ID);
    return text;
}
