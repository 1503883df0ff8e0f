/*
 * Loads a whole WAV file into memory and walks its chunks, taking the format from one and the
 * samples from the next, with Word decoding the numbers.
 */
#pragma once
// Reads the float WAV files the audio kit's sink writes (player tests).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace floatwav
{
struct WavFloats
{
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;
};

// Little-endian, so the highest byte is taken first: 44 AC 00 00 gives 0xAC44, 44100. The caller
// makes sure the bytes exist.
inline uint32_t Word(const std::vector<char>& bytes, size_t at, int width)
{
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// The float WAV the audio kit's sink writes: RIFF chunks "fmt " and "data".
inline bool ReadFloatWav(const std::string& path, WavFloats& out)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    // Data ahead of an accepted format is skipped, so a file without 32-bit float samples ends in
    // false.
    bool formatSeen = false;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const size_t size = Word(bytes, at + 4, 4);
        const char* id = bytes.data() + at;
        const size_t body = at + 8;
        // A chunk reaching past the end means a cut-off file.
        if (body + size > bytes.size())
            return false;
        if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16)
        {
            const uint32_t format = Word(bytes, body, 2);
            out.channels = int(Word(bytes, body + 2, 2));
            out.rate = int(Word(bytes, body + 4, 4));
            // 3: IEEE float, or the extensible form carrying it.
            formatSeen = (format == 3 || format == 0xFFFE) && Word(bytes, body + 14, 2) == 32;
        }
        else if (std::memcmp(id, "data", 4) == 0 && formatSeen)
        {
            // Whole samples only; up to three stray bytes are dropped.
            out.samples.resize(size / 4);
            std::memcpy(out.samples.data(), bytes.data() + body, out.samples.size() * 4);
            return out.channels > 0;
        }
        // Chunks start at even offsets: a body at 20 of size 5 puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    return false;
}
} // namespace floatwav

using floatwav::ReadFloatWav;
using floatwav::WavFloats;
