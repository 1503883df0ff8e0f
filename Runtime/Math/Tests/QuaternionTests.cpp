#include <gtest/gtest.h>

#include <random>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Tests/MathTestUtils.h"

namespace
{
const float kPi = 3.14159265f;
const float kDeg = kPi / 180.0f;
}

TEST(Quaternion, ProductAppliesRightFactorFirst)
{
    Quaternionf qx = EulerToQuaternion(Vector3f(90 * kDeg, 0, 0));
    Quaternionf qz = EulerToQuaternion(Vector3f(0, 0, 90 * kDeg));
    // Rotate y about x to z, then z about z stays z.
    EXPECT_TRUE(Vector3Near(Vector3f(0, 0, 1), RotateVectorByQuat(qz * qx, Vector3f(0, 1, 0)), 1e-6f));
    // Rotate y about z to -x, then -x about x stays -x.
    EXPECT_TRUE(Vector3Near(Vector3f(-1, 0, 0), RotateVectorByQuat(qx * qz, Vector3f(0, 1, 0)), 1e-6f));
}

TEST(Quaternion, EulerOrdersMatchElementaryRotations)
{
    // Order k applies its elementary rotations in the listed sequence.
    const int sequences[kRotationOrderCount][3] = {
        {0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0},
    };
    Vector3f euler(0.3f, -1.1f, 2.0f);
    Vector3f v(0.2f, 0.5f, -0.7f);
    for (int order = 0; order < kRotationOrderCount; ++order)
    {
        SCOPED_TRACE(order);
        Vector3f expected = v;
        for (int step = 0; step < 3; ++step)
        {
            int axis = sequences[order][step];
            Vector3f single(0, 0, 0);
            single[axis] = euler[axis];
            expected = RotateVectorByQuat(EulerToQuaternion(single), expected);
        }
        EXPECT_TRUE(Vector3Near(expected, RotateVectorByQuat(EulerToQuaternion(euler, (RotationOrder)order), v), 1e-5f));
    }
}

TEST(Quaternion, EulerRoundTripAllOrders)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> angle(-2.0f * kPi, 2.0f * kPi);
    for (int order = 0; order < kRotationOrderCount; ++order)
    {
        for (int iteration = 0; iteration < 2000; ++iteration)
        {
            Vector3f euler(angle(rng), angle(rng), angle(rng));
            Quaternionf q = EulerToQuaternion(euler, (RotationOrder)order);
            Vector3f back = QuaternionToEuler(q, (RotationOrder)order);
            SCOPED_TRACE(testing::Message() << "order " << order << " euler " << euler.x << ", " << euler.y << ", " << euler.z);
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_GE(back[i], -0.0001f);
                EXPECT_LE(back[i], 6.2830853f);
            }
            ASSERT_TRUE(SameRotation(q, EulerToQuaternion(back, (RotationOrder)order), 2e-5f));
        }
    }
}

TEST(Quaternion, EulerGimbalLimitAllOrders)
{
    // Per order: the angle given by the arcsine and the one forced to zero.
    const int asinAxis[kRotationOrderCount] = {1, 2, 2, 0, 0, 1};
    const int zeroAxis[kRotationOrderCount] = {0, 0, 1, 1, 2, 2};
    for (int order = 0; order < kRotationOrderCount; ++order)
    {
        for (float limit : {90.0f * kDeg, -90.0f * kDeg})
        {
            SCOPED_TRACE(testing::Message() << "order " << order << " limit " << limit);
            Vector3f euler(0.4f, 0.7f, 1.3f);
            euler[asinAxis[order]] = limit;
            Quaternionf q = EulerToQuaternion(euler, (RotationOrder)order);
            Vector3f back = QuaternionToEuler(q, (RotationOrder)order);
            EXPECT_EQ(0.0f, back[zeroAxis[order]]);
            EXPECT_TRUE(SameRotation(q, EulerToQuaternion(back, (RotationOrder)order), 1e-5f));
        }
    }
}

TEST(Quaternion, EulerSpecialValues)
{
    for (int order = 0; order < kRotationOrderCount; ++order)
        EXPECT_EQ(Vector3f(0, 0, 0), QuaternionToEuler(Quaternionf::identity, (RotationOrder)order)) << order;

    // -10 degrees about z comes back as 350 degrees.
    Vector3f e = QuaternionToEuler(EulerToQuaternion(Vector3f(0, 0, -10 * kDeg)), kRotationOrderZXY);
    EXPECT_NEAR(6.1087f, e.z, 1e-4f);
    EXPECT_NEAR(0.0f, e.x, 1e-6f);

    // Angles just below zero (within 0.0001) stay negative.
    e = QuaternionToEuler(EulerToQuaternion(Vector3f(0, 0, -0.00005f)), kRotationOrderZXY);
    EXPECT_LT(e.z, 0.0f);
    EXPECT_NEAR(-0.00005f, e.z, 1e-6f);

    // Order 4 at x = 90 degrees: z is exactly 0 and y carries the heading.
    Quaternionf q = EulerToQuaternion(Vector3f(90 * kDeg, 30 * kDeg, 20 * kDeg), kRotationOrderZXY);
    e = QuaternionToEuler(q, kRotationOrderZXY);
    EXPECT_EQ(0.0f, e.z);
    EXPECT_NEAR(90 * kDeg, e.x, 1e-3f);
    EXPECT_NEAR(10 * kDeg, e.y, 1e-3f);
}

