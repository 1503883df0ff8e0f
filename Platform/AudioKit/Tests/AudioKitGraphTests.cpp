// Channel handles and END callbacks, voice limits, channel groups and DSP
// units: what each does to the samples the WAV sink receives.
#include <cstring>

#include "Platform/AudioKit/Tests/AudioKitTestSupport.h"

using namespace AudioKit;
using namespace AudioKitTest;

namespace
{
struct EndLog
{
    std::vector<Channel*> ended;
    bool validInside = false;
};
// Global because RecordEnd is a plain function and ignores its user data arguments; the test that
// uses it resets it first.
EndLog g_End;

// Logs the handle for END only and tries a call on it from inside the callback. validInside keeps
// the result of the latest END, not of all of them.
Result RecordEnd(Channel* channel, ChannelCallbackType type, void*, void*)
{
    if (type == CHANNEL_CALLBACKTYPE_END)
    {
        g_End.ended.push_back(channel);
        // The engine clears its user data from here: the handle still works.
        g_End.validInside = channel->setUserData(nullptr) == OK;
    }
    return OK;
}

TEST(AudioKitChannel, EndRunsInsideStopAndInUpdateForChannelsThatRanOut)
{
    g_End = {};
    Rig rig("end");
    // Far longer than anything mixed here, so only stop() can end this channel.
    Sound* longSound = rig.Constant(0.1f, 100000);
    Channel* stopped = rig.Play(longSound);
    ASSERT_EQ(OK, stopped->setCallback(RecordEnd));
    ASSERT_EQ(OK, stopped->stop());
    ASSERT_EQ(1u, g_End.ended.size());
    EXPECT_EQ(stopped, g_End.ended[0]);
    EXPECT_TRUE(g_End.validInside);

    // 1500 samples run out inside the 4096 pumped below, so this channel ends without a stop().
    Sound* shortSound = rig.Constant(0.1f, 1500);
    Channel* runsOut = rig.Play(shortSound);
    ASSERT_EQ(OK, runsOut->setCallback(RecordEnd));
    rig.Pump(4096);
    // Starts as true so that the false checked below must have been written by the call.
    bool playing = true;
    ASSERT_EQ(OK, runsOut->isPlaying(&playing));
    EXPECT_FALSE(playing);
    EXPECT_EQ(1u, g_End.ended.size()); // not on the mixing thread
    // The channel has already finished, but its END is held back until update(). The handle stays
    // valid up to that point, which is why isPlaying still answered OK above, and goes stale once
    // the callback has run.
    ASSERT_EQ(OK, rig.system->update());
    ASSERT_EQ(2u, g_End.ended.size());
    EXPECT_EQ(runsOut, g_End.ended[1]);
    EXPECT_EQ(ERR_INVALID_HANDLE, runsOut->isPlaying(&playing));
}

TEST(AudioKitChannel, StaleHandlesAnswerInvalidHandleAlsoWhenTheirSlotIsReused)
{
    // Two channels in total, so the third playSound has no slot to take and must leave the out
    // pointer null.
    Rig rig("stale", 2);
    Sound* sound = rig.Constant(0.1f, 100000);
    Channel* a = rig.Play(sound);
    Channel* b = rig.Play(sound);
    Channel* c = nullptr;
    EXPECT_EQ(ERR_CHANNEL_ALLOC, rig.system->playSound(CHANNEL_FREE, sound, false, &c));
    EXPECT_EQ(nullptr, c);

    ASSERT_EQ(OK, a->stop());
    Channel* reused = rig.Play(sound); // takes a's slot
    // The two start values differ and neither is a real index, so the 0 expected in ir has to come
    // from the reused channel, which sits in the first slot.
    int ia = -1, ir = -2;
    ASSERT_EQ(OK, reused->getIndex(&ir));
    EXPECT_EQ(ERR_INVALID_HANDLE, a->getIndex(&ia));
    EXPECT_EQ(0, ir);
    float volume = 0;
    EXPECT_EQ(ERR_INVALID_HANDLE, a->setVolume(0.5f));
    EXPECT_EQ(ERR_INVALID_HANDLE, a->stop());
    ASSERT_EQ(OK, reused->getVolume(&volume));
    EXPECT_EQ(1.0f, volume); // the stale call reached nothing
    // A made-up pointer must be answered with an error too, so a handle has to be checked before
    // anything is read through it.
    EXPECT_EQ(ERR_INVALID_HANDLE, reinterpret_cast<Channel*>(uintptr_t(0x1234))->stop());
    EXPECT_EQ(OK, b->stop());
}

// Two channels compete for one software voice. The lower priority number wins: 10 is heard and 200
// goes virtual, although the channel with 200 was started first.
TEST(AudioKitChannel, VoicesBeyondTheSoftwareCountGoVirtualByPriority)
{
    System* system = nullptr;
    const std::string path = TempPath("virtual.wav");
    ASSERT_EQ(OK, System_Create(&system));
    ASSERT_EQ(OK, system->setOutput(OUTPUTTYPE_WAVWRITER_NRT));
    ASSERT_EQ(OK, system->setSoftwareChannels(1));
    ASSERT_EQ(OK, system->init(8, 0, const_cast<char*>(path.c_str())));
    std::vector<float> low(8192, 0.1f), high(8192, 0.2f);
    CreateSoundExInfo ex{};
    ex.cbsize = sizeof(ex);
    // The length is in bytes: 8192 floats give 32768. That is eight times the 1024 samples pumped,
    // so neither sound can end during the test.
    ex.length = unsigned(low.size() * 4);
    ex.numchannels = 1;
    ex.defaultfrequency = kRate;
    ex.format = SOUND_FORMAT_PCMFLOAT;
    Sound *a = nullptr, *b = nullptr;
    ASSERT_EQ(OK, system->createSound(reinterpret_cast<char*>(low.data()), MODE_OPENMEMORY | MODE_OPENRAW, &ex, &a));
    ASSERT_EQ(OK, system->createSound(reinterpret_cast<char*>(high.data()), MODE_OPENMEMORY | MODE_OPENRAW, &ex, &b));
    Channel *ca = nullptr, *cb = nullptr;
    ASSERT_EQ(OK, system->playSound(CHANNEL_FREE, a, false, &ca));
    ASSERT_EQ(OK, system->playSound(CHANNEL_FREE, b, false, &cb));
    ASSERT_EQ(OK, ca->setPriority(200));
    ASSERT_EQ(OK, cb->setPriority(10));
    ASSERT_EQ(OK, system->pumpOutput(1024));
    // Both start at the opposite of the expected answer, so a call that wrote nothing would fail
    // the test.
    bool va = false, vb = true;
    ASSERT_EQ(OK, ca->isVirtual(&va));
    ASSERT_EQ(OK, cb->isVirtual(&vb));
    EXPECT_TRUE(va);
    EXPECT_FALSE(vb);
    unsigned pa = 0;
    ASSERT_EQ(OK, ca->getPosition(&pa, TIMEUNIT_PCM));
    EXPECT_EQ(1024u, pa); // unheard, still advancing
    // The output is closed before the file is read back, and the system is released only after
    // that.
    system->close();
    int channels = 0;
    std::vector<float> out = ReadWav(path, &channels);
    // 1024 mono samples come out as stereo: 1024 * 2 = 2048 floats. The value checked is 0.2,
    // where mixing both sounds would give 0.3.
    ASSERT_EQ(2048u, out.size());
    EXPECT_FLOAT_EQ(0.2f, out[500]);
    system->release();
    std::remove(path.c_str());
}

// Plays 0.1 in A1 and 0.2 in B, changes the group tree between pumps, and checks one output level
// per pump. Each pump writes one 1024-sample block, so block n shows the state set just before
// pump n.
TEST(AudioKitGroups, VolumeZeroSilencesTheSubtreeOnlyAndAddGroupReparents)
{
    Rig rig("groups");
    ChannelGroup *a = nullptr, *a1 = nullptr, *b = nullptr, *master = nullptr;
    ASSERT_EQ(OK, rig.system->getMasterChannelGroup(&master));
    ASSERT_EQ(OK, rig.system->createChannelGroup("A", &a));
    ASSERT_EQ(OK, rig.system->createChannelGroup("A1", &a1));
    ASSERT_EQ(OK, rig.system->createChannelGroup("B", &b));
    ASSERT_EQ(OK, a->addGroup(a1));
    ChannelGroup* parent = nullptr;
    ASSERT_EQ(OK, a1->getParentGroup(&parent));
    EXPECT_EQ(a, parent);
    // A1 is already below A, so putting A below A1 would close a circle; the call must be refused
    // and leave the tree as it was.
    EXPECT_EQ(ERR_INVALID_PARAM, a1->addGroup(a)); // no loops
    int count = 0;
    ASSERT_EQ(OK, master->getNumGroups(&count));
    EXPECT_EQ(2, count); // A and B; A1 moved under A

    // Both sounds last 50000 samples against 5 * 1024 = 5120 pumped, so a drop in level can only
    // come from the groups.
    rig.Play(rig.Constant(0.1f, 50000), a1);
    rig.Play(rig.Constant(0.2f, 50000), b);
    rig.Pump(1024); // both: 0.3
    ASSERT_EQ(OK, a->setVolume(0));
    rig.Pump(1024); // B only: 0.2
    // Adding A1 to B also takes it out of A, whose volume is still 0. If the old link stayed in
    // force, this block would not return to 0.1 + 0.2 = 0.3.
    ASSERT_EQ(OK, b->addGroup(a1));
    rig.Pump(1024); // A1 under B again: 0.3
    // The factor applies to B's own sound and to A1 below it: (0.1 + 0.2) * 0.5 = 0.15.
    ASSERT_EQ(OK, b->setVolumeFactor(0.5f));
    rig.Pump(1024); // both factors multiply below B: 0.15
    // The volume is raised to 2 first to show that mute wins over it; without the mute this block
    // would be loud instead of 0.
    ASSERT_EQ(OK, b->setVolume(2.0f));
    ASSERT_EQ(OK, b->setMute(true));
    rig.Pump(1024); // 0

    std::vector<float> out = rig.Finish();
    ASSERT_EQ(5u * 1024 * 2, out.size());
    const float expected[] = {0.3f, 0.2f, 0.3f, 0.15f, 0.0f};
    for (int blockIndex = 0; blockIndex < 5; ++blockIndex)
    {
        SCOPED_TRACE(blockIndex);
        // Samples are interleaved left, right. Block 1 is read at (1024 + 512) * 2 = 3072 and
        // 3073, the middle of the block, well away from the edges where levels change.
        EXPECT_NEAR(expected[blockIndex], out[size_t(blockIndex * 1024 + 512) * 2], 1e-6);
        EXPECT_NEAR(expected[blockIndex], out[size_t(blockIndex * 1024 + 512) * 2 + 1], 1e-6);
    }
}

// Sizes the loop by the input channels, so it relies on the output having the same channel count.
Result Double(DSPState*, float* in, float* out, unsigned length, int inchannels, int)
{
    for (unsigned i = 0; i < length * unsigned(inchannels); ++i)
        out[i] = in[i] * 2.0f;
    return OK;
}

// The struct starts zeroed and at most size - 1 characters are copied, so the name stays
// terminated even when it is cut short.
DSPDescription Description(const char* name, decltype(DSPDescription::read) read, void* userdata = nullptr)
{
    DSPDescription d{};
    std::strncpy(d.name, name, sizeof(d.name) - 1);
    d.read = read;
    d.userdata = userdata;
    return d;
}

TEST(AudioKitDSP, AParallelConnectionSumsWithItsMixLevels)
{
    Rig rig("parallel");
    ChannelGroup* group = nullptr;
    ASSERT_EQ(OK, rig.system->createChannelGroup("wetdry", &group));
    DSPDescription d = Description("double", Double);
    DSP* unit = nullptr;
    ASSERT_EQ(OK, rig.system->createDSP(&d, &unit));
    ASSERT_EQ(OK, group->addDSP(unit, nullptr));
    // The mixer's wet/dry pattern: the unit's output also takes the unit's input.
    DSP *input = nullptr, *output = nullptr;
    DSPConnection *wet = nullptr, *dry = nullptr;
    ASSERT_EQ(OK, unit->getInput(0, &input, nullptr));
    ASSERT_EQ(OK, unit->getOutput(0, &output, &wet));
    DSP* head = nullptr;
    ASSERT_EQ(OK, group->getDSPHead(&head));
    EXPECT_EQ(head, output);
    // The input now reaches the head by two paths, through the doubling unit (wet) and directly
    // (dry), and the head sums them by their mix levels.
    ASSERT_EQ(OK, output->addInput(input, &dry));
    ASSERT_EQ(OK, wet->setMix(0.3f));
    ASSERT_EQ(OK, dry->setMix(0.7f));
    // The input already feeds the head, so letting the head feed the input would close a circle.
    EXPECT_EQ(ERR_INVALID_PARAM, input->addInput(head, nullptr)); // would loop

    rig.Play(rig.Constant(0.1f, 10000), group);
    rig.Pump(1024);
    std::vector<float> out = rig.Finish();
    // Wet gives 0.3 * 2 = 0.6 and dry gives 0.7, so 0.1 * 1.3 = 0.13 is expected.
    EXPECT_NEAR(0.1f * (0.3f * 2.0f + 0.7f), out[600], 1e-6);
}

// Holds the arguments of the latest read call; only calls adds up over all of them.
struct ReadLog
{
    unsigned length = 0;
    int inchannels = 0, outchannels = 0;
    float firstIn = 0;
    int calls = 0;
};
ReadLog g_Read;

// Fails unless the user data set in the description comes back, and then logs nothing, so a lost
// pointer shows up in the test as a wrong call count.
Result Observe(DSPState* state, float* in, float*, unsigned length, int inchannels, int outchannels)
{
    void* user = nullptr;
    state->instance->getUserData(&user); // lock-free from the callback
    if (user != &g_Read)
        return ERR_INTERNAL;
    g_Read.length = length;
    g_Read.inchannels = inchannels;
    g_Read.outchannels = outchannels;
    g_Read.firstIn = in[0];
    ++g_Read.calls;
    return OK; // writes nothing
}

Result Silence(DSPState*, float*, float* out, unsigned length, int, int outchannels)
{
    std::memset(out, 0, sizeof(float) * length * unsigned(outchannels));
    return OK;
}

TEST(AudioKitDSP, ReadCallbacksSeeTheBlockAndPassTheirInputWhenTheyWriteNothingOrAreBypassed)
{
    g_Read = {};
    Rig rig("callbacks");
    ChannelGroup* master = nullptr;
    ASSERT_EQ(OK, rig.system->getMasterChannelGroup(&master));
    DSPDescription observe = Description("observe", Observe, &g_Read);
    DSPDescription silence = Description("silence", Silence);
    DSP *observer = nullptr, *silencer = nullptr;
    ASSERT_EQ(OK, rig.system->createDSP(&observe, &observer));
    ASSERT_EQ(OK, rig.system->createDSP(&silence, &silencer));
    ASSERT_EQ(OK, master->addDSP(observer, nullptr));
    ASSERT_EQ(OK, master->addDSP(silencer, nullptr));
    // Added in order: the observer runs first, so it sees the signal.
    rig.Play(rig.Constant(0.25f, 100000));
    rig.Pump(1024); // silenced
    // With the silencer bypassed, the second block is heard only if the observer's untouched input
    // is also handed on, so the last check covers both rules.
    ASSERT_EQ(OK, silencer->setBypass(true));
    rig.Pump(1024); // passes
    std::vector<float> out = rig.Finish();
    EXPECT_EQ(1024u, g_Read.length);
    EXPECT_EQ(2, g_Read.inchannels);
    EXPECT_EQ(2, g_Read.outchannels);
    EXPECT_FLOAT_EQ(0.25f, g_Read.firstIn);
    // One call per pump, as each pump is exactly one block of 1024.
    EXPECT_EQ(2, g_Read.calls);
    EXPECT_EQ(0.0f, out[100]);
    EXPECT_FLOAT_EQ(0.25f, out[2048 + 100]); // observer wrote nothing: its input went on
}

// Two groups play side by side and only one has its head switched off. That group must be neither
// heard nor advanced, while the other goes on as usual.
TEST(AudioKitDSP, AnInactiveHeadStopsEverythingThatFeedsIt)
{
    Rig rig("inactive");
    ChannelGroup *held = nullptr, *free = nullptr;
    ASSERT_EQ(OK, rig.system->createChannelGroup("held", &held));
    ASSERT_EQ(OK, rig.system->createChannelGroup("free", &free));
    Channel* stopped = rig.Play(rig.Constant(0.1f, 100000), held);
    Channel* running = rig.Play(rig.Constant(0.2f, 100000), free);
    DSP* head = nullptr;
    ASSERT_EQ(OK, held->getDSPHead(&head));
    ASSERT_EQ(OK, head->setActive(false));
    rig.Pump(2048);
    // ps starts at 99 so that the expected 0 is known to come from getPosition.
    unsigned ps = 99, pr = 0;
    ASSERT_EQ(OK, stopped->getPosition(&ps, TIMEUNIT_PCM));
    ASSERT_EQ(OK, running->getPosition(&pr, TIMEUNIT_PCM));
    EXPECT_EQ(0u, ps);
    EXPECT_EQ(2048u, pr);
    std::vector<float> out = rig.Finish();
    // 0.2 is the free group alone; with the held group it would be 0.3.
    EXPECT_FLOAT_EQ(0.2f, out[700]);
}

TEST(AudioKitDSP, KitTypesAndPlayDSP)
{
    Rig rig("types");
    DSP* mixer = nullptr;
    EXPECT_EQ(ERR_UNSUPPORTED, rig.system->createDSPByType(DSPType(23), &mixer));
    ASSERT_EQ(OK, rig.system->createDSPByType(DSP_TYPE_MIXER, &mixer));
    ChannelGroup* master = nullptr;
    ASSERT_EQ(OK, rig.system->getMasterChannelGroup(&master));
    ASSERT_EQ(OK, master->addDSP(mixer, nullptr));

    // A unit played as a channel's sound: a source with no input.
    struct Tone
    {
        // A static member, since a function cannot be defined directly inside another. It counts
        // by output channels because a source has no input to measure.
        static Result Read(DSPState*, float*, float* out, unsigned length, int, int outchannels)
        {
            for (unsigned i = 0; i < length * unsigned(outchannels); ++i)
                out[i] = 0.125f;
            return OK;
        }
    };
    DSPDescription d = Description("tone", Tone::Read);
    DSP* tone = nullptr;
    ASSERT_EQ(OK, rig.system->createDSP(&d, &tone));
    Channel* channel = nullptr;
    ASSERT_EQ(OK, rig.system->playDSP(CHANNEL_FREE, tone, false, &channel));
    ASSERT_EQ(OK, channel->setVolume(0.5f));
    rig.Pump(1024);
    // The channel is still playing the unit here. Its handle must turn stale at once, with no
    // update() in between.
    ASSERT_EQ(OK, tone->release()); // stops its channel
    bool playing = true;
    EXPECT_EQ(ERR_INVALID_HANDLE, channel->isPlaying(&playing));
    rig.Pump(1024);
    std::vector<float> out = rig.Finish();
    // The tone's 0.125 times the channel volume 0.5 gives 0.0625, which also shows that the mixer
    // unit added to the master leaves the level alone. Index 2048 + 300 lies in the second block,
    // mixed after the release, and must be silent.
    EXPECT_FLOAT_EQ(0.0625f, out[300]);
    EXPECT_EQ(0.0f, out[2048 + 300]);
}
} // namespace
