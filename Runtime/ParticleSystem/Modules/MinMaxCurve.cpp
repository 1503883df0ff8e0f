/*
 * Turns animation curves into cubic polynomials that can be evaluated and integrated cheaply, and
 * blends between a minimum and a maximum curve or colour. TwoPieceCubic covers curves of up to
 * three keys and PiecewiseCubic covers longer ones. Both are filled by FromCurve and then
 * converted in place by MakeIntegral or MakeDoubleIntegral, after which only the matching
 * evaluation gives a meaningful result. MinMaxCurve keeps a pair of two-piece forms with its
 * scalar multiplied in and falls back to the curves themselves when they do not fit. The gradient
 * classes do the same kind of blending on packed colours.
 */
#include "Runtime/ParticleSystem/Modules/MinMaxCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/ParticleSystem/Modules/ParticleRandom.h"

namespace
{
uint32_t s_AutoRandomSeed = 0x1337u;

// The argument order matters: with v second, a NaN compares false and leaves lo and hi unchanged.
inline void Widen(float v, float& lo, float& hi)
{
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

// Coefficients run from the cubic term c[0] down to the constant c[3], and u is measured from the
// start of the segment, not from time 0.
inline float Horner(const float c[4], float u)
{
    return ((c[0] * u + c[1]) * u + c[2]) * u + c[3];
}

// u * (c0 + u * (c1 + u * (c2 + u * c3))) of converted coefficients.
inline float IntegralPoly(const float c[4], float u)
{
    return u * (c[3] + u * (c[2] + u * (c[1] + u * c[0])));
}

// Expects coefficients from ConvertToDoubleIntegral; the fixed divisors are already in them, so
// only the powers of u remain.
inline float DoubleIntegralPoly(const float c[4], float u)
{
    return u * u * (c[3] + u * (c[2] + u * (c[1] + u * c[0])));
}

// Integral from 0 to L of the unconverted cubic c.
inline float SegmentIntegral(const float c[4], float L)
{
    // Needs coefficients that have not been converted. For c = (0, 0, 2, 1) and L = 0.5 this is
    // 0.5 + 0.25 = 0.75.
    return c[3] * L + c[2] / 2.0f * L * L + c[1] / 3.0f * L * L * L + c[0] / 4.0f * L * L * L * L;
}

// Coefficients of the curve between two neighbouring keys, in time since the left key.
void SegmentCubic(const AnimationCurve& curve, int lhs, int rhs, float out[4])
{
    AnimationCurve::Cache cache;
    curve.CalculateCacheData(cache, lhs, rhs, 0.0f);
    for (int i = 0; i < 4; ++i)
        out[i] = cache.coeff[i];
}

// Divides each term by its new power and leaves c[3], whose divisor is 1. It overwrites its input,
// so a second call on the same coefficients would divide twice.
void ConvertToIntegral(float c[4])
{
    c[0] = c[0] / 4.0f;
    c[1] = c[1] / 3.0f;
    c[2] = c[2] / 2.0f;
}

// Integrating u^3, u^2, u and 1 twice gives u^5/20, u^4/12, u^3/6 and u^2/2. A constant 2 becomes
// c[3] = 1, which yields 9 at u = 3.
void ConvertToDoubleIntegral(float c[4])
{
    c[0] = c[0] / 20.0f;
    c[1] = c[1] / 12.0f;
    c[2] = c[2] / 6.0f;
    c[3] = c[3] / 2.0f;
}

// Widens by the integral at the stationary points of one piece within
// [start, end) and at its end.
template<class Form>
void WidenByPiece(const Form& form, const float converted[4], float start, float end, float& lo, float& hi)
{
    float roots[3];
    // The integral is stationary where the curve itself is 0, so the factors 4, 3 and 2 undo
    // ConvertToIntegral to get the curve back.
    int count = SolveCubic(4.0f * converted[0], 3.0f * converted[1], 2.0f * converted[2], converted[3], roots);
    for (int i = 0; i < count; ++i)
    {
        // Roots are relative to the start of the piece. Those outside it belong to a polynomial
        // that does not apply there and are ignored.
        float t = start + roots[i];
        if (t >= start && t < end)
            Widen(form.EvaluateIntegral(t), lo, hi);
    }
    Widen(form.EvaluateIntegral(end), lo, hi);
}
} // namespace

uint32_t NextAutoRandomSeed()
{
    // Increments first, so the first call returns 0x1338.
    return ++s_AutoRandomSeed;
}

// ---- TwoPieceCubic

bool TwoPieceCubic::CanUse(const AnimationCurve& curve)
{
    int n = curve.GetKeyCount();
    if (n > 3)
        return false;
    // Two or three keys must span 0 to 1 within 1e-4, since the two pieces have no room for
    // constant stretches before or after the keys. No key or a single key fits in any position.
    if (n >= 2)
        return std::fabs(curve.GetKey(0).time) <= 1e-4f && std::fabs(curve.GetKey(n - 1).time - 1.0f) <= 1e-4f;
    return true;
}

// On failure it returns before writing anything, so the earlier contents remain. A curve without
// keys becomes constant 0.
bool TwoPieceCubic::FromCurve(const AnimationCurve& curve, float multiplier)
{
    if (!CanUse(curve))
        return false;
    std::memset(pieces, 0, sizeof(pieces));
    // With a split at 1 the first piece covers the whole range; only a middle key moves it.
    splitTime = 1.0f;
    splitIntegral = 0.0f;
    int n = curve.GetKeyCount();
    if (n == 1)
    {
        pieces[0][3] = curve.GetKey(0).value;
        pieces[1][3] = curve.GetKey(0).value;
    }
    else if (n == 2)
    {
        SegmentCubic(curve, 0, 1, pieces[0]);
        std::memcpy(pieces[1], pieces[0], sizeof(pieces[0]));
    }
    else if (n == 3)
    {
        SegmentCubic(curve, 0, 1, pieces[0]);
        SegmentCubic(curve, 1, 2, pieces[1]);
        splitTime = curve.GetKey(1).time;
    }
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < 4; ++i)
            pieces[p][i] *= multiplier;
    return true;
}