TEST(Quaternion, MatrixToQuaternion)
{
    Matrix3x3 m;
    m.SetIdentity();
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), Matrix3x3ToQuaternion(m));

    // Half turn about y: trace -1, the branch through the y diagonal.
    m.SetAxisAngle(Vector3f(0, 1, 0), kPi);
    Quaternionf q = Matrix3x3ToQuaternion(m);
    EXPECT_NEAR(0.0f, q.x, 1e-6f);
    EXPECT_NEAR(1.0f, std::fabs(q.y), 1e-6f);
    EXPECT_NEAR(0.0f, q.z, 1e-6f);
    EXPECT_NEAR(0.0f, q.w, 1e-4f);
    EXPECT_NEAR(1.0f, Magnitude(q), 1e-6f);

    // Random rotations cover every branch; the 4x4 form reads its upper block.
    std::mt19937 rng(5);
    for (int iteration = 0; iteration < 500; ++iteration)
    {
        SCOPED_TRACE(iteration);
        Quaternionf expected = RandomRotation(rng);
        Matrix3x3 r;
        QuaternionToMatrix3x3(expected, r);
        ASSERT_TRUE(SameRotation(expected, Matrix3x3ToQuaternion(r), 1e-6f));
        Matrix4x4f r4;
        r4.SetTRS(Vector3f(1, 2, 3), expected, Vector3f(1, 1, 1));
        ASSERT_TRUE(SameRotation(expected, MatrixToQuaternion(r4), 1e-6f));
    }
}

TEST(Quaternion, Slerp)
{
    Quaternionf a = EulerToQuaternion(Vector3f(0, 0, 0));
    Quaternionf b = EulerToQuaternion(Vector3f(0, 90 * kDeg, 0));
    EXPECT_TRUE(SameRotation(EulerToQuaternion(Vector3f(0, 45 * kDeg, 0)), QuaternionSlerp(a, b, 0.5f), 1e-6f));
    EXPECT_TRUE(SameRotation(EulerToQuaternion(Vector3f(0, 135 * kDeg, 0)), QuaternionSlerp(a, b, 1.5f), 1e-6f));

    // q and -q: the shortest arc is no motion at all.
    Quaternionf q = Normalize(Quaternionf(0.1f, 0.7f, -0.3f, 0.5f));
    Quaternionf r = QuaternionSlerp(q, -q, 0.5f);
    EXPECT_TRUE(CompareApproximately(q, r, 1e-6f));

    // Opposite hemisphere: interpolates towards -b, not the long way round.
    Quaternionf farB = -b;
    EXPECT_TRUE(SameRotation(EulerToQuaternion(Vector3f(0, 45 * kDeg, 0)), QuaternionSlerp(a, farB, 0.5f), 1e-6f));

    // Nearly equal rotations take the normalised linear path and stay unit.
    Quaternionf c = EulerToQuaternion(Vector3f(0, 0.1f, 0));
    Quaternionf mid = QuaternionSlerp(a, c, 0.5f);
    EXPECT_NEAR(1.0f, Magnitude(mid), 1e-6f);
    EXPECT_TRUE(CompareApproximately(Normalize(a + (c - a) * 0.5f), mid, 0.0f));
}

TEST(Vector3, Slerp)
{
    // Opposite vectors of lengths 1 and 3: half-way is length 2, perpendicular.
    Vector3f mid = Vector3Slerp(Vector3f(1, 0, 0), Vector3f(-3, 0, 0), 0.5f);
    EXPECT_NEAR(2.0f, Magnitude(mid), 1e-5f);
    EXPECT_NEAR(0.0f, mid.x, 1e-5f);

    mid = Vector3Slerp(Vector3f(2, 0, 0), Vector3f(0, 4, 0), 0.5f);
    EXPECT_TRUE(Vector3Near(Vector3f(3 * 0.70710677f, 3 * 0.70710677f, 0), mid, 1e-5f));

    // A zero-length input gives the straight blend.
    EXPECT_TRUE(Vector3Near(Vector3f(0, 1, 0), Vector3Slerp(Vector3f(0, 0, 0), Vector3f(0, 2, 0), 0.5f), 0.0f));
}

TEST(Vector3, OrthoNormalVector)
{
    const Vector3f inputs[] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1), Normalize(Vector3f(1, 2, 3)),
                               Normalize(Vector3f(-0.1f, 0.2f, -0.97f))};
    for (const Vector3f& n : inputs)
    {
        Vector3f o = OrthoNormalVector(n);
        EXPECT_NEAR(0.0f, Dot(o, n), 1e-6f);
        EXPECT_NEAR(1.0f, Magnitude(o), 1e-6f);
    }
}

