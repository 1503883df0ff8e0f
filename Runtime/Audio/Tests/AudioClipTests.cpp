/*
 * Checks audio clips from their settings through to the sound they produce. The tests build clips
 * through the shared fixture, set fields directly and then call the loading, channel, download or
 * queue code on them. Tests that need live sounds start the manager first, while the mode table,
 * the URL types, the file callbacks and the byte queue are checked without it. The last test
 * covers the whole path: it opens a sound on another thread, hands it to the main thread, plays it
 * into a WAV file and measures the samples.
 */
#include <sndfile.h>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Audio/AudioClipLegacyData.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/Tests/SoundTestSupport.h"
#include "Runtime/WWW/WWW.h"

namespace
{
// One clip setup together with the mode and sound flags it must give. The fields are in the order
// of the initialisers below, so a new field has to go into each row at the same place.
struct ModeCase
{
    const char* name;
    float length;
    int channels, format, loadType;
    bool background, tracker;
    AudioKit::Mode mode;
    uint32_t flags;
};

// Rows one, two and four share the bits 0x252: a 0.3 s clip of load type 2 ends up with the same
// base mode as the clips of load type 1. Background loading adds 0x10000 to it and a tracker file
// adds 0x4000. Six channels override load type 1 and give 0xD2 instead.
const ModeCase kModeCases[] = {
    {"10 s stereo compressed in the background", 10.0f, 2, 1, 1, true, false, 0x10252, 0},
    {"short stereo stream held compressed", 0.3f, 2, 0, 2, false, false, 0x252, 0},
    {"six channels compressed are streamed", 4.0f, 6, 7, 1, false, false, 0xD2, 2},
    {"tracker held compressed", 4.0f, 2, 0, 1, false, true, 0x4252, 2},
    {"hardware format decoded", 4.0f, 2, 5, 0, false, false, 0x132, 0},
};

// A download standing still at a given size and progress.
class StillDownload : public WWW
{
public:
    StillDownload(const char* url, std::vector<uint8_t> bytes, float progress)
        : WWW(false, Hash128(), 0), m_Url(url), m_Bytes(std::move(bytes)), m_Progress(progress)
    {
    }
    // The whole-file accessors report nothing and the download never completes, so code under test
    // can reach the bytes only through the partial-data calls.
    const uint8_t* GetData() override { return nullptr; }
    int32_t GetSize() override { return 0; }
    const uint8_t* GetPartialData() override { return m_Bytes.data(); }
    int32_t GetPartialSize() override { return int32_t(m_Bytes.size()); }
    // Locking can be empty because the bytes are set in the constructor and never change
    // afterwards, so no writer has to be kept out.
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    double GetETA() override { return 1.0; }
    void Cancel() override {}
    float GetProgress() override { return m_Progress; }
    float GetUploadProgress() override { return 1.0f; }
    const char* GetUrl() override { return m_Url.c_str(); }
    bool IsDownloadComplete() override { return false; }
    void BlockUntilDone() override {}
    int GetType() override { return 1; }
    bool IsRequestDone() override { return false; }
    uint64_t GetExpectedSize() override { return 0; }

private:
    std::string m_Url;
    std::vector<uint8_t> m_Bytes;
    float m_Progress;
};

}

TEST_F(SoundTest, AudioClip_ModeAndFlagsFollowLoadTypeFormatChannelsAndLength)
{
    for (const ModeCase& row : kModeCases)
    {
        SCOPED_TRACE(row.name);
        AudioClip* clip = static_cast<AudioClip*>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
        m_Clips.push_back(clip);
        clip->m_Length = row.length;
        clip->m_Channels = row.channels;
        clip->m_CompressionFormat = row.format;
        clip->m_LoadType = row.loadType;
        clip->m_LoadInBackground = row.background;
        clip->m_IsTrackerFormat = row.tracker;
        // The flags are worked out from the computed mode, not from the row's expected one, so a
        // wrong mode may also show up as wrong flags.
        const AudioKit::Mode mode = CalculateFMODMode(*clip);
        EXPECT_EQ(mode, row.mode);
        EXPECT_EQ(CalculateSoundFlags(*clip, mode), row.flags);
    }
}

