#pragma once
// The game's sounds, made from code: synthetic clips (tones, clicks and
// chirps of our own) stored as 16-bit PCM WAV files in one resource file of
// the game's data folder, the clip objects a scene refers to by name, and
// the radio's animation clips.
//   "Salon Ambience"   220 Hz, 2 s loop
//   "Music 90"         440 Hz with a click per beat, 8 beats at 90 bpm
//   "Music 115"        550 Hz, 8 beats at 115 bpm
//   "Music 120"        660 Hz, 8 beats at 120 bpm
//   "Pump Loop"        110 Hz, 0.5 s loop
//   "Chirp Up", "Chirp Down", "Chirp Tick", "Chirp Pop"  short one-shots
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Vector3.h"

class Object;

extern const char kGameAudioResourceFile[];
constexpr int kGameAudioRate = 22050;

struct GameTone
{
    const char* name;
    float seconds;
    float startHz; // a chirp glides from startHz to endHz
    float endHz;
    float level;
    float beatsPerMinute; // > 0: a click on every beat
};
extern const GameTone kGameTones[];
extern const size_t kGameToneCount;

// A tone's mono frames in [-1, 1].
std::vector<float> MakeGameTone(const GameTone& tone);
// Every tone's WAV file, one after the other (the resource file's bytes),
// and each file's offset in it.
std::vector<uint8_t> EncodeGameAudio(std::vector<size_t>& offsets);

// Writes the resource file into the folder; false with a message.
bool WriteGameAudioResource(const char* folder, core_string& error);
// The clip objects of every tone (refer to them as "asset:<name>").
void MakeGameAudioClips(dynamic_array<Object*>& assets);

// The radio's legacy clips about its resting position: "Radio Press" (a
// 0.3 s dip), "Radio Dance A" and "Radio Dance B" (0.5 s sways, looping).
extern const char* const kRadioClipNames[3];
void MakeRadioClips(const Vector3f& rest, dynamic_array<Object*>& assets);
