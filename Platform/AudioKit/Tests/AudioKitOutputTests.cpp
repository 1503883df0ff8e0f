// Outputs chosen at init (SDL through its dummy driver, the no-sound output
// without a device) and releases while the mixing thread runs.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Platform/AudioKit/Tests/AudioKitTestSupport.h"

using namespace AudioKit;
using namespace AudioKitTest;

namespace
{
uint64_t Clock(System* system)
{
    unsigned hi = 0, lo = 0;
    system->getDSPClock(&hi, &lo);
    return uint64_t(hi) << 32 | lo;
}

// Waits (sleeping, with a deadline) until the mixing thread has mixed blocks.
bool ClockPasses(System* system, uint64_t samples)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Clock(system) < samples)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct OutputCase
{
    const char* name;
    const char* sdlDriver;
    OutputType expected;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputTest : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P(OutputTest, AutodetectTakesSDLWhenADeviceOpensElseTheNoSoundOutput)
{
    const OutputCase& c = GetParam();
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
        ASSERT_EQ(OK, system->getDriverInfo(0, nullptr, 0, &again));
        EXPECT_EQ(0, std::memcmp(&guid, &again, sizeof(Guid)));
        uint32_t caps = 99;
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
    EXPECT_TRUE(ClockPasses(system, 4096));
    ASSERT_EQ(OK, system->release());
    unsetenv("SDL_AUDIODRIVER");
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputTest,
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
    ASSERT_EQ(OK, system->setOutput(OUTPUTTYPE_NOSOUND));
    int drivers = 0;
    ASSERT_EQ(OK, system->getNumDrivers(&drivers));
    EXPECT_EQ(1, drivers);
    EXPECT_EQ(OK, system->init(32, 0, nullptr));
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

TEST(AudioKitOutput, ReleasingWhatTheMixingThreadUsesWaitsForTheBlock)
{
    System* system = nullptr;
    ASSERT_EQ(OK, System_Create(&system));
    ASSERT_EQ(OK, system->setOutput(OUTPUTTYPE_NOSOUND));
    ASSERT_EQ(OK, system->setDSPBufferSize(64, 4)); // short blocks: many of them
    ASSERT_EQ(OK, system->init(64, 0, nullptr));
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
        ASSERT_EQ(OK, system->createSound(reinterpret_cast<const char*>(tone.data()),
                                          MODE_OPENMEMORY | MODE_OPENRAW | MODE_LOOP_NORMAL, &ex, &sound));
        Channel* channel = nullptr;
        ASSERT_EQ(OK, system->playSound(CHANNEL_FREE, sound, false, &channel));
        ASSERT_EQ(OK, channel->setChannelGroup(group));
        ASSERT_EQ(OK, channel->setPan(float(round % 3) - 1.0f));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        // In an order that leaves each one in use by the mix until it goes.
        ASSERT_EQ(OK, unit->release());
        ASSERT_EQ(OK, group->release());
        ASSERT_EQ(OK, sound->release());
        bool playing = true;
        EXPECT_EQ(ERR_INVALID_HANDLE, channel->isPlaying(&playing));
        ASSERT_EQ(OK, system->update());
    }
    EXPECT_GT(Clock(system), start);
    ASSERT_EQ(OK, system->release());
}
} // namespace
