#pragma once
// A fixture with the audio manager in its context slot on a headless kit
// output, a full-scale tone unit to play into a group, and the WAV sink's
// file read back.
#include <string>
#include <vector>

#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Behaviours/Tests/Support/BehaviourTestSupport.h"

// The samples of a WAV file, interleaved; empty when it cannot be read.
std::vector<float> ReadWav(const std::string& path, int& rate, int& channels);

class AudioTest : public BehaviourTest
{
public:
    // Errors and warnings logged since SetUp.
    static std::vector<std::string>& Logged();

protected:
    void SetUp() override;
    void TearDown() override;

    // A manager with defaults, changed by configure, loaded into slot 3.
    AudioManager* StartManager(AudioKit::OutputType output = AudioKit::OUTPUTTYPE_NOSOUND_NRT,
                               void (*configure)(AudioManager&) = nullptr);
    void StopManager();
    // A channel playing a constant level into the group.
    AudioKit::Channel* PlayTone(AudioKit::ChannelGroup* group, float level);
    void Pump(unsigned frames);

    // The peak of the WAV sink's file (after StopManager).
    float WavPeak() const;
    bool LoggedContaining(const std::string& text) const;

    std::string m_WavPath;
    AudioManager* m_Manager = nullptr;
    std::vector<AudioKit::DSP*> m_Tones;
};
