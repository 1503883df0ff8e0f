/*
 * Follows sounds through the manager, from opening them, blocking or over several frames, through
 * playing them on channels to disposing and freeing them in an update or at shutdown. Most tests
 * take a handle for a generated tone and then compare the handle's state with the manager's counts
 * of loading, loaded and disposed sounds. The live count of instances, set against the value the
 * fixture took at the start, shows whether a sound was really destroyed and not just queued. Loads
 * that do not block are settled by updates, so those tests run frames until a condition holds. The
 * shutdown test at the end brings its own file callbacks to hold a load back.
 */
#include <gtest/gtest.h>

#include "Runtime/Audio/Tests/SoundTestSupport.h"
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Files/FileUtilities.h"

namespace
{
constexpr AudioKit::Mode kStreamMode =
    AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D | AudioKit::MODE_LOOP_NORMAL | AudioKit::MODE_CREATESTREAM;
constexpr AudioKit::Mode kSampleMode =
    AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D | AudioKit::MODE_LOOP_NORMAL | AudioKit::MODE_CREATESAMPLE;

// Counts the instances linked in a circle through m_RingNext, the given one included. A lone
// instance must point to itself, which gives 1; with two, the walk goes to the second, returns to
// the start and gives 2. The ring has to be closed, or the loop would not end.
int RingSize(SoundHandle::Instance* instance)
{
    int size = 1;
    for (SoundHandle::Instance* at = instance->m_RingNext; at != instance; at = at->m_RingNext)
        ++size;
    return size;
}
}

TEST_F(SoundTest, SoundManager_BlockingSoundIsLoadedAtOnceAndReportsItsLength)
{
    StartManager();
    SoundHandle handle = GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode, 0, nullptr);
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.GetLoadState(), SoundHandleAPI::kLoaded);
    EXPECT_EQ(handle->GetLengthPCM(), unsigned(kSampleToneRate * kSampleToneSeconds));
    EXPECT_FLOAT_EQ(handle->GetFrequency(), float(kSampleToneRate));
    // The tone lasts half a second. The length in samples must match exactly, while the
    // milliseconds get 1 ms of room for rounding.
    EXPECT_NEAR(handle->GetLengthMS(), 500.0f, 1.0f);
    // No subsounds: the created sound is played and is the one released.
    EXPECT_EQ(handle.GetInstance()->m_FSB, nullptr);
    EXPECT_EQ(GetSoundManager()->CountLoaded(), 1);
}

TEST_F(SoundTest, SoundManager_StreamPlayedTwiceMakesASecondRingInstanceAndTheHandleMovesToIt)
{
    StartManager();
    // A stream can be played by only one channel at a time, so a second channel needs an instance
    // of its own. The first channel uses the instance the handle already has; the second finds it
    // taken, and the handle is moved to a new instance linked into the same ring.
    SoundHandle handle = GetSoundManager()->GetHandle(WriteToneResource(0), 0, kStreamMode, kSoundFlagOneChannelPerInstance, nullptr);
    SoundHandle::Instance* first = handle.GetInstance();
    ASSERT_NE(first, nullptr);
    SoundChannel one = handle.CreateChannel(true);
    ASSERT_TRUE(one.IsValid());
    EXPECT_EQ(handle.GetInstance(), first);
    SoundChannel two = handle.CreateChannel(true);
    ASSERT_TRUE(two.IsValid());
    SoundHandle::Instance* second = handle.GetInstance();
    ASSERT_NE(second, first);
    EXPECT_EQ(RingSize(first), 2);
    EXPECT_EQ(first->m_RingNext, second);
    EXPECT_NE(one->GetFMODChannel(), nullptr);
    EXPECT_NE(two->GetFMODChannel(), nullptr);
    // Stopping one leaves the other playing.
    one->Stop();
    EXPECT_FALSE(one.IsValid());
    ASSERT_TRUE(two.IsValid());
    bool playing = false;
    EXPECT_EQ(two->isPlaying(&playing), AudioKit::OK);
    EXPECT_TRUE(playing);
}

