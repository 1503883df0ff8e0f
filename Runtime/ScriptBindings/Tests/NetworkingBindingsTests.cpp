// The bit-stream and view-identifier bodies called through the registry by
// their internal-call names, over a real packer.
#include <gtest/gtest.h>

#include "Platform/NetKit/BitStream.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/ScriptBindings/Tests/ScriptBindingsTestSupport.h"

namespace
{
TEST(NetworkingBindings, BoolsTravelAsZeroOrOneAndDirectionIsExclusive)
{
    // One body serves both directions: the packer behind the handle decides whether the pointed-to
    // value is written to the stream or replaced from it.
    auto* serializeb = Body<void(ScriptingObject*, int32_t*)>("VelmoEngine.BitStream::Serializeb");
    auto* isReading = Body<ScriptingBool(ScriptingObject*)>("VelmoEngine.BitStream::get_isReading");
    auto* isWriting = Body<ScriptingBool(ScriptingObject*)>("VelmoEngine.BitStream::get_isWriting");
    auto* serializei = Body<void(ScriptingObject*, int32_t*)>("VelmoEngine.BitStream::Serializei");
    auto* serializec = Body<void(ScriptingObject*, uint16_t*)>("VelmoEngine.BitStream::Serializec");

    // The writer and the reader share this stream, so the reader must ask for the values in the
    // order they were written.
    netkit::BitStream stream;
    StatePacker writer(stream, false);
    FakeHandleObject writing(&writer);
    EXPECT_FALSE(isReading(writing.Get()));
    EXPECT_TRUE(isWriting(writing.Get()));
    int32_t five = 5, zero = 0, number = -77;
    uint16_t character = 0x0141; // only the low byte travels
    serializeb(writing.Get(), &five);
    serializeb(writing.Get(), &zero);
    serializei(writing.Get(), &number);
    serializec(writing.Get(), &character);
    // Writing also normalises the caller's own variable: 5 becomes 1. The character keeps its high
    // byte, although that byte is not sent.
    EXPECT_EQ(five, 1);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(character, 0x0141);
    // Each bool takes one bit, the integer 32 and the character 8, which makes 42 bits.
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 2u + 32u + 8u);

    StatePacker reader(stream, true);
    FakeHandleObject reading(&reader);
    EXPECT_TRUE(isReading(reading.Get()));
    EXPECT_FALSE(isWriting(reading.Get()));
    // The bools start at 9, a value no read can produce, so a body that leaves them untouched
    // fails.
    int32_t first = 9, second = 9, readNumber = 0;
    uint16_t readCharacter = 0;
    serializeb(reading.Get(), &first);
    serializeb(reading.Get(), &second);
    serializei(reading.Get(), &readNumber);
    serializec(reading.Get(), &readCharacter);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(readNumber, -77);
    // 0x0141 loses its high byte on the way and arrives as 0x41.
    EXPECT_EQ(readCharacter, 0x41);
}

TEST(NetworkingBindings, ViewIdentifiersCompareAllThreeWordsAndReadBackThroughTheStream)
{
    auto* compare = Body<ScriptingBool(const NetworkViewID*, const NetworkViewID*)>(
        "VelmoEngine.NetworkViewID::INTERNAL_CALL_Internal_Compare");
    auto* unassigned = Body<void(NetworkViewID*)>("VelmoEngine.NetworkViewID::INTERNAL_get_unassigned");
    auto* serializen = Body<void(ScriptingObject*, NetworkViewID*)>("VelmoEngine.BitStream::INTERNAL_CALL_Serializen");
    // Starts as a real identifier, so the comparison below proves that the body overwrote it.
    NetworkViewID zero = NetworkViewID::Scene(1);
    unassigned(&zero);
    const NetworkViewID allZero{0, 0, 0};
    EXPECT_TRUE(compare(&zero, &allZero));
    // The two differ only in the second argument, so a comparison that stopped at the shared 7
    // would wrongly call them equal.
    const NetworkViewID a = NetworkViewID::Scene(7, 1), b = NetworkViewID::Scene(7, 2);
    EXPECT_TRUE(compare(&a, &a));
    EXPECT_FALSE(compare(&a, &b));

    netkit::BitStream stream;
    StatePacker writer(stream, false);
    FakeHandleObject writing(&writer);
    // An allocated identifier, unlike the scene ones above; it must come back equal in full.
    NetworkViewID sent = NetworkViewID::Allocated(20000);
    serializen(writing.Get(), &sent);
    StatePacker reader(stream, true);
    FakeHandleObject reading(&reader);
    NetworkViewID received;
    serializen(reading.Get(), &received);
    EXPECT_EQ(received, sent);
}
} // namespace
