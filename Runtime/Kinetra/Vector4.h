#pragma once
// The four-lane vector layer of the animation runtime. Two back ends with the
// same operations and bit-identical results: sse2 (four lanes in one
// register) and scalar (plain floats, the reference and the fallback on
// targets without SSE2). Identical means the same operations in the same
// order lane by lane, nothing fused: the module builds with contraction off.
//
// Generic code takes the back end's vec4 as a template parameter and calls
// the free functions unqualified (found by argument-dependent lookup), so one
// body serves both; `kinetra::math::vec4` is the back end the runtime uses.
//
// Quaternions are (x, y, z, w) with the Hamilton product. Normalisation uses
// a reciprocal square root: a bit-level estimate with one tuned refinement
// (relative error below 1e-3), then two Newton-Raphson steps, the second in
// correction form (within 1 ulp of the rounded 1/sqrt for normal inputs; the
// identity quaternion normalises to itself).
#include <cfloat>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/Kinetra/MuscleClip.h"

namespace kinetra::math
{
// Constants of the reciprocal square root shared by both back ends.
inline constexpr uint32_t kRsqrtMagic = 0x5F376908u;
inline constexpr float kRsqrtTuned = 1.50087896f;
// Squared lengths below this (zero, denormal) have no usable direction.
inline constexpr float kMinSquaredLength = FLT_MIN;

namespace scalar
{
struct vec4
{
    float v[4];

    static vec4 Set(float x, float y, float z, float w) { return vec4{{x, y, z, w}}; }
    static vec4 Splat(float f) { return vec4{{f, f, f, f}}; }
    static vec4 Zero() { return Splat(0.0f); }
    static vec4 Load(const float* p) { return vec4{{p[0], p[1], p[2], p[3]}}; }
    static vec4 Load(const float4& f) { return Set(f.x, f.y, f.z, f.w); }
    void Store(float* p) const { p[0] = v[0], p[1] = v[1], p[2] = v[2], p[3] = v[3]; }
    void Store(float4& f) const { f.x = v[0], f.y = v[1], f.z = v[2], f.w = v[3]; }
    float x() const { return v[0]; }
    float y() const { return v[1]; }
    float z() const { return v[2]; }
    float w() const { return v[3]; }
};

#define KINETRA_SCALAR_LANEWISE(op)                                                      \
    inline vec4 operator op(const vec4& a, const vec4& b)                                \
    {                                                                                    \
        return vec4{{a.v[0] op b.v[0], a.v[1] op b.v[1], a.v[2] op b.v[2], a.v[3] op b.v[3]}}; \
    }
KINETRA_SCALAR_LANEWISE(+)
KINETRA_SCALAR_LANEWISE(-)
KINETRA_SCALAR_LANEWISE(*)
KINETRA_SCALAR_LANEWISE(/)
#undef KINETRA_SCALAR_LANEWISE

inline vec4 operator-(const vec4& a) { return vec4{{-a.v[0], -a.v[1], -a.v[2], -a.v[3]}}; }

// flag ? a : b, lane for lane.
inline vec4 select(bool flag, const vec4& a, const vec4& b) { return flag ? a : b; }

inline vec4 splat_x(const vec4& a) { return vec4::Splat(a.v[0]); }
inline vec4 splat_y(const vec4& a) { return vec4::Splat(a.v[1]); }
inline vec4 splat_z(const vec4& a) { return vec4::Splat(a.v[2]); }
inline vec4 splat_w(const vec4& a) { return vec4::Splat(a.v[3]); }

// Sum of the four lane products, in every lane: (x + z) + (y + w).
inline vec4 dot4(const vec4& a, const vec4& b)
{
    const vec4 m = a * b;
    return vec4::Splat((m.v[0] + m.v[2]) + (m.v[1] + m.v[3]));
}

// xyz cross product; the w lane is a.w b.w - a.w b.w (0 for finite lanes).
inline vec4 cross3(const vec4& a, const vec4& b)
{
    const vec4 l = vec4::Set(a.v[1], a.v[2], a.v[0], a.v[3]) * vec4::Set(b.v[2], b.v[0], b.v[1], b.v[3]);
    const vec4 r = vec4::Set(a.v[2], a.v[0], a.v[1], a.v[3]) * vec4::Set(b.v[1], b.v[2], b.v[0], b.v[3]);
    return l - r;
}

// b, or -b when the four-lane dot product of a and b is negative.
inline vec4 same_hemisphere(const vec4& a, const vec4& b)
{
    const vec4 d = dot4(a, b);
    return d.v[0] < 0.0f ? -b : b;
}

inline vec4 conj(const vec4& q) { return vec4{{-q.v[0], -q.v[1], -q.v[2], q.v[3]}}; }

// Hamilton product a b, each lane ((w-term + first) + second) - third.
inline vec4 qmul(const vec4& a, const vec4& b)
{
    const float ax = a.v[0], ay = a.v[1], az = a.v[2], aw = a.v[3];
    const float bx = b.v[0], by = b.v[1], bz = b.v[2], bw = b.v[3];
    return vec4{{((aw * bx + ax * bw) + ay * bz) - az * by, ((aw * by + ay * bw) + az * bx) - ax * bz,
                 ((aw * bz + az * bw) + ax * by) - ay * bx, ((aw * bw + -(ax * bx)) + -(ay * by)) - az * bz}};
}

inline float rsqrt1(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = kRsqrtMagic - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    const float half = 0.5f * x;
    y = y * (kRsqrtTuned - (half * y) * y);
    y = y * (1.5f - (half * y) * y);
    y = y + y * (0.5f - (half * y) * y); // correction form: rounds better (1 is exact)
    return y;
}

inline vec4 rsqrt(const vec4& a) { return vec4{{rsqrt1(a.v[0]), rsqrt1(a.v[1]), rsqrt1(a.v[2]), rsqrt1(a.v[3])}}; }

// q / |q|; a quaternion without usable length becomes the identity.
inline vec4 qnormalize(const vec4& q)
{
    const vec4 len2 = dot4(q, q);
    if (!(len2.v[0] >= kMinSquaredLength))
        return vec4::Set(0.0f, 0.0f, 0.0f, 1.0f);
    return q * rsqrt(len2);
}

// qnormalize of four quaternions in place.
inline void qnormalize4(vec4& q0, vec4& q1, vec4& q2, vec4& q3)
{
    q0 = qnormalize(q0);
    q1 = qnormalize(q1);
    q2 = qnormalize(q2);
    q3 = qnormalize(q3);
}

// normalize(w q.x, w q.y, w q.z, q.w): the rotation scaled by w (w splat).
inline vec4 qweight(const vec4& q, const vec4& w)
{
    return qnormalize(vec4{{q.v[0] * w.v[0], q.v[1] * w.v[1], q.v[2] * w.v[2], q.v[3] * 1.0f}});
}
}

#if defined(__SSE2__)
namespace sse2
{
struct vec4
{
    __m128 m;

