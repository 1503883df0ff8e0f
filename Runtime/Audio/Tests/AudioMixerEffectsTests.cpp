/*
 * Checks what the built-in mixer effects do to samples, in two ways. The sink tests build a mixer,
 * play a constant tone through it and examine the samples that reach the output, block by block.
 * The ducking tests leave the mixer out and call the effect definition's callbacks directly with
 * constant buffers. In the sink tests a parameter change takes effect only after SetFloat, then
 * Update, then Pump, so the block positions in the expectations follow from the order of those
 * calls.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Runtime/Audio/Tests/AudioMixerTestSupport.h"
#include "Runtime/Audio/mixer/AudioMixerEffects.h"

using namespace AudioMixerRuntime;

namespace
{
class MixerEffectSinkTest : public MixerTest
{
protected:
    // Block length and channel count are asked for only once the manager runs, since they describe
    // its output. The tests count in blocks of this length.
    void SetUp() override
    {
        MixerTest::SetUp();
        StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
        m_Length = BlockLength();
        m_Channels = OutputChannels();
    }
    // Frame f's first channel.
    float At(const std::vector<float>& samples, size_t frame) const { return samples[frame * size_t(m_Channels)]; }

    unsigned m_Length = 0;
    int m_Channels = 0;
};
}

TEST_F(MixerEffectSinkTest, AFaderFallingToZeroRampsThroughOneBlockAndSilencesTheNext)
{
    MixerDescription d = MakeGroupTree({-1});
    // Parameter 0 is the volume of group 0, so "Master" moves the fader of the only group.
    d.exposed.push_back({"Master", 0});
    AudioMixer* mixer = MakeMixer(d);
    PlayTone(mixer->GetGroupChannelGroup(MixerTestGUID(1)), 0.5f);
    // The first block ramps up from the new fader's 0; the second is whole.
    Pump(m_Length * 2);
    // -80 dB is the floor, where the gain is exactly 0 and not just very small.
    ASSERT_TRUE(mixer->SetFloat("Master", -80.0f));
    // Passes the new value on to the fader without letting any time go by. The ramp itself happens
    // in the next block that is pumped.
    mixer->Update(0.0f);
    Pump(m_Length * 2);
    int channels = 0;
    const std::vector<float> samples = SinkSamples(channels);
    ASSERT_EQ(size_t(m_Length) * 4 * size_t(m_Channels), samples.size());
    const size_t L = m_Length;
    EXPECT_NEAR(0.5f, At(samples, 2 * L - 1), 1e-6f);
    EXPECT_NEAR(0.5f, At(samples, 2 * L), 1e-6f);
    // Frame k of the falling block has the gain 1 - k/L: 1 at its first frame, one half at L/2,
    // and 1/L at its last frame. The zero is reached only with the following block.
    EXPECT_NEAR(0.5f * 0.5f, At(samples, 2 * L + L / 2), 1e-4f);
    EXPECT_NEAR(0.5f / float(L), At(samples, 3 * L - 1), 1e-6f);
    // Compared exactly, because a faded-out group must give true silence and not a small
    // remainder.
    for (size_t f = 3 * L; f < 4 * L; ++f)
        ASSERT_EQ(0.0f, At(samples, f)) << f;
}

TEST_F(MixerEffectSinkTest, AFaderBackAtUnityRampsThereAndKeepsIt)
{
    MixerDescription d = MakeGroupTree({-1});
    d.exposed.push_back({"Master", 0});
    AudioMixer* mixer = MakeMixer(d);
    PlayTone(mixer->GetGroupChannelGroup(MixerTestGUID(1)), 0.5f);
    ASSERT_TRUE(mixer->SetFloat("Master", -6.0206f));
    mixer->Update(0.0f);
    Pump(m_Length * 2);
    // The gain for -6.0206 dB comes from an approximation and is only close to 0.5. The measured
    // value is kept so that the samples can be compared more tightly than the 0.003 allowed here.
    const float half = mixer->GetRuntime()->vuFaderStates[0].currentGain;
    ASSERT_NEAR(0.5f, half, 0.003f);
    // Drops the value set by hand, after which the snapshot's own level applies again, here 0 dB.
    ASSERT_TRUE(mixer->ClearFloat("Master"));
    mixer->Update(0.0f);
    Pump(m_Length);
    // Exactly 1, so a fader that returns to unity does not go on scaling the signal by a near
    // miss.
    EXPECT_EQ(1.0f, mixer->GetRuntime()->vuFaderStates[0].currentGain);
    ASSERT_TRUE(mixer->SetFloat("Master", -12.0412f));
    mixer->Update(0.0f);
    Pump(m_Length);
    int channels = 0;
    const std::vector<float> samples = SinkSamples(channels);
    const size_t L = m_Length;
    // Half level, up to full over a block, then down from full to a quarter.
    EXPECT_NEAR(0.5f * half, At(samples, 2 * L - 1), 1e-4f);
    // Blocks 0 and 1 hold the rise to half level, block 2 climbs to full, and block 3 falls to a
    // quarter. The last frame of the climb is one step short of full, hence the wider tolerance.
    // The first frame of block 3 still has the full gain.
    EXPECT_NEAR(0.5f, At(samples, 3 * L - 1), 1e-3f);
    EXPECT_NEAR(0.5f, At(samples, 3 * L), 1e-6f);
    EXPECT_NEAR(0.5f * 0.25f, At(samples, 4 * L - 1), 1e-3f);
}

TEST_F(MixerEffectSinkTest, ASendRampsToItsLevelAndTheReceiveAddsTheSideChain)
{
    // A receive on the master takes what a send on its child feeds it.
    MixerDescription d = MakeGroupTree({-1, 0});
    const uint32_t level = AddParameter(d, -80.0f);
    MixerDescription::Effect receive;
    receive.type = kEffectReceive;
    receive.group = 0;
    MixerDescription::Effect send;
    send.type = kEffectSend;
    send.group = 1;
    // Position of the receive in d.effects, so the receive has to stay first in that list.
    send.sendTarget = 0;
    send.wetMixLevelIndex = level;
    d.effects = {receive, send};
    d.numSideChainBuffers = 1;
    d.exposed.push_back({"Send", level});
    AudioMixer* mixer = MakeMixer(d);
    PlayTone(mixer->GetGroupChannelGroup(MixerTestGUID(2)), 0.25f);
    // Three blocks with the send at its floor, so that the fader's opening ramp is over before the
    // send is raised.
    Pump(m_Length * 3);
    ASSERT_TRUE(mixer->SetFloat("Send", 0.0f));
    mixer->Update(0.0f);
    Pump(m_Length * 2);
    int channels = 0;
    const std::vector<float> samples = SinkSamples(channels);
    const size_t L = m_Length;
    const size_t n = L * size_t(m_Channels);
    EXPECT_NEAR(0.25f, At(samples, 3 * L - 1), 1e-6f) << "a silent send adds nothing";
    // The send's level moves sample by sample from 0 to 1 over the block.
    for (size_t i : {size_t(0), n / 2 - 1, n - 1})
        EXPECT_NEAR(0.25f + 0.25f * float(i + 1) / float(n), samples[3 * n + i], 1e-5f) << i;
    EXPECT_NEAR(0.5f, At(samples, 4 * L + L / 2), 1e-6f);
}

namespace
{
// One "Duck Volume" unit driven through its definition's callbacks.
struct Duck
{
    EffectState state{};
    const EffectDefinition& definition = GetBuiltinEffectDefinition(kBuiltinDuckVolume);

    explicit Duck(std::initializer_list<std::pair<int, float>> parameters)
    {
        // The sample rate is in place before create and before the times are set, so anything
        // derived from it has a rate to work with.
        state.sampleRate = 48000;
        definition.create(&state);
        // Instant attack and release: the envelope is the last sample's power.
        definition.setFloatParameter(&state, kDuckAttackTime, 0.0f);
        definition.setFloatParameter(&state, kDuckReleaseTime, 0.0f);
        // Applied after the instant times, so a test that lists an attack or release time
        // overrides them.
        for (const auto& [index, value] : parameters)
            definition.setFloatParameter(&state, index, value);
    }
    ~Duck() { definition.release(&state); }
    // The gain applied to a constant input x with a constant side chain.
    float Gain(float x, float sideChain)
    {
        // Runs 256 stereo frames and takes the ratio at the last sample, where the envelope has
        // settled. The input x must not be 0, because the result is divided by it.
        std::vector<float> in(256 * 2, x), out(in.size()), chain(in.size(), sideChain);
        state.sideChainBuffer = chain.data();
        definition.process(&state, in.data(), out.data(), 256, 2, 2);
        // The side chain lives in a local vector, so the pointer is cleared before that vector
        // goes away.
        state.sideChainBuffer = nullptr;
        return out.back() / x;
    }
    float Decibels(int which)
    {
        float values[2] = {0.0f, 0.0f};
        // The callback is stored under another type and cast back for the call. Entry 0 is the
        // envelope level and entry 1 the gain, both in decibels. The name has no bearing on the
        // answer.
        reinterpret_cast<EffectGetFloatBufferCallback>(definition.getFloatBuffer)(&state, "Anything", values, 2);
        return values[which];
    }
};

double Db(double gain)
{
    return 20.0 * std::log10(gain);
}
}

TEST(MixerDuckVolume, DefinitionsDescribeTheFiveUnits)
{
    // Listed in the order of the BuiltinEffect values, which index this array.
    const char* names[kBuiltinEffectCount] = {"Duck Volume", "Receive", "Send", "EmbeddedFader", "VUFader"};
    for (int i = 0; i < kBuiltinEffectCount; ++i)
    {
        const EffectDefinition& d = GetBuiltinEffectDefinition(BuiltinEffect(i));
        EXPECT_STREQ(names[i], d.name);
        // The record sizes are fixed numbers on purpose of the layout check: a member added to
        // either record changes its size and fails here.
        EXPECT_EQ(136u, d.recordSize);
        EXPECT_EQ(64u, d.parameterRecordSize);
        // Only the first two units, Duck Volume and Receive, take a side chain.
        EXPECT_EQ(i <= kBuiltinReceive, (d.flags & kEffectSideChainTarget) != 0) << names[i];
        EXPECT_NE(nullptr, d.process);
    }
    const EffectDefinition& duck = GetBuiltinEffectDefinition(kBuiltinDuckVolume);
    ASSERT_EQ(7u, duck.parameterCount);
    EXPECT_STREQ("Sidechain Mix", duck.parameters[kDuckSidechainMix].name);
    EXPECT_EQ(100.0f, duck.parameters[kDuckSidechainMix].displayScale);
    EXPECT_EQ(-10.0f, duck.parameters[kDuckThreshold].defaultValue);
}

TEST(MixerDuckVolume, GainFollowsRatioKneeAndSideChainMix)
{
    {
        SCOPED_TRACE("ratio 1: make-up gain only");
        Duck duck({{kDuckRatio, 1.0f}, {kDuckMakeUpGain, 6.0f}, {kDuckThreshold, -40.0f}});
        // The inputs lie on both sides of the -40 dB threshold, at about -60, -20 and -1 dB. With
        // ratio 1 the threshold must make no difference, so each gets 6 dB, a gain of about 1.995.
        for (float x : {0.001f, 0.1f, 0.9f})
            EXPECT_NEAR(std::pow(10.0, 6.0 / 20.0), duck.Gain(x, x), 1e-5) << x;
    }
    {
        SCOPED_TRACE("knee 0: straight from make-up to the ratio curve at the threshold");
        Duck duck({{kDuckRatio, 2.0f}, {kDuckKnee, 0.0f}, {kDuckThreshold, -20.0f}});
        // 2 dB under, then 6 and 14 dB over the threshold (side-chain level in dB).
        EXPECT_NEAR(1.0, duck.Gain(0.5f, std::pow(10.0f, -22.0f / 20.0f)), 1e-6);
        // With ratio 2, half of what exceeds the threshold is taken away: 6 dB over gives -3 dB,
        // and 14 dB over gives -7 dB. The input of 0.5 does not matter, since the side chain sets
        // the level.
        EXPECT_NEAR(-3.0, Db(duck.Gain(0.5f, std::pow(10.0f, -14.0f / 20.0f))), 0.01);
        EXPECT_NEAR(-7.0, Db(duck.Gain(0.5f, std::pow(10.0f, -6.0f / 20.0f))), 0.01);
    }
    {
        SCOPED_TRACE("a soft knee bends between both");
        Duck duck({{kDuckRatio, 2.0f}, {kDuckKnee, 10.0f}, {kDuckThreshold, -20.0f}});
        const double atThreshold = Db(duck.Gain(0.5f, 0.1f));
        EXPECT_LT(atThreshold, 0.0);
        EXPECT_GT(atThreshold, -2.5);
        // 11 dB under the threshold is outside a knee of 10, so the gain is back at 1.
        EXPECT_NEAR(1.0, duck.Gain(0.5f, std::pow(10.0f, -31.0f / 20.0f)), 1e-6) << "under the knee";
    }
    {
        SCOPED_TRACE("side-chain mix 0 follows the signal, 1 the side chain");
        Duck own({{kDuckSidechainMix, 0.0f}, {kDuckKnee, 0.0f}, {kDuckThreshold, -20.0f}, {kDuckRatio, 4.0f}});
        EXPECT_NEAR(1.0, own.Gain(0.01f, 0.9f), 1e-6);
        // 0.9 is about 19 dB over the threshold. Ratio 4 takes away three quarters of that, some
        // 14 dB, which leaves a gain near 0.2.
        EXPECT_LT(own.Gain(0.9f, 0.0f), 0.5f);
        Duck chain({{kDuckSidechainMix, 1.0f}, {kDuckKnee, 0.0f}, {kDuckThreshold, -20.0f}, {kDuckRatio, 4.0f}});
        EXPECT_LT(chain.Gain(0.01f, 0.9f), 0.5f);
        EXPECT_NEAR(1.0, chain.Gain(0.9f, 0.0f), 1e-6);
    }
}

TEST(MixerDuckVolume, LevelQueryAnswersMinusInfinityBeforeAnyBlockThenTheLevels)
{
    Duck duck({{kDuckRatio, 2.0f}, {kDuckKnee, 0.0f}, {kDuckThreshold, -20.0f}});
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), duck.Decibels(0));
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), duck.Decibels(1));
    const float gain = duck.Gain(0.5f, 0.5f);
    // The power of a constant 0.5 is 0.25, so 10 times its logarithm gives -6.02 dB, the same
    // figure 20 times the logarithm of the amplitude would give.
    EXPECT_NEAR(10.0 * std::log10(0.25), duck.Decibels(0), 0.01) << "the envelope is a power";
    EXPECT_NEAR(Db(gain), duck.Decibels(1), 0.01);
    // Indices past the seven parameters are ignored.
    duck.definition.setFloatParameter(&duck.state, 7, 99.0f);
    duck.definition.setFloatParameter(&duck.state, -1, 99.0f);
    // With instant times nothing of the earlier block lingers, so an equal block gives an equal
    // gain unless one of the two calls above changed a parameter.
    EXPECT_NEAR(gain, duck.Gain(0.5f, 0.5f), 1e-6f);
}
