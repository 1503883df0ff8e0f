#pragma once
// The particle system's xorshift128 generator and the per-particle random
// values drawn from a particle's seed. Plain integer arithmetic: every result
// is bit-exact on every host.
#include <cstdint>
#include <cstring>

struct XorShiftRandom
{
    uint32_t x, y, z, w;

    XorShiftRandom() { Seed(0); }
    explicit XorShiftRandom(uint32_t seed) { Seed(seed); }

    // Seed(0) gives (0, 1, 0x6C078966, 0x714ACB3F).
    void Seed(uint32_t s)
    {
        x = s;
        y = x * 1812433253u + 1u;
        z = y * 1812433253u + 1u;
        w = z * 1812433253u + 1u;
    }

    uint32_t Next()
    {
        uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

// The first output of a generator seeded with s, without the generator: the
// three seeding steps fold into one multiply-add.
inline uint32_t FirstRandomOutput(uint32_t s)
{
    uint32_t t = s ^ (s << 11);
    uint32_t w = s * 0x6AB51B9Du + 0x714ACB3Fu;
    return w ^ (w >> 19) ^ t ^ (t >> 8);
}

// The per-particle value of a module: first output for (seed + offset).
inline uint32_t ParticleRandomValue(uint32_t particleSeed, uint32_t moduleOffset)
{
    return FirstRandomOutput(particleSeed + moduleOffset);
}

// Low 23 bits scaled by the float nearest to 1/8388607: 0 and 1 both occur.
inline float RandomFloat01(uint32_t v)
{
    const uint32_t kScaleBits = 0x34000001u;
    float scale;
    std::memcpy(&scale, &kScaleBits, sizeof(scale));
    return float(v & 0x7FFFFFu) * scale;
}

inline uint8_t RandomByte(uint32_t v)
{
    return uint8_t((v >> 15) & 0xFFu);
}

// The process-wide automatic seed counter: adds one and returns the new
// value (the first call gives 4920). Main thread.
uint32_t NextAutoRandomSeed();
