/*
 * Wraps approximate comparisons as gtest assertion results, so that a failed check prints the
 * values involved, and builds random rotations and row-ordered matrices as input.
 */
#pragma once
// Shared comparison helpers for the math tests.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

inline ::testing::AssertionResult Vector3Near(const Vector3f& a, const Vector3f& b, float tolerance)
{
    if (CompareApproximately(a, b, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ") tolerance " << tolerance;
}

// q and -q are the same rotation.
inline ::testing::AssertionResult SameRotation(const Quaternionf& a, const Quaternionf& b, float tolerance)
{
    // For unit quaternions the absolute dot product is the cosine of half the angle between the
    // rotations, so the tolerance is not an angle: 0.0001 admits about 1.6 degrees.
    float d = std::fabs(Dot(a, b));
    if (d >= 1.0f - tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "|dot| = " << d << " for (" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                         << ") vs (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

inline ::testing::AssertionResult MatrixNear(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance)
{
    if (CompareApproximately(a, b, tolerance))
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    for (int i = 0; i < 16; ++i)
        r << (i ? ", " : "") << a.m_Data[i] << "/" << b.m_Data[i];
    return r;
}

inline Quaternionf RandomRotation(std::mt19937& rng)
{
    // Four normal values have no preferred direction, so normalising them spreads rotations
    // evenly. The order in which the arguments draw is left open by the language, so a seed may
    // give other rotations under another compiler.
    std::normal_distribution<float> n(0.0f, 1.0f);
    Quaternionf q(n(rng), n(rng), n(rng), n(rng));
    return Normalize(q);
}

inline Matrix4x4f MatrixFromRows(const float rows[16])
{
    Matrix4x4f m;
    // Writing through Get keeps callers independent of the storage order; rows[7] becomes row 1,
    // column 3.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.Get(r, c) = rows[4 * r + c];
    return m;
}
