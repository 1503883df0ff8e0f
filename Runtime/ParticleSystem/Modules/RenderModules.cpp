// The render-time modules: colour and size by age and by speed, and the
// sheet animation. They read the particles and write only the renderer's
// per-particle outputs, never the storage.
#include <algorithm>
#include <cmath>

#include "Runtime/ParticleSystem/Modules/ModuleTransfers.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"

namespace
{
// These offsets are mixed with a particle's own random seed, so each effect gets its own random
// value from one stored seed. Changing one re-rolls that effect for existing seeds, and sharing
// one would tie two effects to the same value.
constexpr uint32_t kColorOffset = 0x591BC05Cu;
constexpr uint32_t kColorBySpeedOffset = 0x40EB95E4u;
constexpr uint32_t kSizeOffset = 0x8D2C8431u;
constexpr uint32_t kSizeBySpeedOffset = 0xF3857F6Fu;
constexpr uint32_t kFrameOffset = 0x13740583u;
constexpr uint32_t kRowOffset = 0xAF502044u;

inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Turns speed into curve time through a scale and offset worked out once per call. The speed is
// the length of both velocities added as vectors, so opposing parts cancel out. With the range 2
// to 6 the scale is 0.25 and the offset -0.5, so speed 4 gives 0.5 and speed 10 clamps to 1.
inline float SpeedTime(const ParticleSystemParticles& ps, size_t i, const Vector2f& so)
{
    const Vector3f v = ps.velocity[i] + ps.animatedVelocity[i];
    return Clamp01(Magnitude(v) * so.x + so.y);
}

// Modulates colours by gradient at time(i); the evaluation is chosen once.
template<class TimeOf>
void ApplyGradient(const MinMaxGradient& gradient, const ParticleSystemParticles& ps, uint32_t* colors, size_t from,
                   size_t to, uint32_t offset, TimeOf timeOf)
{
    // The colour is multiplied in place, so the age and speed modules stack, and running one twice
    // on the same buffer would tint it twice.
    if (gradient.minMaxState == kMinMaxGradientRandomGradients)
    {
        FastGradient tables[2];
        gradient.PrepareFastGradients(tables);
        for (size_t i = from; i < to; ++i)
        {
            // The random byte comes from the particle's seed and not from a running generator, so
            // a particle keeps its blend between the two gradients for as long as its seed stands.
            const uint8_t b = RandomByte(ParticleRandomValue(ps.randomSeed[i], offset));
            colors[i] = ModulateColor32(colors[i], MinMaxGradient::EvaluateRandomFastGradients(tables, b, timeOf(i)));
        }
    }
    else if (gradient.minMaxState == kMinMaxGradientGradient)
    {
        FastGradient tables[2];
        gradient.PrepareFastGradients(tables);
        // A single gradient needs no random value, so just the first table is read.
        for (size_t i = from; i < to; ++i)
            colors[i] = ModulateColor32(colors[i], tables[0].Evaluate(GradientTime16(timeOf(i))));
    }
    else
    {
        for (size_t i = from; i < to; ++i)
        {
            const uint8_t b = RandomByte(ParticleRandomValue(ps.randomSeed[i], offset));
            colors[i] = ModulateColor32(colors[i], gradient.Evaluate(timeOf(i), b));
        }
    }
}

// Multiplies sizes by max(curve(time(i), r), 0); the loop is chosen once.
template<class TimeOf>
void ApplySizeCurve(MinMaxCurve& curve, const ParticleSystemParticles& ps, float* sizes, size_t from, size_t to,
                    uint32_t offset, TimeOf timeOf)
{
    // A constant needs neither time nor a random value, so timeOf is not called and the factor is
    // taken out of the loop.
    if (curve.minMaxState == kMinMaxCurveConstant)
    {
        // Negative values become zero here and in the loops below, so a curve dipping under zero
        // shrinks the particle to nothing instead of giving it a negative size.
        const float factor = std::max(curve.scalar, 0.0f);
        for (size_t i = from; i < to; ++i)
            sizes[i] *= factor;
    }
    else if (!curve.hasFastCurves)
    {
        for (size_t i = from; i < to; ++i)
        {
            const float r = RandomFloat01(ParticleRandomValue(ps.randomSeed[i], offset));
            sizes[i] *= std::max(curve.Evaluate(timeOf(i), r), 0.0f);
        }
    }
    else if (curve.minMaxState == kMinMaxCurveCurve)
    {
        for (size_t i = from; i < to; ++i)
            sizes[i] *= std::max(curve.EvaluateFast(timeOf(i)), 0.0f);
    }
    else
    {
        // What remains is a state with fast curves that needs r to choose between them; r is fixed
        // by the seed, so the size does not jitter between calls.
        for (size_t i = from; i < to; ++i)
        {
            const float r = RandomFloat01(ParticleRandomValue(ps.randomSeed[i], offset));
            sizes[i] *= std::max(curve.EvaluateFastRandom(timeOf(i), r), 0.0f);
        }
    }
}

// Moves x to 0.001 below y when the two meet or cross, because SpeedRangeToScaleOffset divides by
// their difference. (5, 5) becomes (4.999, 5) and a reversed (8, 3) becomes (2.999, 3); y stays as
// entered.
inline void KeepRangeOpen(Vector2f& range)
{
    range.x = std::min(range.x, range.y - 0.001f);
}

} // namespace

// Solves time = speed * x + y so that range.x maps to 0 and range.y to 1. The two ends must
// differ, which the CheckConsistency methods of the speed modules see to.
Vector2f SpeedRangeToScaleOffset(const Vector2f& range)
{
    const float span = range.y - range.x;
    return Vector2f(1.0f / span, -range.x / span);
}

// ---- Colour

