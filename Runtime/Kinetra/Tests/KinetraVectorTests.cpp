// The four-lane layer: both back ends give the same bits for every operation,
// and each is right on its own (Hamilton products, rotation, normalisation).
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Kinetra/Xform.h"

using namespace kinetra;
namespace km = kinetra::math;

namespace
{
// Works for either back end, so results of two unrelated vector types can be compared as plain
// floats.
template<class V>
float4 Out(const V& v)
{
    float4 f;
    v.Store(f);
    return f;
}

// Comparing bit patterns is stricter than ==: it tells -0 from 0, and it lets two identical NaNs
// count as equal.
uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// Inputs: random vectors of mixed magnitude, unit quaternions and the awkward
// cases (zero, tiny, negative zero, opposite hemispheres).
std::vector<float4> Inputs()
{
    // The seed is fixed, so each call in a run gives the same list and a reported input index can
    // be looked up again.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> e(-6.0f, 6.0f);
    std::vector<float4> inputs = {MakeFloat4(0, 0, 0, 0), MakeFloat4(0, 0, 0, 1), MakeFloat4(-0.0f, 0, -0.0f, -1),
                                  MakeFloat4(1e-30f, 0, 0, 0), MakeFloat4(0.5f, -0.5f, 0.5f, 0.5f)};
    for (int i = 0; i < 200; ++i)
    {
        // e / 3 lies between -2 and 2, so the scale runs from 0.01 to 100 and the lanes differ
        // widely between inputs.
        const float scale = std::pow(10.0f, e(rng) / 3.0f);
        inputs.push_back(MakeFloat4(u(rng) * scale, u(rng) * scale, u(rng) * scale, u(rng) * scale));
    }
    return inputs;
}

#if defined(__SSE2__)
// Runs f on both back ends with the same inputs and compares every bit.
template<class F>
void ExpectSameBits(const char* name, F f)
{
    const std::vector<float4> in = Inputs();
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float4& a = in[i];
        // Pairs input 0 with 3, 1 with 10 and so on. The list has 205 entries and 7 shares no
        // factor with 205, so each input also serves once as b.
        const float4& b = in[(i * 7 + 3) % in.size()];
        const float4 s = Out(f(km::sse2::vec4::Load(a), km::sse2::vec4::Load(b)));
        const float4 r = Out(f(km::scalar::vec4::Load(a), km::scalar::vec4::Load(b)));
        // A failed ASSERT leaves this helper at the first differing lane, but the calling test
        // goes on to its next operation.
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(Bits((&s.x)[lane]), Bits((&r.x)[lane]))
                << name << " input " << i << " lane " << lane << ": " << (&s.x)[lane] << " vs " << (&r.x)[lane];
    }
}

TEST(KinetraVector, BackEndsGiveIdenticalBits)
{
    ExpectSameBits("add", [](auto a, auto b) { return a + b; });
    ExpectSameBits("mul", [](auto a, auto b) { return a * b; });
    ExpectSameBits("dot4", [](auto a, auto b) { return dot4(a, b); });
    ExpectSameBits("cross3", [](auto a, auto b) { return cross3(a, b); });
    ExpectSameBits("conj", [](auto a, auto) { return conj(a); });
    ExpectSameBits("qmul", [](auto a, auto b) { return qmul(a, b); });
    // Squaring keeps the argument at zero or above; 1e-30 squares to 0 in float, so the zero case
    // is met too.
    ExpectSameBits("rsqrt", [](auto a, auto) { return rsqrt(a * a); });
    ExpectSameBits("qnormalize", [](auto a, auto) { return qnormalize(a); });
    ExpectSameBits("same_hemisphere", [](auto a, auto b) { return same_hemisphere(a, b); });
    ExpectSameBits("qrotate", [](auto a, auto b) { return km::qrotate(qnormalize(a), b); });
    ExpectSameBits("qweight", [](auto a, auto b) { return qweight(a, splat_x(b)); });
    ExpectSameBits("qnlerp", [](auto a, auto b) { return km::qnlerp(a, b, splat_y(b)); });
    ExpectSameBits("compose", [](auto a, auto b) {
        using V = decltype(a);
        // Both transforms get unit rotations. The three result parts are added up because
        // ExpectSameBits compares a single vector.
        const km::xformv<V> p{a, qnormalize(b), a * a}, l{b, qnormalize(a), b * b};
        return km::xcompose(p, l).t + km::xcompose(p, l).q + km::xcompose(p, l).s;
    });
    ExpectSameBits("relative", [](auto a, auto b) {
        using V = decltype(a);
        // Adding 1 to a * a keeps each lane of the parent scale at 1 or more, so a zero parent
        // scale cannot enter the comparison.
        const km::xformv<V> p{a, qnormalize(b), a * a + V::Splat(1.0f)}, c{b, qnormalize(a), b};
        const auto r = km::xrelative(p, c);
        return r.t + r.q + r.s;
    });
}
#endif

