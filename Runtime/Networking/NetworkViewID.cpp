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

bool ReadRun(netkit::BitStream& stream, uint32_t& value, uint32_t bits)
{
    uint8_t bytes[4] = {};
    if (!stream.ReadBits(bytes, bits, true))
        return false;
    value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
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
    if (m_ID <= 536870911)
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
    result = NetworkViewID();
    if (stream.GetNumberOfUnreadBits() < 16)
        return false;
    const uint32_t start = stream.GetReadOffset();
    bool first = false, second = false;
    stream.ReadBit(first);
    stream.ReadBit(second);
    NetworkViewID value;
    bool ok = false;
    if (!first)
    {
        if (!second)
        {
            value.m_Type = 1;
            ok = ReadRun(stream, value.levelPrefix, 4) && ReadRun(stream, value.m_ID, 10);
        }
        else
            ok = ReadRun(stream, value.m_ID, 14);
    }
    else if (!second && stream.GetNumberOfUnreadBits() >= 30)
    {
        bool allocated = false;
        stream.ReadBit(allocated);
        if (allocated)
            ok = ReadRun(stream, value.m_ID, 29);
        else
        {
            value.m_Type = 1;
            ok = ReadRun(stream, value.levelPrefix, 15) && ReadRun(stream, value.m_ID, 14);
        }
    }
    // The 64-bit form (leading 1, 1) has no reader: taking it as success
    // would leave its payload to be misread as the following fields.
    if (!ok)
    {
        stream.SetReadOffset(start);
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