TEST_F(SoundTest, AudioClip_LoadOnDemandThenUnloadAndPreloadedClipsRefuseUnloading)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    // Has to be cleared before the first channel request: the clip then stays without a sound
    // until LoadAudioData is called.
    clip->m_PreloadAudioData = false;
    EXPECT_FALSE(clip->CreateChannel(false).IsValid()); // no sound before LoadAudioData
    EXPECT_TRUE(clip->LoadAudioData());
    // A second load returns false although the sound is there; the result tells whether this call
    // started a load, not whether the clip is loaded.
    EXPECT_FALSE(clip->LoadAudioData());
    EXPECT_EQ(clip->GetLoadState(), SoundHandleAPI::kLoaded);
    // A clip loaded on demand sits in a list for as long as it holds its sound; unloading must
    // take it out again along with the sound.
    EXPECT_TRUE(clip->m_ModifiedClipNode.IsInList());
    EXPECT_TRUE(clip->UnloadAudioData());
    EXPECT_FALSE(clip->m_Sound.IsValid());
    EXPECT_FALSE(clip->m_ModifiedClipNode.IsInList());
    EXPECT_FALSE(clip->UnloadAudioData());

    AudioClip* preloaded = MakeToneClip(0);
    // False here too, since a preloaded clip is not loaded by request. Unloading it is refused
    // with a message.
    EXPECT_FALSE(preloaded->LoadAudioData());
    EXPECT_FALSE(preloaded->UnloadAudioData());
    EXPECT_TRUE(LoggedContaining("Currently only clips that are not pre-loaded can be unloaded via UnloadAudioData()."));
}

TEST_F(SoundTest, AudioClip_StartTimeSetsTheStartDelayAndLengthsComeFromTheStoredValues)
{
    StartManager();
    AudioClip* clip = MakeToneClip(0);
    clip->InitializeAfterLoad(kAwakeDefault); // no loading thread: made at once
    // The start time is a 64-bit DSP clock value that the kit takes as two 32-bit halves. Using 1
    // in the high half and 2 in the low half makes swapped or truncated halves visible.
    SoundChannel delayed = clip->CreateChannel(true, (uint64_t(1) << 32) | 2u);
    ASSERT_TRUE(delayed.IsValid());
    unsigned hi = 0, lo = 0;
    delayed->getDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, &hi, &lo);
    EXPECT_EQ(hi, 1u);
    EXPECT_EQ(lo, 2u);
    SoundChannel now = clip->CreateChannel(true, 0);
    now->getDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, &hi, &lo);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(lo, 0u);

    clip->m_Length = 1.5f;
    clip->m_Frequency = 44100;
    // 1.5 s x 44100 Hz = 66150 samples. The sound already made for the clip has no say in this, as
    // the fields were changed after it was created.
    EXPECT_EQ(clip->GetSampleCount(), 66150u);
    EXPECT_EQ(clip->GetFrequency(), 44100u);
    EXPECT_EQ(clip->GetLengthSec(), 1.5f);
}

TEST_F(SoundTest, AudioClip_ResourcePathsOutsideTheDataFolderAreRefused)
{
    StartManager();
    // An absolute path, a direct step to the parent, a climb hidden behind a subfolder and a drive
    // letter with a backslash. In the third, "sub/.." only returns to the data folder and the next
    // ".." leaves it.
    for (const char* path : {"/etc/passwd", "../tone0.resource", "sub/../../x", "c:\\x"})
    {
        SCOPED_TRACE(path);
        AudioClip* clip = MakeToneClip(0);
        clip->m_Resource.m_Source = path;
        clip->InitializeAfterLoadThreaded();
        EXPECT_EQ(clip->GetPendingInstance(), nullptr);
        // The main-thread step can make a sound by itself when the threaded step left none, so it
        // has to refuse the path as well.
        clip->InitializeAfterLoad(kAwakeDefault);
        EXPECT_FALSE(clip->m_Sound.IsValid());
    }
    EXPECT_TRUE(LoggedContaining("is not inside the data folder"));
}

TEST_F(SoundTest, AudioClip_AudioTypesComeFromTheUrlExtension)
{
    const struct
    {
        const char* path;
        int type;
    } kTypes[] = {{"http://host/a.ogg", 14}, {"song.MP3", 13}, {"x.mp2", 13}, {"mod.xm", 21}, {"a.WaV", 20},
                  {"b.it", 10}, {"c.s3m", 17}, {"d.mod", 12}, {"http://host.com/stream", 0}, {"noext", 0},
                  {"file.flac", 0}};
    for (const auto& row : kTypes)
    {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(GetAudioTypeFromExtension(row.path), row.type);
        // Type 14, which the ogg row yields, is recognised but not supported, so knowing a type is
        // not enough to accept it.
        EXPECT_EQ(AudioModule().IsFormatSupportedByPlatform(row.path), row.type != 0 && row.type != 14);
    }
}

