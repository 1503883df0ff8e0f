#pragma once
// Keyframed curves: cubic Hermite segments between keys with per-key slopes,
// a stepped segment where a slope is +infinity, wrap modes outside the keys,
// and two one-segment caches that make evaluation at advancing times cheap.
// Evaluation writes the caches, so one curve is evaluated by one thread at a
// time.
#include <cstddef>
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

template<typename T>
struct KeyframeTpl
{
    float time;
    T value;
    T inSlope;
    T outSlope;

    KeyframeTpl() = default;
    // Both slopes zero.
    KeyframeTpl(float inTime, const T& inValue);
};

typedef KeyframeTpl<float> Keyframe;
typedef KeyframeTpl<Vector3f> KeyframeVector3;
typedef KeyframeTpl<Quaternionf> KeyframeQuaternion;

enum CurveWrapMode
{
    kCurveWrapPingPong = 0,
    kCurveWrapRepeat = 1,
    kCurveWrapClamp = 2,
};

template<typename T>
class AnimationCurveTpl
{
public:
    typedef KeyframeTpl<T> KeyframeType;
    typedef dynamic_array<KeyframeType, kMemAnimation> Keyframes;

    // One cached segment: value at t in [time, timeEnd) is
    // ((coeff[0]*u + coeff[1])*u + coeff[2])*u + coeff[3] with u = t - time.
    // time == +infinity marks the cache empty; index is also the search hint.
    struct Cache
    {
        int index;
        float time;
        float timeEnd;
        T coeff[4];

        void Invalidate();
        T Evaluate(float t) const;
    };

    Cache m_Cache;      // used by Evaluate
    Cache m_ClampCache; // used by the clamping evaluation
    Keyframes m_Curve;  // sorted by ascending time
    int m_PreInfinity;  // CurveWrapMode before the first key
    int m_PostInfinity; // CurveWrapMode after the last key
    int m_RotationOrder;

    AnimationCurveTpl();

    // Float curves apply the wrap modes; vector and rotation curves clamp to
    // the first and last keys. An empty curve evaluates to zero.
    T Evaluate(float t);
    T EvaluateClamp(float t);
    // Same value as Evaluate without reading or filling the segment cache.
    T EvaluateWithoutCache(float t) const;

    void InvalidateCache();
    // (first key time, last key time), or (+infinity, -infinity) when empty.
    std::pair<float, float> GetRange() const;

    // Inserts in time order and returns the index, or -1 when a key with
    // exactly that time exists.
    int AddKey(const KeyframeType& key);
    // Erases the keys in [first, last).
    void RemoveKeys(int first, int last);
    // Removes keys whose time or value is infinite or NaN; the caller
    // invalidates the caches.
    void StripInvalidKeys();
    // Times multiplied by f, slopes divided by f.
    void ScaleTime(float f);

    int GetKeyCount() const { return (int)m_Curve.size(); }
    const KeyframeType& GetKey(int index) const { return m_Curve[index]; }

    // Time t mapped into the key range by the wrap modes.
    float WrapTime(float t) const;
    // Segment (lhs, rhs) holding t, searched from hint (the cached index).
    void FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const;
    // Fills cache with the cubic of segment (lhs, rhs) shifted by timeOffset.
    void CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const;

private:
    T EvaluateSegmentThroughCache(Cache& cache, float t, float segmentTime, float timeOffset);
    void SetConstantCache(Cache& cache, float start, float end, const T& value) const;
};

typedef AnimationCurveTpl<float> AnimationCurve;
typedef AnimationCurveTpl<Vector3f> AnimationCurveVector3;
typedef AnimationCurveTpl<Quaternionf> AnimationCurveQuaternion;

extern template struct KeyframeTpl<float>;
extern template struct KeyframeTpl<Vector3f>;
extern template struct KeyframeTpl<Quaternionf>;
extern template class AnimationCurveTpl<float>;
extern template class AnimationCurveTpl<Vector3f>;
extern template class AnimationCurveTpl<Quaternionf>;