void ColorModule::Apply(const ParticleSystemParticles& ps, uint32_t* colors, size_t from, size_t to)
{
    // relativeAge is held as a percentage, so 25 becomes time 0.25.
    ApplyGradient(gradient, ps, colors, from, to, kColorOffset,
                  [&ps](size_t i) { return ps.relativeAge[i] * 0.01f; });
}

void ColorBySpeedModule::Apply(const ParticleSystemParticles& ps, uint32_t* colors, size_t from, size_t to)
{
    const Vector2f so = SpeedRangeToScaleOffset(range);
    ApplyGradient(gradient, ps, colors, from, to, kColorBySpeedOffset,
                  [&ps, so](size_t i) { return SpeedTime(ps, i, so); });
}

void ColorBySpeedModule::CheckConsistency()
{
    KeepRangeOpen(range);
}

template<class TransferFunction>
void ColorModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(gradient, "gradient");
}

template<class TransferFunction>
void ColorBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(gradient, "gradient");
    TransferRange(range, transfer);
}

// ---- Size

void SizeModule::Apply(const ParticleSystemParticles& ps, float* sizes, size_t from, size_t to)
{
    ApplySizeCurve(curve, ps, sizes, from, to, kSizeOffset, [&ps](size_t i) { return ps.relativeAge[i] * 0.01f; });
}

void SizeBySpeedModule::Apply(const ParticleSystemParticles& ps, float* sizes, size_t from, size_t to)
{
    const Vector2f so = SpeedRangeToScaleOffset(range);
    ApplySizeCurve(curve, ps, sizes, from, to, kSizeBySpeedOffset, [&ps, so](size_t i) { return SpeedTime(ps, i, so); });
}

void SizeBySpeedModule::CheckConsistency()
{
    KeepRangeOpen(range);
}

template<class TransferFunction>
void SizeModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(curve, "curve");
}

template<class TransferFunction>
void SizeBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(curve, "curve");
    TransferRange(range, transfer);
}

// ---- Sheet animation

void UVModule::Apply(const ParticleSystemParticles& ps, float* frames, size_t from, size_t to)
{
    // Maps age to a position in the sheet from 0 up to 1. Dropping the whole part makes the
    // animation repeat: 3 cycles at curve value 0.5 give 1.5, hence 0.5, and a whole number wraps
    // back to 0.
    const float cyclesF = cycles;
    auto place = [&](size_t i) {
        const float t = ps.relativeAge[i] * 0.01f;
        const float r = RandomFloat01(ParticleRandomValue(ps.randomSeed[i], kFrameOffset));
        const float c = frameOverTime.Evaluate(t, r);
        const float x = cyclesF * c;
        return x - std::floor(x);
    };
    // Type 0 runs through the whole sheet; the other type stays inside one row.
    if (animationType == 0)
    {
        for (size_t i = from; i < to; ++i)
            frames[i] = place(i);
        return;
    }
    // The share of the 0 to 1 range taken by one row. A sheet of 4 by 4 tiles gives 1/16 * 4 =
    // 0.25.
    const float h = (1.0f / float(tilesX * tilesY)) * float(tilesX);
    if (!randomRow)
    {
        // Start of the fixed row: with 4 by 4 tiles and rowIndex 2 it is 0.25 * floor(4 * 0.5) =
        // 0.5, so the frames below run from 0.5 towards 0.75.
        const float start = h * std::floor(float(tilesY) * (h * float(rowIndex)));
        for (size_t i = from; i < to; ++i)
        {
            const float v = place(i);
            frames[i] = (start + h) * v + start * (1.0f - v);
        }
        return;
    }
    for (size_t i = from; i < to; ++i)
    {
        const float v = place(i);
        // A separate offset keeps the row independent of the curve's random value. As it rests on
        // the seed, the particle stays in its row: s = 0.6 with 4 rows gives floor(2.4), row 2.
        const float s = RandomFloat01(ParticleRandomValue(ps.randomSeed[i], kRowOffset));
        const float start = h * std::floor(float(tilesY) * s);
        frames[i] = (1.0f - v) * start + v * (h + start);
    }
}

void UVModule::CheckConsistency()
{
    animationType = std::clamp(animationType, 0, 1);
    // At least one tile each way, since Apply divides by tilesX * tilesY.
    tilesX = std::max(tilesX, 1);
    tilesY = std::max(tilesY, 1);
    cycles = std::max(std::trunc(cycles), 1.0f);
    // std::max hands back its first argument when that is NaN, so the line above lets a NaN
    // through and this negated test catches it.
    if (!(cycles >= 1.0f)) // NaN
        cycles = 1.0f;
    // Must follow the tilesY clamp, as the last valid row depends on it.
    rowIndex = std::clamp(rowIndex, 0, tilesY - 1);
    frameOverTime.scalar = std::clamp(frameOverTime.scalar, 0.0f, 1.0f);
    // The fast curves are built from the curve's values, so they are rebuilt after the scalar has
    // been clamped.
    frameOverTime.RebuildFastCurves();
}

template<class TransferFunction>
void UVModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(frameOverTime, "frameOverTime");
    transfer.Transfer(tilesX, "tilesX");
    transfer.Transfer(tilesY, "tilesY");
    transfer.Transfer(animationType, "animationType");
    transfer.Transfer(rowIndex, "rowIndex");
    transfer.Transfer(cycles, "cycles");
    transfer.Transfer(randomRow, "randomRow");
    transfer.Align();
}

// The Transfer bodies are templates defined in this .cpp, so callers in other files can link to
// them only through these instantiations. A new module here needs its own line.
VELMO_INSTANTIATE_MODULE_TRANSFERS(ColorModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(ColorBySpeedModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(SizeModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(SizeBySpeedModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(UVModule)
