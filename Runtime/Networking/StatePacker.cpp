#include "Runtime/Networking/StatePacker.h"

#include <cmath>
#include <cstring>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/TextCoder.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

StatePacker::StatePacker(netkit::BitStream& stream, bool reading) : m_Stream(stream), m_Reading(reading) {}

StatePacker::StatePacker(netkit::BitStream& stream, StateRecord* newState, const uint8_t* previousState,
                         int previousSize, bool reading)
    : m_Stream(stream), m_PreviousState(previousState), m_PreviousSize(previousState != nullptr ? previousSize : 0),
      m_NewState(newState), m_Reading(reading)
{
    if (m_NewState != nullptr)
        m_NewState->clear();
}

StatePacker::~StatePacker()
{
    if (m_NewState != nullptr)
        m_NewState->resize(static_cast<size_t>(m_WritePosition));
}

inline uint8_t* StatePacker::Append(size_t count)
{
    // The record grows in steps and is cut to its length when the packer
    // goes, so appending stays a bounds check and a copy.
    const size_t end = static_cast<size_t>(m_WritePosition) + count;
    if (end > m_NewState->size())
        m_NewState->resize(end < 64 ? 64 : end * 2);
    uint8_t* at = m_NewState->data() + m_WritePosition;
    m_WritePosition = static_cast<int>(end);
    return at;
}

template<class T>
T StatePacker::TakePrevious()
{
    T value{};
    if (m_ReadPosition + static_cast<int>(sizeof(T)) <= m_PreviousSize)
        std::memcpy(&value, m_PreviousState + m_ReadPosition, sizeof(T));
    m_ReadPosition += sizeof(T);
    return value;
}

template<class T>
void StatePacker::Record(const T& value)
{
    uint8_t* at = Append(sizeof(T));
    std::memcpy(at, &value, sizeof(T));
}

// Texts in the records: a signed 32-bit length, then the bytes.
template<>
core_string StatePacker::TakePrevious<core_string>()
{
    core_string value;
    int32_t length = 0;
    if (m_ReadPosition + 4 <= m_PreviousSize)
        std::memcpy(&length, m_PreviousState + m_ReadPosition, 4);
    m_ReadPosition += 4;
    if (length > 0 && m_ReadPosition + length <= m_PreviousSize)
        value.assign(reinterpret_cast<const char*>(m_PreviousState + m_ReadPosition), length);
    m_ReadPosition += length > 0 ? length : 0;
    return value;
}

template<>
void StatePacker::Record<core_string>(const core_string& value)
{
    Record<int32_t>(static_cast<int32_t>(value.size()));
    if (!value.empty())
        std::memcpy(Append(value.size()), value.data(), value.size());
}

template<class T, class Equal, class WriteFn, class ReadFn>
inline __attribute__((always_inline)) void StatePacker::SerializeValue(T& value, Equal equal, WriteFn write, ReadFn read, bool failureClearsReadOk)
{
    if (!IsDelta())
    {
        if (m_Reading)
        {
            if (!read(value) && failureClearsReadOk)
                m_ReadOk = false;
        }
        else
        {
            write(value);
            m_Changed = true;
        }
        return;
    }
    T previous = TakePrevious<T>();
    if (!m_Reading)
    {
        if (equal(value, previous))
        {
            m_Stream.Write0();
            Record(previous);
        }
        else
        {
            m_Stream.Write1();
            write(value);
            Record(value);
            m_Changed = true;
        }
        return;
    }
    bool changedBit = false;
    T taken = previous;
    if (!m_Stream.ReadBit(changedBit))
    {
        if (failureClearsReadOk)
            m_ReadOk = false;
    }
    else if (changedBit)
    {
        T incoming = value;
        if (read(incoming))
            taken = incoming;
        else if (failureClearsReadOk)
        {
            // The reader leaves the caller's value, or zeroes a view identifier.
            m_ReadOk = false;
            taken = incoming;
        }
    }
    Record(taken);
    value = taken;
}

void StatePacker::Serialize(bool& value)
{
    if (IsDelta())
    {
        const uint8_t previous = TakePrevious<uint8_t>();
        if (!m_Reading && (value ? 1 : 0) != previous)
            m_Changed = true;
    }
    if (m_Reading)
    {
        bool bit = false;
        if (m_Stream.ReadBit(bit))
            value = bit;
        else
            m_ReadOk = false;
    }
    else
    {
        m_Stream.WriteBit(value);
        if (!IsDelta())
            m_Changed = true;
    }
    if (IsDelta())
        Record<uint8_t>(value ? 1 : 0);
}

namespace
{
template<class T>
bool Exact(const T& a, const T& b)
{
    return a == b;
}
} // namespace

void StatePacker::Serialize(char& value)
{
    SerializeValue(
        value, Exact<char>, [this](char v) { m_Stream.Write<uint8_t>(static_cast<uint8_t>(v)); },
        [this](char& v) {
            uint8_t byte;
            if (!m_Stream.Read(byte))
                return false;
            v = static_cast<char>(byte);
            return true;
        },
        true);
}

void StatePacker::Serialize(int16_t& value)
{
    SerializeValue(
        value, Exact<int16_t>, [this](int16_t v) { m_Stream.Write(v); }, [this](int16_t& v) { return m_Stream.Read(v); },
        true);
}

void StatePacker::Serialize(int32_t& value)
{
    SerializeValue(
        value, Exact<int32_t>, [this](int32_t v) { m_Stream.Write(v); }, [this](int32_t& v) { return m_Stream.Read(v); },
        true);
}