    static vec4 Set(float x, float y, float z, float w) { return vec4{_mm_setr_ps(x, y, z, w)}; }
    static vec4 Splat(float f) { return vec4{_mm_set1_ps(f)}; }
    static vec4 Zero() { return vec4{_mm_setzero_ps()}; }
    // p 16-aligned.
    static vec4 Load(const float* p) { return vec4{_mm_load_ps(p)}; }
    static vec4 Load(const float4& f) { return vec4{_mm_load_ps(&f.x)}; }
    void Store(float* p) const { _mm_store_ps(p, m); }
    void Store(float4& f) const { _mm_store_ps(&f.x, m); }
    float x() const { return _mm_cvtss_f32(m); }
    float y() const { return _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1))); }
    float z() const { return _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 2, 2))); }
    float w() const { return _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 3, 3))); }
};

#define KINETRA_SHUFFLE(a, x, y, z, w) _mm_shuffle_ps((a), (a), _MM_SHUFFLE(w, z, y, x))

inline vec4 operator+(const vec4& a, const vec4& b) { return vec4{_mm_add_ps(a.m, b.m)}; }
inline vec4 operator-(const vec4& a, const vec4& b) { return vec4{_mm_sub_ps(a.m, b.m)}; }
inline vec4 operator*(const vec4& a, const vec4& b) { return vec4{_mm_mul_ps(a.m, b.m)}; }
inline vec4 operator/(const vec4& a, const vec4& b) { return vec4{_mm_div_ps(a.m, b.m)}; }
inline vec4 operator-(const vec4& a) { return vec4{_mm_xor_ps(a.m, _mm_set1_ps(-0.0f))}; }

