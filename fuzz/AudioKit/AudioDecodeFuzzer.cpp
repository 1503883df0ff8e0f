// Fuzz target: any bytes opened from memory as a sound, the way downloaded
// and packed audio is, as a whole sample (decoded at once) or as a stream
// (decoded while a channel plays it into the null sink), with the decoder
// guessed or suggested as the last byte says. Refusal is expected; a crash,
// sanitizer report, hang or an allocation the bytes cannot account for is
// a bug. Seeds: AudioDecodeFuzzSeeds <folder> (WAV of each sample format
// and Ogg Vorbis, mono and stereo).
#include <cstddef>
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"

namespace
{
AudioKit::System* gSystem = nullptr;

const AudioKit::SoundType kSuggested[] = {AudioKit::SOUND_TYPE_UNKNOWN, AudioKit::SOUND_TYPE_WAV,
                                          AudioKit::SOUND_TYPE_OGGVORBIS, AudioKit::SOUND_TYPE_SAMPLEBANK};
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (AudioKit::System_Create(&gSystem) != AudioKit::OK || gSystem->setOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT) != AudioKit::OK ||
        gSystem->init(4, 0, nullptr) != AudioKit::OK)
        gSystem = nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Larger inputs only take longer to say the same.
    if (gSystem == nullptr || size < 2 || size > (1u << 20))
        return 0;
    const uint8_t choice = data[size - 1];
    const bool stream = (choice & 1) != 0;
    AudioKit::CreateSoundExInfo info{};
    info.cbsize = int(sizeof(info));
    info.length = unsigned(size - 1);
    info.suggestedsoundtype = kSuggested[(choice >> 1) & 3];
    const AudioKit::Mode mode =
        AudioKit::MODE_OPENMEMORY | (stream ? AudioKit::MODE_CREATESTREAM : AudioKit::MODE_CREATESAMPLE) | ((choice & 8) ? AudioKit::MODE_LOOP_NORMAL : 0);
    AudioKit::Sound* sound = nullptr;
    if (gSystem->createSound(reinterpret_cast<const char*>(data), mode, &info, &sound) != AudioKit::OK || sound == nullptr)
        return 0;
    unsigned length = 0;
    sound->getLength(&length, AudioKit::TIMEUNIT_PCM);
    AudioKit::SoundType type;
    AudioKit::SoundFormat format;
    int channels = 0, bits = 0;
    sound->getFormat(&type, &format, &channels, &bits);
    AudioKit::Channel* channel = nullptr;
    if (gSystem->playSound(AudioKit::CHANNEL_FREE, sound, false, &channel) == AudioKit::OK)
    {
        // A few blocks: the stream's first reads, and a loop's wrap on short sounds.
        gSystem->pumpOutput(4096);
        if ((choice & 16) != 0 && length > 2)
            channel->setPosition(length / 2, AudioKit::TIMEUNIT_PCM);
        gSystem->pumpOutput(1024);
        channel->stop();
    }
    gSystem->update();
    sound->release();
    return 0;
}
