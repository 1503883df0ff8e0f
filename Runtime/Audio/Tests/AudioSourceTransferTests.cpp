/*
 * Stores audio sources, or records laid out as an older writer stored them, as bytes with a type
 * tree, reads them into new sources and checks the values and the upgrades made on the way. An old
 * version is produced either by a struct that lists the old fields or by lowering the version
 * number in a current source's tree. CheckConsistency then makes the repairs that follow loading,
 * among them the one that needs the clip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Serialize/AnimationCurveTransfer.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"

namespace
{
// The fields a first-version writer stored.
struct SourceVersion1
{
    PPtr<AudioClip> clip;
    bool playOnAwake = true;
    float volume = 1.0f, pitch = 1.0f, minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
    bool loop = false;
    // The same template builds the type tree and writes the bytes, so both list the fields in one
    // order and the reader can match them.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(clip, "m_audioClip");
        transfer.Transfer(playOnAwake, "m_PlayOnAwake");
        transfer.Transfer(volume, "m_Volume");
        transfer.Transfer(pitch, "m_Pitch");
        transfer.Transfer(minVolume, "m_MinVolume");
        transfer.Transfer(maxVolume, "m_MaxVolume");
        transfer.Transfer(rolloffFactor, "m_RolloffFactor");
        transfer.Transfer(loop, "Loop");
    }
};

// A first-version record without the volume bounds and roll-off factor.
struct SourceVersion1Bare
{
    bool playOnAwake = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(playOnAwake, "m_PlayOnAwake");
    }
};

class AudioSourceTransferTest : public AudioTest
{
protected:
    AudioSource* NewSource()
    {
        AudioSource* source = static_cast<AudioSource*>(ProduceObject(kClassAudioSource, 0, kMemBaseObject, kCreateObjectDefault));
        m_Objects.push_back(source);
        return source;
    }
    void TearDown() override
    {
        // The objects go first, while what the base fixture set up is still there.
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        AudioTest::TearDown();
    }

    // Writes the source, marks the stored tree with an older version and
    // reads it into a new source, repaired as after loading.
    AudioSource* ReadAsVersion(AudioSource& written, int version)
    {
        TypeTree tree;
        BuildTypeTree(written, tree);
        // Node 0 is the root, so its version is that of the whole source. The bytes keep the
        // current layout, which means that only the conversions chosen by version number are
        // tested this way.
        tree.GetNodes()[0].m_Version = int16_t(version);
        AudioSource* back = NewSource();
        ReadObjectBytesSafe(*back, WriteObjectBytes(written, kNoTransferOptions), tree, kNoTransferOptions);
        back->CheckConsistency();
        return back;
    }

    std::vector<Object*> m_Objects;
};

// Stores an older writer's record with its type tree (root "AudioSource")
// and reads it into the source with the type-checked reader.
template<class Record>
void ReadStoredRecord(Record& record, AudioSource& source)
{
    TypeTree tree;
    {
        TypeTreeTransfer transfer(tree, kNoTransferOptions);
        // The record's Transfer lists only its fields, so the root is opened and closed by hand.
        // It carries the type name of the real source and not that of the struct.
        transfer.BeginField("Base", "AudioSource", nullptr, kNoFieldFlags);
        record.Transfer(transfer);
        transfer.EndField();
    }
    BlockMemoryCacheWriter cache(kMemSerialization);
    WriteTransfer write(kNoTransferOptions);
    write.Begin(cache);
    record.Transfer(write);
    // Writing is ended before the cache is measured and copied, so that the byte vector holds the
    // complete record.
    write.End();
    std::vector<uint8_t> bytes(cache.GetLength());
    cache.CopyTo(bytes.data());
    ReadObjectBytesSafe(source, bytes, tree, kNoTransferOptions);
}

void ExpectDefaultRolloff(const AudioSource& source)
{
    AudioSource& s = const_cast<AudioSource&>(source);
    ASSERT_EQ(s.GetCustomRolloffCurve().GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(s.GetCustomRolloffCurve().GetKey(0).time, 0.0f);
    EXPECT_FLOAT_EQ(s.GetCustomRolloffCurve().GetKey(0).value, 1.0f);
    EXPECT_FLOAT_EQ(s.GetCustomRolloffCurve().GetKey(1).time, 1.0f);
    EXPECT_FLOAT_EQ(s.GetCustomRolloffCurve().GetKey(1).value, 0.0f);
}
}

TEST_F(AudioSourceTransferTest, DefaultSourceRoundTripsThroughEveryReader)
{
    AudioSource* source = NewSource();
    source->ResetToDefaults();
    source->SetVolume(0.75f);
    source->SetPriority(17);
    source->SetLoop(true);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);
    AudioSource* native = NewSource();
    ReadObjectBytes(*native, bytes, kNoTransferOptions);
    AudioSource* swapped = NewSource();
    // Written a second time in the opposite byte order, because this reader swaps each value as it
    // reads.
    ReadObjectBytesSwapped(*swapped, WriteObjectBytes(*source, SwappedByteOrderOption), kNoTransferOptions);
    TypeTree tree;
    BuildTypeTree(*source, tree);
    AudioSource* safe = NewSource();
    ReadObjectBytesSafe(*safe, bytes, tree, kNoTransferOptions);
    for (AudioSource* back : {native, swapped, safe})
    {
        EXPECT_FLOAT_EQ(back->GetVolume(), 0.75f);
        EXPECT_EQ(back->GetPriority(), 17);
        EXPECT_TRUE(back->GetLoop());
        EXPECT_FLOAT_EQ(back->GetMaxDistance(), 500.0f);
        ExpectDefaultRolloff(*back);
        EXPECT_FALSE(back->NeedsLegacy2DUpgrade());
    }
    // The current version. Raising it in the source means changing this number and looking again
    // at the tests below that pass versions.
    EXPECT_EQ(tree.GetNodes()[0].m_Version, 4);
}

TEST_F(AudioSourceTransferTest, VersionOneBuildsACustomRolloffFromItsVolumeBounds)
{
    SourceVersion1 old;
    AudioSource* source = NewSource();
    ReadStoredRecord(old, *source);
    EXPECT_EQ(source->GetRolloffMode(), kRolloffCustom);
    EXPECT_TRUE(source->NeedsLegacy2DUpgrade());
    const AnimationCurve& curve = source->GetCustomRolloffCurve();
    // After 0 the times double from 0.1: the thirteenth is 0.1 * 4096 = 409.6, and the next,
    // 819.2, would pass 500, so 500 closes the curve. That makes 1 + 13 + 1 = 15 keys. The times
    // are distances here, not fractions of the maximum.
    ASSERT_EQ(curve.GetKeyCount(), 15); // 0, 0.1, 0.2 ... 409.6, 500
    EXPECT_FLOAT_EQ(curve.GetKey(0).value, 1.0f);
    EXPECT_NEAR(curve.GetKey(1).time, 0.1f, 1e-6f);
    // The value is 1 / distance within the volume bounds: 10 at a distance of 0.1 is held to 1,
    // and at 500 it is 0.002.
    EXPECT_FLOAT_EQ(curve.GetKey(1).value, 1.0f);
    EXPECT_NEAR(curve.GetKey(13).time, 409.6f, 1e-3f);
    EXPECT_FLOAT_EQ(curve.GetKey(14).time, 500.0f);
    EXPECT_NEAR(curve.GetKey(14).value, 0.002f, 1e-7f);
}

// Missing volume bounds or factor read as no bounds and a factor of one.
TEST_F(AudioSourceTransferTest, VersionOneWithoutBoundsUsesNeutralValues)
{
    AudioSource* source = NewSource();
    // Builds the curve to compare with directly from the neutral values, a factor of 1 and bounds
    // of 0 and 1.
    source->ConvertLegacyRolloff(1.0f, 0.0f, 1.0f);
    const int keys = source->GetCustomRolloffCurve().GetKeyCount();

    SourceVersion1Bare bare;
    AudioSource* read = NewSource();
    ReadStoredRecord(bare, *read);
    ASSERT_EQ(read->GetCustomRolloffCurve().GetKeyCount(), keys);
    EXPECT_NEAR(read->GetCustomRolloffCurve().GetKey(keys - 1).value, 0.002f, 1e-7f);
}

TEST_F(AudioSourceTransferTest, VersionTwoRescalesDistanceCurvesUnlessMaxDistanceIsZero)
{
    AudioSource* source = NewSource();
    source->ResetToDefaults();
    source->SetMaxDistance(50.0f);
    AnimationCurve& spread = source->GetSpreadCurve();
    spread.m_Curve.clear();
    Keyframe key(25.0f, 0.5f);
    // Slopes are value per unit of distance. When the times are divided by 50, the slopes have to
    // be multiplied by 50 to keep the shape: 25 becomes 0.5 and 0.02 becomes 1.
    key.inSlope = key.outSlope = 0.02f;
    spread.AddKey(Keyframe(0.0f, 0.0f));
    spread.AddKey(key);
    source->GetReverbZoneMixCurve().m_Curve.clear();
    source->GetReverbZoneMixCurve().AddKey(Keyframe(0.0f, 1.0f));
    source->GetReverbZoneMixCurve().AddKey(Keyframe(10.0f, 0.5f));

    AudioSource* back = ReadAsVersion(*source, 2);
    EXPECT_FLOAT_EQ(back->GetSpreadCurve().GetKey(1).time, 0.5f);
    EXPECT_FLOAT_EQ(back->GetSpreadCurve().GetKey(1).inSlope, 1.0f);
    // The reverb mix curve is left out of the rescaling, so its key stays at 10 and does not
    // become 0.2.
    EXPECT_FLOAT_EQ(back->GetReverbZoneMixCurve().GetKey(1).time, 10.0f);

    // MaxDistance 0 leaves no scale: the keys stay as stored.
    source->SetMinDistance(0.0f);
    source->SetMaxDistance(0.0f);
    AudioSource* zero = ReadAsVersion(*source, 2);
    EXPECT_FLOAT_EQ(zero->GetSpreadCurve().GetKey(1).time, 25.0f);
    // Dividing by a maximum of 0 would make the times and slopes infinite or NaN.
    EXPECT_TRUE(std::isfinite(zero->GetSpreadCurve().GetKey(1).inSlope));
}

TEST_F(AudioSourceTransferTest, OlderVersionsWithATwoDimensionalClipLoseSpatialBlendAndReverb)
{
    AudioClip* clip = static_cast<AudioClip*>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
    m_Objects.push_back(clip);
    clip->m_Legacy3D = false;
    AudioSource* source = NewSource();
    source->SetSpatialBlend(1.0f);
    // The two versions on either side of the change: 3 still gets the upgrade, 4 keeps its blend
    // and reverb mix.
    for (int version : {3, 4})
    {
        SCOPED_TRACE(version);
        AudioSource* back = ReadAsVersion(*source, version);
        EXPECT_EQ(back->NeedsLegacy2DUpgrade(), version != 4);
        // The clip arrives only after reading, so the first CheckConsistency had no clip to judge
        // by and left the upgrade pending. The call below finds a two-dimensional clip and sets
        // both curves to 0.
        back->SetAudioClip(clip);
        back->CheckConsistency();
        const float expected = version == 4 ? 1.0f : 0.0f;
        EXPECT_FLOAT_EQ(back->GetSpatialBlendCurve().GetKey(0).value, expected);
        EXPECT_FLOAT_EQ(back->GetReverbZoneMixCurve().GetKey(0).value, expected);
    }
}