TEST_F(SoundTest, SoundManager_StoppingEveryPendingChannelOfALoadingSoundDisposesItWhenLoaded)
{
    StartManager();
    SoundHandle handle =
        GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode | AudioKit::MODE_NONBLOCKING, 0, nullptr);
    ASSERT_EQ(handle.GetLoadState(), SoundHandleAPI::kLoadingContainer);
    SoundChannel first = handle.CreateChannel(false);
    SoundChannel second = handle.CreateChannel(false);
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    EXPECT_TRUE(first->IsPending());
    // Starts as true so that the expected false has to be written by the call.
    bool playing = true;
    first->isPlaying(&playing);
    EXPECT_FALSE(playing);
    first->Stop();
    second->Stop();
    // A channel stopped before its start is only marked, and its wrapper stays valid until the
    // load is settled. Stopping a started channel empties the wrapper at once, as in the stream
    // test above.
    EXPECT_TRUE(first->IsStoppedBeforeStart());
    // The handle is never released here; it empties because the sound is disposed when its load
    // ends and finds no pending channel left to start.
    EXPECT_TRUE(RunFramesUntil([&] { return !handle.IsValid(); }));
    EXPECT_EQ(GetSoundManager()->CountLoaded(), 0);
    EXPECT_EQ(GetSoundManager()->CountDisposed(), 0);
    EXPECT_EQ(SoundHandle::Instance::GetLiveCount(), m_LiveBefore);
    EXPECT_FALSE(first.IsValid());
}

TEST_F(SoundTest, SoundManager_PendingChannelStartsInTheFirstUpdateThatFindsTheSoundLoaded)
{
    StartManager();
    SoundHandle handle =
        GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode | AudioKit::MODE_NONBLOCKING, 0, nullptr);
    SoundChannel channel = handle.CreateChannel(false);
    ASSERT_TRUE(channel.IsValid());
    EXPECT_EQ(channel->GetFMODChannel(), nullptr);
    // Validity is tested first because an empty channel gives null from its arrow operator.
    EXPECT_TRUE(RunFramesUntil([&] { return channel.IsValid() && channel->GetFMODChannel() != nullptr; }));
    EXPECT_FALSE(channel->IsPending());
    EXPECT_EQ(GetSoundManager()->CountLoaded(), 1);
    EXPECT_EQ(GetSoundManager()->CountLoading(), 0);
}

TEST_F(SoundTest, SoundManager_ReleasingTheLastHandleWhileLoadingDoesNotDispose)
{
    StartManager();
    // The loading mode has to come first. No update runs between the passes, so the sound disposed
    // in the blocking pass stays counted, and in the other order the loading pass would find 1
    // where it expects 0.
    for (AudioKit::Mode mode : {kSampleMode | AudioKit::MODE_NONBLOCKING, kSampleMode})
    {
        SCOPED_TRACE(mode);
        SoundHandle handle = GetSoundManager()->GetHandle(WriteToneResource(0), 0, mode, 0, nullptr);
        // Taken before the release, which gives up the handle's hold. The pointer can still be
        // read afterwards because a disposed instance is only queued until the next update.
        SoundHandle::Instance* instance = handle.GetInstance();
        ASSERT_NE(instance, nullptr);
        // Taken back to the loading states the update settles.
        const bool loading = (mode & AudioKit::MODE_NONBLOCKING) != 0;
        handle.Release();
        EXPECT_EQ(GetSoundManager()->CountDisposed(), loading ? 0 : 1);
        EXPECT_EQ(instance->m_Disposed, !loading);
    }
}

