/*
 * Evaluates keyframed curves by turning the segment around a time into a cubic and keeping that
 * cubic for the next call. Evaluate and EvaluateClamp each try their own cache, then handle times
 * outside the keys, and otherwise search for the segment, fill the cache and evaluate it.
 * EvaluateWithoutCache blends the two keys directly and writes nothing. A cache hit skips the keys
 * and the wrap modes, so InvalidateCache must follow a change to either. The searches need m_Curve
 * sorted by time.
 */
#include "Runtime/Math/AnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
const float kInfinity = std::numeric_limits<float>::infinity();

// Per-component access so that one body serves float, Vector3f and
// Quaternionf curves.
template<typename T> struct CurveComponents;
template<> struct CurveComponents<float>
{
    enum { kCount = 1 };
    static float& Get(float& v, int) { return v; }
    static float Get(const float& v, int) { return v; }
};
template<> struct CurveComponents<Vector3f>
{
    enum { kCount = 3 };
    static float& Get(Vector3f& v, int i) { return v[i]; }
    static float Get(const Vector3f& v, int i) { return v[i]; }
};
template<> struct CurveComponents<Quaternionf>
{
    enum { kCount = 4 };
    static float& Get(Quaternionf& v, int i) { return v[i]; }
    static float Get(const Quaternionf& v, int i) { return v[i]; }
};

template<typename T>
T ZeroValue()
{
    T v;
    for (int i = 0; i < CurveComponents<T>::kCount; ++i)
        CurveComponents<T>::Get(v, i) = 0.0f;
    return v;
}

// Which components hold their left value over the segment: per component
// for vectors, all four at once for rotations (a partly stepped quaternion
// would not be a rotation).
template<typename T>
void FindSteppedComponents(const T& outSlope, const T& inSlope, bool stepped[4])
{
    const int n = CurveComponents<T>::kCount;
    bool any = false;
    for (int i = 0; i < n; ++i)
    {
        stepped[i] = CurveComponents<T>::Get(outSlope, i) == kInfinity || CurveComponents<T>::Get(inSlope, i) == kInfinity;
        any = any || stepped[i];
    }
    if (n == 4 && any)
    {
        for (int i = 0; i < n; ++i)
            stepped[i] = true;
    }
}

// Infinities and NaN are exactly the floats whose exponent bits are all set.
bool IsFiniteBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return (bits & 0x7F800000u) != 0x7F800000u;
}

// Rounding down keeps the result non-negative for a positive length: -1 over 2 gives -1 - 2 *
// floor(-0.5) = 1, where fmod would give -1.
float FloorDivRemainder(float value, float length)
{
    return value - length * std::floor(value / length);
}
}

template<typename T>
KeyframeTpl<T>::KeyframeTpl(float inTime, const T& inValue)
    : time(inTime), value(inValue), inSlope(ZeroValue<T>()), outSlope(ZeroValue<T>())
{
}

// No t is both >= +infinity and < 0, so lookups miss until the next fill. Index 0 is still a
// usable search hint.
template<typename T>
void AnimationCurveTpl<T>::Cache::Invalidate()
{
    index = 0;
    time = kInfinity;
    timeEnd = 0.0f;
    for (int i = 0; i < 4; ++i)
        coeff[i] = ZeroValue<T>();
}

// Horner form of the cubic. There is no range check: callers have either tested t against the
// interval or just filled the cache for it.
template<typename T>
T AnimationCurveTpl<T>::Cache::Evaluate(float t) const
{
    float u = t - time;
    T r;
    for (int i = 0; i < CurveComponents<T>::kCount; ++i)
    {
        float a = CurveComponents<T>::Get(coeff[0], i);
        float b = CurveComponents<T>::Get(coeff[1], i);
        float c = CurveComponents<T>::Get(coeff[2], i);
        float d = CurveComponents<T>::Get(coeff[3], i);
        CurveComponents<T>::Get(r, i) = ((a * u + b) * u + c) * u + d;
    }
    return r;
}

template<typename T>
AnimationCurveTpl<T>::AnimationCurveTpl()
    : m_PreInfinity(kCurveWrapClamp), m_PostInfinity(kCurveWrapClamp), m_RotationOrder(kRotationOrderDefault)
{
    m_Cache.Invalidate();
    m_ClampCache.Invalidate();
}

template<typename T>
void AnimationCurveTpl<T>::InvalidateCache()
{
    m_Cache.Invalidate();
    m_ClampCache.Invalidate();
}