TEST_F(SoundTest, AudioClip_DownloadClipsRefuseUnknownTrackerStreamsAndOggStreams)
{
    StartManager();
    // Type 0 leaves the type to be found from the URL. The first URL has no extension and fails
    // there, the second is refused because streaming is asked for, and the third is refused even
    // with stream off.
    const struct
    {
        const char* url;
        bool stream;
        int type;
        const char* message;
    } kRefused[] = {
        {"http://host/sound", false, 0,
         "Unable to determine the audio type from the URL (http://host/sound) . Please specify the type."},
        {"http://host/song.xm", true, 0,
         "Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded before they can play."},
        {"http://host/a.OGG", false, 0, "Streaming of 'ogg' on this platform is not supported"},
    };
    for (const auto& row : kRefused)
    {
        SCOPED_TRACE(row.url);
        StillDownload* download = new StillDownload(row.url, {}, 0.0f);
        AudioModule module;
        EXPECT_EQ(module.CreateAudioClipFromStream(download, row.stream, false, row.type), nullptr);
        EXPECT_TRUE(LoggedContaining(row.message));
        // A refused download must not be left pointing at a clip. It also still belongs to the
        // test, which deletes it below.
        EXPECT_EQ(download->GetAudioClip(), nullptr);
        delete download;
    }
    AudioClip* plain = MakeToneClip(0);
    // This clip was made without legacy data, so InitStream must turn it down before it needs the
    // download, which is null here.
    EXPECT_FALSE(plain->InitStream(nullptr, false, false, 20));
    EXPECT_TRUE(LoggedContaining("on non-legacy AudioClip!"));
}

TEST_F(SoundTest, AudioClip_DownloadFileCallbacksWaitForProgressAndData)
{
    AudioKit::CreateSoundExInfo exinfo{};
    SetDownloadFileCallbacks(exinfo);
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    // The full size is estimated as bytes so far divided by progress: 100 / 0.5 = 200 and 100 /
    // 1.0 = 100. Opening has to wait while either number gives nothing to work with.
    const struct
    {
        size_t size;
        float progress;
        AudioKit::Result open;
        unsigned estimate;
    } kOpens[] = {{0, 0.5f, AudioKit::ERR_NOTREADY, 0},
                  {100, 0.0f, AudioKit::ERR_NOTREADY, 0}, // no progress: no size to divide by
                  {100, -1.0f, AudioKit::ERR_NOTREADY, 0},
                  {100, 0.5f, AudioKit::OK, 200},
                  {100, 1.0f, AudioKit::OK, 100}};
    for (const auto& row : kOpens)
    {
        SCOPED_TRACE(row.progress);
        StillDownload download("http://host/a.wav", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(row.size)),
                               row.progress);
        unsigned size = 0;
        void* handle = nullptr;
        // The kit's file name argument carries the download's address, so the download must
        // outlive the handle opened on it.
        ASSERT_EQ(exinfo.useropen(reinterpret_cast<const char*>(&download), 0, &size, &handle), row.open);
        if (row.open != AudioKit::OK)
            continue;
        EXPECT_EQ(size, row.estimate);
        uint8_t buffer[64];
        unsigned read = 0;
        EXPECT_EQ(exinfo.userread(handle, buffer, 64, &read), AudioKit::OK);
        EXPECT_EQ(read, 64u);
        EXPECT_EQ(buffer[63], 63);
        // Only 36 of the 100 bytes remain after the first 64. A short read still delivers them and
        // reports the end of the file in the same call, so the count matters even when the result
        // is not OK.
        EXPECT_EQ(exinfo.userread(handle, buffer, 64, &read), AudioKit::ERR_FILE_EOF);
        EXPECT_EQ(read, 36u);
        // Position 101 lies past the 100 bytes held, even in the row whose estimated size is 200.
        // Each byte equals its index, so the read after seeking to 10 must return 10.
        EXPECT_EQ(exinfo.userseek(handle, 101), AudioKit::ERR_FILE_COULDNOTSEEK);
        EXPECT_EQ(exinfo.userseek(handle, 10), AudioKit::OK);
        EXPECT_EQ(exinfo.userread(handle, buffer, 1, &read), AudioKit::OK);
        EXPECT_EQ(buffer[0], 10);
        EXPECT_EQ(exinfo.userclose(handle), AudioKit::OK);
    }
    unsigned size = 0;
    void* handle = nullptr;
    EXPECT_EQ(exinfo.useropen(nullptr, 0, &size, &handle), AudioKit::ERR_INVALID_PARAM);
}