namespace
{
bool FloatUnchanged(float current, float previous, float maxDelta)
{
    if (maxDelta < 0.0f)
        return false;
    return maxDelta == 0.0f ? current == previous : std::fabs(current - previous) <= maxDelta;
}
} // namespace

inline void StatePacker::SerializeFloatComponent(float& value, float maxDelta)
{
    SerializeValue(
        value, [maxDelta](float current, float previous) { return FloatUnchanged(current, previous, maxDelta); },
        [this](float v) { m_Stream.Write(v); }, [this](float& v) { return m_Stream.Read(v); }, true);
}

// Off the hot path of SerializeFloats, so that it stays small.
__attribute__((noinline)) void StatePacker::SerializeFloatsOneByOne(float* values, int count, float maxDelta)
{
    for (int i = 0; i < count; ++i)
        SerializeFloatComponent(values[i], maxDelta);
}

__attribute__((noinline)) void StatePacker::TakePreviousFloats(float* previous, int count)
{
    for (int i = 0; i < count; ++i)
        previous[i] = TakePrevious<float>();
}

__attribute__((noinline)) void StatePacker::WriteChangedFloats(const float* values, const float* previous, int count,
                                                               uint32_t changed, uint8_t* record)
{
    // Change bits and values leave in runs of at most 57 bits.
    m_Changed = true;
    uint64_t run = 0;
    uint32_t runBits = 0;
    for (int i = 0; i < count; ++i)
    {
        if ((changed & (1u << i)) == 0)
        {
            run <<= 1;
            ++runBits;
            std::memcpy(record + i * 4, &previous[i], 4);
            continue;
        }
        if (runBits + 33 > 57)
        {
            m_Stream.WriteBitRun(run, runBits);
            run = 0;
            runBits = 0;
        }
        uint32_t word;
        std::memcpy(&word, &values[i], sizeof(word));
        run = (run << 33) | (uint64_t(1) << 32) | word;
        runBits += 33;
        std::memcpy(record + i * 4, &values[i], 4);
    }
    m_Stream.WriteBitRun(run, runBits);
}

template<int Count>
inline __attribute__((always_inline)) void StatePacker::SerializeFloats(float (&values)[Count], float maxDelta)
{
    if (!IsDelta() || m_Reading)
        return SerializeFloatsOneByOne(values, Count, maxDelta);
    // Writing a delta, the hot path of every state pass: the record grows
    // once per value and an unchanged value is one run of zero bits.
    constexpr int kBytes = Count * static_cast<int>(sizeof(float));
    float previous[Count];
    if (m_ReadPosition + kBytes <= m_PreviousSize)
    {
        std::memcpy(previous, m_PreviousState + m_ReadPosition, kBytes);
        m_ReadPosition += kBytes;
    }
    else
        TakePreviousFloats(previous, Count);
    // The same tests as FloatUnchanged, with the choice of test made once.
    uint32_t changed = 0;
    if (maxDelta < 0.0f)
        changed = (1u << Count) - 1;
    else if (maxDelta == 0.0f)
    {
#pragma GCC unroll 4
        for (int i = 0; i < Count; ++i)
            changed |= static_cast<uint32_t>(!(values[i] == previous[i])) << i;
    }
    else
    {
#pragma GCC unroll 4
        for (int i = 0; i < Count; ++i)
            changed |= static_cast<uint32_t>(!(std::fabs(values[i] - previous[i]) <= maxDelta)) << i;
    }
    uint8_t* record = Append(kBytes);
    if (changed != 0)
        return WriteChangedFloats(values, previous, Count, changed, record);
    m_Stream.WriteBitRun(0, Count);
    std::memcpy(record, previous, kBytes);
}

void StatePacker::Serialize(float& value, float maxDelta)
{
    float components[1] = {value};
    SerializeFloats(components, maxDelta);
    value = components[0];
}

void StatePacker::Serialize(Vector3f& value, float maxDelta)
{
    float components[3] = {value.x, value.y, value.z};
    SerializeFloats(components, maxDelta);
    value = Vector3f(components[0], components[1], components[2]);
}

void StatePacker::Serialize(Quaternionf& value, float maxDelta)
{
    float components[4] = {value.x, value.y, value.z, value.w};
    SerializeFloats(components, maxDelta);
    value = Quaternionf(components[0], components[1], components[2], components[3]);
}

void StatePacker::Serialize(NetworkViewID& value)
{
    SerializeValue(
        value, Exact<NetworkViewID>, [this](const NetworkViewID& v) { v.Write(m_Stream); },
        [this](NetworkViewID& v) {
            // A failed read leaves the zero identifier, not a half-read one.
            if (NetworkViewID::Read(m_Stream, v))
                return true;
            v = NetworkViewID();
            return false;
        },
        true);
}

void StatePacker::Serialize(core_string& value)
{
    // A text that cannot be decoded yields the empty (plain) or the previous
    // (delta) text and leaves ReadOk alone.
    SerializeValue(
        value, Exact<core_string>,
        [this](const core_string& v) { netkit::EncodeText(v.c_str(), netkit::kMaxTextLength, m_Stream); },
        [this](core_string& v) {
            char buffer[netkit::kMaxTextLength];
            if (!netkit::DecodeText(buffer, sizeof(buffer), m_Stream))
            {
                if (!IsDelta())
                    v.clear();
                return false;
            }
            v = buffer;
            return true;
        },
        false);
}

void StatePacker::Serialize(uint8_t* bytes, int count)
{
    if (count <= 0)
        return;
    if (m_Reading)
    {
        if (!m_Stream.ReadBytes(bytes, static_cast<size_t>(count)))
            m_ReadOk = false;
    }
    else
    {
        m_Stream.WriteBytes(bytes, static_cast<size_t>(count));
        m_Changed = true;
    }
}
