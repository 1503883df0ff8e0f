// Writes the seeds of AudioDecodeFuzzer into a folder: short WAV files of
// each sample format and Ogg Vorbis, mono and stereo, each once as a sample
// and once as a stream (the last byte, as the target reads it).
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/AudioKit/Tests/AudioKitTestSupport.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    using namespace AudioKitTest;
    const std::string folder = argv[1];
    const int kFrames = 600;
    const struct
    {
        const char* name;
        int subformat;
    } wavs[] = {{"u8", SF_FORMAT_PCM_U8}, {"s16", SF_FORMAT_PCM_16}, {"s24", SF_FORMAT_PCM_24}, {"float", SF_FORMAT_FLOAT}};
    int written = 0;
    for (int channels = 1; channels <= 2; ++channels)
    {
        const std::vector<float> sine = Sine(440.0, 8000, kFrames, channels, 0.5f);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> sounds;
        for (const auto& wav : wavs)
        {
            const std::string scratch = TempPath(std::string("seed.") + wav.name + ".wav");
            if (!WriteWav(scratch, sine, channels, 8000, wav.subformat))
                return 1;
            sounds.emplace_back(std::string(wav.name) + ".wav", ReadBytes(scratch));
            std::remove(scratch.c_str());
        }
        sounds.emplace_back("vorbis.ogg", EncodeOgg(sine, channels, 8000));
        for (const auto& [name, bytes] : sounds)
        {
            if (bytes.empty())
                return 1;
            for (uint8_t choice : {0, 1})
            {
                std::vector<uint8_t> seed = bytes;
                seed.push_back(choice);
                WriteBytes(folder + "/" + std::to_string(channels) + "ch-" + name + (choice ? ".stream" : ".sample"), seed);
                ++written;
            }
        }
    }
    std::printf("%d seeds written to %s\n", written, folder.c_str());
    return 0;
}