// An empty fixture: each TYPED_TEST below runs once for each type in BackEnds, with TypeParam as
// the vector type.
template<class V>
class KinetraBackEnd : public testing::Test
{
};
#if defined(__SSE2__)
using BackEnds = testing::Types<km::scalar::vec4, km::sse2::vec4>;
#else
using BackEnds = testing::Types<km::scalar::vec4>;
#endif
TYPED_TEST_SUITE(KinetraBackEnd, BackEnds);

// A tolerance of 0 asks for equal values, not equal bits, so 0 and -0 still match.
void ExpectNear4(const float4& expected, const float4& actual, float tolerance)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

TYPED_TEST(KinetraBackEnd, HamiltonProductsOfTheUnitQuaternions)
{
    using V = TypeParam;
    // The real part sits in the fourth lane, which makes (0, 0, 0, 1) the identity.
    const V i = V::Set(1, 0, 0, 0), j = V::Set(0, 1, 0, 0), k = V::Set(0, 0, 1, 0), one = V::Set(0, 0, 0, 1);
    ExpectNear4(Out(k), Out(qmul(i, j)), 0.0f);
    // The swapped order must flip the sign, which catches a product with its operands exchanged.
    ExpectNear4(Out(-k), Out(qmul(j, i)), 0.0f);
    ExpectNear4(Out(i), Out(qmul(j, k)), 0.0f);
    ExpectNear4(Out(-one), Out(qmul(i, i)), 0.0f);
    // Composition order: (a b) rotates by b first, then a.
    const V a = qnormalize(V::Set(0.1f, 0.7f, -0.2f, 0.6f)), b = qnormalize(V::Set(-0.5f, 0.1f, 0.3f, 0.8f));
    const V v = V::Set(0.3f, -1.2f, 2.0f, 0.0f);
    ExpectNear4(Out(km::qrotate(a, km::qrotate(b, v))), Out(km::qrotate(qmul(a, b), v)), 1e-5f);
}

TYPED_TEST(KinetraBackEnd, RotateTurnsAboutTheAxisAndCarriesTheFourthLane)
{
    using V = TypeParam;
    const float h = std::sqrt(0.5f);
    // The lanes hold the sine and cosine of half the angle: sqrt(0.5) for both means 90 degrees
    // about z, which takes x to y. The 7 must come through unchanged.
    const V quarterZ = V::Set(0, 0, h, h);
    ExpectNear4(MakeFloat4(0, 1, 0, 7), Out(km::qrotate(quarterZ, V::Set(1, 0, 0, 7))), 1e-6f);
    // rotate(q, v) == q v conj(q).
    const V q = qnormalize(V::Set(0.3f, -0.4f, 0.5f, 0.2f)), v = V::Set(1.5f, 2.5f, -3.5f, 0.0f);
    ExpectNear4(Out(qmul(qmul(q, v), conj(q))), Out(km::qrotate(q, v)), 2e-6f);
}

TYPED_TEST(KinetraBackEnd, ReciprocalSquareRootWithinThreeUlpOverTheRange)
{
    using V = TypeParam;
    std::vector<float> xs = {1e-20f, 1e20f, 1.0f, 2.0f, 4.0f, std::nextafter(1.0f, 0.0f), std::nextafter(4.0f, 8.0f)};
    // Steps evenly in the exponent: i = 0 gives 1e-20, i = 100000 gives 1 and i = 200000 gives
    // 1e20.
    for (int i = 0; i <= 200000; ++i)
        xs.push_back(float(std::pow(10.0, -20.0 + 40.0 * i / 200000.0)));
    int worst = 0;
    for (float x : xs)
    {
        // Worked out in double and rounded to float at the end, so the reference has far less
        // error than the three steps allowed.
        const float expected = float(1.0 / std::sqrt(double(x)));
        const float got = rsqrt(V::Splat(x)).x();
        // For positive finite floats the bit patterns rise by one from each float to the next, so
        // their difference counts the steps between the two results.
        const int ulps = std::abs(int(Bits(got)) - int(Bits(expected)));
        worst = std::max(worst, ulps);
        ASSERT_LE(ulps, 3) << "x " << x << ": " << got << " vs " << expected;
    }
    this->RecordProperty("worst_ulps", worst);
}