TEST_F(SoundTest, AudioClip_MovieQueueHandsOutWholeRequestsOnly)
{
    AudioClip* clip = static_cast<AudioClip*>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
    m_Clips.push_back(clip);
    clip->GetOrCreateLegacyData();
    const uint8_t first[] = {1, 2, 3, 4, 5, 6};
    clip->QueueAudioData(first, sizeof(first));
    uint8_t out[4] = {};
    EXPECT_TRUE(clip->GetQueuedAudioData(out, 4));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    // A request that cannot be filled must leave the queue untouched. The next successful read
    // therefore starts at 5 and joins the two leftover bytes with the two new ones.
    EXPECT_FALSE(clip->GetQueuedAudioData(out, 4)); // two bytes left
    const uint8_t second[] = {7, 8};
    clip->QueueAudioData(second, sizeof(second));
    EXPECT_TRUE(clip->GetQueuedAudioData(out, 4));
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[3], 8);
}

// The builder's clips through the two-step load (sound opened on another
// thread, integrated on the main thread), played into the WAV sink.
class SampleClipPlayback : public SoundTest, public testing::WithParamInterface<size_t>
{
};

TEST_P(SampleClipPlayback, AudioClip_BuilderToneLoadsInTwoStepsAndPlaysForHalfASecond)
{
    m_WavPath = Folder() + "/mix.wav";
    StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
    AudioClip* clip = MakeToneClip(GetParam());
    std::thread loader([clip] { clip->InitializeAfterLoadThreaded(); });
    // Joining at once keeps the two steps in order: the main thread looks at the pending instance
    // only after the loader has finished with it.
    loader.join();
    ASSERT_NE(clip->GetPendingInstance(), nullptr);
    clip->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(clip->GetPendingInstance(), nullptr);
    // Integrating the pending instance does not finish the load. The channel made next is valid at
    // once but may have no kit channel yet, hence the frames run below until it has one.
    EXPECT_EQ(clip->GetLoadState(), SoundHandleAPI::kLoadingContainer);
    SoundChannel channel = clip->CreateChannel(true);
    ASSERT_TRUE(channel.IsValid());
    channel->SetLoop(false);
    // A pan level of 0 makes the sound fully 2D, so distance cannot change the level measured
    // later.
    channel->set3DPanLevel(0.0f);
    channel->m_Paused = false;
    channel->UpdatePauseState();
    ASSERT_TRUE(RunFramesUntil([&] { return channel.IsValid() && channel->GetFMODChannel() != nullptr; }));
    int rate = 0;
    m_Manager->GetFMODSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    Pump(unsigned(rate) + 4096); // whole blocks: a little over a second
    // The manager is stopped before the file is read, so that nothing is still being written to
    // it.
    StopManager();

    int wavRate = 0, channels = 0;
    const std::vector<float> samples = ReadWav(m_WavPath, wavRate, channels);
    ASSERT_EQ(wavRate, rate);
    ASSERT_GE(samples.size(), size_t(rate) * size_t(channels));
    // The first channel: where it sounds, how long, how loud and how often it crosses zero.
    size_t first = SIZE_MAX, last = 0, crossings = 0;
    float peak = 0.0f;
    // Stops one frame early because each step also reads the next frame. Samples are interleaved,
    // so the first channel is at frame x channels.
    for (size_t frame = 0; frame + 1 < samples.size() / size_t(channels); ++frame)
    {
        const float value = samples[frame * size_t(channels)];
        if (std::fabs(value) > 0.02f)
        {
            first = std::min(first, frame);
            // Moves on with every loud frame, so a stray sound after the tone would lengthen the
            // measured span and fail the duration check.
            last = frame;
        }
        peak = std::max(peak, std::fabs(value));
        const float next = samples[(frame + 1) * size_t(channels)];
        if ((value < 0.0f) != (next < 0.0f) && frame >= first && first != SIZE_MAX)
            ++crossings;
    }
    ASSERT_NE(first, SIZE_MAX);
    const double expectedFrames = double(kSampleToneSeconds) * rate;
    // The tolerance is 5 ms, for example 240 frames at 48000 Hz. It leaves room for the quiet
    // edges of the tone, where samples stay under the 0.02 threshold.
    EXPECT_NEAR(double(last - first), expectedFrames, rate * 0.005);
    EXPECT_NEAR(peak, kSampleToneLevel, 0.05);
    // Two crossings a period: 440 Hz over half a second.
    EXPECT_NEAR(double(crossings), 2.0 * kSampleToneHz * kSampleToneSeconds, 4.0);
    // Then silence to the end of the second.
    for (size_t frame = last + 1; frame < size_t(rate); ++frame)
        ASSERT_LE(std::fabs(samples[frame * size_t(channels)]), 0.02f) << frame;
}

// The values are the indices given to MakeToneClip, so both sample clips must pass the same
// measurements.
INSTANTIATE_TEST_SUITE_P(WavAndOgg, SampleClipPlayback, testing::Values(size_t(0), size_t(1)));