TEST_F(SoundTest, SoundManager_PlayingADisposedSoundLogsAndGivesNoChannel)
{
    StartManager();
    SoundHandle handle = GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode, 0, nullptr);
    SoundHandle::Instance* instance = handle.GetInstance();
    // Disposing empties the handle at once, but the instance itself lives until the Update below,
    // so it can still be asked for a channel through the raw pointer.
    instance->Dispose();
    EXPECT_FALSE(handle.IsValid());
    SoundChannel channel = instance->CreateChannel(handle, false);
    EXPECT_FALSE(channel.IsValid());
    EXPECT_TRUE(LoggedContaining("Error: Trying to play disposed sound!\n"));
    GetSoundManager()->Update();
    EXPECT_EQ(SoundHandle::Instance::GetLiveCount(), m_LiveBefore);
}

TEST_F(SoundTest, SoundManager_SoundDisposedWhileLoadingIsReleasedWhenItsLoadEnds)
{
    StartManager();
    SoundHandle handle =
        GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode | AudioKit::MODE_NONBLOCKING, 0, nullptr);
    handle.GetInstance()->Dispose();
    // Kept queued (not dropped) until its open has ended, then released.
    EXPECT_EQ(GetSoundManager()->CountDisposed(), 1);
    EXPECT_TRUE(RunFramesUntil([&] { return SoundHandle::Instance::GetLiveCount() == m_LiveBefore; }));
    EXPECT_EQ(GetSoundManager()->CountDisposed(), 0);
}

TEST_F(SoundTest, SoundManager_ChannelNotReadyOnALoadedSoundStartsInALaterUpdate)
{
    StartManager();
    SoundHandle handle = GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode, 0, nullptr);
    RecordingProbe probe;
    // The first playSound is answered with ERR_NOTREADY and the next with OK. The probe must be in
    // place before CreateChannel, which tries to play a loaded sound straight away; that try uses
    // up the one refusal, and the update's second try succeeds.
    probe.notReadyAnswers = 1;
    SetSoundKitProbe(&probe);
    SoundChannel channel = handle.CreateChannel(false);
    ASSERT_TRUE(channel.IsValid());
    EXPECT_TRUE(channel->IsPending());
    EXPECT_TRUE(LoggedContaining("Streaming system overload -- deferring playback. FMOD Error: "));
    GetSoundManager()->Update();
    EXPECT_FALSE(channel->IsPending());
    EXPECT_NE(channel->GetFMODChannel(), nullptr);
    EXPECT_EQ(GetSoundManager()->CountLoaded(), 1);
}

TEST_F(SoundTest, SoundManager_FailedOpensAreReportedAndGiveEmptyHandles)
{
    StartManager();
    StreamedResource missing;
    missing.m_Source = (Folder() + "/missing.resource").c_str();
    missing.m_Size = 100;
    EXPECT_FALSE(GetSoundManager()->GetHandle(missing, 0, kSampleMode, 0, nullptr).IsValid());
    EXPECT_TRUE(LoggedContaining("Error: Cannot create FMOD::Sound instance for resource " + std::string(missing.m_Source.c_str())));
    SoundHandle::Instance* instance = nullptr;
    EXPECT_EQ(CreateSoundInstance(nullptr, "x", kSampleMode, nullptr, 0, 0, nullptr), AudioKit::ERR_INVALID_PARAM);
    // A failed creation must leave the out pointer null and no instance behind, which the two
    // checks below confirm.
    EXPECT_NE(CreateSoundInstance(&instance, missing.m_Source.c_str(), kSampleMode, nullptr, 100, 0, nullptr), AudioKit::OK);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(SoundHandle::Instance::GetLiveCount(), m_LiveBefore);
}

