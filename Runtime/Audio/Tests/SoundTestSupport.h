#pragma once
// Sounds for the sound-manager, channel and clip tests: the sample tone as a
// resource file, a probe that records the kit calls of the sound layer (and
// can answer "not ready" to playSound), and a wait that runs frames until a
// condition holds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Files/FileSystem.h"
#include "tools/DataBuilder/SampleAudioClips.h"

class RecordingProbe : public SoundKitProbe
{
public:
    struct Call
    {
        std::string name;
        float a, b, c;
    };
    void OnCall(const char* call, float a, float b, float c) override { calls.push_back(Call{call, a, b, c}); }
    AudioKit::Result OnPlaySound() override
    {
        if (notReadyAnswers > 0)
        {
            --notReadyAnswers;
            return AudioKit::ERR_NOTREADY;
        }
        return AudioKit::OK;
    }
    // Names of the calls after the first "playSound", in order.
    std::vector<std::string> NamesAfterPlay() const
    {
        std::vector<std::string> names;
        bool played = false;
        for (const Call& call : calls)
        {
            if (played)
                names.push_back(call.name);
            played |= call.name == "playSound";
        }
        return names;
    }
    const Call* Last(const std::string& name) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    std::vector<Call> calls;
    int notReadyAnswers = 0;
};

class SoundTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // One level under the temporary folder, so removing it removes all:
        // a parameterised test's name holds a '/'.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_Folder = testing::TempDir() + "sounds-" + std::to_string(getpid()) + "-" + name;
        m_OwnFileSystem = !IsFileSystemCreated();
        if (m_OwnFileSystem)
            CreateFileSystem();
        m_PreviousDirectory = GetFileSystem().GetCurrentDirectory().c_str();
        GetFileSystem().SetCurrentDirectory(m_Folder.c_str());
        m_LiveBefore = SoundHandle::Instance::GetLiveCount();
    }
    void TearDown() override
    {
        SetSoundKitProbe(nullptr);
        for (Object* clip : m_Clips)
            DestroySingleObject(clip);
        m_Clips.clear();
        AudioTest::TearDown();
        // Every sound made by the test is released with the kit.
        EXPECT_EQ(SoundHandle::Instance::GetLiveCount(), m_LiveBefore);
        GetFileSystem().SetCurrentDirectory(m_PreviousDirectory.c_str());
        if (m_OwnFileSystem)
            DestroyFileSystem();
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    // The test's data folder, made on first use: a death test's child runs
    // SetUp and then dies without TearDown, so SetUp makes nothing to leave.
    const std::string& Folder()
    {
        std::error_code ignored;
        std::filesystem::create_directories(m_Folder, ignored);
        return m_Folder;
    }

    // The sample tone files in one resource file; entry i as builder clip i.
    StreamedResource WriteToneResource(size_t index, bool absolute = true)
    {
        const std::vector<uint8_t> bytes = index == 0 ? EncodeSampleToneWav() : EncodeSampleToneOgg();
        const std::string name = "tone" + std::to_string(index) + ".resource";
        FILE* file = std::fopen((Folder() + "/" + name).c_str(), "wb");
        std::fwrite("PAD!", 1, 4, file); // the data does not start the file
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        StreamedResource resource;
        resource.m_Source = absolute ? (m_Folder + "/" + name).c_str() : name.c_str();
        resource.m_Offset = 4;
        resource.m_Size = bytes.size();
        return resource;
    }

    // A clip described like the builder's clip i, reading its data from the
    // resource file in the data folder.
    AudioClip* MakeToneClip(size_t index)
    {
        AudioClip* clip = static_cast<AudioClip*>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
        m_Clips.push_back(clip);
        core_string resourceBytes("PAD!");
        BuildSampleAudioClip(clip, index, resourceBytes);
        const StreamedResource written = WriteToneResource(index, false);
        clip->m_Resource = written;
        return clip;
    }

    // Frames (kit update, then the sound manager's) until done() or 2 s.
    bool RunFramesUntil(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            m_Manager->GetFMODSystem()->update();
            GetSoundManager()->Update();
            if (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::string m_PreviousDirectory;
    std::vector<Object*> m_Clips;
    int m_LiveBefore = 0;
    bool m_OwnFileSystem = false;

private:
    std::string m_Folder; // through Folder(), which makes it
};
