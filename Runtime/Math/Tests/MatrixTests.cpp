/*
 * Tests the 4x4 and 3x3 matrix operations, mostly by algebraic identities: a matrix times its
 * inverse, composed transforms against explicit products, and specialised routines against the
 * general ones. Random transforms come from fixed seeds. Two contracts beyond the arithmetic are
 * checked throughout: calls whose output is also an input must give the same result as calls with
 * a separate output, and failed calls must leave the output in a defined state. Where aliasing is
 * tested, results are mostly compared byte by byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Tests/MathTestUtils.h"

namespace
{
bool IsAllZero(const Matrix4x4f& m)
{
    for (float v : m.m_Data)
    {
        // The comparison is exact: negative zero passes, and a NaN fails because it is unequal to
        // everything.
        if (v != 0.0f)
            return false;
    }
    return true;
}

// The default scales stay positive and at least 0.2, so the determinant, which is their product,
// is at least about 0.008 and the matrix can be inverted.
Matrix4x4f RandomTRS(std::mt19937& rng, float minScale = 0.2f, float maxScale = 5.0f)
{
    std::uniform_real_distribution<float> pos(-50.0f, 50.0f);
    std::uniform_real_distribution<float> scale(minScale, maxScale);
    Matrix4x4f m;
    m.SetTRS(Vector3f(pos(rng), pos(rng), pos(rng)), RandomRotation(rng), Vector3f(scale(rng), scale(rng), scale(rng)));
    return m;
}
}

TEST(Matrix4x4, InvertRandomMatricesGivesIdentityProduct)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    int inverted = 0;
    for (int iteration = 0; iteration < 200; ++iteration)
    {
        SCOPED_TRACE(iteration);
        Matrix4x4f m;
        for (float& v : m.m_Data)
            v = value(rng);
        if (std::fabs(m.GetDeterminant()) < 1.0f)
            continue; // keep to well-conditioned matrices for a tight tolerance
        Matrix4x4f inv;
        ASSERT_TRUE(InvertMatrix4x4(m, inv));
        // The product is checked from both sides with the same tolerance.
        EXPECT_TRUE(MatrixNear(m * inv, Matrix4x4f::identity, 1e-4f));
        EXPECT_TRUE(MatrixNear(inv * m, Matrix4x4f::identity, 1e-4f));
        ++inverted;
    }
    // Matrices with a small determinant are skipped above, so this makes sure the loop did not
    // pass by testing hardly anything.
    EXPECT_GT(inverted, 100);
}

TEST(Matrix4x4, InvertCases)
{
    struct Case
    {
        const char* name;
        float rows[16];
        bool invertible;
    };
    // The permutations have zeros on the diagonal, where elimination without row exchanges would
    // meet a zero pivot although an inverse exists. Among the singular cases, one has a zero
    // second column and one has a second row that is twice the first.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true},
        {"permutation with zero diagonal", {0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}, true},
        {"reversed permutation", {0, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 0}, true},
        {"perspective", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -3, 0, 0, -1, 0}, true},
        {"all-zero column", {1, 0, 2, 3, 4, 0, 5, 6, 7, 0, 8, 9, 1, 0, 2, 4}, false},
        {"dependent rows", {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 1, 0}, false},
        {"all zeros", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4x4f m = MatrixFromRows(c.rows);
        Matrix4x4f inv;
        // Filling the output with a nonzero value shows that a failed inversion actively writes
        // zeros and does not merely leave old contents behind.
        for (float& v : inv.m_Data)
            v = 42.0f;
        bool ok = InvertMatrix4x4(m, inv);
        EXPECT_EQ(c.invertible, ok);
        if (ok)
        {
            EXPECT_TRUE(MatrixNear(m * inv, Matrix4x4f::identity, 1e-6f));
        }
        else
        {
            EXPECT_TRUE(IsAllZero(inv));
        }
    }
}

TEST(Matrix4x4, InvertInPlaceMatchesSeparateDestination)
{
    std::mt19937 rng(11);
    Matrix4x4f m = RandomTRS(rng);
    m.Get(3, 0) = 0.25f; // not affine
    Matrix4x4f separate;
    ASSERT_TRUE(InvertMatrix4x4(m, separate));
    Matrix4x4f inPlace = m;
    ASSERT_TRUE(InvertMatrix4x4(inPlace, inPlace));
    // An implementation that read an input element after overwriting it would differ here.
    // Comparing bytes demands the same result, not just a close one.
    EXPECT_EQ(0, std::memcmp(separate.m_Data, inPlace.m_Data, sizeof(separate.m_Data)));
}

TEST(Matrix4x4, InvertAffineMatchesGeneralInverse)
{
    std::mt19937 rng(3);
    for (int iteration = 0; iteration < 100; ++iteration)
    {
        SCOPED_TRACE(iteration);
        Matrix4x4f m = RandomTRS(rng);
        Matrix4x4f general, affine;
        ASSERT_TRUE(InvertMatrix4x4(m, general));
        ASSERT_TRUE(InvertAffineMatrix4x4(m, affine));
        // The tolerance is looser than elsewhere because translations reach 50 per axis and a
        // scale of 0.2 inverts to 5, so entries can run into the hundreds.
        EXPECT_TRUE(MatrixNear(general, affine, 1e-3f));
        // The bottom row has to be exactly (0, 0, 0, 1), with no rounding residue.
        EXPECT_EQ(0.0f, affine.Get(3, 0));
        EXPECT_EQ(0.0f, affine.Get(3, 1));
        EXPECT_EQ(0.0f, affine.Get(3, 2));
        EXPECT_EQ(1.0f, affine.Get(3, 3));
        // In place.
        Matrix4x4f same = m;
        ASSERT_TRUE(InvertAffineMatrix4x4(same, same));
        EXPECT_EQ(0, std::memcmp(same.m_Data, affine.m_Data, sizeof(same.m_Data)));
    }
}

TEST(Matrix4x4, InvertAffineScaleThreshold)
{
    // The square of the 3x3 determinant is compared with 1e-25.
    struct Case
    {
        float scale;
        bool invertible;
    };
    // A uniform scale s has the determinant s cubed, so its square is s to the sixth power. For
    // 2e-5 that is 6.4e-29, below the limit, and for 1e-4 it is 1e-24, just above it.
    const Case cases[] = {{1e-5f, false}, {2e-5f, false}, {1e-4f, true}, {1.0f, true}, {0.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale);
        Matrix4x4f m;
        m.SetTRS(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0.3f, 0.2f, 0.1f)), Vector3f(c.scale, c.scale, c.scale));
        Matrix4x4f inv;
        for (float& v : inv.m_Data)
            v = 42.0f;
        EXPECT_EQ(c.invertible, InvertAffineMatrix4x4(m, inv));
        if (c.invertible)
        {
            // At scale 1e-4 the point shrinks to a few 1e-4 beside translations of 1 to 3. A
            // rounding error near 1e-7 is then multiplied by 10000 on the way back, which explains
            // the wide tolerance.
            EXPECT_TRUE(Vector3Near(inv.MultiplyPoint3(m.MultiplyPoint3(Vector3f(4, 5, 6))), Vector3f(4, 5, 6), 1e-2f));
        }
        else
        {
            EXPECT_TRUE(IsAllZero(inv));
        }
    }
}

TEST(Matrix4x4, DeterminantOfKnownMatrices)
{
    const float rows[16] = {2, 0, 0, 1, 0, 3, 0, 0, 1, 0, 4, 0, 0, 0, 0, 5};
    // Expanding along the last row: 5 * det(diag-ish 3x3 [[2,0,0],[0,3,0],[1,0,4]]) = 5 * 24.
    EXPECT_FLOAT_EQ(120.0f, MatrixFromRows(rows).GetDeterminant());
    const float swapped[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Exchanging two rows of the identity flips the sign of the determinant.
    EXPECT_FLOAT_EQ(-1.0f, MatrixFromRows(swapped).GetDeterminant());

    Matrix4x4f trs;
    trs.SetTRS(Vector3f(5, 6, 7), EulerToQuaternion(Vector3f(1, 2, 3)), Vector3f(2, 3, -4));
    // Rotation and translation leave the determinant alone, so it is the product of the scales: 2
    // * 3 * -4.
    EXPECT_NEAR(-24.0f, trs.GetDeterminant(), 1e-4f);
}

TEST(Matrix4x4, ProductsAndAliasing)
{
    std::mt19937 rng(5);
    Matrix4x4f a = RandomTRS(rng), b = RandomTRS(rng);
    a.Get(3, 1) = 0.5f; // general product must use every row

    // Reference: (a * b) * p == a * (b * p) for homogeneous points.
    Matrix4x4f ab = a * b;
    Vector4f p(1.5f, -2.0f, 0.25f, 1.0f);
    Vector4f expected = a.MultiplyVector4(b.MultiplyVector4(p));
    Vector4f actual = ab.MultiplyVector4(p);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-3f);

    Matrix4x4f square = a * a;
    Matrix4x4f aliased = a;
    // Both operands and the destination are one object, so the product has to be finished from the
    // old values before they are replaced.
    aliased *= aliased;
    EXPECT_EQ(0, std::memcmp(square.m_Data, aliased.m_Data, sizeof(square.m_Data)));

    Matrix4x4f intoB = b;
    // Here only the right operand is also the destination, which is a separate case from squaring
    // in place.
    MultiplyMatrices4x4(a, intoB, intoB);
    EXPECT_EQ(0, std::memcmp(ab.m_Data, intoB.m_Data, sizeof(ab.m_Data)));
}

TEST(Matrix4x4, MultiplyAffineIgnoresLastRows)
{
    std::mt19937 rng(9);
    Matrix4x4f a = RandomTRS(rng), b = RandomTRS(rng);
    Matrix4x4f expected = a * b;
    Matrix4x4f dirtyA = a, dirtyB = b;
    for (int c = 0; c < 4; ++c)
    {
        // The bottom rows are filled with values that would spoil a general product. The affine
        // product must treat both as (0, 0, 0, 1) and write that row itself.
        dirtyA.Get(3, c) = 7.0f + c;
        dirtyB.Get(3, c) = -3.0f - c;
    }
    Matrix4x4f out;
    MultiplyAffineMatrices(dirtyA, dirtyB, out);
    EXPECT_TRUE(MatrixNear(expected, out, 1e-4f));
    EXPECT_EQ(0.0f, out.Get(3, 0));
    EXPECT_EQ(1.0f, out.Get(3, 3));

    MultiplyAffineMatrices(dirtyA, dirtyB, dirtyA);
    // Zero tolerance: writing over the left operand must not change the result at all.
    EXPECT_TRUE(MatrixNear(out, dirtyA, 0.0f));
}

TEST(Matrix4x4, ComposeFunctionsAgreeWithProducts)
{
    std::mt19937 rng(21);
    Vector3f p(1, -2, 3), s(2, 0.5f, 3);
    Quaternionf q = RandomRotation(rng);

    Matrix4x4f t, r, sc;
    t.SetTranslate(p);
    QuaternionToMatrix4x4(q, r);
    sc.SetScale(s);
    Matrix4x4f trs;
    trs.SetTRS(p, q, s);
    // The rightmost factor acts first, so points are scaled, then rotated, then moved.
    EXPECT_TRUE(MatrixNear(t * r * sc, trs, 1e-5f));

    Matrix4x4f tr;
    tr.SetTR(p, q);
    EXPECT_TRUE(MatrixNear(t * r, tr, 1e-5f));

    Matrix4x4f trInverse;
    trInverse.SetTRInverse(p, q);
    EXPECT_TRUE(MatrixNear(tr * trInverse, Matrix4x4f::identity, 1e-5f));

    Matrix4x4f translated = r;
    translated.Translate(p);
    // Translate multiplies on the right, so the shift is applied before the existing rotation,
    // along the matrix's own axes.
    EXPECT_TRUE(MatrixNear(r * t, translated, 1e-5f));

    Matrix4x4f scaled = tr;
    scaled.ScaleBasis(s);
    // ScaleBasis also acts on the right: it scales the basis columns and leaves the translation as
    // it was.
    EXPECT_TRUE(MatrixNear(tr * sc, scaled, 1e-5f));
}

TEST(Matrix4x4, ComputeScaleKind)
{
    struct Case
    {
        const char* name;
        Vector3f lengths;
        ScaleKind expected;
    };
    // The kind depends on the column lengths, so a mirrored axis of length 1 counts as no scale;
    // the sign is not reported. Zero columns are non-uniform even when all three are equal.
    const Case cases[] = {
        {"unit", Vector3f(1, 1, 1), kNoScale},
        {"within epsilon", Vector3f(1, 1, 1.000005f), kNoScale},
        {"uniform 2", Vector3f(2, 2, 2), kUniformScale},
        {"uniform small", Vector3f(0.01f, 0.01f, 0.01f), kUniformScale},
        {"non-uniform", Vector3f(1, 2, 1), kNonUniformScale},
        {"zero column", Vector3f(0, 1, 1), kNonUniformScale},
        {"all zero", Vector3f(0, 0, 0), kNonUniformScale},
        {"mirrored", Vector3f(-1, 1, 1), kNoScale},
    };
    std::mt19937 rng(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4x4f m;
        // The random rotation spreads each length over three elements, so reading just the
        // diagonal would give wrong answers.
        m.SetTRS(Vector3f(3, 4, 5), RandomRotation(rng), c.lengths);
        EXPECT_EQ(c.expected, ComputeScaleKind(m, 1e-5f));
    }
}

TEST(Matrix3x3, InvertFailureLeavesZeros)
{
    Matrix3x3 m;
    // The second column is twice the first, so the determinant is zero. Invert works in place,
    // which means that a failure also destroys the original values.
    m.SetColumns(Vector3f(1, 2, 3), Vector3f(2, 4, 6), Vector3f(0, 1, 0));
    EXPECT_FALSE(m.Invert());
    for (float v : m.m_Data)
        EXPECT_EQ(0.0f, v);

    Matrix3x3 s;
    s.SetScale(Vector3f(2, 4, 8));
    ASSERT_TRUE(s.Invert());
    EXPECT_FLOAT_EQ(0.5f, s.Get(0, 0));
    EXPECT_FLOAT_EQ(0.25f, s.Get(1, 1));
    EXPECT_FLOAT_EQ(0.125f, s.Get(2, 2));

    // Inverse transpose of a shear: transforms normals so they stay
    // perpendicular to transformed tangents.
    Matrix3x3 shear;
    shear.SetColumns(Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 0, 1));
    Matrix3x3 normalMatrix = shear;
    ASSERT_TRUE(normalMatrix.InvertTranspose());
    Vector3f tangent(1, 1, 0), normal(1, -1, 0);
    // The tangent becomes (2, 1, 0) and the normal (1, -2, 0), whose dot product is 2 - 2 = 0.
    // Sending the normal through the shear itself would give (0, -1, 0) and a dot product of -1.
    EXPECT_NEAR(0.0f, Dot(shear.MultiplyVector3(tangent), normalMatrix.MultiplyVector3(normal)), 1e-6f);
}

TEST(Matrix3x3, AxisAngleIsCounterClockwise)
{
    Matrix3x3 m;
    // A quarter turn about z takes x to y, and below one about x takes y to z. The opposite
    // turning sense would land on the negative axes.
    m.SetAxisAngle(Vector3f(0, 0, 1), 1.5707964f);
    EXPECT_TRUE(Vector3Near(Vector3f(0, 1, 0), m.MultiplyVector3(Vector3f(1, 0, 0)), 1e-6f));
    m.SetAxisAngle(Vector3f(1, 0, 0), 1.5707964f);
    EXPECT_TRUE(Vector3Near(Vector3f(0, 0, 1), m.MultiplyVector3(Vector3f(0, 1, 0)), 1e-6f));
}

TEST(Matrix3x3, FromToRotation)
{
    std::mt19937 rng(17);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int iteration = 0; iteration < 100; ++iteration)
    {
        SCOPED_TRACE(iteration);
        Vector3f from = Normalize(Vector3f(n(rng), n(rng), n(rng)));
        Vector3f to = Normalize(Vector3f(n(rng), n(rng), n(rng)));
        Matrix3x3 m;
        m.SetFromToRotation(from, to);
        EXPECT_TRUE(Vector3Near(to, m.MultiplyVector3(from), 1e-4f));
    }

    struct Case
    {
        const char* name;
        Vector3f from, to;
    };
    // Opposite vectors have a zero cross product, which gives no rotation axis, so some
    // perpendicular axis must be chosen. The x case is listed separately because a fixed helper
    // axis can itself be parallel to the input.
    const Case cases[] = {
        {"same", Vector3f(0, 1, 0), Vector3f(0, 1, 0)},
        {"opposite y", Vector3f(0, 1, 0), Vector3f(0, -1, 0)},
        {"opposite x (second helper axis)", Vector3f(1, 0, 0), Vector3f(-1, 0, 0)},
        {"opposite diagonal", Normalize(Vector3f(1, 1, 1)), Normalize(Vector3f(-1, -1, -1))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix3x3 m;
        m.SetFromToRotation(c.from, c.to);
        EXPECT_TRUE(Vector3Near(c.to, m.MultiplyVector3(c.from), 1e-5f));
        // A proper rotation: orthonormal columns, determinant +1.
        Vector3f x = m.GetColumn(0), y = m.GetColumn(1), z = m.GetColumn(2);
        // A reflection could also carry one vector onto the other, so mapping the vector correctly
        // is not enough; the determinant rules that out.
        EXPECT_NEAR(1.0f, Dot(Cross(x, y), z), 1e-5f);
        EXPECT_NEAR(0.0f, Dot(x, y), 1e-5f);
    }
}

TEST(Matrix3x3, LookRotation)
{
    Matrix3x3 m;
    // Starting with 5 on the diagonal shows that the failing call below writes the identity
    // itself.
    m.SetScale(Vector3f(5, 5, 5));
    EXPECT_FALSE(LookRotationToMatrix3x3(Vector3f(0, 0, 0), Vector3f(0, 1, 0), &m));
    EXPECT_EQ(1.0f, m.Get(0, 0)); // identity on failure
    // A forward direction parallel to up leaves no sideways direction, so it fails just like a
    // zero vector. The length of 3 plays no part.
    EXPECT_FALSE(LookRotationToMatrix3x3(Vector3f(0, 3, 0), Vector3f(0, 1, 0), &m));

    // The quaternion version has a different failure rule: the output keeps its old value, which
    // is checked after both a zero forward and an up vector opposite to forward.
    Quaternionf q(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FALSE(LookRotationToQuaternion(Vector3f(0, 0, 0), Vector3f(0, 1, 0), &q));
    EXPECT_FALSE(LookRotationToQuaternion(Vector3f(0, 0, 2), Vector3f(0, 0, -1), &q));
    EXPECT_EQ(Quaternionf(0.1f, 0.2f, 0.3f, 0.4f), q);

    // Forward is neither unit length nor perpendicular to up, so the function has to normalise it
    // and adjust the up axis.
    Vector3f forward(3, 1, -2);
    ASSERT_TRUE(LookRotationToQuaternion(forward, Vector3f(0, 1, 0), &q));
    EXPECT_TRUE(Vector3Near(Normalize(forward), RotateVectorByQuat(q, Vector3f(0, 0, 1)), 1e-5f));
    // Up stays in the plane of forward and the requested up.
    Vector3f up = RotateVectorByQuat(q, Vector3f(0, 1, 0));
    EXPECT_NEAR(0.0f, Dot(up, Cross(forward, Vector3f(0, 1, 0))), 1e-5f);
    // The plane check above would also accept an upside-down result, so the sign is tested
    // separately.
    EXPECT_GT(up.y, 0.0f);
}
