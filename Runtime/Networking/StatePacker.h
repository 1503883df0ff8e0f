#pragma once
// Reads or writes typed values on a kit bit stream, optionally as deltas
// against the state exchanged before. In delta mode each value also lives in
// a previous-state and a new-state record (host byte order, wire order of
// values, never sent): an unchanged value costs one 0 bit, a changed one a 1
// bit and the value. Booleans always cost exactly their bit. The caller owns
// the stream and both records and swaps the records after each message.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Networking/NetworkViewID.h"

namespace netkit
{
class BitStream;
}
struct Vector3f;
struct Quaternionf;

typedef dynamic_array<uint8_t, kMemNetwork> StateRecord;

class StatePacker
{
public:
    // Plain packer: every value is written as is.
    StatePacker(netkit::BitStream& stream, bool reading);
    // Delta packer: previousState may be null (every previous value is zero
    // or the empty text); newState is emptied and holds this message's
    // record, at its exact length once the packer is gone.
    StatePacker(netkit::BitStream& stream, StateRecord* newState, const uint8_t* previousState, int previousSize,
                bool reading);
    ~StatePacker();
    StatePacker(const StatePacker&) = delete;
    StatePacker& operator=(const StatePacker&) = delete;

    void Serialize(bool& value);
    void Serialize(char& value);
    void Serialize(int16_t& value);
    void Serialize(int32_t& value);
    // A change of at most maxDelta (single precision) counts as unchanged; 0
    // demands equality, a negative one makes every value a change.
    void Serialize(float& value, float maxDelta);
    void Serialize(Vector3f& value, float maxDelta);
    void Serialize(Quaternionf& value, float maxDelta);
    void Serialize(NetworkViewID& value);
    void Serialize(core_string& value);
    // Exactly count raw bytes, outside delta mode (the count is not sent).
    void Serialize(uint8_t* bytes, int count);

    bool IsReading() const { return m_Reading; }
    bool IsWriting() const { return !m_Reading; }
    // Whether a write differed from the previous state (always outside delta mode).
    bool HasChanged() const { return m_Changed; }
    // False once a read found too few bits.
    bool ReadOk() const { return m_ReadOk; }
    bool IsDelta() const { return m_NewState != nullptr; }
    netkit::BitStream& GetStream() { return m_Stream; }

private:
    template<class T, class Equal, class WriteFn, class ReadFn>
    void SerializeValue(T& value, Equal equal, WriteFn write, ReadFn read, bool failureClearsReadOk);
    template<class T>
    T TakePrevious();
    template<class T>
    void Record(const T& value);
    uint8_t* Append(size_t count);
    void SerializeFloatComponent(float& value, float maxDelta);
    // The one to four components of one value.
    template<int Count>
    void SerializeFloats(float (&values)[Count], float maxDelta);
    void SerializeFloatsOneByOne(float* values, int count, float maxDelta);
    void TakePreviousFloats(float* previous, int count);
    void WriteChangedFloats(const float* values, const float* previous, int count, uint32_t changed, uint8_t* record);

    netkit::BitStream& m_Stream;
    int m_ReadPosition = 0;
    const uint8_t* m_PreviousState = nullptr;
    int m_PreviousSize = 0;
    StateRecord* m_NewState = nullptr;
    int m_WritePosition = 0;
    bool m_Changed = false;
    bool m_Reading;
    bool m_ReadOk = true;
};
