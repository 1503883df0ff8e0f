#pragma once
// The value types of the particle modules: MinMaxCurve (a float as a
// constant, a curve, or a random value between two of them) and
// MinMaxGradient (a 32-bit colour the same way), with the derived polynomial
// forms kept for per-particle evaluation and analytic integration.
//
// A curve's fastCurves and hasFastCurves are a cache of its curves, scalar
// and mode: whoever changes those calls RebuildFastCurves before the next
// evaluation (every read transfer does). Evaluation writes the curves' own
// segment caches, so one curve is evaluated by one thread at a time.
#include <cstdint>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"

enum MinMaxCurveMode : int16_t
{
    kMinMaxCurveConstant = 0,
    kMinMaxCurveCurve = 1,
    kMinMaxCurveRandomCurves = 2,
    kMinMaxCurveRandomConstants = 3,
};

// Two cubics split at splitTime: piece 0 at u = t for t <= splitTime, piece 1
// at u = t - splitTime beyond. Coefficients (c3, c2, c1, c0), already scaled.
struct TwoPieceCubic
{
    float pieces[2][4];
    float splitTime;
    float splitIntegral; // filled by MakeDoubleIntegral only

    // Branch-free: per-particle times arrive in no order.
    float Value(float t) const
    {
        const int piece = int(t > splitTime);
        const float* c = pieces[piece];
        const float starts[2] = {0.0f, splitTime};
        const float u = t - starts[piece];
        return ((c[0] * u + c[1]) * u + c[2]) * u + c[3];
    }

    // False, with this left as it was, for a curve of more than 3 keys or
    // whose 2 or 3 keys do not span [0, 1] within 1e-4.
    bool FromCurve(const AnimationCurve& curve, float multiplier);
    static bool CanUse(const AnimationCurve& curve);

    // In place: callers convert a copy.
    void MakeIntegral();
    void MakeDoubleIntegral();
    float EvaluateIntegral(float t) const;
    float EvaluateDoubleIntegral(float t) const;
    // Widens (lo, hi) by the integral's range over [0, 1]; call after MakeIntegral.
    void IntegralRange(float& lo, float& hi) const;
};

// Up to eight cubic segments in local time from the previous segment's end,
// with the integrals at each segment's start.
struct PiecewiseCubic
{
    enum { kMaxSegments = 8 };
    float segments[kMaxSegments][4];
    float integralAtStart[kMaxSegments];
    float doubleIntegralAtStart[kMaxSegments];
    float endTimes[kMaxSegments]; // ascending; the last used one is 1.01
    int32_t segmentCount;

    // With n keys: n - (first key at 0 ? 1 : 0) + (last key at 1 ? 0 : 1)
    // segments must be at most 8; a curve without keys fits.
    static bool CanUse(const AnimationCurve& curve);
    // A curve that does not fit gives one zero segment and false.
    bool FromCurve(const AnimationCurve& curve, float multiplier);

    // The segment holding t and the local time within it.
    int FindSegment(float t, float& u) const;
    float Value(float t) const;

    void ComputeIntegralAtStart();
    void MakeIntegral();
    void MakeDoubleIntegral();
    float EvaluateIntegral(float t) const;
    float EvaluateDoubleIntegral(float t) const;
    void IntegralRange(float& lo, float& hi) const;
};

// Real roots of a*x^3 + b*x^2 + c*x + d (repeated roots may be listed
// twice); returns their number, 0 to 3.
int SolveCubic(float a, float b, float c, float d, float roots[3]);

// Widens (lo, hi) by the values the curve takes between its keys.
void CurveValueRange(const AnimationCurve& curve, float& lo, float& hi);

// The keys (0, v) and (1, v) with zero slopes, invalid keys stripped, caches
// reset; out receives its two-piece form with multiplier 1.
void SetCurveToConstant(AnimationCurve& curve, float v, TwoPieceCubic& out);

struct MinMaxCurve
{
    TwoPieceCubic fastCurves[2]; // max form, then min form; derived
    float scalar;
    int16_t minMaxState; // MinMaxCurveMode
    bool hasFastCurves;
    AnimationCurve maxCurve;
    AnimationCurve minCurve;

    // Constant 1; flat default curves at 1 (max) and 0 (min).
    MinMaxCurve();

