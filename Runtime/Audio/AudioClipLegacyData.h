#pragma once
// The state of clips made from a download, by script or for a movie, shared
// by the clip, its script callbacks and the audio manager's sound makers.
#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class AudioClip;
class WWW;

struct AudioClipLegacyData
{
    int type = 0;
    AudioKit::SoundFormat format = AudioKit::SOUND_FORMAT_NONE;
    std::vector<uint8_t> queue; // queued PCM bytes, guarded by AudioClipQueueMutex()
    int samples = 0;
    bool stream = true;
    WWW* download = nullptr; // one counted reference
    // Script clips: the reader and position delegates, held by GC handles.
    ScriptingGCHandle reader = 0;
    ScriptingGCHandle setPosition = 0;
    bool streamFlag = false;
    bool compressedFlag = false;
    bool movie = false;
    bool user = false;
};

// The one process-wide lock of every clip's queued bytes.
std::mutex& AudioClipQueueMutex();
// The four file callbacks that read a download (passed as the file name).
void SetDownloadFileCallbacks(AudioKit::CreateSoundExInfo& exinfo);
// Script clips (AudioClipScript.cpp).
SoundHandle CreateUserSoundHandle(AudioClip& clip, AudioClipLegacyData& legacy);
void FreeScriptCallbacks(AudioClipLegacyData& legacy);
