#pragma once
// A tenth of a second of a 16-bit mono tone at 44100 Hz as WAV file bytes,
// for the audio benchmarks.
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace bench_audio
{
inline void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline std::vector<uint8_t> ToneWav()
{
    const uint32_t frames = 4410;
    std::vector<uint8_t> out;
    for (char c : std::string_view("RIFF"))
        out.push_back(uint8_t(c));
    PutLE(out, 36 + frames * 2, 4);
    for (char c : std::string_view("WAVEfmt "))
        out.push_back(uint8_t(c));
    PutLE(out, 16, 4);
    PutLE(out, 1, 2);
    PutLE(out, 1, 2);
    PutLE(out, 44100, 4);
    PutLE(out, 88200, 4);
    PutLE(out, 2, 2);
    PutLE(out, 16, 2);
    for (char c : std::string_view("data"))
        out.push_back(uint8_t(c));
    PutLE(out, frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i)
        PutLE(out, uint32_t(uint16_t(int16_t(8000.0 * std::sin(i * 0.0627)))), 2);
    return out;
}
} // namespace bench_audio
