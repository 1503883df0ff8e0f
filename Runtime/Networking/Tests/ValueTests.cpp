/*
 * Checks that NetworkViewID and StatePacker put the expected bits on a BitStream and get the same
 * values back. The identifier tests write an id, then a marker byte, and read both, so an id that
 * takes too many or too few bits spoils the marker. The delta tests give writer and reader the
 * same previous record: the writer fills a stream and a new record, and the reader must rebuild
 * that record from the stream. Calls to Serialize carry no field names, so a reader has to repeat
 * the writer's order, types and deltas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/NetKit/BitStream.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Networking/StatePacker.h"

using netkit::BitStream;

namespace
{
TEST(NetworkViewIDTest, CompactFormsTakeTheirSizesAndRoundTrip)
{
    struct Case
    {
        NetworkViewID id;
        uint32_t bits; // 0: no form holds it
    };
    // The values sit on both sides of the size limits. A short scene id has 10 bits for the id and
    // 4 for the prefix, so 1023 with 15 fits 16 bits, while id 1024 or prefix 16 moves to 32. The
    // long scene form ends at 14 and 15 bits (16383, 32767). An allocated id has 14 bits in the
    // short form and 29 in the long one, which ends at 536870911.
    const Case cases[] = {
        {NetworkViewID::Scene(1023, 15), 16},   {NetworkViewID::Scene(1024, 0), 32},
        {NetworkViewID::Scene(5, 16), 32},      {NetworkViewID::Scene(16383, 32767), 32},
        {NetworkViewID::Scene(16384, 0), 0},    {NetworkViewID::Allocated(16383), 16},
        {NetworkViewID::Allocated(16384), 32},  {NetworkViewID::Allocated(536870911), 32},
        {NetworkViewID::Allocated(536870912), 0}, {NetworkViewID::Unassigned(), 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id.ToString().c_str());
        BitStream stream;
        // An id that no form holds must make Write return false and leave the stream empty, since
        // the next check then expects 0 bits.
        EXPECT_EQ(c.id.Write(stream), c.bits != 0);
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), c.bits);
        if (c.bits == 0)
            continue;
        stream.Write<uint8_t>(0x5A); // a following field must read back intact
        NetworkViewID read;
        ASSERT_TRUE(NetworkViewID::Read(stream, read));
        EXPECT_EQ(read, c.id);
        uint8_t next = 0;
        ASSERT_TRUE(stream.Read(next));
        EXPECT_EQ(next, 0x5A);
    }
    // The short scene form: 0, 0, prefix (4 bits), id (10 bits, low byte first).
    BitStream stream;
    NetworkViewID::Scene(0x3FF, 0xF).Write(stream);
    // The bits are 00, 1111 for the prefix, 11111111 for the low id byte and 11 for the two high
    // id bits. Cut into bytes that gives 00111111 and 11111111.
    EXPECT_EQ(stream.GetData()[0], 0x3F);
    EXPECT_EQ(stream.GetData()[1], 0xFF);
}

TEST(NetworkViewIDTest, IrregularIdentifiersReadBackAtEveryBitOffset)
{
    // Bit patterns that show a misplaced byte or bit, unlike all-ones limits.
    const NetworkViewID ids[] = {NetworkViewID::Scene(0x2A5, 0x9), NetworkViewID::Scene(0x1234, 0x5A5A),
                                 NetworkViewID::Scene(0x0C1, 0x1), NetworkViewID::Allocated(0x2C3D),
                                 NetworkViewID::Allocated(0x1234567), NetworkViewID::Allocated(0x4001)};
    // Scene 0x2A5 and 0x0C1 and allocated 0x2C3D fit the 16-bit form; the other three need 32
    // bits. Eight offsets cover each position an id can start at within a byte.
    for (const NetworkViewID& id : ids)
        for (uint32_t offset = 0; offset < 8; ++offset)
        {
            SCOPED_TRACE(testing::Message() << id.ToString().c_str() << " at bit " << offset);
            BitStream stream;
            for (uint32_t i = 0; i < offset; ++i)
                stream.WriteBit(i % 3 == 0);
            ASSERT_TRUE(id.Write(stream));
            stream.Write<uint8_t>(0xC3);
            // Moves the read position past the filler bits, which were written to shift the id and
            // are not part of it.
            stream.IgnoreBits(offset);
            NetworkViewID read;
            ASSERT_TRUE(NetworkViewID::Read(stream, read));
            EXPECT_EQ(read, id);
            uint8_t next = 0;
            ASSERT_TRUE(stream.Read(next));
            EXPECT_EQ(next, 0xC3);
        }
}

TEST(NetworkViewIDTest, ShortStreamsAndTheUnwrittenLongFormAreRefused)
{
    BitStream shortStream;
    NetworkViewID::Allocated(7).Write(shortStream);
    // The short form takes 16 bits. Two bytes less the one skipped bit leave 15, so the read fails
    // by a single bit.
    BitStream fifteen(shortStream.GetData(), 2);
    fifteen.IgnoreBits(1);
    // Starts from a real id, so the check below shows that a failed read resets its output instead
    // of leaving it alone.
    NetworkViewID read = NetworkViewID::Scene(3, 3);
    EXPECT_FALSE(NetworkViewID::Read(fifteen, read));
    EXPECT_EQ(read, NetworkViewID::Unassigned());

    // 1, 1 announces a 64-bit form: refused, nothing consumed.
    BitStream wide;
    wide.Write1();
    wide.Write1();
    // With the two leading ones this makes 64 bits, and another byte follows. The stream is
    // therefore long enough, and the refusal comes from the form, not from missing data.
    for (int i = 0; i < 62; ++i)
        wide.Write0();
    wide.Write<uint8_t>(9);
    read = NetworkViewID::Scene(3, 3);
    EXPECT_FALSE(NetworkViewID::Read(wide, read));
    EXPECT_EQ(read, NetworkViewID::Unassigned());
    EXPECT_EQ(wide.GetReadOffset(), 0u);

    // A long form cut short.
    BitStream cut;
    // 20000 is above 16383, so the id takes 32 bits; the three bytes kept below hold 24 of them.
    NetworkViewID::Allocated(20000).Write(cut);
    BitStream truncated(cut.GetData(), 3);
    EXPECT_FALSE(NetworkViewID::Read(truncated, read));
    EXPECT_EQ(read, NetworkViewID::Unassigned());
}

TEST(NetworkViewIDTest, TextNamesTheKind)
{
    EXPECT_EQ(NetworkViewID::Scene(4, 2).ToString(), "SceneID: 4 Level Prefix: 2");
    EXPECT_EQ(NetworkViewID::Allocated(151).ToString(), "AllocatedID: 151");
}

// A record written by one delta packer, fed to the next as previous state.
struct DeltaRun
{
    BitStream stream;
    // Holds the bytes of the values serialized so far, changed or not: four for an int32 or a
    // float component, one for a bool. A value's place in it depends on the sizes of those before
    // it.
    StateRecord record;
};

TEST(StatePackerTest, DeltaAgainstAnEmptyRecordCodesZeroAsOneBit)
{
    DeltaRun run;
    int32_t value = 0;
    {
        // No previous record means the value is compared with zero. These tests look at a record
        // after its packer's scope has closed, so none relies on it being complete while the
        // packer lives.
        StatePacker writer(run.stream, &run.record, nullptr, 0, false);
        writer.Serialize(value);
        EXPECT_EQ(run.stream.GetNumberOfBitsUsed(), 1u);
        EXPECT_FALSE(writer.HasChanged());
    }
    EXPECT_EQ(run.record.size(), 4u);

    StateRecord readRecord;
    // Starts away from 0, so the final check proves that the reader stored the implied zero and
    // did not just skip the value.
    int32_t read = 99;
    {
        StatePacker reader(run.stream, &readRecord, nullptr, 0, true);
        reader.Serialize(read);
        EXPECT_TRUE(reader.ReadOk());
    }
    EXPECT_EQ(read, 0);
    EXPECT_EQ(readRecord, run.record);
}

TEST(StatePackerTest, FloatsCompareInSinglePrecisionAndKeepTheSentValue)
{
    struct Case
    {
        float previous;
        float current;
        float maxDelta;
        bool changed;
    };
    // Near 1.0 floats lie about 1.19e-7 apart. 1.000005f is 42 steps above 1, about 5.007e-6, and
    // stays within 1e-5f; 1.00001f is 84 steps, about 1.0014e-5, and exceeds it. 2.0000002f is the
    // next float after 2, which a delta of 0 must still notice. A negative delta sends even an
    // equal value.
    const Case cases[] = {
        {1.000005f, 1.0f, 1e-5f, false}, {1.00001f, 1.0f, 1e-5f, true}, {2.0f, 2.0f, 0.0f, false},
        {2.0f, 2.0000002f, 0.0f, true},  {2.0f, 2.0f, -1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.previous << " -> " << c.current << " delta " << c.maxDelta);
        StateRecord previous(4);
        std::memcpy(previous.data(), &c.previous, 4);
        DeltaRun run;
        float value = c.current;
        {
            StatePacker writer(run.stream, &run.record, previous.data(), 4, false);
            writer.Serialize(value, c.maxDelta);
            EXPECT_EQ(writer.HasChanged(), c.changed);
        }
        EXPECT_EQ(run.record.size(), 4u);
        // One change bit, plus the 32 bits of the float when it is set.
        EXPECT_EQ(run.stream.GetNumberOfBitsUsed(), c.changed ? 33u : 1u);
        float recorded = 0;
        std::memcpy(&recorded, run.record.data(), 4);
        // An unchanged value is recorded as the previous one, not the current one: the first case
        // keeps 1.000005f although the sender holds 1.0f. If the current value were recorded,
        // sender and receiver would differ, and slow drift below the delta would never be sent.
        EXPECT_EQ(recorded, c.changed ? c.current : c.previous);

        StateRecord readRecord;
        float read = -7.0f;
        StatePacker reader(run.stream, &readRecord, previous.data(), 4, true);
        reader.Serialize(read, c.maxDelta);
        EXPECT_EQ(read, recorded);
    }
}

TEST(StatePackerTest, VectorsAndRotationsWriteEachComponentsBitAndValueAndReadBack)
{
    // Each component's change bit and value, in order, as single writes
    // would put them; the record keeps the previous value of an unchanged one.
    struct Case
    {
        const char* name;
        int components;
        float previous[4];
        float current[4];
        float maxDelta;
        // How many bytes of previous the packer gets. Components beyond them count as zero, so a
        // case must hold zeros there in previous: the expected side reads the array and ignores
        // this count.
        int previousBytes;
    };
    const float nan = std::nanf("");
    std::vector<Case> cases = {
        {"delta 0 demands equality", 4, {1, 2, 3, 4}, {1, 2.0000002f, 3, 4}, 0.0f, 16},
        {"negative delta changes all", 3, {1, 2, 3}, {1, 2, 3}, -1.0f, 12},
        {"short record reads zeros", 4, {1, 2, 0, 0}, {1, 2, 0, 5}, 1e-5f, 8},
        {"no record", 3, {0, 0, 0}, {0, 7, 0}, 1e-5f, 0},
        {"not a number changes", 3, {1, 2, 3}, {nan, 2, 3}, 1e-5f, 12},
    };
    // Every pattern of changed components of a rotation and a position.
    for (int components : {3, 4})
        for (int mask = 0; mask < (1 << components); ++mask)
        {
            // Adds 8 patterns for three components and 16 for four to the 5 cases above, 29 in
            // all, each run at 8 offsets.
            Case c{"pattern", components, {0.5f, -1, 2, 3}, {0.5f, -1, 2, 3}, 1e-5f, components * 4};
            // A set mask bit moves the component by 0.25, well over the delta; a clear one moves
            // it by 0.000005, which stays within it but is not equal. Mask 5 thus changes
            // components 0 and 2, and component 1 must keep its previous value in the record.
            for (int i = 0; i < components; ++i)
                c.current[i] += (mask >> i & 1) ? 0.25f : 0.000005f;
            cases.push_back(c);
        }
    for (const Case& c : cases)
        for (uint32_t offset = 0; offset < 8; ++offset)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", " << c.components << " components, current " << c.current[0] << " "
                                            << c.current[1] << " " << c.current[2] << " " << c.current[3] << ", offset "
                                            << offset);
            StateRecord previous(static_cast<size_t>(c.previousBytes));
            // The case without a record has an empty vector, whose data() may be null, and memcpy
            // must not get a null pointer even for zero bytes.
            if (!previous.empty())
                std::memcpy(previous.data(), c.previous, previous.size());
            // The reference is built with single stream writes and without StatePacker, so a
            // mistake in the packer cannot appear on both sides.
            BitStream expected;
            StateRecord expectedRecord(static_cast<size_t>(c.components) * 4);
            for (uint32_t i = 0; i < offset; ++i)
                expected.Write1();
            bool anyChanged = false;
            for (int i = 0; i < c.components; ++i)
            {
                // A negative delta makes nothing unchanged, zero asks for equality, and a positive
                // one accepts a difference up to and including itself. A NaN difference fails the
                // comparison, so NaN counts as changed.
                const bool unchanged = c.maxDelta >= 0.0f && (c.maxDelta == 0.0f ? c.current[i] == c.previous[i]
                                                                                  : std::fabs(c.current[i] - c.previous[i]) <= c.maxDelta);
                expected.WriteBit(!unchanged);
                if (!unchanged)
                    expected.Write(c.current[i]);
                anyChanged |= !unchanged;
                std::memcpy(expectedRecord.data() + i * 4, unchanged ? &c.previous[i] : &c.current[i], 4);
            }
            // A trailing value shows the stream continues right after.
            expected.Write<uint8_t>(0x5A);

            DeltaRun run;
            for (uint32_t i = 0; i < offset; ++i)
                run.stream.Write1();
            {
                StatePacker writer(run.stream, &run.record, previous.data(), c.previousBytes, false);
                if (c.components == 3)
                {
                    Vector3f value(c.current[0], c.current[1], c.current[2]);
                    writer.Serialize(value, c.maxDelta);
                }
                else
                {
                    Quaternionf value(c.current[0], c.current[1], c.current[2], c.current[3]);
                    writer.Serialize(value, c.maxDelta);
                }
                EXPECT_EQ(writer.HasChanged(), anyChanged);
            }
            run.stream.Write<uint8_t>(0x5A);
            // At offset 2, three components with one changed give 2 + 3 + 32 + 8 = 45 bits. This
            // must be an ASSERT: the memcmp below takes its length from expected and could
            // otherwise read past a shorter stream.
            ASSERT_EQ(run.stream.GetNumberOfBitsUsed(), expected.GetNumberOfBitsUsed());
            EXPECT_EQ(0, std::memcmp(run.stream.GetData(), expected.GetData(), expected.GetNumberOfBytesUsed()));
            ASSERT_EQ(run.record.size(), expectedRecord.size());
            // Bytes are compared because NaN is not equal to itself; == on floats would fail the
            // NaN case even with matching records.
            EXPECT_EQ(0, std::memcmp(run.record.data(), expectedRecord.data(), expectedRecord.size()));

            // The receiver, holding the same previous record, ends with the sender's.
            StateRecord readRecord;
            // 9 occurs in none of the cases, so a component the reader fails to set is noticed.
            float read[4] = {9, 9, 9, 9};
            run.stream.IgnoreBits(offset);
            {
                StatePacker reader(run.stream, &readRecord, previous.data(), c.previousBytes, true);
                if (c.components == 3)
                {
                    Vector3f value(9, 9, 9);
                    reader.Serialize(value, c.maxDelta);
                    // Relies on the vector holding x, y and z as consecutive floats. The fourth
                    // entry of read stays 9 and is outside the compared length.
                    std::memcpy(read, &value, 12);
                }
                else
                {
                    Quaternionf value(9, 9, 9, 9);
                    reader.Serialize(value, c.maxDelta);
                    std::memcpy(read, &value, 16);
                }
                EXPECT_TRUE(reader.ReadOk());
            }
            // Where a component did not change, the reader must deliver the previous value, so it
            // is held to the record and not to c.current.
            EXPECT_EQ(0, std::memcmp(read, expectedRecord.data(), expectedRecord.size()));
            ASSERT_EQ(readRecord.size(), expectedRecord.size());
            EXPECT_EQ(0, std::memcmp(readRecord.data(), expectedRecord.data(), expectedRecord.size()));
            uint8_t trailer = 0;
            EXPECT_TRUE(run.stream.Read(trailer));
            EXPECT_EQ(trailer, 0x5A);
        }
}

TEST(StatePackerTest, BoolsCostOneBitChangedOrNot)
{
    for (bool previousValue : {false, true})
        for (bool current : {false, true})
        {
            StateRecord previous(1, previousValue ? 1 : 0);
            DeltaRun run;
            bool value = current;
            {
                StatePacker writer(run.stream, &run.record, previous.data(), 1, false);
                writer.Serialize(value);
                // A change bit followed by the value would cost two bits for a changed bool; here
                // a change costs the same as none.
                EXPECT_EQ(run.stream.GetNumberOfBitsUsed(), 1u);
                EXPECT_EQ(writer.HasChanged(), previousValue != current);
            }
            EXPECT_EQ(run.record, StateRecord(1, current ? 1 : 0));
            // Starts as the opposite of the expected value, so a read that does nothing fails.
            bool read = !current;
            StateRecord readRecord;
            StatePacker reader(run.stream, &readRecord, previous.data(), 1, true);
            reader.Serialize(read);
            EXPECT_EQ(read, current);
        }
}

// Writes a state of several kinds against previous, answers the new record.
StateRecord WriteState(BitStream& stream, const StateRecord& previous, int32_t number, const core_string& text,
                       const Vector3f& position, const NetworkViewID& id)
{
    StateRecord record;
    {
        // An empty previous record becomes null with size 0, which is how a first message is
        // written.
        StatePacker packer(stream, &record, previous.empty() ? nullptr : previous.data(), static_cast<int>(previous.size()),
                           false);
        // Serialize also stores into its argument when reading, so the const parameters are copied
        // to locals first.
        int32_t n = number;
        core_string t = text;
        Vector3f p = position;
        NetworkViewID v = id;
        // The tests below read number, text, position with delta 0 and id in this order; a change
        // here must be made there too.
        packer.Serialize(n);
        packer.Serialize(t);
        packer.Serialize(p, 0.0f);
        packer.Serialize(v);
    }
    return record;
}

TEST(StatePackerTest, AChangedTextIsRecordedOnceSoLaterValuesStayInPlace)
{
    BitStream first;
    const StateRecord base = WriteState(first, {}, 5, "alpha", Vector3f(1, 2, 3), NetworkViewID::Allocated(60));
    BitStream second;
    const StateRecord next = WriteState(second, base, 5, "beta!", Vector3f(1, 2, 4), NetworkViewID::Allocated(60));
    // Both texts have five bytes, so the records must be equally long. A text entered twice would
    // make next longer.
    EXPECT_EQ(next.size(), base.size());

    // The receiver holds base and reads the second message.
    StateRecord readRecord;
    int32_t n = 0;
    core_string t;
    Vector3f p(0, 0, 0);
    NetworkViewID v;
    {
        // The reader gets base, the record the message was written against, and not next, which it
        // has to produce itself.
        StatePacker reader(second, &readRecord, base.data(), static_cast<int>(base.size()), true);
        reader.Serialize(n);
        reader.Serialize(t);
        // x and y did not change and are taken from base. If the text moved the position in base
        // wrongly, they would come out wrong even though the stream itself was read correctly.
        reader.Serialize(p, 0.0f);
        reader.Serialize(v);
        EXPECT_TRUE(reader.ReadOk());
    }
    EXPECT_EQ(n, 5);
    EXPECT_EQ(t, "beta!");
    EXPECT_EQ(p, Vector3f(1, 2, 4));
    EXPECT_EQ(v, NetworkViewID::Allocated(60));
    EXPECT_EQ(readRecord, next);
}

TEST(StatePackerTest, RunningOutOfBitsKeepsPreviousValuesAndReportsIt)
{
    BitStream first;
    const StateRecord base = WriteState(first, {}, 42, "kept", Vector3f(4, 5, 6), NetworkViewID::Scene(3));
    BitStream empty;
    StateRecord readRecord;
    // The stream holds no bits, so even the first change bit is missing and each value has to come
    // from base.
    StatePacker reader(empty, &readRecord, base.data(), static_cast<int>(base.size()), true);
    int32_t n = 0;
    core_string t = "mine";
    Vector3f p(0, 0, 0);
    NetworkViewID v;
    bool flag = true;
    reader.Serialize(n);
    reader.Serialize(t);
    reader.Serialize(p, 0.0f);
    reader.Serialize(v);
    EXPECT_FALSE(reader.ReadOk());
    EXPECT_EQ(n, 42);
    EXPECT_EQ(t, "kept");
    EXPECT_EQ(p, Vector3f(4, 5, 6));
    EXPECT_EQ(v, NetworkViewID::Scene(3));
    // The four values before it account for base, so flag has no previous value to fall back on
    // and keeps what the caller put in.
    reader.Serialize(flag);
    EXPECT_TRUE(flag);
}

TEST(StatePackerTest, PlainPackerWritesEveryValueAndReadsItBack)
{
    BitStream stream;
    bool b = true;
    char c = 'q';
    int16_t s = -1234;
    int32_t i = 123456789;
    float f = 0.25f;
    Vector3f v(1, -2, 3);
    Quaternionf q(0.5f, 0.5f, 0.5f, 0.5f);
    NetworkViewID id = NetworkViewID::Scene(12, 1);
    // Five bytes for four characters, since the accented one takes two in UTF-8. The bit count
    // below adds 40 bits for the text on top of its 16.
    core_string text = "t\xC3\xA9xt";
    uint8_t bytes[3] = {1, 2, 3};
    // Without a record there are no change bits and nothing to compare with: the deltas of 0.1f
    // passed below save no bits, and HasChanged reports true.
    StatePacker writer(stream, false);
    writer.Serialize(b);
    writer.Serialize(c);
    writer.Serialize(s);
    writer.Serialize(i);
    writer.Serialize(f, 0.1f);
    writer.Serialize(v, 0.1f);
    writer.Serialize(q, 0.1f);
    writer.Serialize(id);
    writer.Serialize(text);
    writer.Serialize(bytes, 3);
    EXPECT_TRUE(writer.HasChanged());
    // 1 + 8 + 16 + 32 + 32 + 96 + 128 + 16 + (16 + 40) + 24 bits.
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 409u);

    bool rb = false;
    char rc = 0;
    int16_t rs = 0;
    int32_t ri = 0;
    float rf = 0;
    Vector3f rv(0, 0, 0);
    Quaternionf rq(0, 0, 0, 1);
    NetworkViewID rid;
    core_string rtext;
    uint8_t rbytes[3] = {};
    StatePacker reader(stream, true);
    reader.Serialize(rb);
    reader.Serialize(rc);
    reader.Serialize(rs);
    reader.Serialize(ri);
    reader.Serialize(rf, 0.1f);
    reader.Serialize(rv, 0.1f);
    reader.Serialize(rq, 0.1f);
    reader.Serialize(rid);
    reader.Serialize(rtext);
    reader.Serialize(rbytes, 3);
    EXPECT_TRUE(reader.ReadOk());
    EXPECT_EQ(rb, b);
    EXPECT_EQ(rc, c);
    EXPECT_EQ(rs, s);
    EXPECT_EQ(ri, i);
    EXPECT_EQ(rf, f);
    EXPECT_EQ(rv, v);
    EXPECT_EQ(rq.w, q.w);
    EXPECT_EQ(rid, id);
    EXPECT_EQ(rtext, text);
    EXPECT_EQ(0, std::memcmp(rbytes, bytes, 3));

    // Past the end: the value stays, a view identifier becomes zero.
    int32_t untouched = 8;
    NetworkViewID zeroed = NetworkViewID::Scene(1);
    // A plain reader has no previous record to take a value from, unlike the delta reader in the
    // test above.
    reader.Serialize(untouched);
    reader.Serialize(zeroed);
    EXPECT_FALSE(reader.ReadOk());
    EXPECT_EQ(untouched, 8);
    EXPECT_EQ(zeroed, NetworkViewID::Unassigned());
}
} // namespace
