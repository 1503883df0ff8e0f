/*
 * Drives audio sources through a running sound manager and checks what reaches the kit: start
 * ticks, channel groups, 3D levels, volume and the rendered samples. The usual path is to start
 * the manager, make a clip and a source, and call Play, which queues the source; the manager's
 * next Update makes it active, and a test that reads the kit channel first waits until there is
 * one. Some tests render to a WAV file and measure it after the manager has stopped. Others put in
 * their own physics or spatializer plug-in to see what the source takes from them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Audio/AudioEffects.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/Tests/SoundTestSupport.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Player/Tests/NullPhysics.h"

namespace
{
class AudioSourceTest : public SoundTest
{
protected:
    // Adds the component by the same route as a run-time add, then turns play on awake off, so
    // that a source starts only when a test calls Play. The clip may be null.
    AudioSource* MakeSource(const char* name, AudioClip* clip, const Vector3f& position = Vector3f(0, 0, 0))
    {
        GameObject* gameObject = Make(name);
        gameObject->GetTransformComponent()->SetPosition(position);
        AudioSource* source = static_cast<AudioSource*>(AddComponentWithRules(*gameObject, kClassAudioSource, nullptr));
        EXPECT_NE(source, nullptr);
        source->SetPlayOnAwake(false);
        source->SetAudioClip(clip);
        return source;
    }

    AudioListener* MakeListener(const Vector3f& position)
    {
        GameObject* gameObject = Make("Ears");
        gameObject->GetTransformComponent()->SetPosition(position);
        return static_cast<AudioListener*>(AddComponentWithRules(*gameObject, kClassAudioListener, nullptr));
    }

    // Runs kit and sound-manager updates until the source's channel has its
    // kit channel (the sound loads first).
    void WaitForKitChannel(AudioSource& source)
    {
        // A fatal failure in here returns from this helper only; the test that called it goes on
        // with its next line.
        ASSERT_TRUE(RunFramesUntil([&] {
            return source.GetChannel().IsValid() && source.GetChannel()->GetFMODChannel() != nullptr;
        }));
    }

    // Joins the two 32-bit halves the kit reports into one 64-bit tick: hi 1 and lo 5 give
    // 4294967301. Without a valid channel the expectation fails and the answer is 0, since
    // EXPECT_TRUE does not stop the function.
    uint64_t StartTick(AudioSource& source)
    {
        unsigned hi = 0, lo = 0;
        EXPECT_TRUE(source.GetChannel().IsValid());
        if (source.GetChannel().IsValid())
            source.GetChannel()->getDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, &hi, &lo);
        return (uint64_t(hi) << 32) | lo;
    }

    // Asks the kit for the rate it really mixes at, so that lengths and tolerances follow the
    // output. The other values of the format are not wanted and get null pointers.
    int Rate()
    {
        int rate = 0;
        m_Manager->GetFMODSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
        return rate;
    }

    // Matches a part of the line, so text around the message does not matter, and a line that
    // holds the text twice still counts once.
    size_t CountLogged(const std::string& text) const
    {
        return size_t(std::count_if(Logged().begin(), Logged().end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    // The first channel's peak and the frames between its first and last
    // sample above the threshold.
    static void Measure(const std::vector<float>& samples, int channels, float& peak, size_t& sounding)
    {
        // SIZE_MAX means that no sample has passed the threshold yet. It lets the last step tell
        // silence, which gives 0, from a sound that starts at frame 0.
        size_t first = SIZE_MAX, last = 0;
        peak = 0.0f;
        // The samples are interleaved, so a step of one frame is a step of channels values: six
        // stereo samples are three frames, read at indices 0, 2 and 4. The number of channels must
        // not be zero, as it divides here.
        for (size_t frame = 0; frame < samples.size() / size_t(channels); ++frame)
        {
            const float value = std::fabs(samples[frame * size_t(channels)]);
            peak = std::max(peak, value);
            if (value > 0.02f)
            {
                first = std::min(first, frame);
                last = frame;
            }
        }
        // This is a distance and not a count of loud frames: quiet stretches inside the sound are
        // included, and a single loud frame gives 0.
        sounding = first == SIZE_MAX ? 0 : last - first;
    }
};
}

TEST_F(AudioSourceTest, AudioSource_PlayRefusesDisabledSourcesAndDoesNothingWithoutClipOrAudio)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);

    AudioSource* disabled = MakeSource("Disabled", clip);
    disabled->SetEnabled(false);
    // Two calls, two messages: the refusal is logged on every Play and not just the first time.
    disabled->Play();
    disabled->Play();
    EXPECT_EQ(CountLogged("Can not play a disabled audio source"), 2u);
    EXPECT_FALSE(disabled->IsPlaying());

    AudioSource* inactive = MakeSource("Inactive", clip);
    // The component itself stays enabled here; an inactive game object is enough for the refusal.
    // The log was not cleared, so the count goes from 2 to 3.
    inactive->GetGameObject().SetActive(false);
    inactive->Play();
    EXPECT_EQ(CountLogged("Can not play a disabled audio source"), 3u);
    EXPECT_FALSE(inactive->GetChannel().IsValid());

    // No clip and no script filter: no channel, nothing logged.
    Logged().clear();
    AudioSource* empty = MakeSource("Empty", nullptr);
    empty->Play();
    EXPECT_FALSE(empty->GetChannel().IsValid());
    EXPECT_FALSE(empty->IsPlaying());
    EXPECT_TRUE(Logged().empty());
    StopManager();

    // With audio disabled, Play gives up before it looks at the source's state. The inactive
    // source below would otherwise log the same refusal as the one above.
    StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT, [](AudioManager& m) { m.m_DisableAudio = true; });
    AudioSource* silent = MakeSource("Silent", clip);
    silent->GetGameObject().SetActive(false);
    silent->Play();
    EXPECT_TRUE(Logged().empty());
    EXPECT_FALSE(silent->IsPlaying());
}

TEST_F(AudioSourceTest, AudioSource_IsPlayingFromPlayUntilTheChannelEndsWhileStayingActive)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    AudioSource* source = MakeSource("Tone", clip);
    source->Play();
    // Play only queues the source, yet it already has a channel and reports that it is playing.
    // The update below moves it from the scheduled list to the active one.
    EXPECT_TRUE(m_Manager->IsScheduled(*source));
    EXPECT_TRUE(source->IsPlaying());
    ASSERT_TRUE(source->GetChannel().IsValid());
    EXPECT_EQ(source->GetChannel()->m_OwningSource, source);

    m_Manager->Update();
    EXPECT_FALSE(m_Manager->IsScheduled(*source));
    EXPECT_TRUE(m_Manager->IsActive(*source));
    WaitForKitChannel(*source);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_FALSE(source->GetChannel()->m_Paused);

    // The half-second tone runs out; the kit reaps it in the next update.
    Pump(unsigned(Rate()));
    m_Manager->Update();
    EXPECT_FALSE(source->GetChannel().IsValid());
    EXPECT_FALSE(source->IsPlaying());
    // The end of the sound takes the channel but not the place in the active list. The source
    // keeps that until Stop.
    EXPECT_TRUE(m_Manager->IsActive(*source));

    source->Stop();
    EXPECT_FALSE(m_Manager->IsActive(*source));
}

// Deletion's main-thread part takes a queued or playing source out of the
// manager's lists: the destructor may run on the deleting thread, beside the
// manager's own changes to them.
TEST_F(AudioSourceTest, AudioSource_LeavesTheManagerBeforeItsMemoryGoes)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    AudioSource* queued = MakeSource("Queued", clip);
    AudioSource* playing = MakeSource("Playing", clip);
    AudioSource* other = MakeSource("Other", clip);
    playing->Play();
    other->Play();
    m_Manager->Update();
    // Played after the update, so this source is still scheduled while the other two are already
    // active. The loop below thus covers both lists.
    queued->Play();
    ASSERT_TRUE(m_Manager->IsScheduled(*queued));
    ASSERT_TRUE(m_Manager->IsActive(*playing));
    ASSERT_TRUE(playing->GetChannel().IsValid());

    for (AudioSource* source : {queued, playing})
    {
        const char* what = source == queued ? "queued" : "playing";
        // Out of its game object first: the test frees the component alone.
        GameObject* owner = source->GetGameObjectPtr();
        owner->RemoveComponentAtIndex(owner->GetComponentIndex(source));
        ASSERT_TRUE(m_Manager->IsScheduled(*source) || m_Manager->IsActive(*source)) << what;
        // The checks stand between the two steps of deletion: this call has to take the source out
        // of the lists and release its channel by itself, and after DestroyObjectMemory the
        // pointer may no longer be read.
        PrepareObjectForDeletion(source);
        EXPECT_FALSE(m_Manager->IsScheduled(*source)) << what;
        EXPECT_FALSE(m_Manager->IsActive(*source)) << what;
        EXPECT_FALSE(source->GetChannel().IsValid()) << what << ": its channel let go";
        DestroyObjectMemory(source);
    }
    // Runs the manager over its lists once both sources are freed, so an entry left behind would
    // be used here. The third source was queued and activated along with a deleted one and must
    // still be there.
    m_Manager->Update();
    EXPECT_TRUE(m_Manager->IsActive(*other)) << "the others keep their places";
}

TEST_F(AudioSourceTest, AudioSource_QueuedStartsAreTimedOnTheDSPClockAndShiftedByPauses)
{
    // A fixed rate makes the expected ticks plain numbers: half a second is 24000 and two seconds
    // are 96000.
    StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT, [](AudioManager& m) { m.m_SampleRate = 48000; });
    ASSERT_EQ(Rate(), 48000);
    AudioClip* clip = MakeToneClip(0);
    // Moves the clock on first, so that a start counted from zero would not pass for one counted
    // from the current clock.
    Pump(4096);

    // Negative: measured from the clock read in the next update.
    AudioSource* relative = MakeSource("Relative", clip);
    relative->Play(-0.5);
    // Nothing is pumped between this read and the update, so both see the same clock. The delay of
    // 0.5 seconds adds 0.5 * 48000 = 24000 ticks to it.
    const uint64_t clockAtUpdate = m_Manager->GetDSPClock();
    m_Manager->Update();
    EXPECT_EQ(StartTick(*relative), clockAtUpdate + 24000);

    // A pause pushes the delayed start by its span.
    m_Manager->SetPause(true);
    const uint64_t pauseStart = m_Manager->GetDSPClock();
    Pump(48000);
    m_Manager->SetPause(false);
    // The span is read from the clock and not taken to be the 48000 frames pumped, so the checks
    // hold whatever step the clock moves in.
    const uint64_t span = m_Manager->GetDSPClock() - pauseStart;
    EXPECT_EQ(m_Manager->GetPausedDSPTicks(), span);
    EXPECT_EQ(StartTick(*relative), clockAtUpdate + 24000 + span);

    // Positive: an absolute time that leaves the paused time out.
    AudioSource* absolute = MakeSource("Absolute", clip);
    absolute->Play(2.0);
    m_Manager->Update();
    // Two seconds are 2.0 * 48000 = 96000 ticks of unpaused time. Adding the ticks spent in pauses
    // turns that into a time on the DSP clock, which kept running through the pause.
    EXPECT_EQ(StartTick(*absolute), 96000 + span);
}

TEST_F(AudioSourceTest, AudioSource_SetTimeStoresTheSamplePositionAndTheNextPlayStartsThere)
{
    m_WavPath = Folder() + "/mix.wav";
    StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    AudioClip* clip = MakeToneClip(0);
    AudioSource* source = MakeSource("Seek", clip);
    // A blend of 0 makes the sound two-dimensional, so distance has no part in the level that is
    // measured. This test has no listener.
    source->SetSpatialBlend(0.0f);
    source->SetTime(1.5f);
    // At the clip's 44100 Hz, 1.5 seconds are 66150 samples. That is past the end of the
    // half-second tone, and the position is stored all the same.
    EXPECT_EQ(source->GetSamplePosition(), 66150u);
    EXPECT_FLOAT_EQ(source->GetTime(), 1.5f);

    // Half-way into the half-second tone: a quarter of a second sounds.
    source->SetTime(0.25f);
    EXPECT_EQ(source->GetSamplePosition(), 11025u);
    source->Play();
    m_Manager->Update();
    WaitForKitChannel(*source);
    const int rate = Rate();
    Pump(unsigned(rate));
    source->Stop();
    EXPECT_EQ(source->GetSamplePosition(), 11025u); // Stop keeps it
    // The manager stops before the file is read, so that the writer has finished with it.
    StopManager();
    int wavRate = 0, channels = 0;
    const std::vector<float> samples = ReadWav(m_WavPath, wavRate, channels);
    ASSERT_FALSE(samples.empty());
    float peak = 0.0f;
    size_t sounding = 0;
    Measure(samples, channels, peak, sounding);
    // The file runs at the output rate and not the clip's, so the length is counted in output
    // frames. At 48000 that means 12000 frames, give or take 480.
    EXPECT_NEAR(double(sounding), 0.25 * rate, rate * 0.01);
}

TEST(AudioSourceConversions, SamplePositionsAreClampedAndReverbRoomFollowsTheMix)
{
    // Negative and NaN times fall to 0, and a product too large for 32 bits stops at the largest
    // value: 44100 * 1e6 is 4.41e10, while the limit is 4294967295. An unchecked cast of such a
    // double would be undefined.
    const struct
    {
        double frequency, seconds;
        uint32_t expected;
    } positions[] = {
        {44100, 1.5, 66150},
        {44100, -1.0, 0},
        {44100, std::nan(""), 0},
        {44100, 1e6, std::numeric_limits<uint32_t>::max()},
        {44100, std::numeric_limits<double>::infinity(), std::numeric_limits<uint32_t>::max()},
    };
    for (const auto& row : positions)
    {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(SamplePositionOfTime(row.frequency, row.seconds), row.expected);
    }
    // From 1 downwards the room level is 2000 * log10(mix), so 0.5 gives about -602. Zero and
    // below have no usable logarithm and take the floor of -10000. The part above 1 follows a
    // steeper scale: the logarithm of 1.1 would give only about 83, not 1000.
    const struct
    {
        float mix;
        int room;
    } rooms[] = {{1.1f, 1000}, {1.0f, 0}, {0.5f, -602}, {0.0f, -10000}, {-1.0f, -10000}};
    for (const auto& row : rooms)
    {
        SCOPED_TRACE(row.mix);
        EXPECT_NEAR(ReverbRoomOfMix(row.mix), row.room, 1);
    }
}

TEST_F(AudioSourceTest, AudioSource_RolloffModesAnswerTheirAttenuation)
{
    StartManager();
    AudioSource* source = MakeSource("Rolloff", nullptr);
    source->SetMinDistance(2.0f);
    source->SetMaxDistance(10.0f);
    // Logarithmic is minimum / distance, 2 / 4 = 0.5, and stays at 1 inside the minimum. Linear is
    // (10 - 6) / (10 - 2) = 0.5, and an empty range gives 1 where the formula would divide by
    // zero. Custom reads the curve at distance / maximum, 5 / 10, and gives 1 when the maximum is
    // 0. A mode outside the three, such as 7, gives 1 as well.
    const struct
    {
        int mode;
        float minDistance, maxDistance, distance, expected;
    } rows[] = {
        {kRolloffLogarithmic, 2, 10, 4, 0.5f},
        {kRolloffLogarithmic, 2, 10, 0, 1.0f},
        {kRolloffLinear, 2, 10, 6, 0.5f},
        {kRolloffLinear, 3, 3, 100, 1.0f},
        {kRolloffCustom, 0, 0, 5, 1.0f},
        {kRolloffCustom, 0, 10, 5, 0.5f}, // default curve (0, 1) to (1, 0)
        {7, 2, 10, 5, 1.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.mode);
        // The minimum drops to 0 first because SetMaxDistance does not go below it. After the row
        // with a minimum of 3, a maximum of 0 would otherwise be held at 3.
        source->SetMinDistance(0.0f);
        source->SetMaxDistance(row.maxDistance);
        source->SetMinDistance(row.minDistance);
        source->SetRolloffMode(row.mode);
        EXPECT_NEAR(source->EvaluateRolloff(row.distance), row.expected, 1e-5f);
    }
    // The scale stretches the distance past the minimum.
    m_Manager->m_RolloffScale = 2.0f;
    source->SetMinDistance(0.0f);
    source->SetMaxDistance(10.0f);
    source->SetMinDistance(2.0f);
    source->SetRolloffMode(kRolloffLogarithmic);
    // The one unit past the minimum counts double: 2 / (2 + 2 * (3 - 2)) = 0.5. Without the scale
    // it would be 2 / 3.
    EXPECT_NEAR(source->EvaluateRolloff(3.0f), 0.5f, 1e-5f);
}

// The kit's roll-off asks the source: a listener at twice the minimum
// distance hears half of what one at the minimum hears.
TEST_F(AudioSourceTest, AudioSource_ListenerAtTwiceTheMinimumDistanceHearsHalfTheAmplitude)
{
    float peaks[2] = {};
    for (int run = 0; run < 2; ++run)
    {
        m_WavPath = Folder() + "/distance" + std::to_string(run) + ".wav";
        StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
        AudioClip* clip = MakeToneClip(0);
        // The source stands at the origin and keeps its default minimum distance of 1. Minimum /
        // distance is therefore 1 in the first run and 0.5 in the second.
        MakeListener(Vector3f(0, 0, run == 0 ? 1.0f : 2.0f));
        AudioSource* source = MakeSource("Near", clip);
        source->SetSpatialBlend(1.0f);
        source->SetDopplerLevel(0.0f);
        source->Play();
        m_Manager->Update();
        WaitForKitChannel(*source);
        Pump(unsigned(Rate()));
        source->Stop();
        StopManager();
        int rate = 0, channels = 0;
        size_t sounding = 0;
        Measure(ReadWav(m_WavPath, rate, channels), std::max(channels, 1), peaks[run], sounding);
        DestroySingleObject(clip);
        // The clip was just destroyed by hand, so the fixture's list must forget it too, or it
        // would hold a dangling pointer.
        m_Clips.clear();
    }
    // The first peak is the divisor below, so a silent run has to stop the test here.
    ASSERT_GT(peaks[0], 0.05f);
    EXPECT_NEAR(peaks[1] / peaks[0], 0.5f, 0.03f);
}

TEST_F(AudioSourceTest, AudioSource_SettersClampAndPitchRefusesBadValues)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    AudioSource* source = MakeSource("Setters", clip);
    source->SetSpread(720.0f);
    // The spread is held to 360 degrees and kept in the curve as a fraction of that, so 720 is
    // stored as 1.
    EXPECT_FLOAT_EQ(source->GetSpreadCurve().GetKey(0).value, 1.0f);
    source->SetPriority(300);
    EXPECT_EQ(source->GetPriority(), 256);
    source->SetPriority(-5);
    EXPECT_EQ(source->GetPriority(), 0);
    source->SetSpatialBlend(3.0f);
    EXPECT_FLOAT_EQ(source->GetSpatialBlendCurve().GetKey(0).value, 1.0f);
    source->SetMinDistance(5.0f);
    source->SetMaxDistance(1.0f);
    // The maximum cannot fall below the minimum: 1 is asked for and 5 comes back.
    EXPECT_FLOAT_EQ(source->GetMaxDistance(), 5.0f);

    // A valid pitch to start from. Each refused value must leave it as it is, and not reset it to
    // some default.
    source->SetPitch(0.5f);
    const struct
    {
        float pitch;
        const char* message;
    } refused[] = {
        {std::numeric_limits<float>::infinity(), "Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!"},
        {-std::numeric_limits<float>::infinity(), "Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!"},
        {std::nanf(""), "Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!"},
    };
    for (const auto& row : refused)
    {
        SCOPED_TRACE(row.message);
        // Both infinities log the same message, so without this the second row would count 2.
        Logged().clear();
        source->SetPitch(row.pitch);
        EXPECT_EQ(CountLogged(row.message), 1u);
        EXPECT_FLOAT_EQ(source->GetPitch(), 0.5f);
    }
    // Negative: fine on an uncompressed clip, refused on a compressed one
    // not decoded at load.
    source->SetPitch(-1.0f);
    EXPECT_FLOAT_EQ(source->GetPitch(), -1.0f);
    // Changing the clip under the source does not touch the pitch it already has. The check is
    // made when a new pitch is set, so the -1 from before is still there after -2 is refused.
    clip->m_CompressionFormat = 1;
    clip->m_LoadType = 1;
    Logged().clear();
    source->SetPitch(-2.0f);
    EXPECT_EQ(CountLogged("Attempt to set pitch to a negative value in AudioSource::SetPitch ignored!"), 1u);
    EXPECT_FLOAT_EQ(source->GetPitch(), -1.0f);
}

TEST_F(AudioSourceTest, AudioSource_ThreeDUpdateSendsTheCurveLevelsAndTheReverbSend)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    MakeListener(Vector3f(0, 0, 0));
    AudioSource* source = MakeSource("Levels", clip, Vector3f(0, 0, 5));
    source->SetMaxDistance(10.0f);
    // Spatial blend from 1 at the source to 0 at MaxDistance: 0.5 at 5 units.
    AnimationCurve& blend = source->GetSpatialBlendCurve();
    // The keys are cleared directly so that only the two added next shape the curve.
    blend.m_Curve.clear();
    blend.AddKey(Keyframe(0.0f, 1.0f));
    blend.AddKey(Keyframe(1.0f, 0.0f));
    source->Play();
    m_Manager->Update();
    WaitForKitChannel(*source);
    AudioKit::Channel* kit = source->GetChannel()->GetFMODChannel();
    float panLevel = 0.0f;
    // The test has not called Update3DAttributes itself yet, so this level was sent while the
    // manager started the sound.
    kit->get3DPanLevel(&panLevel);
    EXPECT_NEAR(panLevel, 0.5f, 1e-4f);
    AudioKit::ReverbChannelProperties props{};
    kit->getReverbProperties(&props);
    EXPECT_EQ(props.Room, 0);
    source->SetBypassReverbZones(true);
    source->Update3DAttributes();
    kit->getReverbProperties(&props);
    // Bypassing the reverb zones sends the same floor as a reverb mix of 0, whatever the curve
    // says.
    EXPECT_EQ(props.Room, -10000);
    // The kit's roll-off reaches the source through the channel.
    EXPECT_NEAR(RolloffCallback(kit, 0.0f), 1.0f / 5.0f, 1e-5f);
    EXPECT_EQ(source->GetVelocityUpdateModeValue(), AudioListener::kVelocityUpdateDynamic);
}

// One 3D update hands the kit its calls in a fixed order, each with the value
// of its own curve at the distance to where the listener last was, and the
// kit's roll-off answers for that same distance.
TEST_F(AudioSourceTest, AudioSource_ThreeDUpdateSendsEachCurveAtTheListenersLastPositionInOrder)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    AudioListener* listener = MakeListener(Vector3f(0, 0, 0));
    AudioSource* source = MakeSource("Curves", clip, Vector3f(0, 0, 5));
    source->SetMaxDistance(10.0f);
    source->SetRolloffMode(kRolloffCustom);
    source->SetPan(0.25f);
    // Distinct values at the half-way time, so a curve read for another
    // shows: blend 0.75, spread 0.25 (90 degrees), reverb mix 0.5, roll-off 0.5.
    const struct
    {
        // A reference, so the loop below rewrites the source's own curves and not copies of them.
        AnimationCurve& curve;
        float first, last;
    } curves[] = {
        {source->GetSpatialBlendCurve(), 1.0f, 0.5f},
        {source->GetSpreadCurve(), 0.0f, 0.5f},
        {source->GetReverbZoneMixCurve(), 1.0f, 0.0f},
        {source->GetCustomRolloffCurve(), 1.0f, 0.0f},
    };
    for (const auto& keys : curves)
    {
        keys.curve.m_Curve.clear();
        keys.curve.AddKey(Keyframe(0.0f, keys.first));
        keys.curve.AddKey(Keyframe(1.0f, keys.last));
    }
    source->Play();
    m_Manager->Update();
    WaitForKitChannel(*source);
    AudioKit::Channel* kit = source->GetChannel()->GetFMODChannel();

    RecordingProbe probe;
    // Installed only once the kit channel is there, so that the record holds the calls of a single
    // 3D update and none from the start of the sound.
    SetSoundKitProbe(&probe);
    source->Update3DAttributes();
    std::vector<std::string> names;
    for (const RecordingProbe::Call& call : probe.calls)
        names.push_back(call.name);
    // Compares the whole list, so an extra, repeated or missing call fails as well as a wrong
    // order. It is fatal because the checks below dereference the recorded calls.
    ASSERT_EQ(names, (std::vector<std::string>{"set3DAttributes", "set3DPanLevel", "set3DSpread", "setPan",
                                               "setReverbProperties", "setVolume"}));
    EXPECT_NEAR(probe.Last("set3DPanLevel")->a, 0.75f, 1e-5f);
    EXPECT_NEAR(probe.Last("set3DSpread")->a, 90.0f, 1e-3f);
    EXPECT_FLOAT_EQ(probe.Last("setPan")->a, 0.25f);
    AudioKit::ReverbChannelProperties props{};
    kit->getReverbProperties(&props);
    EXPECT_EQ(props.Room, int(std::log10(0.5f) * 2000.0f)); // -602
    // The distance handed to the callback is 0, where this curve would give 1. The answer of 0.5
    // shows that the source uses its own distance to the listener, 5 of 10 units.
    EXPECT_NEAR(RolloffCallback(kit, 0.0f), 0.5f, 1e-5f);

    // The listener's transform moves onto the source: until the listener's
    // own update the source still measures from where it was.
    listener->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(0, 0, 5));
    source->Update3DAttributes();
    EXPECT_NEAR(probe.Last("set3DPanLevel")->a, 0.75f, 1e-5f);
    EXPECT_NEAR(RolloffCallback(kit, 0.0f), 0.5f, 1e-5f);
    // Now the listener takes up its new position. The distance becomes 0, so each curve answers
    // with its first key: blend 1, spread 0, reverb mix 1, which is room level 0, and roll-off 1.
    listener->Update3DAttributes();
    source->Update3DAttributes();
    EXPECT_FLOAT_EQ(probe.Last("set3DPanLevel")->a, 1.0f);
    EXPECT_FLOAT_EQ(probe.Last("set3DSpread")->a, 0.0f);
    kit->getReverbProperties(&props);
    EXPECT_EQ(props.Room, 0);
    EXPECT_FLOAT_EQ(RolloffCallback(kit, 0.0f), 1.0f);
    // The probe is a local, so the kit must let go of it before the test returns.
    SetSoundKitProbe(nullptr);
}

// The physics module as far as a source asks it: one body's velocity.
class BodyVelocityPhysics : public NullPhysics
{
public:
    Rigidbody* body = nullptr;
    Vector3f velocity;
    // Counts the questions, so that a test can show that the physics was not asked, and not only
    // that the velocity came out right.
    int asked = 0;

    Vector3f GetRigidBodyVelocity(Rigidbody& asking) override
    {
        ++asked;
        // Bodies are told apart by address, and any other than the chosen one stands still. A
        // question about the wrong body therefore shows up as a zero velocity.
        return &asking == body ? velocity : Vector3f(0, 0, 0);
    }
};

// The real rigid body in place of the scene tests' stand-in of its class.
class AudioSourceOnBodyTest : public AudioSourceTest
{
protected:
    // With this, kClassRigidbody creates a real Rigidbody, which the cast in the test below relies
    // on.
    void RegisterRealClasses() override { RegisterObjectClass<Rigidbody>(); }
};

// A source on a rigid body sends the body's velocity; one only under a body
// (or on none) sends its own movement, without asking the physics.
TEST_F(AudioSourceOnBodyTest, AudioSource_OnARigidbodySendsTheBodysVelocity)
{
    IPhysics* saved = GetIPhysics();
    BodyVelocityPhysics physics;
    SetIPhysics(&physics);
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    MakeListener(Vector3f(0, 0, 0));

    AudioSource* onBody = MakeSource("Ball", clip, Vector3f(1, 0, 0));
    physics.body = static_cast<Rigidbody*>(AddComponentWithRules(onBody->GetGameObject(), kClassRigidbody, nullptr));
    ASSERT_NE(physics.body, nullptr);
    physics.velocity = Vector3f(3, 0, -2);
    AudioSource* underBody = MakeSource("Bell", clip);
    // The child has no rigid body of its own. A lookup that climbed to the parent would ask the
    // physics and raise the count.
    underBody->GetGameObject().GetTransformComponent()->SetParent(onBody->GetGameObject().GetTransformComponent());
    for (AudioSource* source : {onBody, underBody})
    {
        source->SetSpatialBlend(1.0f);
        source->Play();
    }
    m_Manager->Update();
    WaitForKitChannel(*onBody);
    WaitForKitChannel(*underBody);

    // Starting the sounds may already have asked for the velocity, so counting begins here.
    physics.asked = 0;
    onBody->Update3DAttributes();
    EXPECT_EQ(physics.asked, 1);
    AudioKit::Vector position{}, velocity{};
    ASSERT_EQ(onBody->GetChannel()->GetFMODChannel()->get3DAttributes(&position, &velocity), AudioKit::OK);
    EXPECT_FLOAT_EQ(velocity.x, 3.0f);
    EXPECT_FLOAT_EQ(velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(velocity.z, -2.0f);

    // Standing still under the body: no movement, whatever the body does.
    underBody->Update3DAttributes();
    // The second update measures the source's own movement since the first. Nothing moved in
    // between, so the velocity is zero, although the parent's body reports (3, 0, -2).
    underBody->Update3DAttributes();
    EXPECT_EQ(physics.asked, 1);
    ASSERT_EQ(underBody->GetChannel()->GetFMODChannel()->get3DAttributes(&position, &velocity), AudioKit::OK);
    EXPECT_FLOAT_EQ(velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(velocity.z, 0.0f);
    StopManager();
    // The test's physics object is a local, so the earlier interface has to be back before it goes
    // out of scope.
    SetIPhysics(saved);
}

TEST_F(AudioSourceTest, AudioSource_SpatializeWithoutAPluginWarnsTwiceAndPlays)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    AudioSource* source = MakeSource("Spatial", clip);
    source->SetSpatialize(true);
    // Cleared after SetSpatialize, so both warnings counted below come from the one call to Play.
    Logged().clear();
    source->Play();
    EXPECT_EQ(CountLogged("Failed to initialize spatializer. No plugin has been selected."), 2u);
    EXPECT_EQ(source->GetSpatializerDSP(), nullptr);
    EXPECT_TRUE(source->IsPlaying());
}

TEST_F(AudioSourceTest, AudioSource_RoutesThroughItsGroupsAndReleasesThemWhenDisabled)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    AudioSource* source = MakeSource("Routed", clip);
    source->Play();
    ASSERT_NE(source->GetDryGroup(), nullptr);
    AudioKit::ChannelGroup* parent = nullptr;
    source->GetDryGroup()->getParentGroup(&parent);
    // The groups are chained: the source's dry group feeds its wet group, and the wet group feeds
    // the manager's group with listener effects.
    EXPECT_EQ(parent, source->GetWetGroup());
    source->GetWetGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, m_Manager->GetChannelGroup_FX_UseVolume());

    // Bypassing listener effects moves the pair under "NoFX_UseVol"; bypassing
    // effects hangs the dry group there directly.
    source->SetBypassListenerEffects(true);
    // Called by hand after each change of a flag, so that the new parents can be read without
    // waiting for an update.
    source->AssignOutputGroups();
    source->GetWetGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, m_Manager->GetChannelGroup_NoFX_UseVolume());
    source->SetBypassEffects(true);
    source->AssignOutputGroups();
    source->GetDryGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, m_Manager->GetChannelGroup_NoFX_UseVolume());

    // Disabling goes further than ending the sound: it also gives up both groups and the place in
    // the active list.
    source->SetEnabled(false);
    EXPECT_EQ(source->GetDryGroup(), nullptr);
    EXPECT_EQ(source->GetWetGroup(), nullptr);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_FALSE(m_Manager->IsActive(*source));
}

// Close and reload (the host's audio session going away and coming back):
// the source's kit objects go with the kit and a new Play works.
TEST_F(AudioSourceTest, AudioSource_SurvivesACloseAndReloadOfTheKit)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    AudioSource* source = MakeSource("Session", clip);
    source->Play();
    m_Manager->Update();
    // Closed while the source is active, so the source has to drop its groups, channel and place
    // in the list here; they belong to a kit that is going away.
    m_Manager->CloseFMOD();
    EXPECT_EQ(source->GetDryGroup(), nullptr);
    EXPECT_FALSE(source->GetChannel().IsValid());
    EXPECT_FALSE(m_Manager->IsActive(*source));
    m_Manager->ReloadFMOD();
    ASSERT_NE(m_Manager->GetChannelGroup_FX_UseVolume(), nullptr);
    // The source and clip are used as they are. Play has to build new groups and a new channel
    // without any other preparation.
    source->Play();
    EXPECT_TRUE(source->IsPlaying());
    m_Manager->Update();
    WaitForKitChannel(*source);
}

TEST_F(AudioSourceTest, AudioSource_DefaultsAndRepairOfEmptyCurves)
{
    StartManager();
    AudioSource* source = MakeSource("Defaults", nullptr);
    // Added at run time: reset, so spatial blend 0.
    EXPECT_FLOAT_EQ(source->GetSpatialBlendCurve().GetKey(0).value, 0.0f);
    ASSERT_EQ(source->GetCustomRolloffCurve().GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(source->GetCustomRolloffCurve().GetKey(0).value, 1.0f);
    EXPECT_FLOAT_EQ(source->GetCustomRolloffCurve().GetKey(1).time, 1.0f);
    EXPECT_FLOAT_EQ(source->GetReverbZoneMixCurve().GetKey(0).value, 1.0f);
    // Written past the setters, so the bad value stays until CheckConsistency caps it at 1.1. The
    // emptied roll-off curve gets its two default keys back there.
    source->GetReverbZoneMixCurve().m_Curve[0].value = 4.0f;
    source->GetCustomRolloffCurve().m_Curve.clear();
    source->CheckConsistency();
    EXPECT_FLOAT_EQ(source->GetReverbZoneMixCurve().GetKey(0).value, 1.1f);
    EXPECT_EQ(source->GetCustomRolloffCurve().GetKeyCount(), 2);
    EXPECT_GE(source->GetMaxDistance(), source->GetMinDistance() + 1e-6f);
}

namespace
{
// A spatializer plug-in that halves the source's own attenuation.
int s_AttenuationCalls = 0;
// Takes the attenuation the source worked out and hands back half of it through result; the return
// value of 0 reports success.
int HalvingAttenuation(void*, float, float attenuation, float* result)
{
    ++s_AttenuationCalls;
    *result = attenuation * 0.5f;
    return 0;
}
// Runs when the effect is created and hooks the attenuation callback into the effect's spatializer
// record. From then on the source's attenuation passes through it. The record must already be
// attached to the state, as it is dereferenced at once.
int CreateSpatializer(EffectState* state)
{
    static_cast<SpatializerData*>(state->spatializerData)->distanceAttenuationCallback = &HalvingAttenuation;
    return 0;
}
// Starts from a zeroed definition, so every callback not set here is null. The name is the one a
// project setting selects the plug-in by, and snprintf keeps it within its array and terminated.
EffectDefinition MakeSpatializerDefinition()
{
    EffectDefinition definition{};
    definition.recordSize = sizeof(EffectDefinition);
    definition.parameterRecordSize = sizeof(EffectParameterDefinition);
    definition.flags = kEffectSpatializer;
    std::snprintf(definition.name, sizeof(definition.name), "TestSpatializer");
    definition.create = &CreateSpatializer;
    return definition;
}
// The definition and the list are globals because the enumerator hands out pointers to them that
// must stay valid after it returns.
EffectDefinition s_Spatializer = MakeSpatializerDefinition();
EffectDefinition* s_SpatializerList[] = {&s_Spatializer};
int EnumerateSpatializer(EffectDefinition*** out)
{
    *out = s_SpatializerList;
    return 1;
}
}

// With the selected spatializer the kit's own 3D panning is off, the plug-in
// reads the source's record, and its attenuation sets the channel volume.
TEST_F(AudioSourceTest, AudioSource_SpatializerPluginPositionsTheSoundAndAttenuatesIt)
{
    // Registered before the manager starts. The name chosen in the start callback must equal the
    // one in the plug-in's definition for the source to find it.
    RegisterNativeEffectLibrary(&EnumerateSpatializer);
    StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT, [](AudioManager& m) { m.m_SpatializerPlugin = "TestSpatializer"; });
    AudioClip* clip = MakeToneClip(0);
    AudioListener* listener = MakeListener(Vector3f(0, 0, 0));
    AudioSource* source = MakeSource("Spatialized", clip, Vector3f(0, 0, 4));
    source->SetSpatialBlend(1.0f);
    source->SetSpatialize(true);
    Logged().clear();
    source->Play();
    EXPECT_TRUE(Logged().empty());
    ASSERT_NE(source->GetSpatializerDSP(), nullptr);
    // This pointer is kept for the rest of the plug-in's life: the checks below read the same
    // record again after each update to see what changed.
    const SpatializerData* data = source->GetSpatializerData();
    ASSERT_NE(data, nullptr);
    m_Manager->Update();
    WaitForKitChannel(*source);
    source->Update3DAttributes();
    AudioKit::Channel* kit = source->GetChannel()->GetFMODChannel();
    // Pan level and spread start at values other than the expected ones, so a getter that left
    // them alone would be noticed.
    float panLevel = 1.0f, spread = 0.0f, volume = 0.0f;
    kit->get3DPanLevel(&panLevel);
    kit->get3DSpread(&spread);
    EXPECT_EQ(panLevel, 0.0f);
    EXPECT_EQ(spread, 180.0f);
    EXPECT_FLOAT_EQ(data->spatialBlend, 1.0f);
    // Elements 12 to 14 hold the translation, so index 14 is z and index 12, used further down, is
    // x.
    EXPECT_FLOAT_EQ(data->sourceMatrix[14], 4.0f); // the source's translation
    EXPECT_FLOAT_EQ(data->listenerMatrix[14], 0.0f);
    // Logarithmic roll-off at 4 x MinDistance is 0.25; the plug-in halves it.
    s_AttenuationCalls = 0;
    EXPECT_FLOAT_EQ(source->GetDistanceAttenuation(), 0.125f);
    EXPECT_EQ(s_AttenuationCalls, 1);
    kit->getVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 0.125f);

    // The listener matrix is the one the listener took at its last update: a
    // move it has not taken up yet reaches the record only after that update.
    listener->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(3, 0, 0));
    source->Update3DAttributes();
    EXPECT_FLOAT_EQ(data->listenerMatrix[12], 0.0f);
    listener->Update3DAttributes();
    source->Update3DAttributes();
    // The record holds the inverse of the listener's transform, from world to listener: with the
    // listener at x = 3, the world's origin lies at -3.
    EXPECT_FLOAT_EQ(data->listenerMatrix[12], -3.0f);

    // Spatialize off: the unit goes and the kit pans again.
    source->SetSpatialize(false);
    EXPECT_EQ(source->GetSpatializerDSP(), nullptr);
    source->Update3DAttributes();
    kit->get3DPanLevel(&panLevel);
    EXPECT_EQ(panLevel, 1.0f);
    StopManager();
    // The registration is shared by the whole program. Left in place, it would still offer the
    // plug-in to later tests.
    UnregisterNativeEffectLibrary(&EnumerateSpatializer);
}