void TwoPieceCubic::MakeIntegral()
{
    ConvertToIntegral(pieces[0]);
    ConvertToIntegral(pieces[1]);
}

void TwoPieceCubic::MakeDoubleIntegral()
{
    // Must come before the conversion, as SegmentIntegral works on the original coefficients.
    splitIntegral = SegmentIntegral(pieces[0], splitTime);
    ConvertToDoubleIntegral(pieces[0]);
    ConvertToDoubleIntegral(pieces[1]);
}

float TwoPieceCubic::EvaluateIntegral(float t) const
{
    // Splits t into the time spent in each piece: with a split at 0.25, t = 0.75 gives m = 0.25
    // and v = 0.5. Before the split v is 0 and the second piece adds nothing.
    float m = std::min(splitTime, t);
    float v = std::max(t - splitTime, 0.0f);
    return IntegralPoly(pieces[0], m) + IntegralPoly(pieces[1], v);
}

float TwoPieceCubic::EvaluateDoubleIntegral(float t) const
{
    float m = std::min(splitTime, t);
    float v = std::max(t - splitTime, 0.0f);
    // The area reached at the split keeps adding up linearly through the second piece. For a
    // constant 2 split at 0.5 and t = 1, the terms are 0.5 * 1 + 0.25 + 0.25 = 1, the same as 2 *
    // 1 / 2.
    return v * splitIntegral + DoubleIntegralPoly(pieces[0], m) + DoubleIntegralPoly(pieces[1], v);
}

// Call after MakeIntegral. It only widens lo and hi, so the caller must set them first, and to
// include 0, as the start of the first piece is not sampled.
void TwoPieceCubic::IntegralRange(float& lo, float& hi) const
{
    WidenByPiece(*this, pieces[0], 0.0f, splitTime, lo, hi);
    WidenByPiece(*this, pieces[1], splitTime, 1.0f, lo, hi);
}

// ---- PiecewiseCubic

bool PiecewiseCubic::CanUse(const AnimationCurve& curve)
{
    int n = curve.GetKeyCount();
    if (n == 0)
        return true;
    // n keys have n - 1 spans, plus a constant stretch before a first key not at 0 and one after a
    // last key not at 1. Keys at 0.2, 0.6 and 0.9 need 4 segments.
    int segments = n - (curve.GetKey(0).time == 0.0f ? 1 : 0) + (curve.GetKey(n - 1).time != 1.0f ? 1 : 0);
    return segments <= kMaxSegments;
}