// Every clip of a missing resource file fails alike: the file is named once,
// another missing file gets its own line, and another failure is not held back.
TEST_F(SoundTest, SoundManager_AMissingResourceFileIsNamedOnceForAllItsClips)
{
    StartManager();
    const std::string first = Folder() + "/gone.resource";
    const std::string second = Folder() + "/gone-too.resource";
    // Counts the logged lines for exactly this file; the text after the name keeps a longer name
    // that begins the same way from matching.
    const auto lines = [](const std::string& name) {
        const std::string line = "Error: Cannot create FMOD::Sound instance for resource " + name + ", (";
        return std::count_if(Logged().begin(), Logged().end(), [&](const std::string& logged) { return logged.find(line) != std::string::npos; });
    };
    // The two files take turns, so remembering just the last reported name would not be enough:
    // eight failures in the order first, second, first, second must give one line for each file.
    // The offsets differ as well, so the file name alone decides what counts as a repeat.
    for (uint32_t clip = 0; clip < 4; ++clip)
        for (const std::string& name : {first, second})
        {
            StreamedResource resource;
            resource.m_Source = name.c_str();
            resource.m_Offset = clip * 100;
            resource.m_Size = 100;
            EXPECT_FALSE(GetSoundManager()->GetHandle(resource, 0, kSampleMode, 0, nullptr).IsValid());
        }
    EXPECT_EQ(lines(first), 1);
    EXPECT_EQ(lines(second), 1);

    // A file that is there but holds no sound fails at every clip.
    const std::string damaged = Folder() + "/damaged.resource";
    // The size of 30 is the text without its closing zero. Both tries below ask for the same data,
    // and each must still log its own line.
    ASSERT_TRUE(WriteBytesToFile("not a sound at all, not at all", 30, damaged.c_str()));
    for (int clip = 0; clip < 2; ++clip)
    {
        StreamedResource resource;
        resource.m_Source = damaged.c_str();
        resource.m_Size = 30;
        EXPECT_FALSE(GetSoundManager()->GetHandle(resource, 0, kSampleMode, 0, nullptr).IsValid());
    }
    EXPECT_EQ(lines(damaged), 2);
    EXPECT_EQ(SoundHandle::Instance::GetLiveCount(), m_LiveBefore);
}

TEST_F(SoundTest, SoundManager_ShutdownReleasesSoundsStillLoadingAndPlaying)
{
    StartManager();
    SoundHandle loading =
        GetSoundManager()->GetHandle(WriteToneResource(1), 0, kSampleMode | AudioKit::MODE_NONBLOCKING, 0, nullptr);
    SoundHandle loaded = GetSoundManager()->GetHandle(WriteToneResource(0), 0, kSampleMode, 0, nullptr);
    SoundChannel channel = loaded.CreateChannel(false);
    // Neither release frees anything: the first sound is still loading and the second is held by
    // its playing channel. Both are therefore left for the shutdown to free.
    loading.Release();
    loaded.Release();
    StopManager();
    EXPECT_FALSE(channel.IsValid());
    EXPECT_EQ(SoundHandle::Instance::GetLiveCount(), m_LiveBefore);
}

namespace
{
// A death test matches its pattern against the child's stderr, so the logged message has to be
// written there.
void EchoToStderr(const char* message, const char*, int, bool)
{
    std::fputs(message, stderr);
}
}

TEST_F(SoundTest, SoundManager_CallsFromAnotherThreadAbort)
{
    // This style runs the test binary afresh for the child instead of continuing from a bare fork,
    // which matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child only, so the callback registered in it does not stay behind
    // in this process.
    EXPECT_DEATH(
        {
            GetGlobalEventCallbacks().logMessage.Register(&EchoToStderr);
            std::thread other([] { CheckMainThread("SoundManager::Update"); });
            other.join();
        },
        "Function SoundManager::Update may only be called from main thread!");
}

namespace
{
// A file open that waits until the test lets it go.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // The flag is set under the lock so that a waiting open cannot miss the change between testing
    // the flag and going to sleep.
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};
// The file and log callbacks are plain functions with no argument for the gate, so they reach it
// here. It must be set before a gated open can start and stay valid until that open has ended.
Gate* s_Gate = nullptr;

