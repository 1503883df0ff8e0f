/*
 * Drives the mixer runtime by hand and looks at its memory, its units and the calls that reach a
 * plug-in. After the helper functions are compared with the exact mathematics, each test describes
 * a mixer, initializes it and moves it on with Update, whose argument is the time passed in
 * seconds. A recorder plug-in notes the parameters it is sent in a shared list, which is cleared
 * before each test. The suspend test also pumps audio, because quiet is measured in processed
 * samples and not in update time.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Audio/Tests/AudioMixerTestSupport.h"

using namespace AudioMixerRuntime;

TEST(AudioMixerHelpers, FastFunctionsStayCloseToTheExactOnes)
{
    for (float x = -30.0f; x <= 30.0f; x += 0.37f)
    {
        SCOPED_TRACE(x);
        // The error is relative, since the results run from about 1e-9 to 1e9 and no absolute
        // tolerance would suit both ends.
        EXPECT_NEAR(1.0f, FastExp2(x) / std::exp2(x), 0.006f);
    }
    for (float x = 1e-6f; x < 1e6f; x *= 1.7f)
    {
        SCOPED_TRACE(x);
        EXPECT_NEAR(std::log2(x), FastLog2(x), 0.01f);
    }
    // Whole exponents have to come out exactly, because 0 dB depends on a gain of exactly 1.
    EXPECT_EQ(1.0f, FastExp2(0.0f));
    EXPECT_EQ(0.25f, FastExp2(-2.0f));
    // Far below the float range the result must stay finite and not turn negative, as it could if
    // the exponent wrapped round.
    EXPECT_GE(FastExp2(-1000.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(FastExp2(-1000.0f)));
    struct Gain
    {
        float decibels;
        float gain;
    };
    const Gain gains[] = {{-80.0f, 0.0f}, {-80.5f, 0.0f}, {-200.0f, 0.0f}, {0.0f, 1.0f}, {-6.0206f, 0.5f}, {20.0f, 10.0f}};
    for (const Gain& g : gains)
    {
        SCOPED_TRACE(g.decibels);
        // Silence and unity are compared exactly, as other code tests for them. The rest may be
        // off by half a percent, so -6.0206 dB may give 0.4975 to 0.5025.
        if (g.gain == 0.0f || g.gain == 1.0f)
            EXPECT_EQ(g.gain, DecibelsToGain(g.decibels));
        else
            EXPECT_NEAR(g.gain, DecibelsToGain(g.decibels), g.gain * 0.005f);
    }
    // A length of zero or less gives the factor 1, which jumps to the target in one sample and
    // avoids a division by zero.
    EXPECT_EQ(1.0f, SmoothingCoefficient(0.99f, 0.0f));
    EXPECT_EQ(1.0f, SmoothingCoefficient(0.99f, -5.0f));
    // n samples of the factor cover 99% of a step.
    const float c = SmoothingCoefficient(0.99f, 14400.0f);
    // Each sample leaves 1 - c of the distance, so after 14400 samples about 1% of the step is
    // left.
    EXPECT_NEAR(0.01, std::pow(1.0 - double(c), 14400.0), 0.004);
}

namespace
{
// A recorder plug-in: each parameter set, by index.
std::vector<std::pair<int, float>> s_SetCalls;
// The definition and its parameters are static because the library hands out pointers to them,
// which have to stay valid for as long as it is registered.
EffectParameterDefinition s_RecorderParameters[2];
EffectDefinition s_Recorder;
EffectDefinition* s_Library[] = {&s_Recorder};

int RecordSetFloat(EffectState*, int index, float value)
{
    s_SetCalls.push_back({index, value});
    return 0;
}

int EnumerateRecorder(EffectDefinition*** out)
{
    *out = s_Library;
    return 1;
}

class MixerRuntimeTest : public MixerTest
{
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        // Reset for each test so that nothing set earlier remains. The record sizes are filled in
        // along with the name, by which a mixer description refers to the plug-in.
        s_Recorder = EffectDefinition{};
        s_Recorder.recordSize = sizeof(EffectDefinition);
        s_Recorder.parameterRecordSize = sizeof(EffectParameterDefinition);
        std::strcpy(s_Recorder.name, "Recorder");
        s_Recorder.parameterCount = 2;
        s_Recorder.parameters = s_RecorderParameters;
        s_Recorder.setFloatParameter = &RecordSetFloat;
        // Registered before the manager starts, so that the plug-in is there when the first mixer
        // is built.
        RegisterNativeEffectLibrary(&EnumerateRecorder);
        s_SetCalls.clear();
        StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    }
    void TearDown() override
    {
        // The base class goes first, so that the library is unregistered only after the units that
        // use it have been dealt with.
        MixerTest::TearDown();
        UnregisterNativeEffectLibrary(&EnumerateRecorder);
    }
};
}

TEST_F(MixerRuntimeTest, TransitionsFollowTheirCurvesInQuarterSteps)
{
    struct Case
    {
        uint32_t curve;
        float values[4]; // at progress 0.25, 0.5, 0.75, 1
    };
    // At progress t, curve 0 gives t, curve 1 gives t*t*(3 - 2t), curve 2 gives t*t and curve 3
    // the square root of t. For t = 0.25 that is 0.25, 0.15625, 0.0625 and 0.5. Curve 4 arrives
    // with the first step, and curve 5 holds the old value until the transition ends.
    const Case cases[] = {
        {0, {0.25f, 0.5f, 0.75f, 1.0f}},
        {1, {0.15625f, 0.5f, 0.84375f, 1.0f}},
        {2, {0.0625f, 0.25f, 0.5625f, 1.0f}},
        {3, {0.5f, 0.70710678f, 0.8660254f, 1.0f}},
        {4, {1.0f, 1.0f, 1.0f, 1.0f}},
        {5, {0.0f, 0.0f, 0.0f, 1.0f}},
        {9, {0.25f, 0.5f, 0.75f, 1.0f}}, // an unknown curve moves linearly
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.curve);
        MixerDescription d = MakeGroupTree({-1});
        const uint32_t p = AddParameter(d, 0.0f);
        // Has the same value in both snapshots, so it must stay at exactly 3 through the whole
        // transition.
        const uint32_t untouched = AddParameter(d, 3.0f);
        AddSnapshot(d, "To", {{p, 1.0f}}, {{test.curve, p}});
        AudioMixer* mixer = MakeMixer(d);
        ASSERT_TRUE(mixer->EnsureInitialized());
        AudioMixerMemory& m = *mixer->GetRuntime();
        mixer->TransitionToSnapshot(SnapshotNamed(mixer, "To"), 2.0f);
        for (int step = 0; step < 4; ++step)
        {
            // Half a second of a two second transition moves the progress by 0.25.
            mixer->Update(0.5f);
            EXPECT_FLOAT_EQ(0.25f * float(step + 1), m.progress);
            EXPECT_NEAR(test.values[step], m.currentValues[p], 1e-6f) << "step " << step;
            EXPECT_EQ(3.0f, m.currentValues[untouched]);
        }
        DestroyMixer(mixer);
    }
}

TEST_F(MixerRuntimeTest, ARetargetStartsFromTheValuesReachedAndAZeroLengthArrivesAtOnce)
{
    MixerDescription d = MakeGroupTree({-1});
    const uint32_t p = AddParameter(d, 0.0f);
    AddSnapshot(d, "To", {{p, 1.0f}});
    AudioMixer* mixer = MakeMixer(d);
    ASSERT_TRUE(mixer->EnsureInitialized());
    AudioMixerMemory& m = *mixer->GetRuntime();
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "To"), 2.0f);
    mixer->Update(1.0f);
    EXPECT_FLOAT_EQ(0.5f, m.currentValues[p]);
    // Asking again for the same snapshot only changes the speed.
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "To"), 1.0f);
    // The progress stays at 0.5 and now grows by 0.25/1, which gives 0.75. A restart from the
    // value reached would have given 0.5 + 0.25 * 0.5 = 0.625.
    mixer->Update(0.25f);
    EXPECT_FLOAT_EQ(0.75f, m.currentValues[p]);
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "Start"), 1.0f);
    mixer->Update(0.5f);
    // A different target does start anew, from 0.75: halfway to 0 is 0.375.
    EXPECT_FLOAT_EQ(0.375f, m.currentValues[p]);
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "To"), 0.0f);
    // A length of zero must arrive even when no time passes.
    mixer->Update(0.0f);
    EXPECT_EQ(1.0f, m.currentValues[p]);
    // There are two snapshots, so 2 is the first index past the end. An index out of range is
    // ignored and the old target stays.
    for (int32_t outside : {-1, 2, 1000})
    {
        SetTargetSnapshot(m, outside, 0.0f);
        EXPECT_EQ(1, m.targetSnapshot) << outside;
    }
}

TEST_F(MixerRuntimeTest, OnlyChangedParametersReachTheKit)
{
    MixerDescription d = MakeGroupTree({-1});
    const uint32_t a = AddParameter(d, 0.0f);
    const uint32_t b = AddParameter(d, 5.0f);
    AddSnapshot(d, "To", {{a, 1.0f}});
    MixerDescription::Effect plugin;
    plugin.type = kEffectPluginBase;
    // The plug-in sees positions in this list, not the mixer's parameter indices: a is its
    // parameter 0 and b its parameter 1.
    plugin.parameterIndices = {a, b};
    d.effects.push_back(plugin);
    d.pluginNames = {"Recorder"};
    AudioMixer* mixer = MakeMixer(d);
    ASSERT_TRUE(mixer->EnsureInitialized());
    // Initialization sends every parameter once, changed or not, so that the plug-in starts from
    // known values.
    const std::vector<std::pair<int, float>> first = {{0, 0.0f}, {1, 5.0f}};
    EXPECT_EQ(first, s_SetCalls);
    s_SetCalls.clear();
    mixer->Update(0.1f);
    EXPECT_TRUE(s_SetCalls.empty());
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "To"), 1.0f);
    mixer->Update(0.5f);
    mixer->Update(0.5f);
    mixer->Update(0.5f);
    // Of three updates the first gives 0.5 and the second 1. The third finds nothing changed and
    // sends nothing. Parameter 1 is 5 in both snapshots and does not show up at all.
    const std::vector<std::pair<int, float>> moving = {{0, 0.5f}, {0, 1.0f}};
    EXPECT_EQ(moving, s_SetCalls);
}

TEST_F(MixerRuntimeTest, AMutedGroupMarksItsPluginEffectsMuted)
{
    MixerDescription d = MakeGroupTree({-1, 0});
    MixerDescription::Effect plugin;
    plugin.type = kEffectPluginBase;
    plugin.group = 1;
    d.effects = {plugin, plugin};
    // Moves the second copy to the master, which is not muted, so the two units should differ in
    // the flag.
    d.effects[1].group = 0;
    d.pluginNames = {"Recorder"};
    d.groups[1].mute = true;
    AudioMixer* mixer = MakeMixer(d);
    ASSERT_TRUE(mixer->EnsureInitialized());
    auto flagsOf = [&](uint32_t e) {
        void* data = nullptr;
        EXPECT_EQ(AudioKit::OK, mixer->GetRuntime()->effects[e].dsp->getUserData(&data));
        return static_cast<EffectState*>(data)->flags;
    };
    EXPECT_EQ(4u, flagsOf(0) & 4u);
    EXPECT_EQ(0u, flagsOf(1) & 4u);
    // Takes effect at once, with no Update in between.
    SetGroupMuted(*mixer->GetConstant(), *mixer->GetRuntime(), 1, false);
    EXPECT_EQ(0u, flagsOf(0) & 4u);
}

TEST_F(MixerRuntimeTest, WetLevelsBypassSilentUnitsAndTheDryShareFollowsTheLinearWetGain)
{
    MixerDescription d = MakeGroupTree({-1});
    const uint32_t wetA = AddParameter(d, 0.0f);
    const uint32_t wetB = AddParameter(d, 0.0f);
    const uint32_t wetSend = AddParameter(d, 0.0f);
    const uint32_t wetPlugin = AddParameter(d, 0.0f);
    MixerDescription::Effect first;
    first.type = 1;
    first.wetMixLevelIndex = wetA;
    MixerDescription::Effect second = first;
    second.wetMixLevelIndex = wetB;
    // Places the second unit after effect 0, so the dry connection looked at below runs between
    // two units.
    second.prevEffectIndex = 0;
    MixerDescription::Effect receive;
    receive.type = kEffectReceive;
    MixerDescription::Effect send;
    send.type = kEffectSend;
    // Position of the receive in d.effects. The order of that list matters for this value and for
    // the indices in the expectations.
    send.sendTarget = 2;
    send.wetMixLevelIndex = wetSend;
    MixerDescription::Effect lostSend = send;
    lostSend.sendTarget = kNoIndex;
    MixerDescription::Effect plugin;
    plugin.type = kEffectPluginBase;
    plugin.wetMixLevelIndex = wetPlugin;
    d.effects = {first, second, receive, lostSend, send, plugin};
    d.pluginNames = {"Recorder"};
    d.numSideChainBuffers = 1;
    AddSnapshot(d, "Half", {{wetA, -6.0206f}, {wetB, -6.0206f}});
    AddSnapshot(d, "Silent", {{wetA, -80.0f}, {wetSend, -80.0f}, {wetPlugin, -90.0f}});
    AudioMixer* mixer = MakeMixer(d);
    Logged().clear();
    ASSERT_TRUE(mixer->EnsureInitialized());
    AudioMixerMemory& m = *mixer->GetRuntime();
    // The send without a target makes no unit and says nothing; the one after it keeps its place.
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(nullptr, m.effects[3].dsp);
    ASSERT_NE(nullptr, m.effects[4].dsp);
    // A send and its receive share one buffer, which is how the signal gets across.
    EXPECT_EQ(m.effects[2].sideChainBuffer, m.effects[4].sideChainBuffer);

    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "Half"), 0.0f);
    mixer->Update(0.0f);
    float mix = 0.0f;
    ASSERT_NE(nullptr, m.effects[1].dryConnection);
    ASSERT_EQ(AudioKit::OK, m.effects[1].dryConnection->getMix(&mix));
    const float half = DecibelsToGain(-6.0206f);
    // Both wet levels are about one half, so the dry path carries about (1 - 0.5) * 0.5 = 0.25.
    EXPECT_NEAR((1.0f - half) * half, mix, 1e-6f);
    ASSERT_EQ(AudioKit::OK, m.effects[1].wetConnection->getMix(&mix));
    EXPECT_NEAR(half, mix, 1e-6f);

    struct Expect
    {
        uint32_t effect;
        bool silent;
    };
    // Effect 3 is left out because it has no unit to ask. Effect 1 keeps 0 dB in "Silent" and the
    // receive has no wet level set, so neither is bypassed. The plug-in at -90 dB lies under the
    // floor and counts as silent too.
    const Expect expectations[] = {{0, true}, {1, false}, {2, false}, {4, true}, {5, true}};
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "Silent"), 0.0f);
    mixer->Update(0.0f);
    for (const Expect& e : expectations)
    {
        SCOPED_TRACE(e.effect);
        bool bypass = false;
        ASSERT_EQ(AudioKit::OK, m.effects[e.effect].dsp->getBypass(&bypass));
        EXPECT_EQ(e.silent, bypass);
        if (e.silent)
        {
            EXPECT_EQ(0.0f, m.effects[e.effect].wetGain.load());
        }
    }
    mixer->TransitionToSnapshot(SnapshotNamed(mixer, "Start"), 0.0f);
    mixer->Update(0.0f);
    for (const Expect& e : expectations)
    {
        // Starts as true, so the check fails if the unit does not report a state.
        bool bypass = true;
        ASSERT_EQ(AudioKit::OK, m.effects[e.effect].dsp->getBypass(&bypass));
        EXPECT_FALSE(bypass) << e.effect;
    }
}

TEST_F(MixerRuntimeTest, AnIdleMixerSuspendsAtOnceAndAWokenOneWaitsForPlayAndASecondOfQuiet)
{
    MixerDescription d = MakeGroupTree({-1});
    AudioMixer* mixer = MakeMixer(d, true);
    ASSERT_TRUE(mixer->EnsureInitialized());
    AudioMixerMemory& m = *mixer->GetRuntime();
    AudioKit::DSP* head = nullptr;
    ASSERT_EQ(AudioKit::OK, m.groupChannelGroups[0]->getDSPHead(&head));
    auto active = [&] {
        bool value = false;
        head->getActive(&value);
        return value;
    };
    // Nothing has played, so the mixer is suspended straight after initialization, without any
    // update or audio.
    EXPECT_FALSE(active());
    EXPECT_EQ(-1, m.vuFaderStates[0].suspendHold.load());

    // The sample rate turns seconds into the sample counts that Pump takes.
    int rate = 0;
    m_Manager->GetFMODSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    mixer->WakeOutputChain();
    EXPECT_TRUE(active());
    for (int i = 0; i < 3; ++i)
    {
        Pump(unsigned(rate));
        mixer->Update(1.0f);
        // Quiet alone does not suspend a mixer that was woken. The hold only starts to run down
        // once something has been heard.
        EXPECT_TRUE(active()) << "nothing has played yet, second " << i;
    }
    AudioKit::Channel* tone = PlayTone(mixer->GetGroupChannelGroup(MixerTestGUID(1)), 0.5f);
    Pump(BlockLength() * 4);
    mixer->Update(0.1f);
    // While the tone plays, the hold is kept full at one second's worth of samples.
    EXPECT_EQ(rate, m.vuFaderStates[0].suspendHold.load());
    ASSERT_EQ(AudioKit::OK, tone->stop());
    // Uses up about half of the hold, so the chain has to stay active. The two seconds pumped
    // afterwards exceed what is left.
    Pump(unsigned(rate) / 2);
    mixer->Update(0.5f);
    EXPECT_TRUE(active()) << "half a second of quiet";
    Pump(unsigned(rate) * 2);
    mixer->Update(2.0f);
    EXPECT_FALSE(active());
}