bool PiecewiseCubic::FromCurve(const AnimationCurve& curve, float multiplier)
{
    // Clears the whole object first, so a curve that does not fit leaves a usable constant 0 with
    // one segment, unlike TwoPieceCubic, which keeps its old contents.
    std::memset(this, 0, sizeof(*this));
    segmentCount = 1;
    endTimes[0] = 1.01f;
    if (!CanUse(curve))
        return false;
    int n = curve.GetKeyCount();
    if (n == 1)
        segments[0][3] = curve.GetKey(0).value;
    else if (n >= 2)
    {
        int s = 0;
        if (curve.GetKey(0).time != 0.0f)
        {
            segments[s][3] = curve.GetKey(0).value;
            endTimes[s] = curve.GetKey(0).time;
            ++s;
        }
        for (int k = 0; k + 1 < n; ++k, ++s)
        {
            SegmentCubic(curve, k, k + 1, segments[s]);
            endTimes[s] = curve.GetKey(k + 1).time;
        }
        if (curve.GetKey(n - 1).time != 1.0f)
        {
            segments[s][3] = curve.GetKey(n - 1).value;
            endTimes[s] = 1.0f;
            ++s;
        }
        segmentCount = s;
        // The last segment ends a little past 1, so a time that rounding has pushed just above 1
        // still lies within it.
        endTimes[s - 1] = 1.01f;
    }
    for (int s = 0; s < segmentCount; ++s)
        for (int i = 0; i < 4; ++i)
            segments[s][i] *= multiplier;
    return true;
}

int PiecewiseCubic::FindSegment(float t, float& u) const
{
    int i = 0;
    // A time equal to an end belongs to the segment on its left. The last segment takes whatever
    // is beyond, so the index stays valid even for NaN. With ends 0.25 and 1.01, t = 0.75 gives
    // segment 1 and u = 0.5.
    while (i + 1 < segmentCount && !(t <= endTimes[i]))
        ++i;
    u = t - (i > 0 ? endTimes[i - 1] : 0.0f);
    return i;
}

float PiecewiseCubic::Value(float t) const
{
    float u;
    int i = FindSegment(t, u);
    return Horner(segments[i], u);
}

// Running sum of the areas of the earlier segments, which lets EvaluateIntegral look at one
// segment only. It reads the original coefficients, so both Make methods call it before
// converting.
void PiecewiseCubic::ComputeIntegralAtStart()
{
    integralAtStart[0] = 0.0f;
    for (int i = 1; i < segmentCount; ++i)
    {
        float start = i > 1 ? endTimes[i - 2] : 0.0f;
        float L = endTimes[i - 1] - start;
        integralAtStart[i] = integralAtStart[i - 1] + SegmentIntegral(segments[i - 1], L);
    }
}

void PiecewiseCubic::MakeIntegral()
{
    ComputeIntegralAtStart();
    for (int i = 0; i < segmentCount; ++i)
        ConvertToIntegral(segments[i]);
}

void PiecewiseCubic::MakeDoubleIntegral()
{
    ComputeIntegralAtStart();
    for (int i = 0; i < segmentCount; ++i)
        ConvertToDoubleIntegral(segments[i]);
    doubleIntegralAtStart[0] = 0.0f;
    for (int i = 0; i + 1 < segmentCount; ++i)
    {
        float start = i > 0 ? endTimes[i - 1] : 0.0f;
        float L = std::max(endTimes[i] - start, 0.0f);
        const float* c = segments[i];
        // Carries the double integral across a segment: the area held at its start grows linearly
        // over L, and the segment's own part is added from the coefficients converted above.
        doubleIntegralAtStart[i + 1] =
            doubleIntegralAtStart[i] + L * integralAtStart[i] + L * L * (c[3] + L * (c[2] + L * (c[1] + L * c[0])));
    }
}

float PiecewiseCubic::EvaluateIntegral(float t) const
{
    float u;
    int i = FindSegment(t, u);
    return integralAtStart[i] + IntegralPoly(segments[i], u);
}

float PiecewiseCubic::EvaluateDoubleIntegral(float t) const
{
    float u;
    int i = FindSegment(t, u);
    // Adds what was reached at the segment's start, the linear growth of the area held there, and
    // the segment's own double integral.
    return doubleIntegralAtStart[i] + u * integralAtStart[i] + DoubleIntegralPoly(segments[i], u);
}

void PiecewiseCubic::IntegralRange(float& lo, float& hi) const
{
    for (int i = 0; i < segmentCount; ++i)
        WidenByPiece(*this, segments[i], i > 0 ? endTimes[i - 1] : 0.0f, endTimes[i], lo, hi);
}