template<typename T>
std::pair<float, float> AnimationCurveTpl<T>::GetRange() const
{
    if (m_Curve.empty())
        return std::make_pair(kInfinity, -kInfinity);
    return std::make_pair(m_Curve.front().time, m_Curve.back().time);
}

// Tries the segments around the hint first, up to two keys further on or back, so times that
// advance or rewind a little need no binary search. A hint too far from t falls through to the
// full search.
template<typename T>
void AnimationCurveTpl<T>::FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const
{
    const int n = (int)m_Curve.size();
    int hint = cache.index;
    // A hint left over from longer key data is ignored rather than read.
    if (hint != -1 && hint >= 0 && hint < n)
    {
        if (t > m_Curve[hint].time)
        {
            for (int i = 0; i < 3; ++i)
            {
                int next = hint + i + 1;
                if (next < n && t < m_Curve[next].time)
                {
                    lhs = hint + i;
                    rhs = std::min(next, n - 1);
                    return;
                }
            }
        }
        else
        {
            for (int i = 0; i < 3; ++i)
            {
                int prev = hint - i;
                if (prev >= 0 && t >= m_Curve[prev].time)
                {
                    lhs = prev;
                    rhs = std::min(prev + 1, n - 1);
                    return;
                }
            }
        }
    }

    // m = number of keys with time <= t.
    auto it = std::upper_bound(m_Curve.begin(), m_Curve.end(), t,
                               [](float value, const KeyframeType& key) { return value < key.time; });
    // For keys at 0, 1 and 2, t = 1.5 gives m = 2 and the segment (1, 2). At the last key's time m
    // = 3, and both indices become 2.
    int m = (int)(it - m_Curve.begin());
    // t before every key (or NaN) still gets a valid segment.
    lhs = std::max(m - 1, 0);
    rhs = std::min(m, n - 1);
}

// Converts two keys and their slopes to polynomial coefficients. With values 0 and 4 two time
// units apart and zero slopes, a = -8 / 8 = -1 and b = 12 / 4 = 3, so u = 1 gives 2 and u = 2
// gives 4. timeOffset moves only the cached interval, which lets a repeated segment be evaluated
// at the unwrapped time.
template<typename T>
void AnimationCurveTpl<T>::CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const
{
    const KeyframeType& left = m_Curve[lhs];
    const KeyframeType& right = m_Curve[rhs];
    cache.index = lhs;
    cache.time = left.time + timeOffset;
    // When lhs equals rhs the interval is empty: this call still gets the key's value at u = 0,
    // but later lookups miss.
    cache.timeEnd = right.time + timeOffset;

    float dx = right.time - left.time;
    dx = std::max(dx, 0.0001f);
    // One division per segment: random access refills the cache often.
    float invDx = 1.0f / dx;
    float invDx2 = invDx * invDx;

    bool stepped[4];
    FindSteppedComponents(left.outSlope, right.inSlope, stepped);
    for (int i = 0; i < CurveComponents<T>::kCount; ++i)
    {
        float v0 = CurveComponents<T>::Get(left.value, i);
        float& a = CurveComponents<T>::Get(cache.coeff[0], i);
        float& b = CurveComponents<T>::Get(cache.coeff[1], i);
        float& c = CurveComponents<T>::Get(cache.coeff[2], i);
        float& d = CurveComponents<T>::Get(cache.coeff[3], i);
        // An infinite slope must not reach the formulas below. Zero coefficients hold the left
        // value until timeEnd.
        if (stepped[i])
        {
            a = b = c = 0.0f;
            d = v0;
            continue;
        }
        float m1 = CurveComponents<T>::Get(left.outSlope, i);
        float m2 = CurveComponents<T>::Get(right.inSlope, i);
        float dv = CurveComponents<T>::Get(right.value, i) - v0;
        a = (dx * m1 + dx * m2 - 2.0f * dv) * invDx2 * invDx;
        b = (3.0f * dv - 2.0f * dx * m1 - dx * m2) * invDx2;
        c = m1;
        d = v0;
    }
}

// Stores a flat segment for times outside the keys. The index is left alone, so the search hint
// survives.
template<typename T>
void AnimationCurveTpl<T>::SetConstantCache(Cache& cache, float start, float end, const T& value) const
{
    cache.time = start;
    cache.timeEnd = end;
    cache.coeff[0] = cache.coeff[1] = cache.coeff[2] = ZeroValue<T>();
    cache.coeff[3] = value;
}

