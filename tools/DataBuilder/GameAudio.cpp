/*
 * Synthesizes a fixed table of tones as samples, packs them as 16-bit WAVs into one resource, and
 * builds the clip objects that point into it by offset and size. The bytes are written in one call
 * and the clip objects made in another, and each encodes the table anew. Their offsets agree
 * because the samples depend on nothing but the table and the rate, so after a change to either,
 * both must run again. The radio's animation clips are built separately and share no state with
 * the audio.
 */
#include "tools/DataBuilder/GameAudio.h"

#include <cmath>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "tools/DataBuilder/PlayerDataWriter.h"
#include "tools/DataBuilder/SampleAudioClips.h"

const char kGameAudioResourceFile[] = "gameaudio.resource";

// Table order is the order in the resource, so inserting a row shifts the offsets of the rows
// after it. The music rows last exactly eight beats, so a repeat starts on a beat: at 120 bpm, 8 *
// 60 / 120 = 4 s.
const GameTone kGameTones[] = {
    {"Salon Ambience", 2.0f, 220, 220, 0.3f, 0},
    {"Music 90", 8 * 60.0f / 90, 440, 440, 0.4f, 90},
    {"Music 115", 8 * 60.0f / 115, 550, 550, 0.4f, 115},
    {"Music 120", 8 * 60.0f / 120, 660, 660, 0.4f, 120},
    {"Pump Loop", 0.5f, 110, 110, 0.3f, 0},
    {"Chirp Up", 0.15f, 900, 1500, 0.4f, 0},
    {"Chirp Down", 0.15f, 1500, 900, 0.4f, 0},
    {"Chirp Tick", 0.05f, 2000, 2000, 0.4f, 0},
    {"Chirp Pop", 0.1f, 1200, 700, 0.4f, 0},
};
const size_t kGameToneCount = sizeof(kGameTones) / sizeof(kGameTones[0]);

namespace
{
const double kTwoPi = 2.0 * M_PI;
const float kClickSeconds = 0.012f;
const float kClickHz = 3000.0f;
const float kClickLevel = 0.3f;

// Shared by the synthesis and the clip length so both count the same frames. It rounds to nearest:
// 0.05 s gives about 1102.5 frames, which becomes 1103.
size_t FrameCount(const GameTone& tone)
{
    return size_t(std::lround(double(tone.seconds) * kGameAudioRate));
}
}

std::vector<float> MakeGameTone(const GameTone& tone)
{
    const size_t frames = FrameCount(tone);
    std::vector<float> out(frames);
    // Chirp Tick holds one pitch and so is no chirp here; it gets its fade from the 0.2 s test
    // below.
    const bool chirp = tone.startHz != tone.endHz;
    double phase = 0;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / kGameAudioRate;
        const double hz = tone.startHz + (tone.endHz - tone.startHz) * (double(i) / double(frames));
        // A chirp fades out so it ends without a step.
        const double envelope = chirp || tone.seconds < 0.2f ? 1.0 - double(i) / double(frames) : 1.0;
        float sample = float(tone.level * envelope * std::sin(phase));
        // Phase is summed frame by frame because the pitch moves. Taking sin(2 pi * hz * t) with a
        // gliding hz would overshoot: 900 to 1500 Hz would end sounding like 2100.
        phase += kTwoPi * hz / kGameAudioRate;
        if (tone.beatsPerMinute > 0)
        {
            const double beat = 60.0 / tone.beatsPerMinute;
            const double intoBeat = std::fmod(t, beat);
            if (intoBeat < kClickSeconds)
                sample += float(kClickLevel * (1.0 - intoBeat / kClickSeconds) * std::sin(kTwoPi * kClickHz * intoBeat));
        }
        out[i] = std::fmax(-1.0f, std::fmin(1.0f, sample));
    }
    return out;
}

std::vector<uint8_t> EncodeGameAudio(std::vector<size_t>& offsets)
{
    std::vector<uint8_t> out;
    offsets.clear();
    for (size_t t = 0; t < kGameToneCount; ++t)
    {
        // Taken before the append, so it marks where this tone's file starts.
        offsets.push_back(out.size());
        AppendMonoWav16(out, MakeGameTone(kGameTones[t]), kGameAudioRate);
    }
    // One extra entry, the total size, lets the last tone's size be a difference of neighbours
    // too.
    offsets.push_back(out.size());
    return out;
}

bool WriteGameAudioResource(const char* folder, core_string& error)
{
    std::vector<size_t> offsets;
    const std::vector<uint8_t> bytes = EncodeGameAudio(offsets);
    return WriteWholeFile(AppendPathName(folder, kGameAudioResourceFile), bytes.data(), bytes.size(), error);
}

void MakeGameAudioClips(dynamic_array<Object*>& assets)
{
    std::vector<size_t> offsets;
    EncodeGameAudio(offsets);
    for (size_t t = 0; t < kGameToneCount; ++t)
    {
        AudioClip* clip = ObjectCast<AudioClip>(ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault));
        if (clip == nullptr)
            return;
        clip->SetName(kGameTones[t].name);
        clip->m_Frequency = kGameAudioRate;
        clip->m_Channels = 1;
        clip->m_BitsPerSample = 16;
        clip->m_Length = float(FrameCount(kGameTones[t])) / kGameAudioRate;
        clip->m_LoadType = 0; // decoded at load
        clip->m_CompressionFormat = 0;
        clip->m_PreloadAudioData = true;
        clip->m_Resource.m_Source = kGameAudioResourceFile;
        clip->m_Resource.m_Offset = offsets[t];
        clip->m_Resource.m_Size = offsets[t + 1] - offsets[t];
        assets.push_back(clip);
    }
}

const char* const kRadioClipNames[3] = {"Radio Press", "Radio Dance A", "Radio Dance B"};

void MakeRadioClips(const Vector3f& rest, dynamic_array<Object*>& assets)
{
    // (time, offset from rest) keys of each clip.
    struct Move
    {
        float seconds;
        Vector3f peak;
        bool loop;
    };
    const Move moves[3] = {
        {0.3f, Vector3f(0, -0.04f, 0), false},
        {0.5f, Vector3f(-0.03f, 0.03f, 0), true},
        {0.5f, Vector3f(0.03f, 0.03f, 0), true},
    };
    for (size_t i = 0; i < 3; ++i)
    {
        AnimationClip* clip = ObjectCast<AnimationClip>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        if (clip == nullptr)
            return;
        Vector3Curve position;
        // The keys are absolute positions, so a clip suits only the given rest. First and last
        // keys are equal, so a loop joins without a jump; the press has keys at 0, 0.15 and 0.3 s.
        for (float at : {0.0f, 0.5f, 1.0f})
            position.curve.m_Curve.push_back(KeyframeVector3(at * moves[i].seconds, at == 0.5f ? rest + moves[i].peak : rest));
        clip->GetPositionCurves().push_back(position);
        clip->SetName(kRadioClipNames[i]);
        clip->SetLegacy(true);
        clip->SetWrapMode(moves[i].loop ? 2 : 1);
        clip->SetSampleRate(30.0f);
        clip->SetBounds(AABB(rest, Vector3f(0.5f, 0.5f, 0.5f)));
        clip->ClearCachedRange();
        assets.push_back(clip);
    }
}
