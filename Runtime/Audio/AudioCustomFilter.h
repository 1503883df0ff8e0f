#pragma once
// The native side of a script audio filter: a kit DSP unit whose read
// callback hands the samples flowing through it to the behaviour's
// "OnAudioFilterRead" (data, channels) on the kit's mixing thread and plays
// back what the script left in the array. The unit is placed by a listener
// (its effect group), a source (its wet group) or played by a clip-less
// source as its sound. Made and deleted on the main thread through the audio
// module's script-filter slots; the unit's user data is the filter, seen by
// sources and listeners as its AudioFilterUnit record.
#include <atomic>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class ScriptBehaviour;

class AudioCustomFilter : public AudioFilterUnit
{
public:
    explicit AudioCustomFilter(ScriptBehaviour& behaviour);
    virtual ~AudioCustomFilter();
    AudioCustomFilter(const AudioCustomFilter&) = delete;
    AudioCustomFilter& operator=(const AudioCustomFilter&) = delete;

    // Makes the unit, bypassed, unless audio is disabled or it exists.
    void Init();
    // The unit, made when missing; null when audio is disabled or the kit
    // refused it.
    AudioKit::DSP* GetOrCreateDSP();
    AudioKit::DSP* GetDSP() const { return m_DSP; }
    // Stops a source that plays the unit as its sound, then releases the
    // unit (the kit waits for a block being mixed through it).
    void Cleanup();
    // Whether the script may run: the behaviour's enabled state as its bypass
    // last followed it. Read on the mixing thread.
    void SetScriptEnabled(bool enabled) { m_ScriptEnabled.store(enabled, std::memory_order_release); }

    // The kit's read callback (mixing thread): length frames of inChannels
    // interleaved floats; the output already holds the input, so a block
    // the script cannot filter passes through unchanged.
    static AudioKit::Result ReadCallback(AudioKit::DSPState* state, float* in, float* out, unsigned length, int inChannels,
                                         int outChannels);
    // The filter a unit belongs to, or null for other units.
    static AudioCustomFilter* FromDSP(AudioKit::DSP* dsp);

private:
    // Every live filter, so that the kit's units go before the kit does.
    AudioCustomFilter* m_Previous = nullptr;
    AudioCustomFilter* m_Next = nullptr;
    friend void ReleaseScriptFilterUnits();

    ScriptBehaviour& m_Behaviour;
    AudioKit::DSP* m_DSP = nullptr;
    ScriptingMethod* m_Method = nullptr;
    std::atomic<bool> m_ScriptEnabled{false};
    std::atomic<bool> m_InCallback{false};
};

// Releases the unit of every filter (Cleanup), before the kit's system goes;
// each is made again by its next GetOrCreateDSP. Main thread.
void ReleaseScriptFilterUnits();

// The audio module's script-filter slots, installed as the script host's
// audio side while the module exists.
void InstallScriptAudioFilters();
void RemoveScriptAudioFilters();