    bool RebuildFastCurves();
    bool IsRandom() const
    {
        return minMaxState == kMinMaxCurveRandomCurves || minMaxState == kMinMaxCurveRandomConstants;
    }

    // The complete rule, t in [0, 1], random value r in [0, 1].
    float Evaluate(float t, float r);

    // The four per-loop forms; a loop picks one per call, never per particle.
    float EvaluateFast(float t) const { return fastCurves[0].Value(t); }
    float EvaluateFastRandom(float t, float r) const
    {
        return (1.0f - r) * fastCurves[1].Value(t) + r * fastCurves[0].Value(t);
    }
    float EvaluateSlow(float t, float r);

    // The first key's value of a curve; a curve without keys counts as 0.
    static float FirstKeyValue(const AnimationCurve& curve);

    bool FitsPiecewiseCubic() const;
    void MakePiecewiseCubics(PiecewiseCubic& outMax, PiecewiseCubic& outMin) const;

    // (lo, hi) pairs; ValueRange keeps the order whatever the sign of scalar.
    void ValueRange(float& lo, float& hi) const;
    // The largest value the curve can give, whatever the time and random value.
    float HighestValue() const;
    void IntegralRange(float& lo, float& hi) const;
    void DoubleIntegralRange(float& lo, float& hi) const;

    static const char* GetTypeString() { return "MinMaxCurve"; }
    static constexpr bool kMightContainPPtr = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

enum MinMaxGradientMode : int16_t
{
    kMinMaxGradientColor = 0,
    kMinMaxGradientGradient = 1,
    kMinMaxGradientRandomColors = 2,
    kMinMaxGradientRandomGradients = 3,
};

// A gradient flattened for evaluation: the colours at the union of its key
// times, those times, and one reciprocal span per segment.
struct FastGradient
{
    enum { kMaxEntries = 16 };
    uint32_t colors[kMaxEntries];
    uint32_t times[kMaxEntries];
    uint32_t inverseSpans[kMaxEntries];
    int count;

    void Build(const Gradient& gradient);
    // Colour at 16-bit time q; white with fewer than two entries.
    uint32_t Evaluate(uint32_t q) const;
};

// Colours as little-endian words: red is byte 0.
// The pairwise interpolation of A and B by f in [0, 256].
inline uint32_t LerpColor32(uint32_t a, uint32_t b, uint32_t f)
{
    uint32_t rb = ((a & 0x00FF00FFu) + ((((b & 0x00FF00FFu) - (a & 0x00FF00FFu)) * f) >> 8)) & 0x00FF00FFu;
    uint32_t ga = ((a & 0xFF00FF00u) + f * (((b >> 8) & 0x00FF00FFu) - ((a >> 8) & 0x00FF00FFu))) & 0xFF00FF00u;
    return rb | ga;
}
// Channel-wise (c * (g + 1)) >> 8.
inline uint32_t ModulateColor32(uint32_t c, uint32_t g)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        uint32_t cc = (c >> shift) & 0xFFu;
        uint32_t gg = (g >> shift) & 0xFFu;
        out |= ((cc * (gg + 1u)) >> 8) << shift;
    }
    return out;
}
// t in [0, 1] as 0..65535, rounded; above 1 gives 65535, below 0 (or NaN) 0.
inline uint32_t GradientTime16(float t)
{
    if (t > 1.0f)
        return 65535u;
    float c = t > 0.0f ? t : 0.0f;
    return uint32_t(c * 65535.0f + 0.5f);
}

struct MinMaxGradient
{
    Gradient maxGradient;
    Gradient minGradient;
    uint32_t minColor; // bytes r, g, b, a
    uint32_t maxColor;
    int16_t minMaxState; // MinMaxGradientMode

    MinMaxGradient();

    // table[0] from maxGradient; table[1] from minGradient in RandomGradients only.
    void PrepareFastGradients(FastGradient table[2]) const;
    // Colour at time t in [0, 1] with random byte b.
    uint32_t Evaluate(float t, uint8_t b) const;
    uint32_t EvaluateRandomGradients(uint8_t b, float t) const;
    static uint32_t EvaluateRandomFastGradients(const FastGradient table[2], uint8_t b, float t);

    static const char* GetTypeString() { return "MinMaxGradient"; }
    static constexpr bool kMightContainPPtr = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