// ---- Roots and ranges

int SolveCubic(float a, float b, float c, float d, float roots[3])
{
    // A tiny leading coefficient is handled as a quadratic, since dividing by it would blow up the
    // terms below.
    if (std::fabs(a) >= 1e-4f)
    {
        double A = a, B = b, C = c, D = d;
        // Substituting x = y - p removes the square term and leaves y^3 + 3qy + 2r = 0. The sign
        // of q^3 + r^2 then tells whether one formula with real roots suffices or the cosine form
        // is needed.
        double p = B / (3.0 * A);
        double q = C / (3.0 * A) - p * p;
        double r = D / (2.0 * A) + p * p * p - (C / A) * p / 2.0;
        double root;
        double q3r2 = q * q * q + r * r;
        if (q3r2 >= 0.0)
        {
            double s = std::sqrt(q3r2) - r;
            double k = std::cbrt(s);
            // k = 0 only when q and r are 0: a triple root at -p.
            root = k != 0.0 ? k - p - q / k : -p;
        }
        else
        {
            // Three distinct real roots. For x^3 - 7x + 6, p = 0, q = -7/3 and r = 3, and this
            // gives the largest root, 2.
            double h = std::sqrt(-(q * q * q));
            double theta = std::acos(-r / h);
            double k = std::cbrt(h);
            root = (k - q / k) * std::cos(theta / 3.0) - p;
        }
        float fr = float(root);
        roots[0] = fr;
        // Divides the found root out and solves the remaining quadratic. With root 2 in the
        // example above it is x^2 + 2x - 3, which gives 1 and -3. Repeated roots are returned
        // repeatedly.
        float qa = a;
        float qb = a * fr + b;
        float qc = b * fr + c + a * fr * fr;
        float disc = qb * qb - 4.0f * qa * qc;
        if (disc < 0.0f)
            return 1;
        float sq = std::sqrt(disc);
        roots[1] = (sq - qb) / (2.0f * qa);
        roots[2] = (-sq - qb) / (2.0f * qa);
        return 3;
    }
    if (std::fabs(b) < 1e-5f)
    {
        if (std::fabs(c) > 1e-5f)
        {
            roots[0] = -d / c;
            return 1;
        }
        // A constant has no separate roots to report, and that includes a constant 0.
        return 0;
    }
    float disc = c * c - 4.0f * b * d;
    if (disc < 0.0f)
        return 0;
    float sq = std::sqrt(disc);
    roots[0] = (sq - c) / (2.0f * b);
    roots[1] = (-sq - c) / (2.0f * b);
    return 2;
}

// Widens lo and hi by the values the curve takes between its first and last key; a curve without
// keys leaves them alone.
void CurveValueRange(const AnimationCurve& curve, float& lo, float& hi)
{
    int n = curve.GetKeyCount();
    if (n == 0)
        return;
    Widen(curve.GetKey(0).value, lo, hi);
    for (int k = 0; k + 1 < n; ++k)
    {
        float c[4];
        SegmentCubic(curve, k, k + 1, c);
        float left = curve.GetKey(k).time;
        float right = curve.GetKey(k + 1).time;
        // Extremes inside a segment lie where the derivative 3*c[0]*u^2 + 2*c[1]*u + c[2] is 0.
        // For c = (0, -4, 4, 0) the root is 0.5 and the value there is 1, although both ends are
        // 0.
        float a = 3.0f * c[0];
        float b = 2.0f * c[1];
        float roots[2];
        int count = 0;
        if (std::fabs(a) < 1e-5f)
        {
            if (std::fabs(b) > 1e-5f)
                roots[count++] = -c[2] / b;
        }
        else
        {
            float disc = b * b - 4.0f * a * c[2];
            if (disc >= 0.0f)
            {
                float sq = std::sqrt(disc);
                roots[count++] = (sq - b) / (2.0f * a);
                roots[count++] = (-sq - b) / (2.0f * a);
            }
        }
        for (int i = 0; i < count; ++i)
            if (roots[i] >= 0.0f && left + roots[i] < right)
                Widen(Horner(c, roots[i]), lo, hi);
        Widen(Horner(c, right - left), lo, hi);
    }
}

