// Script clips and the script buffers with the script runtime running: a
// process of its own, since the runtime starts once.
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/AudioScriptBuffers.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
ScriptManager* g_Scripts = nullptr;

class AudioScriptEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        RegisterAudioClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        char folderTemplate[] = "/tmp/AudioScriptTests.XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        m_Folder = folderTemplate;
        std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", m_Folder / "VelmoEngine.dll");
        std::filesystem::copy_file(AUDIO_SCRIPT_PROBE_ASSEMBLY, m_Folder / "AudioScriptProbe.dll");
        RegisterScriptBindings();
        ASSERT_TRUE(InitializeScriptHost(m_Folder.c_str()));
        g_Scripts = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back("AudioScriptProbe.dll");
        g_Scripts->SetAssemblyNames(names);
        g_Scripts->InitializeAfterLoad(kAwakeDefault);
    }
    void TearDown() override
    {
        DeleteObject(g_Scripts);
        g_Scripts = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
        scripting::FinalizeScriptGarbage();
    }

private:
    std::filesystem::path m_Folder;
};
const auto* const g_Environment = testing::AddGlobalTestEnvironment(new AudioScriptEnvironment);

class AudioScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
        m_Manager = static_cast<AudioManager*>(ProduceObject(kClassAudioManager, 0, kMemBaseObject, kCreateObjectDefault));
        m_Manager->ResetToDefaults();
        SetManagerInContext(kAudioManagerSlot, m_Manager);
        m_Manager->InitializeAfterLoad(kAwakeFromLoad);
        ASSERT_NE(GetSoundManager(), nullptr);
    }
    void TearDown() override
    {
        for (Object* clip : m_Clips)
            DestroySingleObject(clip);
        SetManagerInContext(kAudioManagerSlot, nullptr);
        DeleteObject(m_Manager);
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_AUTODETECT, nullptr);
    }

    ScriptingGCHandle Reader(const char* method)
    {
        ScriptingInvocation invocation("AudioScriptProbe.dll", "VelmoAudioProbe", "Readers", method);
        ScriptingObject* reader = invocation.Invoke();
        EXPECT_NE(reader, nullptr);
        return scripting::NewGCHandle(reader);
    }

    AudioClip* MakeScriptClip(ScriptingGCHandle reader)
    {
        AudioClip* clip = static_cast<AudioClip*>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
        m_Clips.push_back(clip);
        EXPECT_TRUE(clip->CreateUserSound("scripted", 44100, 1, 44100, true, reader, 0));
        return clip;
    }

    AudioManager* m_Manager = nullptr;
    std::vector<Object*> m_Clips;
};
}

TEST_F(AudioScriptTest, ScriptClip_ReaderFillsTheKitsBufferAndAThrowingReaderGivesSilence)
{
    const struct
    {
        const char* reader;
        float expected;
        bool logged;
    } kReaders[] = {{"Filling", 0.25f, false}, {"Throwing", 0.0f, true}};
    for (const auto& row : kReaders)
    {
        SCOPED_TRACE(row.reader);
        AudioClip* clip = MakeScriptClip(Reader(row.reader));
        ASSERT_TRUE(clip->m_Sound.IsValid());
        EXPECT_EQ(clip->GetFrequency(), 44100u);
        // A buffer holding an earlier block: none of it may be played again.
        std::vector<float> buffer(256, 1.0f);
        LogCapture log;
        EXPECT_EQ(AudioClip::ScriptPCMReadCallback(clip->m_Sound->GetSound(), buffer.data(),
                                                   unsigned(buffer.size() * sizeof(float))),
                  AudioKit::OK);
        for (float value : buffer)
            ASSERT_EQ(value, row.expected);
        EXPECT_EQ(!log.GetEntries().empty(), row.logged);
    }
}

TEST_F(AudioScriptTest, ScriptBuffers_RepeatedDomainEventsKeepTwoLiveArrays)
{
    const int before = scripting::GetLiveGCHandleCount();
    AudioScriptBuffers& buffers = m_Manager->GetScriptBuffers();
    EXPECT_EQ(buffers.GetReaderLength(), 4096);
    EXPECT_GT(buffers.GetFilterLength(), 0);
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), before + 2);
    for (int i = 0; i < 3; ++i)
        GetGlobalEventCallbacks().scriptDomainEvent.Invoke();
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), before + 2);
    std::lock_guard<std::mutex> lock(buffers.GetReaderLock());
    ScriptingObject* kept = buffers.GetReaderArray(4096);
    EXPECT_EQ(scripting::GetGCHandleTarget(buffers.GetReaderHandle()), kept);
    EXPECT_NE(buffers.GetReaderArray(100), kept);
    EXPECT_EQ(scripting::GetManagedArrayLength(buffers.GetReaderArray(100)), 100u);
}