TYPED_TEST(KinetraBackEnd, NormalisingAQuaternionWithoutLengthGivesTheIdentity)
{
    using V = TypeParam;
    // A cancelled accumulator, a zero input, a denormal length: no NaN.
    for (const V& q : {V::Set(0, 0, 0, 0), V::Set(-0.0f, 0, 0, -0.0f), V::Set(1e-30f, 0, 0, 0),
                       V::Set(0.25f, 0.5f, -0.25f, 0.75f) - V::Set(0.25f, 0.5f, -0.25f, 0.75f)})
        ExpectNear4(MakeFloat4(0, 0, 0, 1), Out(qnormalize(q)), 0.0f);
    // Unit quaternions keep their bits.
    ExpectNear4(MakeFloat4(0, 0, 0, 1), Out(qnormalize(V::Set(0, 0, 0, 1))), 0.0f);
    ExpectNear4(MakeFloat4(0, -1, 0, 0), Out(qnormalize(V::Set(0, -1, 0, 0))), 0.0f);
    // The squared length is 25e-20, small but still a normal float, so the direction (0.6, 0, 0.8,
    // 0) must survive instead of giving way to the identity.
    const float4 n = Out(qnormalize(V::Set(3e-10f, 0, 4e-10f, 0)));
    ExpectNear4(MakeFloat4(0.6f, 0, 0.8f, 0), n, 1e-6f);
    // The large end: the squared length 25e30 still fits in a float.
    const float4 big = Out(qnormalize(V::Set(3e15f, 0, 0, 4e15f)));
    ExpectNear4(MakeFloat4(0.6f, 0, 0, 0.8f), big, 1e-6f);
}

TYPED_TEST(KinetraBackEnd, NormalisingFourAtOnceGivesEachQuaternionItsOwnBits)
{
    using V = TypeParam;
    // 1e-20 squares to 1e-40, below the smallest normal float, and 3e19 squares to 9e38, above the
    // largest, though both inputs are finite.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Lengths without a direction (zero, denormal, a squared length below the
    // smallest normal, NaN, infinite) among ordinary ones, so every lane of a
    // group meets each kind next to usable neighbours.
    std::vector<float4> in = {MakeFloat4(0, 0, 0, 0),          MakeFloat4(1e-39f, 0, -1e-39f, 0),
                              MakeFloat4(1e-20f, 0, 0, 1e-20f), MakeFloat4(nan, 0, 0, 1),
                              MakeFloat4(0, inf, 0, 0),         MakeFloat4(3e19f, 0, 0, 4e19f),
                              MakeFloat4(-0.0f, 0, -0.0f, -1),  MakeFloat4(0, 0, 0, 1)};
    for (const float4& q : Inputs())
        in.push_back(q);
    // As start passes over the whole list, each input lands in each of the four lanes, and the
    // three strides give it different neighbours.
    for (size_t stride : {1u, 3u, 7u})
        for (size_t start = 0; start < in.size(); ++start)
        {
            V q[4];
            size_t at[4];
            for (size_t k = 0; k < 4; ++k)
            {
                // Wraps at the end of the list: with 213 inputs, start 212 and stride 7 take
                // inputs 212, 6, 13 and 20.
                at[k] = (start + k * stride) % in.size();
                q[k] = V::Load(in[at[k]]);
            }
            qnormalize4(q[0], q[1], q[2], q[3]);
            for (size_t k = 0; k < 4; ++k)
            {
                // Loaded afresh from the list, because qnormalize4 has overwritten q in place.
                const float4 expected = Out(qnormalize(V::Load(in[at[k]]))), got = Out(q[k]);
                ASSERT_EQ(0, std::memcmp(&expected, &got, sizeof got))
                    << "input " << at[k] << " in lane " << k << ": " << got.x << " " << got.y << " " << got.z << " "
                    << got.w << " vs " << expected.x << " " << expected.y << " " << expected.z << " " << expected.w;
            }
        }
}

TYPED_TEST(KinetraBackEnd, WeightedAndInterpolatedRotations)
{
    using V = TypeParam;
    const V q = qnormalize(V::Set(0.2f, -0.3f, 0.4f, 0.8f));
    // q and -q are one rotation: the signed lerp stays at q.
    ExpectNear4(Out(q), Out(km::qnlerp(q, -q, V::Splat(0.5f))), 1e-6f);
    // Weight 1 is the rotation itself, weight 0 the identity.
    ExpectNear4(Out(q), Out(qweight(q, V::Splat(1.0f))), 1e-6f);
    ExpectNear4(MakeFloat4(0, 0, 0, 1), Out(qweight(q, V::Splat(0.0f))), 1e-6f);
}

TYPED_TEST(KinetraBackEnd, RelativeUndoesCompose)
{
    using V = TypeParam;
    // The parent scale differs by axis and has no zero lane, so the local scale can be recovered
    // by xrelative.
    const km::xformv<V> parent{V::Set(1, 2, 3, 0), qnormalize(V::Set(0.1f, 0.2f, 0.3f, 0.9f)), V::Set(2, 0.5f, 1.5f, 1)};
    const km::xformv<V> local{V::Set(-4, 0.5f, 2, 0), qnormalize(V::Set(-0.6f, 0.2f, 0.1f, 0.7f)), V::Set(1, 3, 0.25f, 1)};
    const auto back = km::xrelative(parent, km::xcompose(parent, local));
    ExpectNear4(Out(local.t), Out(back.t), 1e-5f);
    ExpectNear4(Out(local.q), Out(back.q), 1e-6f);
    ExpectNear4(Out(local.s), Out(back.s), 1e-6f);
}
}