inline vec4 select(bool flag, const vec4& a, const vec4& b)
{
    const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(-int32_t(flag)));
    return vec4{_mm_or_ps(_mm_and_ps(mask, a.m), _mm_andnot_ps(mask, b.m))};
}

inline vec4 splat_x(const vec4& a) { return vec4{KINETRA_SHUFFLE(a.m, 0, 0, 0, 0)}; }
inline vec4 splat_y(const vec4& a) { return vec4{KINETRA_SHUFFLE(a.m, 1, 1, 1, 1)}; }
inline vec4 splat_z(const vec4& a) { return vec4{KINETRA_SHUFFLE(a.m, 2, 2, 2, 2)}; }
inline vec4 splat_w(const vec4& a) { return vec4{KINETRA_SHUFFLE(a.m, 3, 3, 3, 3)}; }

inline vec4 dot4(const vec4& a, const vec4& b)
{
    const __m128 m = _mm_mul_ps(a.m, b.m);
    const __m128 s = _mm_add_ps(m, KINETRA_SHUFFLE(m, 2, 3, 0, 1)); // x+z, y+w, z+x, w+y
    return vec4{_mm_add_ps(s, KINETRA_SHUFFLE(s, 1, 0, 3, 2))};
}

inline vec4 cross3(const vec4& a, const vec4& b)
{
    const __m128 l = _mm_mul_ps(KINETRA_SHUFFLE(a.m, 1, 2, 0, 3), KINETRA_SHUFFLE(b.m, 2, 0, 1, 3));
    const __m128 r = _mm_mul_ps(KINETRA_SHUFFLE(a.m, 2, 0, 1, 3), KINETRA_SHUFFLE(b.m, 1, 2, 0, 3));
    return vec4{_mm_sub_ps(l, r)};
}

inline vec4 same_hemisphere(const vec4& a, const vec4& b)
{
    const __m128 negative = _mm_cmplt_ps(dot4(a, b).m, _mm_setzero_ps());
    return vec4{_mm_xor_ps(b.m, _mm_and_ps(negative, _mm_set1_ps(-0.0f)))};
}

inline vec4 conj(const vec4& q) { return vec4{_mm_xor_ps(q.m, _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0.0f))}; }

inline vec4 qmul(const vec4& a, const vec4& b)
{
    const __m128 negW = _mm_setr_ps(0.0f, 0.0f, 0.0f, -0.0f);
    const __m128 t0 = _mm_mul_ps(KINETRA_SHUFFLE(a.m, 3, 3, 3, 3), b.m);
    const __m128 t1 = _mm_xor_ps(_mm_mul_ps(KINETRA_SHUFFLE(a.m, 0, 1, 2, 0), KINETRA_SHUFFLE(b.m, 3, 3, 3, 0)), negW);
    const __m128 t2 = _mm_xor_ps(_mm_mul_ps(KINETRA_SHUFFLE(a.m, 1, 2, 0, 1), KINETRA_SHUFFLE(b.m, 2, 0, 1, 1)), negW);
    const __m128 t3 = _mm_mul_ps(KINETRA_SHUFFLE(a.m, 2, 0, 1, 2), KINETRA_SHUFFLE(b.m, 1, 2, 0, 2));
    return vec4{_mm_sub_ps(_mm_add_ps(_mm_add_ps(t0, t1), t2), t3)};
}

inline vec4 rsqrt(const vec4& a)
{
    const __m128i bits = _mm_sub_epi32(_mm_set1_epi32(int32_t(kRsqrtMagic)), _mm_srli_epi32(_mm_castps_si128(a.m), 1));
    __m128 y = _mm_castsi128_ps(bits);
    const __m128 half = _mm_mul_ps(_mm_set1_ps(0.5f), a.m);
    y = _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(kRsqrtTuned), _mm_mul_ps(_mm_mul_ps(half, y), y)));
    y = _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(half, y), y)));
    y = _mm_add_ps(y, _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(0.5f), _mm_mul_ps(_mm_mul_ps(half, y), y))));
    return vec4{y};
}

