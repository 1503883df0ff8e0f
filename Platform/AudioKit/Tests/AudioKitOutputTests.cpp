// Outputs chosen at init (SDL through its dummy driver, the no-sound output
// without a device) and releases while the mixing thread runs.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Platform/AudioKit/Tests/AudioKitTestSupport.h"

using namespace AudioKit;
using namespace AudioKitTest;

namespace
{
// Joins the two halves of the clock. The high half is widened before the shift, because shifting a
// 32-bit value by 32 is undefined. Halves of 1 and 5 give 4294967296 + 5 = 4294967301.
uint64_t Clock(System* system)
{
    unsigned hi = 0, lo = 0;
    system->getDSPClock(&hi, &lo);
    return uint64_t(hi) << 32 | lo;
}

// Waits (sleeping, with a deadline) until the mixing thread has mixed blocks.
bool ClockPasses(System* system, uint64_t samples)
{
    // A steady clock, so a change of the system time can neither shorten nor stretch the 20
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Clock(system) < samples)
    {
        // Looked at only while the clock is still short, so reaching the sample count wins even
        // when the deadline has passed. A mixing thread that never runs gives false instead of a
        // hang.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// sdlDriver is the value put into SDL_AUDIODRIVER, and expected is the output that autodetection
// must then settle on.
struct OutputCase
{
    const char* name;
    const char* sdlDriver;
    OutputType expected;
};

// Found by GoogleTest through argument lookup, so a failing case is printed by its name and not as
// raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputTest : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P(OutputTest, AutodetectTakesSDLWhenADeviceOpensElseTheNoSoundOutput)
{
    const OutputCase& c = GetParam();
    // Set before the system exists, since SDL reads the variable when its audio starts and would
    // not notice a later change.
    ASSERT_EQ(0, setenv("SDL_AUDIODRIVER", c.sdlDriver, 1));
    System* system = nullptr;
    ASSERT_EQ(OK, System_Create(&system));
    int drivers = -1;
    ASSERT_EQ(OK, system->getNumDrivers(&drivers));
    if (c.expected == OUTPUTTYPE_SDL)
    {
        ASSERT_GE(drivers, 1);
        char name[64] = {};
        Guid guid{}, again{};
        ASSERT_EQ(OK, system->getDriverInfo(0, name, sizeof(name), &guid));
        // Asks again without a name buffer: a null name with length 0 is allowed, and the same
        // driver must give the same guid both times.
        ASSERT_EQ(OK, system->getDriverInfo(0, nullptr, 0, &again));
        EXPECT_EQ(0, std::memcmp(&guid, &again, sizeof(Guid)));
        uint32_t caps = 99;
        // Starts at a value the driver must not report, so a call that left it untouched would
        // fail the check below.
        SpeakerMode mode = SPEAKERMODE_RAW;
        ASSERT_EQ(OK, system->getDriverCaps(0, &caps, nullptr, &mode));
        EXPECT_NE(SPEAKERMODE_RAW, mode);
    }
    else
        EXPECT_EQ(0, drivers);
    ASSERT_EQ(OK, system->init(32, 0, nullptr));
    OutputType output = OUTPUTTYPE_AUTODETECT;
    ASSERT_EQ(OK, system->getOutput(&output));
    EXPECT_EQ(c.expected, output);
    EXPECT_EQ(ERR_UNSUPPORTED, system->pumpOutput(1024)); // a real-time output mixes by itself
    // Nothing pumps this system, so the clock can reach 4096 only if the output's own thread is
    // mixing.
    EXPECT_TRUE(ClockPasses(system, 4096));
    ASSERT_EQ(OK, system->release());
    // Removed again so that later tests in this process do not inherit the driver choice.
    unsetenv("SDL_AUDIODRIVER");
}

// The last argument turns each case's name into the test's suffix. GoogleTest accepts only
// letters, digits and underscores there and wants a std::string, hence the conversion.
INSTANTIATE_TEST_SUITE_P(AudioKitOutputs, OutputTest,
                         ::testing::Values(OutputCase{"SDLDummy", "dummy", OUTPUTTYPE_SDL},
                                           OutputCase{"NoDevice", "no-such-driver", OUTPUTTYPE_NOSOUND}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioKitOutput, AskingForSDLWithoutADeviceFailsInitSoTheCallerCanFallBack)
{
    ASSERT_EQ(0, setenv("SDL_AUDIODRIVER", "no-such-driver", 1));
    System* system = nullptr;
    ASSERT_EQ(OK, System_Create(&system));
    ASSERT_EQ(OK, system->setOutput(OUTPUTTYPE_SDL));
    EXPECT_EQ(ERR_OUTPUT_INIT, system->init(32, 0, nullptr));
    // The failed init must leave the system open to settings, so that another output can be chosen
    // on the same object. Chosen by name, the no-sound output reports one driver of its own.
    ASSERT_EQ(OK, system->setOutput(OUTPUTTYPE_NOSOUND));
    int drivers = 0;
    ASSERT_EQ(OK, system->getNumDrivers(&drivers));
    EXPECT_EQ(1, drivers);
    EXPECT_EQ(OK, system->init(32, 0, nullptr));
    // After a successful init the block size is fixed and a change is refused.
    EXPECT_EQ(ERR_INITIALIZED, system->setDSPBufferSize(512, 4));
    ASSERT_EQ(OK, system->release());
    unsetenv("SDL_AUDIODRIVER");
}

Result Scale(DSPState*, float* in, float* out, unsigned length, int channels, int)
{
    for (unsigned i = 0; i < length * unsigned(channels); ++i)
        out[i] = in[i] * 0.5f;
    return OK;
}

Result ReleaseCheck(DSPState* state)
{
    // Release runs with the unit out of the graph and no block inside it.
    return state->instance ? OK : ERR_INTERNAL;
}

// Builds and tears down a small playing graph 200 times while the mixing thread runs, to bring
// releases and mixing together as often as possible.
TEST(AudioKitOutput, ReleasingWhatTheMixingThreadUsesWaitsForTheBlock)
{
    System* system = nullptr;
    ASSERT_EQ(OK, System_Create(&system));
    ASSERT_EQ(OK, system->setOutput(OUTPUTTYPE_NOSOUND));
    ASSERT_EQ(OK, system->setDSPBufferSize(64, 4)); // short blocks: many of them
    ASSERT_EQ(OK, system->init(64, 0, nullptr));
    // Made once outside the loop, so the samples outlive every sound that is opened on this
    // memory.
    const std::vector<float> tone = Sine(440, kRate, 4800, 2);
    CreateSoundExInfo ex{};
    ex.cbsize = sizeof(ex);
    ex.length = unsigned(tone.size() * sizeof(float));
    ex.numchannels = 2;
    ex.defaultfrequency = kRate;
    ex.format = SOUND_FORMAT_PCMFLOAT;
    DSPDescription d{};
    std::strcpy(d.name, "scale");
    d.read = Scale;
    d.release = ReleaseCheck;
    const uint64_t start = Clock(system);
    for (int round = 0; round < 200; ++round)
    {
        ChannelGroup* group = nullptr;
        ASSERT_EQ(OK, system->createChannelGroup("g", &group));
        DSP* unit = nullptr;
        ASSERT_EQ(OK, system->createDSP(&d, &unit));
        ASSERT_EQ(OK, group->addDSP(unit, nullptr));
        Sound* sound = nullptr;
        // Looped, so the channel cannot run out by itself and is still playing when its sound is
        // released.
        ASSERT_EQ(OK, system->createSound(reinterpret_cast<const char*>(tone.data()),
                                          MODE_OPENMEMORY | MODE_OPENRAW | MODE_LOOP_NORMAL, &ex, &sound));
        Channel* channel = nullptr;
        ASSERT_EQ(OK, system->playSound(CHANNEL_FREE, sound, false, &channel));
        ASSERT_EQ(OK, channel->setChannelGroup(group));
        // round % 3 - 1 walks through -1, 0 and 1: hard left, centre, hard right.
        ASSERT_EQ(OK, channel->setPan(float(round % 3) - 1.0f));
        // Gives the mixing thread time to pick up the new graph; without a pause, many rounds
        // could end before a single block used it.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        // In an order that leaves each one in use by the mix until it goes.
        ASSERT_EQ(OK, unit->release());
        ASSERT_EQ(OK, group->release());
        ASSERT_EQ(OK, sound->release());
        bool playing = true;
        EXPECT_EQ(ERR_INVALID_HANDLE, channel->isPlaying(&playing));
        ASSERT_EQ(OK, system->update());
    }
    // Proves that blocks were mixed during the rounds; with a stopped mixing thread the releases
    // would have shown nothing.
    EXPECT_GT(Clock(system), start);
    ASSERT_EQ(OK, system->release());
}
} // namespace

namespace
{
// Atomic because the read callback adds to it on the mixing thread while the test reads it.
std::atomic<uint64_t> g_MasterTicks{0};

// Passes the signal on unchanged. It counts samples per channel, while the copy needs length times
// the channel count.
Result MasterProcess(DSPState*, float* in, float* out, unsigned length, int inchannels, int)
{
    g_MasterTicks += length;
    std::memcpy(out, in, sizeof(float) * length * unsigned(inchannels));
    return OK;
}

float UnitRolloff(Channel*, float) { return 1.0f; }
Result DeviceChanged(System*, SystemCallbackType, void*, void*) { return OK; }

// The audio manager's start-up and shutdown, call for call, on a machine
// without a device: every step must pass, or audio would stay off.
TEST(AudioKitOutput, TheAudioManagersStartUpAndShutdownRunOnTheKit)
{
    ASSERT_EQ(0, setenv("SDL_AUDIODRIVER", "no-such-driver", 1));
    g_MasterTicks = 0;
    System* system = nullptr;
    ASSERT_EQ(OK, System_Create(&system));
    ASSERT_EQ(OK, system->setFileSystem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1));
    int drivers = -1;
    ASSERT_EQ(OK, system->getNumDrivers(&drivers));
    ASSERT_EQ(0, drivers);
    ASSERT_EQ(OK, system->setOutput(OUTPUTTYPE_NOSOUND));
    int driver = -1;
    system->getDriver(&driver);
    uint32_t caps = 0;
    SpeakerMode panelMode = SPEAKERMODE_RAW;
    ASSERT_EQ(OK, system->getDriverCaps(driver, &caps, nullptr, &panelMode));
    EXPECT_EQ(SPEAKERMODE_STEREO, panelMode);
    ASSERT_EQ(OK, system->setSpeakerMode(SPEAKERMODE_STEREO));
    // Reads the current number of buffers and hands it back, so that only the block length
    // changes, to 512.
    int buffers = 0;
    ASSERT_EQ(OK, system->getDSPBufferSize(nullptr, &buffers));
    ASSERT_EQ(OK, system->setDSPBufferSize(512, buffers));
    int rate = 0, resampler = 0;
    SoundFormat format = SOUND_FORMAT_NONE;
    ASSERT_EQ(OK, system->getSoftwareFormat(&rate, &format, nullptr, nullptr, &resampler, nullptr));
    // The refused rate must leave the format usable: the next call passes the rate and format just
    // read and has to succeed.
    EXPECT_EQ(ERR_INVALID_PARAM, system->setSoftwareFormat(1000000, format, 0, 8, resampler));
    ASSERT_EQ(OK, system->setSoftwareFormat(rate, format, 0, 8, resampler));
    ASSERT_EQ(OK, system->setSoftwareChannels(32));
    uint8_t sessionData[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    // All format, buffer and channel settings come before this call; stream buffer, callbacks and
    // groups follow it.
    ASSERT_EQ(OK, system->init(512, 0, sessionData));
    ASSERT_EQ(OK, system->setStreamBufferSize(64000, TIMEUNIT_RAWBYTES));
    ASSERT_EQ(OK, system->setCallback(DeviceChanged));
    ASSERT_EQ(OK, system->set3DRolloffCallback(UnitRolloff));
    ChannelGroup* master = nullptr;
    ASSERT_EQ(OK, system->getMasterChannelGroup(&master));

    DSPDescription masterDescription{};
    std::strcpy(masterDescription.name, "MasterDSP");
    masterDescription.read = MasterProcess;
    DSP* masterDSP = nullptr;
    ASSERT_EQ(OK, system->createDSP(&masterDescription, &masterDSP));
    ASSERT_EQ(OK, master->addDSP(masterDSP, nullptr));
    const char* names[] = {"FX_IgnoreVol", "FX_UseVol", "NoFX_IgnoreVol", "NoFX_UseVol"};
    ChannelGroup* groups[4] = {};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(OK, system->createChannelGroup(names[i], &groups[i]));
    // Builds two branches below the master: group 0 holds group 1, and group 2 holds group 3.
    ASSERT_EQ(OK, master->addGroup(groups[0]));
    ASSERT_EQ(OK, groups[0]->addGroup(groups[1]));
    ASSERT_EQ(OK, master->addGroup(groups[2]));
    ASSERT_EQ(OK, groups[2]->addGroup(groups[3]));

    // The reverb walk: head, the unit above it, two steps below it.
    ASSERT_EQ(OK, system->update());
    DSP *head = nullptr, *parent = nullptr, *target = nullptr;
    ASSERT_EQ(OK, master->getDSPHead(&head));
    ASSERT_EQ(OK, head->getOutput(0, &parent, nullptr));
    // The unit added to the master group is the head's first input, so the walk finds it one step
    // below the head.
    ASSERT_EQ(OK, head->getInput(0, &target, nullptr));
    EXPECT_EQ(masterDSP, target);
    // target is both the object called and the place written: the call starts from the old unit
    // and then leaves the next one down in it.
    ASSERT_EQ(OK, target->getInput(0, &target, nullptr));
    int inputs = 0;
    ASSERT_EQ(OK, parent->getNumInputs(&inputs));
    // Looks through everything that feeds the unit above the head and expects no reverb there,
    // since none was created.
    for (int n = 0; n < inputs; ++n)
    {
        DSP* unit = nullptr;
        ASSERT_EQ(OK, parent->getInput(n, &unit, nullptr));
        char name[32] = {};
        ASSERT_EQ(OK, unit->getInfo(name, nullptr, nullptr, nullptr, nullptr));
        EXPECT_STRNE("SFX Reverb", name);
    }
    ASSERT_EQ(OK, system->set3DSettings(1.0f, 1.0f, 1.0f));
    ASSERT_EQ(OK, groups[1]->setVolumeFactor(0.25f));
    ASSERT_TRUE(ClockPasses(system, 4096));
    EXPECT_GT(g_MasterTicks.load(), 0u); // the master unit counts what is mixed

    // Both outer groups go first, so groups 1 and 3 must survive the release of their parents and
    // still be released without an error. The master unit follows once the groups are gone.
    for (int i : {0, 2, 1, 3})
        ASSERT_EQ(OK, groups[i]->release());
    ASSERT_EQ(OK, masterDSP->release());
    ASSERT_EQ(OK, system->close());
    ASSERT_EQ(OK, system->release());
    unsetenv("SDL_AUDIODRIVER");
}
} // namespace