void SetCurveToConstant(AnimationCurve& curve, float v, TwoPieceCubic& out)
{
    curve.m_Curve.clear();
    curve.m_Curve.push_back(Keyframe(0.0f, v));
    curve.m_Curve.push_back(Keyframe(1.0f, v));
    // The keys were replaced directly in m_Curve, so data cached for the old keys has to be
    // dropped before the curve is used.
    curve.StripInvalidKeys();
    curve.InvalidateCache();
    out.FromCurve(curve, 1.0f);
}

// ---- MinMaxCurve

MinMaxCurve::MinMaxCurve() : scalar(1.0f), minMaxState(kMinMaxCurveConstant), hasFastCurves(false)
{
    SetCurveToConstant(maxCurve, 1.0f, fastCurves[0]);
    SetCurveToConstant(minCurve, 0.0f, fastCurves[1]);
}

// Call after a change to scalar, a curve or the mode: the scalar is baked into the coefficients,
// and Evaluate trusts hasFastCurves without comparing anything.
bool MinMaxCurve::RebuildFastCurves()
{
    if (!fastCurves[0].FromCurve(maxCurve, scalar))
    {
        hasFastCurves = false;
        return false;
    }
    // Outside the random modes both entries hold the maximum curve, so code that loops over the
    // pair gets no stray values from an unused minimum curve.
    hasFastCurves = fastCurves[1].FromCurve(IsRandom() ? minCurve : maxCurve, scalar);
    return hasFastCurves;
}

float MinMaxCurve::FirstKeyValue(const AnimationCurve& curve)
{
    return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
}

float MinMaxCurve::Evaluate(float t, float r)
{
    if (minMaxState == kMinMaxCurveRandomConstants)
        return (1.0f - r) * (scalar * FirstKeyValue(minCurve)) + r * (scalar * FirstKeyValue(maxCurve));
    // A constant is the scalar alone; the curves are not read.
    if (minMaxState == kMinMaxCurveConstant)
        return scalar;
    if (hasFastCurves)
        return EvaluateFastRandom(t, r);
    return EvaluateSlow(t, r);
}

float MinMaxCurve::EvaluateSlow(float t, float r)
{
    float v = scalar * maxCurve.Evaluate(t);
    if (minMaxState == kMinMaxCurveRandomCurves)
        v = r * v + (1.0f - r) * scalar * minCurve.Evaluate(t);
    return v;
}

bool MinMaxCurve::FitsPiecewiseCubic() const
{
    return PiecewiseCubic::CanUse(maxCurve) && (!IsRandom() || PiecewiseCubic::CanUse(minCurve));
}

// A curve with too many segments comes out as constant 0, so ask FitsPiecewiseCubic first where
// that matters.
void MinMaxCurve::MakePiecewiseCubics(PiecewiseCubic& outMax, PiecewiseCubic& outMin) const
{
    outMax.FromCurve(maxCurve, scalar);
    outMin.FromCurve(IsRandom() ? minCurve : maxCurve, scalar);
}

void MinMaxCurve::ValueRange(float& lo, float& hi) const
{
    float l = std::numeric_limits<float>::infinity();
    float h = -std::numeric_limits<float>::infinity();
    CurveValueRange(maxCurve, l, h);
    if (minMaxState == kMinMaxCurveRandomCurves || minMaxState == kMinMaxCurveRandomConstants)
        CurveValueRange(minCurve, l, h);
    // A negative scalar swaps the two ends: a curve range of 0 to 1 with scalar -2 gives lo = 0
    // and hi = -2. HighestValue therefore takes the larger of both.
    lo = scalar * l;
    hi = scalar * h;
}

float MinMaxCurve::HighestValue() const
{
    switch (minMaxState)
    {
        case kMinMaxCurveConstant:
            return scalar;
        case kMinMaxCurveRandomConstants:
            return std::max(scalar * FirstKeyValue(minCurve), scalar * FirstKeyValue(maxCurve));
        default:
        {
            float lo, hi;
            ValueRange(lo, hi);
            return std::max(lo, hi);
        }
    }
}

void MinMaxCurve::IntegralRange(float& lo, float& hi) const
{
    // The integral at time 0 is 0, so 0 is part of the range from the outset.
    lo = 0.0f;
    hi = 0.0f;
    if (hasFastCurves)
    {
        for (int i = 0; i < 2; ++i)
        {
            // Works on a copy, because MakeIntegral overwrites the coefficients that Evaluate
            // still needs.
            TwoPieceCubic form = fastCurves[i];
            form.MakeIntegral();
            form.IntegralRange(lo, hi);
        }
        return;
    }
    PiecewiseCubic forms[2];
    MakePiecewiseCubics(forms[0], forms[1]);
    for (PiecewiseCubic& form : forms)
    {
        form.MakeIntegral();
        form.IntegralRange(lo, hi);
    }
}