inline vec4 qnormalize(const vec4& q)
{
    const vec4 len2 = dot4(q, q);
    const __m128 usable = _mm_cmpge_ps(len2.m, _mm_set1_ps(kMinSquaredLength));
    const __m128 n = _mm_mul_ps(q.m, rsqrt(len2).m);
    const __m128 identity = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    return vec4{_mm_or_ps(_mm_and_ps(usable, n), _mm_andnot_ps(usable, identity))};
}

// Four qnormalize calls with one reciprocal square root pass: each squared
// length is summed in dot4's order, so every lane gets the same bits.
inline void qnormalize4(vec4& q0, vec4& q1, vec4& q2, vec4& q3)
{
    const __m128 m0 = _mm_mul_ps(q0.m, q0.m), m1 = _mm_mul_ps(q1.m, q1.m);
    const __m128 m2 = _mm_mul_ps(q2.m, q2.m), m3 = _mm_mul_ps(q3.m, q3.m);
    // (x + z, y + w) of each, then lane k = (x + z) + (y + w) of quaternion k.
    const __m128 s01 = _mm_add_ps(_mm_unpacklo_ps(m0, m1), _mm_unpackhi_ps(m0, m1));
    const __m128 s23 = _mm_add_ps(_mm_unpacklo_ps(m2, m3), _mm_unpackhi_ps(m2, m3));
    const __m128 len2 = _mm_add_ps(_mm_movelh_ps(s01, s23), _mm_movehl_ps(s23, s01));
    const __m128 r = rsqrt(vec4{len2}).m;
    const __m128 usable = _mm_cmpge_ps(len2, _mm_set1_ps(kMinSquaredLength));
    const __m128 n0 = _mm_mul_ps(q0.m, KINETRA_SHUFFLE(r, 0, 0, 0, 0));
    const __m128 n1 = _mm_mul_ps(q1.m, KINETRA_SHUFFLE(r, 1, 1, 1, 1));
    const __m128 n2 = _mm_mul_ps(q2.m, KINETRA_SHUFFLE(r, 2, 2, 2, 2));
    const __m128 n3 = _mm_mul_ps(q3.m, KINETRA_SHUFFLE(r, 3, 3, 3, 3));
    if (_mm_movemask_ps(usable) == 0xF)
    {
        q0.m = n0, q1.m = n1, q2.m = n2, q3.m = n3;
        return;
    }
    const __m128 identity = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    auto pick = [identity](__m128 u, __m128 n) { return _mm_or_ps(_mm_and_ps(u, n), _mm_andnot_ps(u, identity)); };
    q0.m = pick(KINETRA_SHUFFLE(usable, 0, 0, 0, 0), n0);
    q1.m = pick(KINETRA_SHUFFLE(usable, 1, 1, 1, 1), n1);
    q2.m = pick(KINETRA_SHUFFLE(usable, 2, 2, 2, 2), n2);
    q3.m = pick(KINETRA_SHUFFLE(usable, 3, 3, 3, 3), n3);
}

inline vec4 qweight(const vec4& q, const vec4& w)
{
    const __m128 wxyz1 = _mm_or_ps(_mm_and_ps(w.m, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))),
                                   _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
    return qnormalize(vec4{_mm_mul_ps(q.m, wxyz1)});
}
#undef KINETRA_SHUFFLE
}
#endif

// Operations built on the primitives, the same body for both back ends.
template<class V>
inline V lerp(const V& a, const V& b, const V& w)
{
    return a + w * (b - a);
}

// rotate(q, v) = v + 2w (q.xyz x v) + q.xyz x (2 q.xyz x v), q unit length.
template<class V>
inline V qrotate(const V& q, const V& v)
{
    const V c = cross3(q, v);
    const V c2 = c + c;
    return (v + splat_w(q) * c2) + cross3(q, c2);
}

// normalize(a + w (b' - a)), b' = b brought into a's hemisphere.
template<class V>
inline V qnlerp(const V& a, const V& b, const V& w)
{
    return qnormalize(lerp(a, same_hemisphere(a, b), w));
}

#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
namespace active = sse2;
#else
namespace active = scalar;
#endif
using vec4 = active::vec4;
// The active back end's operations under kinetra::math.
using active::conj;
using active::cross3;
using active::dot4;
using active::qmul;
using active::qnormalize;
using active::qnormalize4;
using active::qweight;
using active::rsqrt;
using active::same_hemisphere;
using active::select;

}
