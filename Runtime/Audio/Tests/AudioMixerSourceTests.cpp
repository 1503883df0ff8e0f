/*
 * Plays a real AudioSource into a mixer group and checks that it is heard at the group's level, or
 * not at all when the group is muted. Each pass starts a manager that writes to a WAV file, builds
 * a two-group mixer, starts a tone through PlayInto and stops the manager before the file's peak
 * is read. The mixer and its assets collect in m_Owned, which TearDown empties.
 */
#include <gtest/gtest.h>

#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/Tests/AudioMixerTestSupport.h"
#include "Runtime/Audio/Tests/SoundTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"

namespace
{
// Audio sources with clips, playing into mixer groups.
class MixerSourceTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        RegisterAudioMixerClasses();
        InitializeAllClasses();
    }
    void TearDown() override
    {
        // Also covers a test that left early on a failed ASSERT with the manager still running.
        StopManager();
        // Newest first, so snapshot and group assets go before the mixer they point to.
        for (auto it = m_Owned.rbegin(); it != m_Owned.rend(); ++it)
            DestroySingleObject(*it);
        m_Owned.clear();
        SetAudioMixerRouting(AudioMixerRouting());
        SoundTest::TearDown();
    }

    AudioSource* PlayInto(AudioMixerGroup* group)
    {
        GameObject* gameObject = Make("Tone");
        AudioSource* source = static_cast<AudioSource*>(AddComponentWithRules(*gameObject, kClassAudioSource, nullptr));
        source->SetPlayOnAwake(false);
        source->SetAudioClip(MakeToneClip(0));
        source->SetSpatialBlend(0.0f);
        source->SetOutputAudioMixerGroup(group->GetInstanceID());
        source->Play();
        m_Manager->Update();
        // Waits for the kit channel to exist, as callers inspect the playing source at once. A
        // timeout only records a failure; the source is still returned.
        EXPECT_TRUE(RunFramesUntil([&] { return source->GetChannel().IsValid() && source->GetChannel()->GetFMODChannel() != nullptr; }));
        return source;
    }

    AudioKit::ChannelGroup* OutputOf(AudioSource& source)
    {
        AudioKit::ChannelGroup* parent = nullptr;
        source.GetWetGroup()->getParentGroup(&parent);
        return parent;
    }

    std::vector<Object*> m_Owned;
};
}

TEST_F(MixerSourceTest, ASourcePlaysThroughItsGroupAndIsSilentInAMutedOne)
{
    for (bool mute : {false, true})
    {
        SCOPED_TRACE(mute);
        StartManager(AudioKit::OUTPUTTYPE_WAVWRITER_NRT);
        MixerDescription d = MakeGroupTree({-1, 0});
        d.snapshots[0].values[2] = -6.0206f; // the child group at half level
        d.groups[1].mute = mute;
        AudioMixer* mixer = MakeTestMixer(d, m_Owned, true, "Mixer");
        ASSERT_TRUE(mixer->EnsureInitialized());
        AudioKit::DSP* head = nullptr;
        ASSERT_EQ(AudioKit::OK, mixer->GetRuntime()->groupChannelGroups[0]->getDSPHead(&head));
        // Starts as true so that the check below passes only if getActive really wrote false; the
        // later check for true then starts from false in the same way.
        bool active = true;
        head->getActive(&active);
        EXPECT_FALSE(active) << "suspended while nothing plays";

        AudioSource* source = PlayInto(MakeTestGroupAsset(mixer, MixerTestGUID(2), m_Owned));
        const AudioMixerRuntime::AudioMixerMemory& m = *mixer->GetRuntime();
        // A muted group is replaced as the source's parent by the shared mute group.
        EXPECT_EQ(mute ? m.muteGroup : m.groupChannelGroups[1], OutputOf(*source));
        head->getActive(&active);
        EXPECT_TRUE(active) << "the playing source woke its mixer";
        unsigned block = 0;
        m_Manager->GetFMODSystem()->getDSPBufferSize(&block, nullptr);
        Pump(block * 8);
        StopManager();
        // The tone's 0.5 at half level, or nothing.
        EXPECT_NEAR(mute ? 0.0f : 0.25f, WavPeak(), 0.01f);
    }
}