template<typename T>
float AnimationCurveTpl<T>::WrapTime(float t) const
{
    float first = m_Curve.front().time;
    float last = m_Curve.back().time;
    float length = last - first;
    int mode;
    if (t < first)
        mode = m_PreInfinity;
    else if (t > last)
        mode = m_PostInfinity;
    else
        return t;

    if (mode == kCurveWrapClamp)
        return t < first ? first : last;
    // Keys sharing one time leave nothing to repeat (and would divide by 0).
    if (!(length > 0.0f))
        return first;
    // Triangle wave of period 2 * length. For keys from 0 to 2, t = 3 gives 2 - |3 - 2| = 1 on the
    // way back, and t = 5 gives 2 - |1 - 2| = 1 going forward again.
    if (mode == kCurveWrapPingPong)
        return first + length - std::fabs(FloorDivRemainder(t - first, 2.0f * length) - length);
    return first + FloorDivRemainder(t - first, length);
}

// Uses Hermite weights over s in [0, 1] instead of stored coefficients. m_Cache only lends its
// index as a search hint.
template<typename T>
T AnimationCurveTpl<T>::EvaluateWithoutCache(float t) const
{
    if (m_Curve.empty())
        return ZeroValue<T>();
    if (m_Curve.size() == 1)
        return m_Curve[0].value;

    float wrapped = WrapTime(t);
    int lhs, rhs;
    FindIndexForSampling(m_Cache, wrapped, lhs, rhs);
    const KeyframeType& left = m_Curve[lhs];
    const KeyframeType& right = m_Curve[rhs];

    float dx = right.time - left.time;
    float s = 0.0f;
    // When both indices name one key, s stays 0, so h00 is 1, the other weights are 0 and that
    // key's value comes back.
    if (dx != 0.0f)
        s = (wrapped - left.time) / dx;
    float s2 = s * s;
    float s3 = s2 * s;
    float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    float h10 = s3 - 2.0f * s2 + s;
    float h01 = 3.0f * s2 - 2.0f * s3;
    float h11 = s3 - s2;

    bool stepped[4];
    FindSteppedComponents(left.outSlope, right.inSlope, stepped);
    T r;
    for (int i = 0; i < CurveComponents<T>::kCount; ++i)
    {
        float v0 = CurveComponents<T>::Get(left.value, i);
        if (stepped[i])
        {
            CurveComponents<T>::Get(r, i) = v0;
            continue;
        }
        float m1 = dx != 0.0f ? CurveComponents<T>::Get(left.outSlope, i) * dx : 0.0f;
        float m2 = dx != 0.0f ? CurveComponents<T>::Get(right.inSlope, i) * dx : 0.0f;
        float v1 = CurveComponents<T>::Get(right.value, i);
        CurveComponents<T>::Get(r, i) = h00 * v0 + h10 * m1 + h01 * v1 + h11 * m2;
    }
    return r;
}

// segmentTime picks the segment inside the key range, while t is the time asked for. The search
// must come before the fill, which overwrites the index the search starts from.
template<typename T>
T AnimationCurveTpl<T>::EvaluateSegmentThroughCache(Cache& cache, float t, float segmentTime, float timeOffset)
{
    int lhs, rhs;
    FindIndexForSampling(cache, segmentTime, lhs, rhs);
    CalculateCacheData(cache, lhs, rhs, timeOffset);
    return cache.Evaluate(t);
}

template<typename T>
T AnimationCurveTpl<T>::Evaluate(float t)
{
    if constexpr (!std::is_same_v<T, float>)
    {
        return EvaluateClamp(t);
    }
    else
    {
        const int n = (int)m_Curve.size();
        if (n == 1)
            return m_Curve[0].value;
        if (t >= m_Cache.time && t < m_Cache.timeEnd)
            return m_Cache.Evaluate(t);
        if (n == 0)
            return 0.0f;

        float first = m_Curve.front().time;
        float last = m_Curve.back().time;
        float length = last - first;

        // The last key's own time counts as after, matching the half-open cached intervals: under
        // repeat, t == last begins the next cycle at the first key.
        if (t >= last || t < first)
        {
            bool after = t >= last;
            int mode = after ? m_PostInfinity : m_PreInfinity;
            if (mode == kCurveWrapRepeat && length > 0.0f)
            {
                // With two keys at 0 and 2, t = 5 gives wrapped = 5 - 2 * floor(2.5) = 1. The
                // offset is then 4 and the segment is cached for [4, 6), so later times in that
                // cycle hit the cache.
                float wrapped = first + FloorDivRemainder(t - first, length);
                if (after)
                    wrapped = std::clamp(wrapped, first, last);
                return EvaluateSegmentThroughCache(m_Cache, t, wrapped, t - wrapped);
            }
            if (mode == kCurveWrapClamp)
            {
                // The end value is cached up to +infinity. Before the first key the interval
                // starts 1000 below t, so times moving back a little still hit.
                if (after)
                    SetConstantCache(m_Cache, last, kInfinity, m_Curve.back().value);
                else
                    SetConstantCache(m_Cache, t - 1000.0f, first, m_Curve.front().value);
                return m_Cache.coeff[3];
            }
            // Ping-pong ends up here because its mirrored half is not a time-shifted segment,
            // which is all the cache can hold. Repeat over a zero length does too, and WrapTime
            // resolves it to the first key's time.
            return EvaluateWithoutCache(t);
        }
        return EvaluateSegmentThroughCache(m_Cache, t, t, 0.0f);
    }
}