// Unlike IntegralRange it does not solve for the extremes but samples 20 times, from 0.05 to about
// 1, so the result is the range of those samples together with 0.
void MinMaxCurve::DoubleIntegralRange(float& lo, float& hi) const
{
    lo = 0.0f;
    hi = 0.0f;
    auto sample = [&](auto& form) {
        float t = 0.05f;
        for (int i = 0; i < 20; ++i)
        {
            Widen(form.EvaluateDoubleIntegral(t), lo, hi);
            t += 0.05f;
        }
    };
    if (hasFastCurves)
    {
        for (int i = 0; i < 2; ++i)
        {
            TwoPieceCubic form = fastCurves[i];
            form.MakeDoubleIntegral();
            sample(form);
        }
        return;
    }
    PiecewiseCubic forms[2];
    MakePiecewiseCubics(forms[0], forms[1]);
    for (PiecewiseCubic& form : forms)
    {
        form.MakeDoubleIntegral();
        sample(form);
    }
}

// ---- Gradients

void FastGradient::Build(const Gradient& gradient)
{
    uint32_t packed[Gradient::kPackedTableSize] = {};
    gradient.BuildPackedTable(packed);
    // The packed table holds colours from index 0, times from 16, inverse spans from 33 and the
    // entry count at 48.
    count = int(packed[48]);
    for (int i = 0; i < kMaxEntries; ++i)
    {
        colors[i] = packed[i];
        times[i] = packed[16 + i];
        // The span from entry i to i + 1.
        inverseSpans[i] = i + 1 < kMaxEntries ? packed[33 + i] : 0u;
    }
}

uint32_t FastGradient::Evaluate(uint32_t q) const
{
    if (count < 2)
        return 0xFFFFFFFFu;
    // Clamping keeps q - times[i] below from wrapping around, as both are unsigned, and holds the
    // end colours outside the keys.
    q = std::clamp(q, times[0], times[count - 1]);
    int i = 0;
    // Stops at the last pair so that entry i + 1 exists. With times 0, 100 and 200, q = 150 gives
    // i = 1.
    while (i + 2 < count && times[i + 1] < q)
        ++i;
    // Multiplying by the stored inverse replaces a division by the span; the shift drops the
    // fraction bits and leaves the blend weight.
    uint32_t f = (inverseSpans[i] * (q - times[i])) >> 16;
    return LerpColor32(colors[i], colors[i + 1], f);
}

MinMaxGradient::MinMaxGradient()
    : minColor(0xFFFFFFFFu), maxColor(0xFFFFFFFFu), minMaxState(kMinMaxGradientColor)
{
}

// table[1] is left untouched outside the random gradient mode, so only that mode may read it.
void MinMaxGradient::PrepareFastGradients(FastGradient table[2]) const
{
    table[0].Build(maxGradient);
    if (minMaxState == kMinMaxGradientRandomGradients)
        table[1].Build(minGradient);
}

uint32_t MinMaxGradient::EvaluateRandomGradients(uint8_t b, float t) const
{
    uint32_t q = GradientTime16(t);
    return LerpColor32(minGradient.Evaluate(q).GetUInt32(), maxGradient.Evaluate(q).GetUInt32(), b);
}

uint32_t MinMaxGradient::EvaluateRandomFastGradients(const FastGradient table[2], uint8_t b, float t)
{
    uint32_t q = GradientTime16(t);
    // The minimum gradient sits at index 1 and is passed first, which matches the order in
    // EvaluateRandomGradients.
    return LerpColor32(table[1].Evaluate(q), table[0].Evaluate(q), b);
}

uint32_t MinMaxGradient::Evaluate(float t, uint8_t b) const
{
    switch (minMaxState)
    {
        case kMinMaxGradientGradient:
            return maxGradient.Evaluate(GradientTime16(t)).GetUInt32();
        case kMinMaxGradientRandomColors:
            return LerpColor32(minColor, maxColor, b);
        case kMinMaxGradientRandomGradients:
            return EvaluateRandomGradients(b, t);
        // Covers the single colour mode and any unknown value; t and b have no effect here.
        default:
            return maxColor;
    }
}