// Waits for the gate, then opens the file; a gate that is already open lets it through at once.
// The size given is that of the whole file, including the four bytes ahead of the tone, as the
// offset and length in the creation info pick out the data.
AudioKit::Result GatedOpen(const char* name, int, unsigned* size, void** handle)
{
    {
        std::unique_lock<std::mutex> lock(s_Gate->mutex);
        s_Gate->changed.wait(lock, [] { return s_Gate->open; });
    }
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return AudioKit::ERR_FILE_NOTFOUND;
    std::fseek(file, 0, SEEK_END);
    *size = unsigned(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    *handle = file;
    return AudioKit::OK;
}
AudioKit::Result GatedClose(void* handle)
{
    std::fclose(static_cast<FILE*>(handle));
    return AudioKit::OK;
}
AudioKit::Result GatedRead(void* handle, void* buffer, unsigned bytes, unsigned* read)
{
    *read = unsigned(std::fread(buffer, 1, bytes, static_cast<FILE*>(handle)));
    // A short read still reports what it got: if 100 bytes are asked for and 40 are left, read is
    // 40 and the result is ERR_FILE_EOF.
    return *read < bytes ? AudioKit::ERR_FILE_EOF : AudioKit::OK;
}
AudioKit::Result GatedSeek(void* handle, unsigned position)
{
    return std::fseek(static_cast<FILE*>(handle), long(position), SEEK_SET) == 0 ? AudioKit::OK : AudioKit::ERR_FILE_COULDNOTSEEK;
}

// The shutdown's error about a stuck sound lets the open go on.
void OpenGateOnShutdownError(const char* message, const char*, int, bool)
{
    if (std::strstr(message, "did not finish loading") != nullptr && s_Gate != nullptr)
        s_Gate->Open();
}
}

// The steps depend on each other: the closed gate holds the load, the shutdown runs out of passes
// and logs its error, the log callback opens the gate, and the load can then end so that the sound
// is freed.
TEST_F(SoundTest, SoundManager_ShutdownWaitsForLoadingSoundsOnlyUpToItsBoundThenNamesTheClip)
{
    StartManager();
    Gate gate;
    s_Gate = &gate;
    GetGlobalEventCallbacks().logMessage.Register(&OpenGateOnShutdownError);
    AudioClip* clip = MakeToneClip(0);
    clip->SetName("StuckTone");
    const StreamedResource resource = WriteToneResource(0);
    AudioKit::CreateSoundExInfo exinfo{};
    exinfo.cbsize = int(sizeof(exinfo));
    exinfo.length = unsigned(resource.m_Size);
    exinfo.fileoffset = unsigned(resource.m_Offset);
    exinfo.useropen = &GatedOpen;
    exinfo.userclose = &GatedClose;
    exinfo.userread = &GatedRead;
    exinfo.userseek = &GatedSeek;
    SoundHandle::Instance* instance = nullptr;
    // MODE_NONBLOCKING is essential, since a blocking creation would wait at the closed gate on
    // this thread and never return. The clip is passed so that the error can name it.
    ASSERT_EQ(CreateSoundInstance(&instance, resource.m_Source.c_str(),
                                  AudioKit::MODE_SOFTWARE | AudioKit::MODE_CREATESAMPLE | AudioKit::MODE_NONBLOCKING, clip,
                                  0, 0, &exinfo),
              AudioKit::OK);
    // The instance was made outside GetHandle, so it is handed to the manager here, in the loading
    // state, for the shutdown to find and wait for.
    SoundHandle handle = GetSoundManager()->IntegrateFMODSound(instance, StreamedResource(), 0, -1,
                                                               SoundHandleAPI::kLoadingContainer);
    handle.Release();
    // No pass can see the load end while the gate is closed, so all three are used up before the
    // error comes.
    GetSoundManager()->SetShutdownPasses(3);
    StopManager();
    // Only after StopManager has returned may the callback and the pointer go: until then the
    // callback is what opens the gate, and the open may still be using it.
    GetGlobalEventCallbacks().logMessage.Unregister(&OpenGateOnShutdownError);
    s_Gate = nullptr;
    EXPECT_TRUE(gate.open);
    EXPECT_TRUE(LoggedContaining("The sound of audio clip 'StuckTone' did not finish loading at shutdown"));
    EXPECT_EQ(SoundHandle::Instance::GetLiveCount(), m_LiveBefore);
}