template<typename T>
T AnimationCurveTpl<T>::EvaluateClamp(float t)
{
    const int n = (int)m_Curve.size();
    if (n == 1)
        return m_Curve[0].value;
    if (t >= m_ClampCache.time && t < m_ClampCache.timeEnd)
        return m_ClampCache.Evaluate(t);
    if (n == 0)
        return ZeroValue<T>();

    float first = m_Curve.front().time;
    float last = m_Curve.back().time;
    // t == last goes on to the search, which returns the last key for both ends and so its exact
    // value.
    if (t > last)
    {
        SetConstantCache(m_ClampCache, last, kInfinity, m_Curve.back().value);
        return m_ClampCache.coeff[3];
    }
    if (t < first)
    {
        SetConstantCache(m_ClampCache, t - 1000.0f, first, m_Curve.front().value);
        return m_ClampCache.coeff[3];
    }
    return EvaluateSegmentThroughCache(m_ClampCache, t, t, 0.0f);
}

// lower_bound finds the first key not earlier than the new one, which is both the insertion point
// and the place where an equal time would be.
template<typename T>
int AnimationCurveTpl<T>::AddKey(const KeyframeType& key)
{
    auto it = std::lower_bound(m_Curve.begin(), m_Curve.end(), key.time,
                               [](const KeyframeType& k, float time) { return k.time < time; });
    if (it != m_Curve.end() && it->time == key.time)
        return -1;
    int index = (int)(it - m_Curve.begin());
    m_Curve.insert(it, key);
    InvalidateCache();
    return index;
}

template<typename T>
void AnimationCurveTpl<T>::RemoveKeys(int first, int last)
{
    const int n = (int)m_Curve.size();
    // Bounds are cut to the list and a reversed range becomes empty: with 5 keys, (-2, 2) erases
    // the first two and (3, 1) erases none.
    first = std::clamp(first, 0, n);
    last = std::clamp(last, first, n);
    m_Curve.erase(m_Curve.begin() + first, m_Curve.begin() + last);
    InvalidateCache();
}

// Slopes are not tested, because +infinity there marks a stepped segment. remove_if preserves
// order, so the keys stay sorted.
template<typename T>
void AnimationCurveTpl<T>::StripInvalidKeys()
{
    auto invalid = [](const KeyframeType& key) {
        if (!IsFiniteBits(key.time))
            return true;
        for (int i = 0; i < CurveComponents<T>::kCount; ++i)
        {
            if (!IsFiniteBits(CurveComponents<T>::Get(key.value, i)))
                return true;
        }
        return false;
    };
    m_Curve.erase(std::remove_if(m_Curve.begin(), m_Curve.end(), invalid), m_Curve.end());
}

// f must be positive: a negative factor would reverse the order the searches need, and zero would
// divide the slopes by zero. Doubling the times halves the slopes, which keeps the shape, and a
// +infinity step mark stays +infinity.
template<typename T>
void AnimationCurveTpl<T>::ScaleTime(float f)
{
    for (KeyframeType& key : m_Curve)
    {
        key.time *= f;
        for (int i = 0; i < CurveComponents<T>::kCount; ++i)
        {
            CurveComponents<T>::Get(key.inSlope, i) /= f;
            CurveComponents<T>::Get(key.outSlope, i) /= f;
        }
    }
    InvalidateCache();
}

// The member bodies are defined here and the header declares these instantiations extern, so
// another value type needs lines in both places and a CurveComponents specialization.
template struct KeyframeTpl<float>;
template struct KeyframeTpl<Vector3f>;
template struct KeyframeTpl<Quaternionf>;
template class AnimationCurveTpl<float>;
template class AnimationCurveTpl<Vector3f>;
template class AnimationCurveTpl<Quaternionf>;
