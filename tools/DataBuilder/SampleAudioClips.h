#pragma once
// The sample scene's short sound: a 0.5 s 440 Hz tone, once as a WAV file
// and once as Ogg Vorbis, both stored in one resource file beside
// "sharedassets0.assets", each described by a preloaded AudioClip.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"

class Object;

extern const char kSampleAudioResourceFile[];
constexpr size_t kSampleAudioClipCount = 2;
constexpr int kSampleToneRate = 44100;
constexpr float kSampleToneHz = 440.0f;
constexpr float kSampleToneSeconds = 0.5f;
constexpr float kSampleToneLevel = 0.5f;

// The tone's frames (mono).
std::vector<float> MakeSampleTone();
// Appends a 16-bit PCM WAV file of mono frames in [-1, 1].
void AppendMonoWav16(std::vector<uint8_t>& out, const std::vector<float>& frames, int rate);
// Encoded files: 16-bit PCM WAV, and Ogg Vorbis with a fixed stream serial
// (so the data is the same on every build).
std::vector<uint8_t> EncodeSampleToneWav();
std::vector<uint8_t> EncodeSampleToneOgg();

// Appends clip i's encoded file to resourceBytes and describes it in clip
// (an AudioClip); false when clip is not one.
bool BuildSampleAudioClip(Object* clip, size_t index, core_string& resourceBytes);

// The sample scene's sound: a scene asset describing the tone's WAV in the
// shared resource file, played on awake by the scene's audio source (the
// camera carries the listener).
class Component;
extern const char kSampleToneObjectName[];
void MakeSampleSceneAudioAssets(dynamic_array<Object*>& assets);
// The source plays that clip, in 2D; other components are left alone.
void ConfigureSampleAudio(Component& component);
