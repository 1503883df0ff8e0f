/*
 * Checks how animation clips are stored, by writing them and reading them back with the native,
 * byte-swapped and type-checked readers. The helpers at the top build the expected bytes by hand
 * in field order, so that reader and writer are both held to a layout neither of them produced.
 * RoundTrip and SafeRoundTrip carry a clip through bytes into a new one, the second with a type
 * tree made from the source. Other tests feed in damaged sizes and counts, older layouts and a
 * whole serialized file. The last ones cover reference remapping and the type tree itself.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Animation/Tests/AnimationTestSupport.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Serialize/AnimationCurveTransfer.h"
#include "Runtime/Serialize/BlobTransfers.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
uint32_t Hash(const char* text)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), text, std::strlen(text)));
}

// The default muscle clip as its layout table stores it.
StoredBytes DefaultMuscleClip()
{
    // The calls follow the stored order of the fields, so a field added to the muscle clip has to
    // be added here at the same place. The zeros calls count four-byte items, not bytes.
    StoredBytes b;
    b.identity().zeros(4).zeros(4);         // m_RootX, m_LookAtPosition, m_LookAtWeight
    // Arrays are stored as a count followed by their elements, also where the count is fixed in
    // memory.
    b.u32(4);                              // m_GoalArray
    for (int i = 0; i < 4; ++i)
        b.identity().zeros(2).zeros(4).zeros(1);
    for (int hand = 0; hand < 2; ++hand)
        b.identity().u32(20).zeros(20).zeros(4);
    b.u32(52).zeros(52);                   // m_DoFArray
    // Seven vectors of four floats each, hence 28 zeros.
    b.u32(7).zeros(28);                    // m_TDoFArray
    b.identity().identity().identity();    // m_StartX, m_LeftFootStartX, m_RightFootStartX
    b.zeros(4);                            // m_AverageSpeed
    b.u32(0).u32(0);                       // m_StreamedClip
    b.i32(0).u32(0).f32(0).f32(0).u32(0);  // m_DenseClip
    b.u32(0);                              // m_ConstantClip
    b.u32(0);                              // m_Binding's m_ValueArray
    // The stop time is the only one of these that is not 0, so a default clip lasts one second.
    b.floats({0, 1, 0, 0, 0, 0});          // m_StartTime .. m_AverageAngularSpeed
    // One index for each humanoid curve name, 0 to 154, with -1 as the default.
    b.u32(155);
    for (int i = 0; i < 155; ++i)
        b.i32(-1);
    b.u32(0).u32(0);                       // m_ValueArrayDelta, m_ValueArrayReferencePose
    // Ten flags of one byte; the single 1 is m_KeepOriginalPositionY. The alignment after them
    // pads the ten bytes to twelve.
    for (uint8_t flag : {0, 0, 0, 0, 0, 0, 0, 1, 0, 0})
        b.u8(flag);
    return b.align();
}

// A whole clip: name, flags, field 5 empty, field 6 as given, fields 7-18
// empty or default but the stored muscle-clip size.
StoredBytes ClipBytes(const char* name, bool compressed, const StoredBytes& field6, uint32_t muscleClipSize = 0)
{
    StoredBytes b;
    // The three flag bytes after the name are padded before the first array count.
    b.text(name).u8(0).u8(compressed ? 1 : 0).u8(1).align();
    b.u32(0).append(field6);
    b.u32(0).u32(0).u32(0).u32(0).u32(0);  // m_EulerCurves .. m_PPtrCurves
    b.f32(60.0f).i32(0).zeros(6);          // m_SampleRate, m_WrapMode, m_Bounds
    // The size stands in front of the muscle clip because a reader has to reserve that much before
    // it starts to build the blob.
    b.u32(muscleClipSize).append(DefaultMuscleClip());
    b.u32(0).u32(0);                       // m_ClipBindingConstant
    b.u32(0);                              // m_Events
    return b;
}

QuaternionCurve RotationCurve(const char* path, std::initializer_list<KeyframeQuaternion> keys)
{
    QuaternionCurve curve;
    curve.m_Path = path;
    // Keys go into the array exactly as given, in order and with their slopes; a curve with no
    // keys is allowed.
    for (const KeyframeQuaternion& key : keys)
        curve.m_Curve.m_Curve.push_back(key);
    return curve;
}

// Slopes left out are zero. Passing only the in slope therefore gives a key whose two slopes
// differ.
KeyframeQuaternion Key(float time, Quaternionf value, Quaternionf in = Quaternionf(0, 0, 0, 0), Quaternionf out = Quaternionf(0, 0, 0, 0))
{
    KeyframeQuaternion key;
    key.time = time;
    key.value = value;
    key.inSlope = in;
    key.outSlope = out;
    return key;
}

// Adds round trips to the clip fixture. Writing and reading get the same options, because an
// option can leave fields out of the bytes and the reader has to know that too.
class AnimationClipTransferTest : public AnimationClipTest
{
protected:
    AnimationClip* RoundTrip(AnimationClip& source, TransferOptions options = kNoTransferOptions)
    {
        AnimationClip* back = NewClip();
        ReadObjectBytes(*back, WriteObjectBytes(source, options), options);
        return back;
    }
    AnimationClip* SafeRoundTrip(AnimationClip& source, TransferOptions options = kNoTransferOptions)
    {
        TypeTree tree;
        // The tree is generated with the options used for writing, so that it describes exactly
        // the fields present in the bytes.
        GenerateTypeTree(source, sizeof(AnimationClip), tree, options);
        AnimationClip* back = NewClip();
        ReadObjectBytesSafe(*back, WriteObjectBytes(source, options), tree, options);
        return back;
    }
};
}

// Goldens written from the layout tables: a round trip alone would hide
// mistakes made the same way in the writer and the readers.
TEST_F(AnimationClipTransferTest, EmptyClipMatchesTheLayoutByteForByte)
{
    AnimationClip* clip = NewClip();
    clip->SetName("Idle");
    const StoredBytes expected = ClipBytes("Idle", false, StoredBytes().u32(0));
    EXPECT_EQ(expected.data, WriteObjectBytes(*clip, kNoTransferOptions));
    ASSERT_NE(nullptr, clip->GetMuscleClipBlob()) << "writing creates the default blob";
    EXPECT_EQ(0u, clip->GetMuscleClipSize());

    // The first pass reads the bytes built by hand, the second a stream written in the other byte
    // order. Both have to end in the same native bytes.
    for (int swapped = 0; swapped < 2; ++swapped)
    {
        AnimationClip* back = NewClip();
        if (swapped)
            ReadObjectBytesSwapped(*back, WriteObjectBytes(*clip, SwappedByteOrderOption), kNoTransferOptions);
        else
            ReadObjectBytes(*back, expected.data, kNoTransferOptions);
        const kinetra::ClipMuscleConstant* blob = back->GetMuscleClipBlob();
        ASSERT_NE(nullptr, blob);
        EXPECT_EQ(1.0f, blob->m_StopTime);
        EXPECT_TRUE(blob->m_KeepOriginalPositionY);
        // The last of the 155 indices; a reader that stopped short or lost its place would not
        // show -1 here.
        EXPECT_EQ(-1, blob->m_IndexArray[154]);
        EXPECT_EQ(1.0f, blob->m_DeltaPose.m_GoalArray[3].m_X.q.w);
        ASSERT_FALSE(blob->m_Clip.IsNull());
        EXPECT_FALSE(blob->m_Clip->m_Binding.IsNull());
        EXPECT_EQ(nullptr, back->GetMuscleClip()) << "size 0: not offered to the animator";
        // Writing the clip again also covers the fields not looked at one by one above.
        EXPECT_EQ(expected.data, WriteObjectBytes(*back, kNoTransferOptions));
    }
}

// The stored muscle-clip size is the size of the allocator's first block: a
// damaged one (2 and 4 GB) reserves no more than the clip's bytes can fill,
// in every reader, and is carried unchanged; a sound one is reserved as stored.
TEST_F(AnimationClipTransferTest, AStoredMuscleClipSizeReservesNoMoreThanTheBytesCanFill)
{
    for (uint32_t stored : {256u, 0x80000000u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(stored);
        const StoredBytes bytes = ClipBytes("Damaged", false, StoredBytes().u32(0), stored);
        AnimationClip* plain = NewClip();
        ReadObjectBytes(*plain, bytes.data, kNoTransferOptions);
        // Swapped bytes come from the clip just read, which works only because that clip carries
        // the stored size unchanged, even a damaged one.
        AnimationClip* swapped = NewClip();
        ReadObjectBytesSwapped(*swapped, WriteObjectBytes(*plain, SwappedByteOrderOption), kNoTransferOptions);
        TypeTree tree;
        GenerateTypeTree(*plain, sizeof(AnimationClip), tree, kNoTransferOptions);
        AnimationClip* checked = NewClip();
        ReadObjectBytesSafe(*checked, bytes.data, tree, kNoTransferOptions);
        const char* readers[] = {"plain", "swapped", "type-checked"};
        AnimationClip* backs[] = {plain, swapped, checked};
        for (int r = 0; r < 3; ++r)
        {
            SCOPED_TRACE(readers[r]);
            // The first block of the allocator shows how much the reader really reserved.
            const kinetra::memory::ChainedAllocator::Block* first = backs[r]->GetAllocator().GetHead();
            ASSERT_NE(nullptr, first);
            if (stored == 256u)
                EXPECT_EQ(256u, first->capacity);
            else
                EXPECT_LT(first->capacity, size_t(1) << 20) << "the clip is " << bytes.data.size() << " bytes";
            // The size kept by the clip is the stored number, not the smaller amount reserved, so
            // that writing the clip again gives back the same bytes.
            EXPECT_EQ(stored, backs[r]->GetMuscleClipSize());
            ASSERT_NE(nullptr, backs[r]->GetMuscleClipBlob());
            EXPECT_EQ(1.0f, backs[r]->GetMuscleClipBlob()->m_StopTime);
            EXPECT_EQ(bytes.data, WriteObjectBytes(*backs[r], kNoTransferOptions));
        }
    }
}

TEST_F(AnimationClipTransferTest, OneCompressedCurveMatchesTheLayoutByteForByte)
{
    AnimationClip* clip = NewClip();
    clip->SetName("Nod");
    clip->SetCompressed(true);
    // One key at time 0 with no rotation and zero slopes is the smallest curve that still fills
    // each part of the compressed record.
    clip->GetRotationCurves().push_back(RotationCurve("a", {Key(0.0f, Quaternionf(0, 0, 0, 1))}));
    StoredBytes field6;
    field6.u32(1).text("a");
    field6.u32(1).u32(0).u8(0).align();                          // m_Times: one item of 0 bits
    // A rotation packs into 32 bits: 3 for the header, 9 for x, 10 for y and 10 for z. So 3 + (255
    // << 3) + (511 << 12) + (511 << 22) gives 0x7fdff7fb, stored after a count of 1 and a length
    // of 4 bytes.
    field6.u32(1).u32(4).u32(0x7fdff7fb);                        // m_Values: header 3, x 255, y 511, z 511
    // One key has four slope components. The out slopes equal the in slopes and are not stored,
    // which leaves four items; as these are all alike, the start value is enough and there are no
    // data bytes.
    field6.u32(4).f32(0).f32(0).u32(0).u8(0).align();            // m_Slopes: four equal values, bit size 0
    field6.i32(2).i32(2);
    const StoredBytes expected = ClipBytes("Nod", true, field6);
    EXPECT_EQ(expected.data, WriteObjectBytes(*clip, kNoTransferOptions));
}

TEST_F(AnimationClipTransferTest, UncompressedCurvesRoundTripExactlyInEveryReader)
{
    AnimationClip* clip = NewClip();
    clip->SetName("Spin");
    clip->SetLegacy(true);
    clip->SetWrapMode(2);
    clip->SetSampleRate(30.0f);
    clip->SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    // The second key has an in slope only, so a reader that mixed up the two slopes would not
    // reproduce the bytes.
    clip->GetRotationCurves().push_back(RotationCurve("Body", {Key(0.0f, Quaternionf(0, 0, 0, 1)), Key(0.333f, Quaternionf(0, 0.5f, 0, 0.866f), Quaternionf(0.1f, 0.2f, 0.3f, 0.4f))}));
    Vector3Curve position;
    position.path = "Body";
    position.curve.AddKey(KeyframeVector3(1.5f, Vector3f(0, 1, 0)));
    clip->GetPositionCurves().push_back(position);
    FloatCurve alpha;
    alpha.attribute = "m_Color.a";
    alpha.path = "Body/Face";
    alpha.classID = 23;
    alpha.curve.AddKey(Keyframe(0.25f, 0.5f));
    clip->GetFloatCurves().push_back(alpha);
    AnimationEvent event;
    event.time = 1.0f;
    event.functionName = "OnStep";
    event.data = "left";
    event.floatParameter = 0.5f;
    event.intParameter = 3;
    clip->GetEvents().push_back(event);

    const std::vector<uint8_t> bytes = WriteObjectBytes(*clip, kNoTransferOptions);
    // The third clip is created empty here and filled by the swapped read on the next line.
    AnimationClip* backs[] = {RoundTrip(*clip), SafeRoundTrip(*clip), NewClip()};
    ReadObjectBytesSwapped(*backs[2], WriteObjectBytes(*clip, SwappedByteOrderOption), kNoTransferOptions);
    for (AnimationClip* back : backs)
    {
        ASSERT_EQ(1u, back->GetRotationCurves().size());
        // The second key is the one with a time, value and slope that are not round or zero.
        const KeyframeQuaternion& key = back->GetRotationCurves()[0].m_Curve.m_Curve[1];
        EXPECT_EQ(0.333f, key.time);
        EXPECT_EQ(0.866f, key.value.w);
        EXPECT_EQ(0.3f, key.inSlope.z);
        EXPECT_EQ("Body", back->GetRotationCurves()[0].m_Path);
        EXPECT_EQ(1.5f, back->GetPositionCurves()[0].curve.GetKey(0).time);
        EXPECT_EQ("m_Color.a", back->GetFloatCurves()[0].attribute);
        EXPECT_EQ(23, back->GetFloatCurves()[0].classID);
        EXPECT_EQ("left", back->GetEvents()[0].data);
        EXPECT_EQ(3, back->GetEvents()[0].intParameter);
        EXPECT_TRUE(back->IsLegacy());
        EXPECT_EQ(2, back->GetWrapMode());
        EXPECT_EQ(30.0f, back->GetSampleRate());
        EXPECT_EQ(6.0f, back->GetBounds().m_Extent.z);
        // Compares with the bytes of the source, so differences in fields not checked above would
        // show as well.
        EXPECT_EQ(bytes, WriteObjectBytes(*back, kNoTransferOptions));
    }
}

TEST_F(AnimationClipTransferTest, CompressedCurvesComeBackQuantised)
{
    AnimationClip* clip = NewClip();
    clip->SetCompressed(true);
    const Quaternionf slope(0.25f, 0.25f, 0.25f, 0.25f);
    // Times are kept in hundredths: 0.015 comes back as 0.01. The loss does not shift the next
    // key, which still comes back at 1.
    clip->GetRotationCurves().push_back(
        RotationCurve("times", {Key(0.0f, Quaternionf(0, 0, 0, 1)), Key(0.015f, Quaternionf(0, 0, 0, 1)), Key(1.0f, Quaternionf(0, 0, 0, 1))}));
    // Negative times cannot be stored. The first key moves to 0 and the second from 0.5 to 1, so
    // the distance of one second between them is kept.
    clip->GetRotationCurves().push_back(RotationCurve("early", {Key(-0.5f, Quaternionf(0, 0, 0, 1)), Key(0.5f, Quaternionf(0, 0, 0, 1))}));
    clip->GetRotationCurves().push_back(RotationCurve("flip", {Key(0.0f, Quaternionf(0, 0, 0, -1), slope, slope)}));

    SerializeLogCapture log;
    // Both clips are made before the first pass of the loop, each by one write, which accounts for
    // the two messages counted after it.
    for (AnimationClip* back : {RoundTrip(*clip), SafeRoundTrip(*clip)})
    {
        ASSERT_EQ(3u, back->GetRotationCurves().size());
        const auto& times = back->GetRotationCurves()[0].m_Curve.m_Curve;
        ASSERT_EQ(3u, times.size());
        EXPECT_EQ(0.0f, times[0].time);
        EXPECT_FLOAT_EQ(0.01f, times[1].time);
        EXPECT_FLOAT_EQ(1.0f, times[2].time);
        const auto& early = back->GetRotationCurves()[1].m_Curve.m_Curve;
        EXPECT_EQ(0.0f, early[0].time);
        EXPECT_FLOAT_EQ(1.0f, early[1].time);
        const KeyframeQuaternion& flip = back->GetRotationCurves()[2].m_Curve.m_Curve[0];
        // Zero has no exact code. It falls to 255 of 511 for x, and 255 / 511 * 2 - 1 is about
        // -0.002; for y and z it is 511 of 1023, or about -0.001. The dropped largest component w
        // is rebuilt as about -1.
        EXPECT_NEAR(-0.002f, flip.value.x, 0.0005f);
        EXPECT_NEAR(-0.001f, flip.value.y, 0.0005f);
        EXPECT_NEAR(-0.001f, flip.value.z, 0.0005f);
        EXPECT_NEAR(-1.0f, flip.value.w, 0.0001f);
        EXPECT_EQ(0.25f, flip.inSlope.x) << "equal slopes are stored as the start value";
        EXPECT_EQ(0.25f, flip.outSlope.w);
        EXPECT_EQ(4, back->GetRotationCurves()[0].m_Curve.m_RotationOrder);
    }
    EXPECT_EQ(2u, log.Messages().size()) << "one negative-time message per write";

    // The compressed record of the equal-slope curve keeps no slope bits.
    AnimationClip::CompressedCurves compressed;
    // Compresses directly, without a stream, to look at the packed record itself.
    clip->CompressRotationCurves(compressed);
    EXPECT_EQ(0, compressed[2].m_Slopes.m_BitSize);
    EXPECT_EQ(4u, compressed[2].m_Slopes.m_NumItems);
    EXPECT_TRUE(compressed[2].m_Slopes.m_Data.empty());
    // (0, 0, 0, -1): w is the largest and negative, header 3 + 4; x takes the next 9 bits.
    ASSERT_EQ(4u, compressed[2].m_Values.m_Data.size());
    // Copied instead of cast, because the byte array need not be aligned for a 32-bit read.
    uint32_t packed = 0;
    std::memcpy(&packed, compressed[2].m_Values.m_Data.data(), 4);
    // The largest component is w, number 3, and its negative sign adds 4.
    EXPECT_EQ(7u, packed & 7u);
    EXPECT_EQ(255u, (packed >> 3) & 511u);
    EXPECT_EQ(511u, (packed >> 12) & 1023u);
}

// The binary readers decode each compressed record as it is read, reusing
// one record's buffers: curves of every shape after one another (separate
// out slopes, one key, no keys, more keys than a decode block) must come back
// exactly as their records decode on their own, in every reader, and the
// fields after them must still be read from the right place.
TEST_F(AnimationClipTransferTest, CompressedCurvesOfEveryShapeDecodeAlikeInEveryReader)
{
    AnimationClip* clip = NewClip();
    clip->SetCompressed(true);
    clip->SetSampleRate(24.0f);
    std::vector<KeyframeQuaternion> many;
    // The angle runs from 0 to 2.73, so the largest component changes on the way: w at first, x
    // from about key 12, and w again near the end, now negative.
    for (int k = 0; k < 40; ++k)
    {
        const float a = 0.07f * float(k);
        many.push_back(Key(float(k) / 30.0f, Quaternionf(std::sin(a), 0, 0, std::cos(a)), Quaternionf(0.5f, 0, 0, -0.25f)));
    }
    const Quaternionf in(0.1f, -0.2f, 0.3f, 0.0f), out(-0.4f, 0.5f, 0.0f, 0.6f);
    // The second key swaps the two slopes of the first, so in and out slopes differ on both keys
    // and have to be stored separately.
    clip->GetRotationCurves().push_back(RotationCurve("separate slopes", {Key(0.0f, Quaternionf(0, 0, 0, 1), in, out), Key(0.5f, Quaternionf(0, 0.6f, 0, 0.8f), out, in)}));
    clip->GetRotationCurves().push_back(RotationCurve("one key", {Key(0.25f, Quaternionf(0.6f, 0, 0, -0.8f))}));
    // An empty curve between filled ones: keys left in the reused record from the curve before
    // would appear here.
    clip->GetRotationCurves().push_back(RotationCurve("no keys", {}));
    QuaternionCurve longCurve;
    longCurve.m_Path = "more keys than a block, and a longer path than the others";
    longCurve.m_Curve.m_Curve.assign(many.begin(), many.end());
    // The long curve is followed by a short one, so that leftovers of the longer path, keys or
    // slopes would show in the last curve.
    clip->GetRotationCurves().push_back(longCurve);
    clip->GetRotationCurves().push_back(RotationCurve("short", {Key(0.0f, Quaternionf(0, 0, 0, 1)), Key(1.0f, Quaternionf(0, 0, 0.6f, 0.8f))}));

    // The expected curves come from compressing and decompressing in memory, with no reader
    // involved. Comparing with the source keys would fail, since compression loses precision.
    AnimationClip::CompressedCurves compressed;
    clip->CompressRotationCurves(compressed);
    std::vector<QuaternionCurve> expected(compressed.size());
    for (size_t i = 0; i < compressed.size(); ++i)
        compressed[i].DecompressQuaternionCurve(expected[i]);

    AnimationClip* swapped = NewClip();
    ReadObjectBytesSwapped(*swapped, WriteObjectBytes(*clip, SwappedByteOrderOption), kNoTransferOptions);
    const std::pair<const char*, AnimationClip*> readers[] = {
        {"native", RoundTrip(*clip)}, {"swapped", swapped}, {"type-checked", SafeRoundTrip(*clip)}};
    for (const auto& [reader, back] : readers)
    {
        SCOPED_TRACE(reader);
        ASSERT_EQ(expected.size(), back->GetRotationCurves().size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            // Curves are compared by position, so the readers have to keep their order as well.
            const QuaternionCurve& got = back->GetRotationCurves()[i];
            EXPECT_EQ(expected[i].m_Path, got.m_Path);
            const auto& want = expected[i].m_Curve.m_Curve;
            ASSERT_EQ(want.size(), got.m_Curve.m_Curve.size()) << expected[i].m_Path;
            for (size_t k = 0; k < want.size(); ++k)
                EXPECT_EQ(0, std::memcmp(&want[k], &got.m_Curve.m_Curve[k], sizeof(KeyframeQuaternion))) << expected[i].m_Path << " key " << k;
        }
        // The sample rate is stored after the curves; a reader that took a wrong number of bytes
        // for one of them would get it wrong.
        EXPECT_EQ(24.0f, back->GetSampleRate());
    }
    // Guards the test data: if both slopes decoded alike, the case of separate out slopes would
    // not be covered at all.
    EXPECT_NE(expected[0].m_Curve.m_Curve[0].inSlope.x, expected[0].m_Curve.m_Curve[0].outSlope.x) << "out slopes stored apart";
}

// A count of compressed records that the bytes left cannot hold is refused
// as corrupt, not sized by.
TEST_F(AnimationClipTransferTest, ACompressedRecordCountBeyondTheBytesReadsNoCurves)
{
    AnimationClip* back = NewClip();
    SerializeLogCapture log;
    // A curve already in the clip shows that the refused read empties the list instead of leaving
    // the old content.
    back->GetRotationCurves().push_back(RotationCurve("before", {Key(0.0f, Quaternionf(0, 0, 0, 1))}));
    // The count claims 268,435,456 records, while only the rest of an ordinary clip follows it.
    ReadObjectBytes(*back, ClipBytes("huge", true, StoredBytes().u32(0x10000000u)).data, kNoTransferOptions);
    EXPECT_TRUE(back->GetRotationCurves().empty());
}

TEST_F(AnimationClipTransferTest, StripOptionDropsTheRotationCurvesOfCompressedClips)
{
    AnimationClip* clip = NewClip();
    clip->SetCompressed(true);
    clip->GetRotationCurves().push_back(RotationCurve("a", {Key(0.0f, Quaternionf(0, 0, 0, 1))}));
    // The options go to the writer and the reader alike; without them on the reading side, the
    // reader would expect a field that the bytes do not contain.
    AnimationClip* back = RoundTrip(*clip, StripCompressedRotationCurvesOption);
    EXPECT_TRUE(back->GetRotationCurves().empty());
    EXPECT_TRUE(SafeRoundTrip(*clip, StripCompressedRotationCurvesOption)->GetRotationCurves().empty());

    TypeTree stripped, full;
    GenerateTypeTree(*clip, sizeof(AnimationClip), stripped, StripCompressedRotationCurvesOption);
    GenerateTypeTree(*clip, sizeof(AnimationClip), full, kNoTransferOptions);
    // Looks only at the direct children of the root node, which are the clip's own fields.
    auto hasField = [](const TypeTree& tree, const char* name) {
        for (int child = tree.FirstChild(0); child != TypeTree::kNone; child = tree.NextSibling(child))
            if (std::strcmp(tree.FieldName(child), name) == 0)
                return true;
        return false;
    };
    EXPECT_FALSE(hasField(stripped, "m_CompressedRotationCurves"));
    EXPECT_TRUE(hasField(full, "m_CompressedRotationCurves"));
    EXPECT_EQ(6, full.NodeAt(0).m_Version);
}

namespace
{
// Older clip layouts, as far as the converting reader looks at them.
template<int Version, bool WithAnimationType>
struct OldClip
{
    // The same type name as the real clip, so that the reader takes the old data for an earlier
    // version of that type.
    static const char* GetTypeString() { return "AnimationClip"; }
    core_string m_Name = "Old";
    dynamic_array<FloatCurve, kMemAnimation> m_FloatCurves;
    // The value 2 is read as not legacy. When the field is missing altogether, the converted clip
    // is legacy.
    int32_t m_AnimationType = 2;
    int32_t m_MuscleClipSize = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version goes into the type tree, which is where the reader learns that it has to
        // convert.
        transfer.SetVersion(Version);
        TRANSFER(m_Name);
        TRANSFER(m_FloatCurves);
        // Leaving the field out of both tree and bytes gives the reader a layout in which it does
        // not exist, which is different from storing 0.
        if (WithAnimationType)
            TRANSFER(m_AnimationType);
        TRANSFER(m_MuscleClipSize);
    }
};

// Tree and bytes are made from the same old struct, so they agree with each other but not with the
// current clip. The reader has to match the fields by name and convert what changed.
template<class Old>
void SafeReadOld(Old& old, AnimationClip& clip)
{
    TypeTree tree;
    BuildTypeTree(old, tree, "AnimationClip");
    ReadObjectBytesSafe(clip, WriteFields(old), tree, kNoTransferOptions);
}
}

TEST_F(AnimationClipTransferTest, OlderVersionsConvertAnimationTypeAndMotionCurves)
{
    OldClip<5, true> typed;
    AnimationClip* generic = NewClip();
    SafeReadOld(typed, *generic);
    EXPECT_FALSE(generic->IsLegacy());
    EXPECT_EQ("Old", std::string(generic->GetName()));

    OldClip<5, false> untyped;
    AnimationClip* legacy = NewClip();
    SafeReadOld(untyped, *legacy);
    EXPECT_TRUE(legacy->IsLegacy());

    // Two curves with the same attribute but different classes, so the class alone decides which
    // one is renamed. This version stores a type as well, and the conversion does not depend on
    // it.
    OldClip<4, true> motion;
    FloatCurve curve;
    curve.classID = 95;
    curve.attribute = "MotionT.y";
    motion.m_FloatCurves.push_back(curve);
    curve.classID = 23;
    motion.m_FloatCurves.push_back(curve);
    AnimationClip* converted = NewClip();
    SafeReadOld(motion, *converted);
    ASSERT_EQ(2u, converted->GetFloatCurves().size());
    EXPECT_EQ("RootT.y", converted->GetFloatCurves()[0].attribute);
    EXPECT_EQ("MotionT.y", converted->GetFloatCurves()[1].attribute) << "only animator curves are renamed";

    // Version 6 is what the current clip writes, so its motion curves keep their names.
    OldClip<6, true> current;
    current.m_FloatCurves = motion.m_FloatCurves;
    AnimationClip* kept = NewClip();
    SafeReadOld(current, *kept);
    EXPECT_EQ("MotionT.y", kept->GetFloatCurves()[0].attribute);
}

TEST_F(AnimationClipTransferTest, MuscleBindingValuesBecomeGenericBindings)
{
    AnimationClip* clip = NewClip();
    kinetra::ClipMuscleConstant& blob = clip->GetOrCreateMuscleClip(256);
    kinetra::memory::ChainedAllocator& allocator = clip->GetAllocator();
    // Everything the blob points to is placed in the clip's own allocator. The pieces live as long
    // as that memory and are not deleted one by one.
    kinetra::Clip* data = new (allocator.Allocate(sizeof(kinetra::Clip), 8)) kinetra::Clip();
    blob.m_Clip.Set(data);
    kinetra::ValueArrayConstant* binding = new (allocator.Allocate(sizeof(kinetra::ValueArrayConstant), 8)) kinetra::ValueArrayConstant();
    data->m_Binding.Set(binding);
    // Raw memory with nothing constructed in it, so all four entries have to be filled before the
    // array is used.
    kinetra::ValueConstant* values = static_cast<kinetra::ValueConstant*>(allocator.Allocate(4 * sizeof(kinetra::ValueConstant), 4));
    const char* types[] = {"PositionX", "PositionY", "PositionZ", "GravityWeight"};
    // The three position axes share the ID 11 and differ only in their type hash; the fourth value
    // has an ID and a type of its own.
    for (uint32_t i = 0; i < 4; ++i)
        values[i] = kinetra::ValueConstant{i == 3 ? 77u : 11u, Hash(types[i]), 10, i};
    binding->m_ValueArray.Set(values);
    // The pointer carries no length, so the count has to be set along with it.
    binding->m_Count = 4;

    AnimationClip* back = SafeRoundTrip(*clip);
    const auto& bindings = back->GetBindingConstant().genericBindings;
    // Four values give two bindings. The three axes merge into one with path 11, attribute 1 and
    // class 4. The fourth keeps its 77 as the attribute and gets path 0 and class 95.
    ASSERT_EQ(2u, bindings.size());
    EXPECT_EQ(11u, bindings[0].path);
    EXPECT_EQ(1u, bindings[0].attribute);
    EXPECT_EQ(4, bindings[0].classID);
    EXPECT_EQ(0u, bindings[1].path);
    EXPECT_EQ(77u, bindings[1].attribute);
    EXPECT_EQ(95, bindings[1].classID);
    EXPECT_EQ(256u, back->GetMuscleClipSize());
    ASSERT_NE(nullptr, back->GetMuscleClip());
    // The values themselves stay in the blob; the bindings are made in addition to them.
    EXPECT_EQ(4u, back->GetMuscleClip()->m_Clip->m_Binding->m_Count);
    EXPECT_TRUE(RoundTrip(*clip)->GetBindingConstant().genericBindings.empty()) << "only the converting reader appends";
}

namespace
{
// A muscle clip stored with three goals, or as version 1.
template<int Version, uint32_t Goals>
struct StoredMuscleClip
{
    static const char* GetTypeString() { return "ClipMuscleConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(Version);
        // The goals exist only during the call, which is enough because this struct is written and
        // never read back.
        kinetra::HumanGoal goals[Goals];
        goals[0].m_WeightT = 0.5f;
        goals[Goals - 1].m_WeightT = 0.75f;
        transfer.Transfer(m_LoopTime, "m_LoopTime");
        transfer.Transfer(m_LoopBlend, "m_LoopBlend");
        // Presents the fixed array as a stored vector, so the count written in front of the
        // elements is Goals and not four.
        StaticVectorTransfer<kinetra::HumanGoal, Goals> goalArray{goals};
        transfer.Transfer(goalArray, "m_GoalArray");
    }
    // False and true are chosen so that the versions can be told apart: only a reader that takes
    // the looping flag from m_LoopBlend ends up with m_LoopTime set.
    bool m_LoopTime = false;
    bool m_LoopBlend = true;
};
}

TEST_F(AnimationClipTransferTest, MuscleClipReadsFewerGoalsAndOlderLoopFlags)
{
    // Plain reader: a goal count of 3 replaces goals 0-2 and keeps goal 3.
    kinetra::memory::ChainedAllocator allocator;
    kinetra::ClipMuscleConstant* blob = kinetra::CreateClipMuscleConstant(allocator);
    // Set in memory only. As the bytes hold three goals, this value survives only if the fourth
    // goal is left alone.
    blob->m_DeltaPose.m_GoalArray[3].m_WeightR = 0.125f;
    StoredBytes pose;
    // The transform and eight floats come before the goal array, whose count of 3 is less than the
    // four in memory.
    pose.identity().zeros(8).u32(3);
    for (int i = 0; i < 3; ++i)
        pose.identity().f32(0.5f).zeros(6);
    // The hands and the two DoF arrays follow the goals, so a reader that skipped room for a
    // fourth goal would read them from the wrong place.
    pose.append([] {
        StoredBytes rest;
        for (int hand = 0; hand < 2; ++hand)
            rest.identity().u32(20).zeros(20).zeros(4);
        return rest.u32(52).zeros(52).u32(7).zeros(28);
    }());
    MemoryCacherReadContiguous cache(pose.data.data(), int32_t(pose.data.size()), 256);
    ReadTransfer transfer(kNoTransferOptions);
    // The transfer is given the allocator the blob was created in, before any field is read.
    transfer.SetAllocator(&allocator);
    transfer.Begin(cache, 0, pose.data.size());
    transfer.Transfer(blob->m_DeltaPose, "m_DeltaPose");
    // The end position equals the full size, so the short goal array did not throw off the fields
    // behind it.
    EXPECT_EQ(pose.data.size(), transfer.End());
    EXPECT_EQ(0.5f, blob->m_DeltaPose.m_GoalArray[2].m_WeightT);
    EXPECT_EQ(0.0f, blob->m_DeltaPose.m_GoalArray[3].m_WeightT);
    EXPECT_EQ(0.125f, blob->m_DeltaPose.m_GoalArray[3].m_WeightR);
    std::vector<uint8_t> rewritten = WriteBytes(blob->m_DeltaPose);
    // The transform takes 48 bytes and the eight floats 32, so the goal count starts at byte 80;
    // its two low bytes are put together here.
    EXPECT_EQ(4u, rewritten[48 + 32] | rewritten[49 + 32] << 8) << "written again with all four goals";

    // Converting reader: version 1 keeps the looping flag in m_LoopBlend.
    struct Case
    {
        const char* name;
        bool version1;
        bool loopTime;
    };
    for (const Case& c : {Case{"version 1", true, true}, Case{"version 2", false, false}})
    {
        SCOPED_TRACE(c.name);
        // A new target for each pass, so that flags set by the first version cannot carry over
        // into the second.
        kinetra::ClipMuscleConstant* target = kinetra::CreateClipMuscleConstant(allocator);
        TypeTree tree;
        std::vector<uint8_t> fields;
        // The version is a template argument and fixed at compile time, so each one needs its own
        // branch.
        if (c.version1)
        {
            StoredMuscleClip<1, 3> old;
            BuildTypeTree(old, tree, "ClipMuscleConstant");
            fields = WriteFields(old);
        }
        else
        {
            StoredMuscleClip<2, 3> old;
            BuildTypeTree(old, tree, "ClipMuscleConstant");
            fields = WriteFields(old);
        }
        MemoryCacherReadContiguous safeCache(fields.data(), int32_t(fields.size()), 256);
        SafeReadTransfer safe(kNoTransferOptions);
        safe.SetAllocator(&allocator);
        safe.Begin(safeCache, tree, 0, fields.size());
        safe.TransferRoot(*target, "ClipMuscleConstant");
        safe.End();
        // Version 1 stores m_LoopTime as false and m_LoopBlend as true and reads back as looping.
        // Version 2 with the same stored flags does not.
        EXPECT_EQ(c.loopTime, target->m_LoopTime);
        EXPECT_TRUE(target->m_LoopBlend);
        EXPECT_TRUE(target->m_KeepOriginalPositionY) << "absent fields keep their defaults";
    }
}

TEST_F(AnimationClipTransferTest, SwappedMuscleClipEqualsNative)
{
    AnimationClip* clip = NewClip();
    kinetra::ClipMuscleConstant& blob = clip->GetOrCreateMuscleClip(512);
    blob.m_StartTime = 0.25f;
    blob.m_StopTime = 1.25f;
    blob.m_IndexArray[7] = 3;
    blob.m_LoopTime = true;
    blob.m_HeightFromFeet = true;
    blob.m_AverageSpeed = kinetra::MakeFloat4(1, 2, 3, 4);
    // Placed in the clip's allocator like the rest of the blob, so that it lives as long as the
    // pointer to it.
    float* reference = static_cast<float*>(clip->GetAllocator().Allocate(2 * sizeof(float), 4));
    reference[0] = 0.5f;
    reference[1] = -2.0f;
    blob.m_ValueArrayReferencePose.Set(reference);
    // Set by hand next to the pointer; the writer learns the number of elements from here.
    blob.m_ValueArrayReferencePoseCount = 2;

    AnimationClip* native = RoundTrip(*clip);
    AnimationClip* swapped = NewClip();
    ReadObjectBytesSwapped(*swapped, WriteObjectBytes(*clip, SwappedByteOrderOption), kNoTransferOptions);
    for (AnimationClip* back : {native, swapped})
    {
        const kinetra::ClipMuscleConstant* b = back->GetMuscleClip();
        ASSERT_NE(nullptr, b);
        // Stop minus start, 1.25 - 0.25. The clip is not legacy, so the length comes from the
        // muscle clip.
        EXPECT_EQ(1.0f, back->GetLength());
        EXPECT_EQ(3, b->m_IndexArray[7]);
        EXPECT_TRUE(b->m_LoopTime);
        EXPECT_TRUE(b->m_HeightFromFeet);
        EXPECT_EQ(3.0f, b->m_AverageSpeed.z);
        ASSERT_EQ(2u, b->m_ValueArrayReferencePoseCount);
        EXPECT_EQ(-2.0f, b->m_ValueArrayReferencePose[1]);
        EXPECT_EQ(512u, back->GetAllocator().GetHead()->capacity) << "the stored size is reserved before the blob is built";
    }
    // Compares the two complete clips, beyond the fields picked out in the loop.
    EXPECT_EQ(WriteObjectBytes(*native, kNoTransferOptions), WriteObjectBytes(*swapped, kNoTransferOptions));
}

// A clip written into a serialized file with the engine's writer loads back
// through the file's type-checked read.
TEST_F(AnimationClipTransferTest, LoadsFromASerializedFile)
{
    AnimationClip* clip = NewClip();
    clip->SetName("Spin");
    clip->SetCompressed(true);
    clip->GetRotationCurves().push_back(RotationCurve("Body", {Key(0.0f, Quaternionf(0, 0, 0, 1)), Key(2.0f, Quaternionf(0, 1, 0, 0))}));
    // A default event whose time is then moved inside the range of the curve, so it does not
    // change the range checked at the end.
    clip->GetEvents().push_back(AnimationEvent{});
    clip->GetEvents()[0].time = 1.0f;

    SerializedFileWriter writer;
    // The 2 is the object's ID in the file, and the class query and the read below use the same
    // number.
    writer.AddObject(2, *clip);
    dynamic_array<uint8_t, kMemSerialization> bytes;
    ASSERT_TRUE(writer.WriteToMemory(bytes));

    // Declared after the byte array, so the file is destroyed before the memory it was opened on.
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(bytes.data(), int32_t(bytes.size()), 256);
    ASSERT_EQ(kSerializedFileSuccess, file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions));
    ASSERT_EQ(kClassAnimationClip, file->GetClassID(2));
    AnimationClip* back = NewClip();
    bool usedTypeTree = false;
    file->ReadObject(2, true, nullptr, &usedTypeTree, *back);
    // Reading fills the fields only; the range checked below is worked out by this call.
    back->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ("Spin", std::string(back->GetName()));
    ASSERT_EQ(1u, back->GetRotationCurves().size());
    EXPECT_FLOAT_EQ(2.0f, back->GetRotationCurves()[0].m_Curve.m_Curve[1].time);
    EXPECT_EQ(std::make_pair(0.0f, 2.0f), back->GetRange());
}

namespace
{
// Answers each reference plus 1000 and remembers the order it was asked in.
class CollectingFunctor : public GenerateIDFunctor
{
public:
    InstanceID GenerateInstanceID(InstanceID id, FieldMetaFlags) override
    {
        seen.push_back(id);
        // The offset of 1000 makes a replaced reference easy to tell from an untouched one: 3
        // becomes 1003.
        return id + 1000;
    }
    std::vector<InstanceID> seen;
};
}

TEST_F(AnimationClipTransferTest, RemapVisitsEveryReferenceInFieldOrder)
{
    AnimationClip* clip = NewClip();
    FloatCurve scripted;
    // Each reference gets the number of its expected turn, so the list to compare with is simply 1
    // to 7.
    scripted.script.SetInstanceID(1);
    clip->GetFloatCurves().push_back(scripted);
    PPtrCurve sprites;
    sprites.curve.push_back(PPtrKeyframe{0.0f, PPtr<Object>::FromInstanceID(2)});
    sprites.curve.push_back(PPtrKeyframe{1.0f, PPtr<Object>::FromInstanceID(3)});
    // Numbered after the two keys, because a curve's keys are visited before its script.
    sprites.script.SetInstanceID(4);
    clip->GetPPtrCurves().push_back(sprites);
    GenericBinding binding;
    binding.script = PPtr<Object>::FromInstanceID(5);
    clip->GetBindingConstant().genericBindings.push_back(binding);
    clip->GetBindingConstant().pptrCurveMapping.push_back(PPtr<Object>::FromInstanceID(6));
    AnimationEvent event;
    event.objectReferenceParameter = PPtr<Object>::FromInstanceID(7);
    clip->GetEvents().push_back(event);

    CollectingFunctor functor;
    RemapTransfer remap(kNoTransferOptions, functor, true);
    clip->TransferRemap(remap);
    EXPECT_EQ((std::vector<InstanceID>{1, 2, 3, 4, 5, 6, 7}), functor.seen);
    // The answers are written back into the clip; being asked in the right order would not prove
    // that.
    EXPECT_EQ(1003, clip->GetPPtrCurves()[0].curve[1].value.GetInstanceID());
    EXPECT_EQ(1007, clip->GetEvents()[0].objectReferenceParameter.GetInstanceID());
}

TEST_F(AnimationClipTransferTest, TypeTreeOfTheMuscleClipCarriesItsFlags)
{
    AnimationClip* clip = NewClip();
    TypeTree tree;
    GenerateTypeTree(*clip, sizeof(AnimationClip), tree, kNoTransferOptions);
    int muscle = TypeTree::kNone;
    // Searches the direct children of the root by field name; the result stays kNone if the field
    // is missing, which the check after the loop reports.
    for (int child = tree.FirstChild(0); child != TypeTree::kNone; child = tree.NextSibling(child))
        if (std::strcmp(tree.FieldName(child), "m_MuscleClip") == 0)
            muscle = child;
    ASSERT_NE(TypeTree::kNone, muscle);
    EXPECT_STREQ("ClipMuscleConstant", tree.TypeName(muscle));
    // The version separates the current layout from version 1, whose looping flag is read from
    // another field.
    EXPECT_EQ(2, tree.NodeAt(muscle).m_Version);
    EXPECT_NE(0u, tree.NodeAt(muscle).m_MetaFlag & ChildAlignsFlag);
    int last = TypeTree::kNone;
    int clipNode = TypeTree::kNone;
    for (int child = tree.FirstChild(muscle); child != TypeTree::kNone; child = tree.NextSibling(child))
    {
        // Overwritten on each step, so it ends up as the last field of the muscle clip.
        last = child;
        if (std::strcmp(tree.FieldName(child), "m_Clip") == 0)
            clipNode = child;
    }
    EXPECT_STREQ("m_HeightFromFeet", tree.FieldName(last));
    // The flag at the end is a single byte and carries the alignment for the run of flags, the
    // same padding that DefaultMuscleClip adds after its ten bytes.
    EXPECT_NE(0u, tree.NodeAt(last).m_MetaFlag & AlignAfterFlag);
    EXPECT_EQ(1, tree.NodeAt(last).m_ByteSize);
    ASSERT_NE(TypeTree::kNone, clipNode);
    EXPECT_STREQ("OffsetPtr", tree.TypeName(clipNode));
    // An offset pointer appears in the tree as a node of its own, and what it points to is the
    // child named "data".
    const int data = tree.FirstChild(clipNode);
    EXPECT_STREQ("data", tree.FieldName(data));
    EXPECT_STREQ("Clip", tree.TypeName(data));
}
