/*
 * Checks how Transform converts between local and world space by comparing its answers with values
 * computed independently from the local position, rotation and scale. The first fixture builds
 * chains and small trees and compares with plain matrix products, mostly within a tolerance. The
 * second builds an unread twin of a hierarchy and compares to the bit. World values are cached and
 * filled by reads, so the order of getter calls is part of what many tests set up: state is
 * filled, a value or link is changed, then validity flags and answers are checked. An added read
 * in the wrong place can hide a stale cache.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Matrix3x3.h"

namespace
{
// Adds the chain builder, the reference product and the comparisons to the scene fixture. The
// tests hold raw pointers from MakeTransform and delete none of them.
class TransformSpaceTest : public SceneTest
{
protected:
    // A chain of count transforms, each child of the previous one, with
    // varied local values; returns them root first.
    std::vector<Transform*> MakeChain(int count, unsigned seed)
    {
        // The seed fixes the generator's sequence, but the standard leaves both the distribution's
        // algorithm and the evaluation order of the u(rng) arguments open. Values can differ
        // between toolchains, so tests must not rely on particular numbers.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<Transform*> chain;
        for (int i = 0; i < count; ++i)
        {
            Transform* t = MakeTransform("Link", chain.empty() ? nullptr : chain.back());
            t->SetLocalPosition(Vector3f(u(rng), u(rng), u(rng)));
            // The last component lies between 1 and 3, so the quaternion's length is at least 1
            // and Normalize never divides by something near zero.
            t->SetLocalRotation(Normalize(Quaternionf(u(rng), u(rng), u(rng), 2.0f + u(rng))));
            // Mostly near 1 so 40 products stay well conditioned; some links mirror.
            const float sign = i % 7 == 3 ? -1.0f : 1.0f;
            // In a chain of 40, links 3, 10, 17, 24, 31 and 38 mirror x; in a chain of 4 only the
            // last one does. The other factors stay within 0.95 and 1.05, so even 40 of them along
            // one axis multiply to about 7 at most.
            t->SetLocalScale(Vector3f(sign * (1.0f + 0.05f * u(rng)), 1.0f + 0.05f * u(rng), 1.0f));
            chain.push_back(t);
        }
        return chain;
    }

    // Multiplies the local matrices from the root down, parent on the left. It reads local values
    // only, so it neither depends on the caches under test nor fills them. upTo is inclusive and
    // must be a valid index: 39 covers a whole chain of 40.
    static Matrix4x4f PlainProduct(const std::vector<Transform*>& chain, size_t upTo)
    {
        Matrix4x4f product = Matrix4x4f::identity;
        for (size_t i = 0; i <= upTo; ++i)
        {
            Matrix4x4f local;
            local.SetTRS(chain[i]->GetLocalPosition(), chain[i]->GetLocalRotation(), chain[i]->GetLocalScale());
            product = product * local;
        }
        return product;
    }

    static void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
    // A quaternion and its negation describe the same rotation, so the sign of the dot product is
    // dropped. Both inputs must have unit length. The dot product is the cosine of half the angle
    // between them, so a tolerance of 1e-5 still accepts about 0.009 radians, or half a degree.
    static void ExpectSameRotation(const Quaternionf& a, const Quaternionf& b, float tolerance)
    {
        EXPECT_NEAR(std::fabs(Dot(a, b)), 1.0f, tolerance);
    }
};

TEST_F(TransformSpaceTest, DeepChainMatchesThePlainProductAndCachesOnlyWhatTheWalkReached)
{
    std::vector<Transform*> chain = MakeChain(40, 7);
    // Writing local values must not fill a cache. The count of filled caches further down means
    // something only if it starts from none.
    for (Transform* t : chain)
        ASSERT_FALSE(t->IsLocalToWorldCacheValid());

    Matrix4x4f world;
    // This is the one world request before the flags are checked. PlainProduct leaves the caches
    // alone, so the flags show what this single walk filled.
    chain.back()->GetLocalToWorldMatrix(world);
    EXPECT_TRUE(CompareApproximately(world, PlainProduct(chain, 39), 1e-4f));

    // From the bottom: the 31 collected ones and the 32nd (computed on its own) are cached.
    for (int fromBottom = 0; fromBottom < 40; ++fromBottom)
    {
        SCOPED_TRACE(fromBottom);
        // For 40 links the filled ones are indices 39 down to 8, which is 32 transforms; indices 7
        // to 0 were passed through without being stored.
        EXPECT_EQ(chain[39 - fromBottom]->IsLocalToWorldCacheValid(), fromBottom <= 31);
    }

    // Every transform of the chain agrees with its product, cached or not.
    for (size_t i = 0; i < chain.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(CompareApproximately(chain[i]->GetLocalToWorldMatrix(), PlainProduct(chain, i), 1e-4f));
        // The position through the ancestor walk agrees with the matrix.
        ExpectNear(chain[i]->GetPosition(), chain[i]->GetLocalToWorldMatrix().GetPosition(), 1e-4f);
    }
}

TEST_F(TransformSpaceTest, AnyDepthGivesTheSameMatrices)
{
    // A hundred links are several times the 32 that one request caches, so a single walk cannot
    // leave the whole chain filled.
    std::vector<Transform*> chain = MakeChain(100, 11);
    const Matrix4x4f first = chain.back()->GetLocalToWorldMatrix();
    // Invalidate everything and ask from the middle first, then the bottom.
    chain.front()->SetLocalPosition(chain.front()->GetLocalPosition() + Vector3f(1, 0, 0));
    // Adding 1 and subtracting it again can round the position slightly, which is why the
    // comparison with the first matrix uses a tolerance.
    chain.front()->SetLocalPosition(chain.front()->GetLocalPosition() - Vector3f(1, 0, 0));
    // With the middle filled, the request at the bottom meets a valid cache 49 links up, again
    // more than one walk stores.
    chain[50]->GetLocalToWorldMatrix();
    EXPECT_TRUE(CompareApproximately(chain.back()->GetLocalToWorldMatrix(), first, 1e-4f));
    // The tolerance is ten times wider than for 40 links, since rounding adds up over 100
    // products.
    EXPECT_TRUE(CompareApproximately(first, PlainProduct(chain, 99), 1e-3f));
}

TEST_F(TransformSpaceTest, ReadingTheWorldMatrixGivesTheCachedValueAndFillsNoCache)
{
    // Root, child and grandchild; a mirrored link makes the types differ.
    std::vector<Transform*> chain = MakeChain(4, 5);
    // The expected matrices are taken root first, so each one is composed from a parent whose
    // cache is already filled. That is the same starting point the reads below have.
    std::vector<Matrix4x4f> want(chain.size());
    std::vector<int> wantType(chain.size());
    for (size_t i = 0; i < chain.size(); ++i)
        wantType[i] = chain[i]->GetLocalToWorldMatrix(want[i]);
    // Moving the root (there and back) empties every cache below it.
    const Vector3f rootPosition = chain[0]->GetLocalPosition();
    chain[0]->SetLocalPosition(rootPosition + Vector3f(2, 0, 0));
    // The saved value is written back instead of subtracting the offset, so the position is
    // restored exactly and the matrices can be compared without a tolerance.
    chain[0]->SetLocalPosition(rootPosition);

    // ReadLocalToWorldMatrix answers from the transform's own cache or composes from its parent's
    // filled one; with neither it returns -1, and the output matrix is then not looked at.
    // Comparing the validity flag before and after shows that the read stores nothing.
    auto expectRead = [&](size_t i, bool readable) {
        SCOPED_TRACE(i);
        const bool cached = chain[i]->IsLocalToWorldCacheValid();
        Matrix4x4f got;
        const int type = chain[i]->ReadLocalToWorldMatrix(got);
        EXPECT_EQ(chain[i]->IsLocalToWorldCacheValid(), cached);
        if (!readable)
        {
            EXPECT_EQ(type, -1);
            return;
        }
        EXPECT_EQ(type, wantType[i]);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(got[k], want[i][k]) << k;
    };
    // The root needs no parent; the others wait for theirs.
    expectRead(0, true);
    // The root was just read successfully, yet its cache is still empty, so its child has nothing
    // to compose from.
    expectRead(1, false);
    expectRead(3, false);
    // Once the parent's cache is filled, its child reads; its own cache stays
    // empty, so the grandchild still cannot.
    chain[0]->GetLocalToWorldMatrix();
    expectRead(1, true);
    expectRead(2, false);
    // A filled cache is read as it is.
    chain[3]->GetLocalToWorldMatrix();
    expectRead(3, true);
    // The request on the last link also filled the links it walked through, so this one has become
    // readable without being asked for itself.
    expectRead(2, true);
}

TEST_F(TransformSpaceTest, ScaleKindsAndTransformTypes)
{
    // The kinds describe each transform's own local scale, while childType describes the world
    // matrix of the child, where the parent's scale takes part.
    struct Case
    {
        Vector3f parentScale;
        Vector3f childScale;
        int parentKind;
        int childKind;
        int childType;
    };
    // The rows show the rules. A scale within a small tolerance of 1 counts as 0, equal components
    // as 1, unequal ones as 2, and an odd number of negative components as 6, even when they are
    // equal. Two mirrors cancel: parent (-1,1,1) and child (1,-1,1) are both 6, but the child's
    // world type is 2. For the same reason (-1,-1,1) is 2 and not 6.
    const Case cases[] = {
        {{1, 1, 1}, {1, 1, 1}, 0, 0, 0},
        {{1.00005f, 1, 1}, {1, 1, 1}, 0, 0, 0},
        {{2, 2, 2}, {1, 1, 1}, 1, 0, 1},
        {{2, 2, 2}, {1, 3, 1}, 1, 2, 2},
        {{-1, 1, 1}, {1, -1, 1}, 6, 6, 2},
        {{-1, 1, 1}, {1, 1, 1}, 6, 0, 6},
        {{-2, -2, -2}, {1, 1, 1}, 6, 0, 6},
        {{-1, -1, 1}, {3, 3, 3}, 2, 1, 2},
        {{0, 0, 0}, {1, 1, 1}, 1, 0, 1},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(testing::Message() << entry.parentScale.x << " " << entry.childScale.y);
        Transform* parent = MakeTransform("P");
        Transform* child = MakeTransform("C", parent);
        parent->SetLocalScale(entry.parentScale);
        child->SetLocalScale(entry.childScale);
        EXPECT_EQ(parent->GetScaleKind(), entry.parentKind);
        EXPECT_EQ(child->GetScaleKind(), entry.childKind);
        Matrix4x4f matrix;
        EXPECT_EQ(child->GetLocalToWorldMatrix(matrix), entry.childType);
        Vector3f position;
        Quaternionf rotation;
        // The type is also answered together with position and rotation, and both routes must
        // agree on it.
        EXPECT_EQ(child->GetPositionRotationAndTransformType(position, rotation), entry.childType);
        // A fresh computation through the slow path gives the same type.
        child->SetLocalPosition(Vector3f(0, 1, 0));
        parent->GetLocalToWorldMatrix(matrix);
        EXPECT_EQ(child->GetLocalToWorldMatrix(matrix), entry.childType);
    }
}

TEST_F(TransformSpaceTest, RootMatrixIsItsOwnTRS)
{
    Transform* root = MakeTransform("Root");
    const Vector3f p(1, 2, 3);
    const Quaternionf q = Normalize(Quaternionf(0.2f, 0.3f, 0.1f, 0.9f));
    root->SetLocalPosition(p);
    root->SetLocalRotation(q);
    Matrix4x4f expected;
    // No scale is passed here, so this also checks that a new transform starts with a scale of
    // one.
    expected.SetTR(p, q);
    EXPECT_TRUE(CompareApproximately(root->GetLocalToWorldMatrix(), expected, 1e-6f));
    // The matrix was read just above and is cached by now, so the new scale shows up only if the
    // setter drops that cache.
    root->SetLocalScale(Vector3f(1, 2, 3));
    expected.SetTRS(p, q, Vector3f(1, 2, 3));
    Matrix4x4f matrix;
    EXPECT_EQ(root->GetLocalToWorldMatrix(matrix), kNonUniformScaleTransform);
    EXPECT_TRUE(CompareApproximately(matrix, expected, 1e-6f));
    // The tolerance is zero because a root's world position and rotation are its local ones and
    // must come back without rounding.
    ExpectNear(root->GetPosition(), p, 0);
    EXPECT_EQ(root->GetRotation(), q);
}

TEST_F(TransformSpaceTest, ConversionsRoundTripWithNonUniformScale)
{
    Transform* a = MakeTransform("A");
    Transform* b = MakeTransform("B", a);
    Transform* c = MakeTransform("C", b);
    // Rotated links with non-uniform scales give a sheared product that no single position,
    // rotation and scale can express. Conversions have to go through each link or the full matrix
    // to pass. No component is zero, so the inverse exists.
    a->SetLocalTRS(Vector3f(1, -2, 3), EulerToQuaternion(Vector3f(0.3f, 0.5f, -0.2f)), Vector3f(2, 0.5f, 1.5f));
    b->SetLocalTRS(Vector3f(-4, 1, 0.5f), EulerToQuaternion(Vector3f(-0.7f, 0.1f, 0.9f)), Vector3f(0.8f, 3, 1.2f));
    c->SetLocalTRS(Vector3f(0.5f, 0.5f, -1), EulerToQuaternion(Vector3f(1.1f, -0.4f, 0.2f)), Vector3f(1.5f, 1.5f, 0.25f));

    const Matrix4x4f localToWorld = c->GetLocalToWorldMatrix();
    const Matrix4x4f worldToLocal = c->GetWorldToLocalMatrix();
    EXPECT_TRUE(CompareApproximately(worldToLocal * localToWorld, Matrix4x4f::identity, 1e-4f));

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-5.0f, 5.0f);
    for (int i = 0; i < 20; ++i)
    {
        const Vector3f v(u(rng), u(rng), u(rng));
        SCOPED_TRACE(i);
        ExpectNear(c->TransformPoint(v), localToWorld.MultiplyPoint3(v), 1e-3f);
        ExpectNear(c->InverseTransformPoint(c->TransformPoint(v)), v, 1e-3f);
        // The inverse is also compared directly with the matrix, because a round trip alone would
        // pass if both directions were wrong in matching ways.
        ExpectNear(c->InverseTransformPoint(v), worldToLocal.MultiplyPoint3(v), 1e-3f);
        // Vectors take rotation and scale but no translation; directions, tested below, take
        // rotation only and so keep their length.
        ExpectNear(c->TransformVector(v), localToWorld.MultiplyVector3(v), 1e-3f);
        ExpectNear(c->InverseTransformVector(c->TransformVector(v)), v, 1e-3f);
        ExpectNear(c->InverseTransformDirection(c->TransformDirection(v)), v, 1e-4f);
        EXPECT_NEAR(Magnitude(c->TransformDirection(v)), Magnitude(v), 1e-4f) << "directions ignore scale";
    }

    // World setters land where asked.
    const Vector3f worldTarget(3, 1, -2);
    const Quaternionf worldRotation = Normalize(Quaternionf(0.4f, -0.1f, 0.3f, 0.8f));
    c->SetPosition(worldTarget);
    // The position is checked after this call, so the check also covers that setting the rotation
    // leaves the world position where it was.
    c->SetRotation(worldRotation);
    ExpectNear(c->GetPosition(), worldTarget, 1e-4f);
    ExpectSameRotation(c->GetRotation(), worldRotation, 1e-5f);
    c->SetPositionAndRotation(Vector3f(0, 0, 0), Quaternionf::identity);
    ExpectNear(c->GetPosition(), Vector3f(0, 0, 0), 1e-4f);
    ExpectSameRotation(c->GetRotation(), Quaternionf::identity, 1e-5f);

    // No scale: the world-scale matrix is the identity; with scale it holds the scale.
    Matrix4x4f scaleMatrix;
    Transform* plain = MakeTransform("Plain");
    EXPECT_EQ(plain->GetWorldScaleMatrix(scaleMatrix), kNoScaleTransform);
    // With no scale the matrix must be exactly the identity, hence the tolerance of zero.
    EXPECT_TRUE(CompareApproximately(scaleMatrix, Matrix4x4f::identity, 0.0f));
    plain->SetLocalScale(Vector3f(2, 3, 4));
    plain->SetLocalRotation(EulerToQuaternion(Vector3f(0.5f, 0, 0)));
    // Rotation and position are set as well so that the matrix has to leave them out: the expected
    // result is still the bare diagonal 2, 3, 4.
    plain->SetLocalPosition(Vector3f(7, 7, 7));
    EXPECT_EQ(plain->GetWorldScaleMatrix(scaleMatrix), kNonUniformScaleTransform);
    Matrix4x4f expectedScale;
    expectedScale.SetScale(Vector3f(2, 3, 4));
    EXPECT_TRUE(CompareApproximately(scaleMatrix, expectedScale, 1e-5f));
    ExpectNear(plain->GetLossyScale(), Vector3f(2, 3, 4), 1e-5f);
}

TEST_F(TransformSpaceTest, ZeroScaleComponentsMapToZero)
{
    Transform* parent = MakeTransform("P");
    parent->SetLocalScale(Vector3f(2, 0, 1));
    Transform* child = MakeTransform("C", parent);
    // The parent has no offset or rotation, so x is 4 / 2 = 2 and z is 6 / 1 = 6. A division by
    // the zero y scale would give infinity; that component becomes 0 instead.
    ExpectNear(child->InverseTransformPoint(Vector3f(4, 5, 6)), Vector3f(2, 0, 6), 1e-6f);
    // Setting a world position goes through the same inverse. The child therefore ends at world y
    // 0 and not at the 5 asked for, since the parent flattens that axis.
    child->SetPosition(Vector3f(4, 5, 6));
    ExpectNear(child->GetLocalPosition(), Vector3f(2, 0, 6), 1e-6f);
}

TEST_F(TransformSpaceTest, ReparentingKeepsWorldOrLocalValues)
{
    Transform* oldParent = MakeTransform("Old");
    // The old parent has unit scale, so the moved transform starts with a world scale of exactly
    // one. That is the value its lossy scale is held against after the move.
    oldParent->SetLocalTRS(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0, 0.4f, 0)), Vector3f(1, 1, 1));
    Transform* newParent = MakeTransform("New");
    newParent->SetLocalTRS(Vector3f(-3, 0, 2), EulerToQuaternion(Vector3f(0.3f, 0, 0.6f)), Vector3f(2, 1, 0.5f));
    Transform* moved = MakeTransform("Moved", oldParent);
    moved->SetLocalTRS(Vector3f(0.5f, 0, 0), EulerToQuaternion(Vector3f(0.2f, 0.1f, 0)), Vector3f(1, 1, 1));

    Vector3f position;
    Quaternionf rotation;
    moved->GetPositionAndRotation(position, rotation);
    ASSERT_TRUE(moved->SetParent(newParent, kWorldPositionStays));
    ExpectNear(moved->GetPosition(), position, 1e-4f);
    ExpectSameRotation(moved->GetRotation(), rotation, 1e-5f);
    // A rotated parent with non-uniform scale shears: only the diagonal is kept.
    const Vector3f lossy = moved->GetLossyScale();
    // The bound is wide because the shear cannot be undone by a local scale; the result only has
    // to stay in the neighbourhood of 1. The next check shows that the local scale did change to
    // make up for the new parent's 2, 1, 0.5.
    EXPECT_NEAR(lossy.x, 1.0f, 0.5f);
    EXPECT_NE(moved->GetLocalScale(), Vector3f(1, 1, 1));

    const Vector3f localPosition = moved->GetLocalPosition();
    ASSERT_TRUE(moved->SetParent(oldParent, kLocalPositionStays));
    // Keeping local values means leaving them untouched, so this comparison is exact; the world
    // position is what follows the new parent.
    EXPECT_EQ(moved->GetLocalPosition(), localPosition);
    ExpectNear(moved->GetPosition(), oldParent->TransformPoint(localPosition), 1e-5f);

    // Back to a root keeps the world placement too.
    moved->GetPositionAndRotation(position, rotation);
    ASSERT_TRUE(moved->SetParent(nullptr, kWorldPositionStays));
    // For a root the local values are the world values, so the local getters are compared with the
    // world placement recorded before the move.
    ExpectNear(moved->GetLocalPosition(), position, 1e-5f);
    ExpectSameRotation(moved->GetLocalRotation(), rotation, 1e-5f);
}

TEST_F(TransformSpaceTest, RotationSettersAndEulerAngles)
{
    Transform* t = MakeTransform("T");
    // These angles are in degrees and come back in the range from 0 up to 360: -10 is read as 350.
    t->SetLocalEulerAngles(Vector3f(0, 0, -10));
    ExpectNear(t->GetLocalEulerAngles(), Vector3f(0, 0, 350), 1e-3f);
    t->SetLocalEulerAngles(Vector3f(30, 45, 60));
    ExpectNear(t->GetLocalEulerAngles(), Vector3f(30, 45, 60), 1e-3f);

    const Quaternionf unnormalized(0, 0, 2, 0);
    t->SetLocalRotation(unnormalized);
    EXPECT_EQ(t->GetLocalRotation(), unnormalized) << "stored as given";
    // A zero quaternion has no direction to normalize, so the identity takes its place. The one
    // with length 2 below is divided by 2 and gives (0, 0, 1, 0). The plain setter does neither,
    // and its callers get back what they stored.
    t->SetLocalRotationNormalized(Quaternionf(0, 0, 0, 0));
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf::identity);
    t->SetLocalRotationNormalized(unnormalized);
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf(0, 0, 1, 0));

    // A quarter turn about world y through the transform's own origin.
    t->SetLocalRotation(Quaternionf::identity);
    t->SetLocalPosition(Vector3f(5, 0, 0));
    // The angle is in radians here, unlike the Euler angles above. A quarter turn about y takes
    // the x axis to -z, and the position stays because the turn is in place.
    t->RotateAround(Vector3f(0, 1, 0), 1.5707964f);
    ExpectNear(t->TransformDirection(Vector3f(1, 0, 0)), Vector3f(0, 0, -1), 1e-5f);
    EXPECT_EQ(t->GetLocalPosition(), Vector3f(5, 0, 0));
}

// The world values recomputed from the local values along the parent links,
// against what the getters answer; a stale world state shows as a mismatch.
void ExpectWorldValuesCurrent(const Transform& t)
{
    Matrix4x4f world = Matrix4x4f::identity;
    Quaternionf rotation = Quaternionf::identity;
    std::vector<const Transform*> up;
    // Collects the transform itself first and the root last, so the product below runs through the
    // list backwards.
    for (const Transform* walk = &t; walk != nullptr; walk = walk->GetParent())
        up.push_back(walk);
    // The decrement sits in the condition so that the unsigned index stops at 0 without wrapping:
    // for three entries the body sees 2, 1, 0.
    for (size_t i = up.size(); i-- > 0;)
    {
        Matrix4x4f local;
        local.SetTRS(up[i]->GetLocalPosition(), up[i]->GetLocalRotation(), up[i]->GetLocalScale());
        world = world * local;
        // Scale plays no part in the world rotation, not even a mirroring one. The case with z
        // scale -1 on the middle transform relies on this.
        rotation = rotation * up[i]->GetLocalRotation();
    }
    // The getters run after the expected values are complete, and those came from local values
    // only. Calling this function fills the world state of the transform, so flags must be checked
    // before it.
    const Vector3f position = t.GetPosition();
    const Vector3f point(0.25f, -1.5f, 2.0f);
    const Vector3f transformed = t.TransformPoint(point);
    const Vector3f wantTransformed = world.MultiplyPoint3(point);
    const Vector3f wantPosition = world.GetPosition();
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(position[k], wantPosition[k], 1e-4f) << t.GetName() << " position " << k;
        EXPECT_NEAR(transformed[k], wantTransformed[k], 1e-4f) << t.GetName() << " point " << k;
    }
    EXPECT_NEAR(std::fabs(Dot(t.GetRotation(), rotation)), 1.0f, 1e-5f) << t.GetName() << " rotation";
    Matrix3x3 rotationAndScale;
    t.GetWorldRotationAndScale(rotationAndScale);
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(rotationAndScale.Get(row, column), world.Get(row, column), 1e-4f) << t.GetName() << " " << row << column;
    }
}

TEST_F(TransformSpaceTest, WorldValuesFollowEveryWriteOfValuesAndLinks)
{
    struct Tree
    {
        Transform* a; // root of a, b, c
        Transform* b;
        Transform* c;
        Transform* d; // another root
    };
    struct Case
    {
        const char* name;
        // Lambdas without captures convert to this plain pointer. ASSERT_TRUE inside one returns
        // from the lambda only, so after a failed change the checks that follow still run.
        void (*change)(Tree&);
        // Rows that leave this out get true.
        bool movesTheDeepest = true;
    };
    // Nothing is flushed or notified after the deferred and silent writes, so the getters must see
    // their values at once, just as with the ordinary setters.
    const Case cases[] = {
        {"root position", [](Tree& t) { t.a->SetLocalPosition(Vector3f(4, 0, -1)); }},
        {"middle rotation", [](Tree& t) { t.b->SetLocalRotation(EulerToQuaternion(Vector3f(0.5f, -0.2f, 0.1f))); }},
        {"middle non-uniform scale", [](Tree& t) { t.b->SetLocalScale(Vector3f(2, 0.5f, -1)); }},
        {"root TRS", [](Tree& t) { t.a->SetLocalTRS(Vector3f(0, 3, 0), EulerToQuaternion(Vector3f(0, 1, 0)), Vector3f(3, 3, 3)); }},
        {"deferred root position", [](Tree& t) { t.a->SetLocalPositionDeferred(Vector3f(-2, 5, 1)); }},
        {"deferred middle rotation", [](Tree& t) { t.b->SetLocalRotationDeferred(EulerToQuaternion(Vector3f(1, 0, 0))); }},
        {"deferred middle scale", [](Tree& t) { t.b->SetLocalScaleDeferred(Vector3f(4, 1, 1)); }},
        {"silent world position and rotation",
         [](Tree& t) { t.b->SetPositionAndRotationWithoutNotification(Vector3f(7, 7, 7), EulerToQuaternion(Vector3f(0, 0, 1))); }},
        {"silent world rotation and scale", [](Tree& t) {
             Matrix3x3 m;
             m.SetScale(Vector3f(0.5f, 2, 1));
             t.b->SetWorldRotationAndScale(m);
         }},
        {"rotate around", [](Tree& t) { t.a->RotateAround(Vector3f(0, 0, 1), 0.7f); }},
        {"copied local values", [](Tree& t) { t.b->CopyLocalValues(*t.d); }},
        {"reset", [](Tree& t) { t.a->ResetToDefaults(); }},
        // The world placement stays (up to the scale's diagonal): the deepest
        // one is not required to move here.
        {"reparent keeping world", [](Tree& t) { ASSERT_TRUE(t.b->SetParent(t.d, kWorldPositionStays)); }, false},
        {"reparent keeping local", [](Tree& t) { ASSERT_TRUE(t.b->SetParent(t.d, kLocalPositionStays)); }},
        {"to the root keeping local", [](Tree& t) { ASSERT_TRUE(t.c->SetParent(nullptr, kLocalPositionStays)); }},
        {"raw move", [](Tree& t) {
             // The transform is taken off its old parent before the new link is set. These two
             // steps bypass SetParent, so dropping the world state must work without it.
             t.c->RemoveFromParent(false);
             t.c->SetParentRaw(t.d);
         }},
        // What a child that outlives its dying parent goes through.
        {"left by a dying parent", [](Tree& t) {
             t.b->RemoveFromParent(true);
             t.b->SetParentRaw(nullptr);
         }},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        Tree tree;
        tree.a = MakeTransform("A");
        tree.b = MakeTransform("B", tree.a);
        tree.c = MakeTransform("C", tree.b);
        tree.d = MakeTransform("D");
        tree.a->SetLocalTRS(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0, 0.4f, 0)), Vector3f(1, 2, 1));
        tree.b->SetLocalTRS(Vector3f(0, 1, 0), EulerToQuaternion(Vector3f(0.3f, 0, 0)), Vector3f(1, 1, 1));
        tree.c->SetLocalTRS(Vector3f(0.5f, 0, 2), Quaternionf::identity, Vector3f(1.5f, 1.5f, 1.5f));
        tree.d->SetLocalTRS(Vector3f(-3, 0, 1), EulerToQuaternion(Vector3f(0, 0, 0.9f)), Vector3f(0.5f, 1, 2));
        Transform* all[] = {tree.a, tree.b, tree.c, tree.d};
        // Every world state filled before the change.
        const Vector3f before = tree.c->GetPosition();
        // The read fills the state and the flag confirms it. Without this a change that forgets to
        // drop the state could go unnoticed, because an empty state is computed anew anyway.
        for (Transform* t : all)
            ASSERT_TRUE((t->GetPosition(), t->IsWorldStateCurrent()));
        entry.change(tree);
        // The cases move the deepest transform somewhere else in the world.
        if (entry.movesTheDeepest)
        {
            // Guards the test itself: if a change moved nothing, a stale state would pass as a
            // current one. The first case moves the root from (1,2,3) to (4,0,-1), which shifts
            // the deepest one by (3,-2,-4), a squared distance of 29.
            EXPECT_GT(SqrMagnitude(tree.c->GetPosition() - before), 1e-6f);
        }
        for (Transform* t : all)
            ExpectWorldValuesCurrent(*t);
    }
}
}

namespace
{
// The world values a getter answers, compared bit for bit.
struct WorldValues
{
    Vector3f position;
    Quaternionf rotation;
    Matrix3x3 rotationAndScale;
    int type;

    // Taking the values goes through the getters and so fills the world state of the transform.
    // Flags that matter must be read before one of these is built.
    explicit WorldValues(const Transform& t)
    {
        type = t.GetPositionRotationAndTransformType(position, rotation);
        t.GetWorldRotationAndScale(rotationAndScale);
    }
    bool operator==(const WorldValues& other) const
    {
        // Unlike ==, memcmp tells 0 from -0 and accepts NaNs with identical bits, so even a
        // different order of operations can show. Comparing member by member keeps padding between
        // them out of it.
        return std::memcmp(&position, &other.position, sizeof(position)) == 0 &&
               std::memcmp(&rotation, &other.rotation, sizeof(rotation)) == 0 &&
               std::memcmp(rotationAndScale.m_Data, other.rotationAndScale.m_Data, sizeof(rotationAndScale.m_Data)) == 0 &&
               type == other.type;
    }
};

class TransformWorldStateTest : public SceneTest
{
protected:
    // A new hierarchy with the same links and local values, none of its
    // world state filled yet: what the transform at index answers there is
    // computed from scratch.
    WorldValues FreshValues(const std::vector<Transform*>& nodes, size_t index)
    {
        // Indexed like nodes; null means not built yet. Only the requested transform and its
        // ancestors are built, and since they are separate objects, reading them fills nothing in
        // the hierarchy under test.
        std::vector<Transform*> twin(nodes.size(), nullptr);
        // A std::function is used because the lambda calls itself to build the parent before the
        // child.
        std::function<Transform*(size_t)> make = [&](size_t i) -> Transform* {
            if (twin[i] != nullptr)
                return twin[i];
            Transform* parent = nullptr;
            // Each parent must itself be in nodes. Otherwise find returns the end and the index
            // runs past both vectors.
            if (const Transform* real = nodes[i]->GetParent())
                parent = make(static_cast<size_t>(std::find(nodes.begin(), nodes.end(), real) - nodes.begin()));
            Transform* t = MakeTransform("Twin", parent);
            t->SetLocalRotation(nodes[i]->GetLocalRotation());
            t->SetLocalPosition(nodes[i]->GetLocalPosition());
            t->SetLocalScale(nodes[i]->GetLocalScale());
            twin[i] = t;
            return t;
        };
        return WorldValues(*make(index));
    }
};

// Writes of every kind in random order, with reads in between that fill the
// world state of some transforms and not of others (children before their
// parents, one child of several, a subtree after a reparent): whatever a
// getter answers equals what a fresh hierarchy answers.
TEST_F(TransformWorldStateTest, AnyMixOfWritesAndReadsAnswersAsAFreshHierarchy)
{
    for (unsigned seed : {1u, 2u, 3u, 4u})
    {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const int count = 12;
        // Returns 0 to n - 1, so n must be positive. Each call consumes one draw, so an added or
        // removed call changes the whole sequence that follows for a seed.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto randomRotation = [&] { return Normalize(Quaternionf(u(rng), u(rng), u(rng), 1.5f + u(rng))); };
        // A third of the scales are one, a third uniform and a third non-uniform, with z mirrored
        // in a quarter of the last. Each magnitude is at least 0.5, so no component is zero and
        // world positions can be converted back to local ones.
        auto randomScale = [&] {
            const int kind = pick(3);
            if (kind == 0)
                return Vector3f(1, 1, 1);
            const float s = 1.0f + 0.5f * u(rng);
            return kind == 1 ? Vector3f(s, s, s) : Vector3f(s, 1.0f + 0.5f * u(rng), pick(4) == 0 ? -1.0f : 1.0f);
        };
        std::vector<Transform*> nodes;
        for (int i = 0; i < count; ++i)
        {
            // Parents are picked among earlier nodes, so no cycle can arise. The test on i comes
            // first because pick(0) would divide by zero. About one node in four after the first
            // becomes another root.
            Transform* parent = i > 0 && pick(4) != 0 ? nodes[pick(i)] : nullptr;
            Transform* t = MakeTransform("Node", parent);
            t->SetLocalTRS(Vector3f(u(rng), u(rng), u(rng)), randomRotation(), randomScale());
            nodes.push_back(t);
        }
        for (int step = 0; step < 400; ++step)
        {
            SCOPED_TRACE(step);
            Transform& t = *nodes[pick(count)];
            switch (pick(9))
            {
                case 0: t.SetLocalPosition(Vector3f(u(rng), u(rng), u(rng))); break;
                case 1: t.SetLocalRotation(randomRotation()); break;
                case 2: t.SetLocalScale(randomScale()); break;
                case 3:
                    if (pick(2) == 0)
                        t.SetLocalPositionDeferred(Vector3f(u(rng), u(rng), u(rng)));
                    else
                        t.SetLocalRotationDeferred(randomRotation());
                    break;
                case 4: t.SetPosition(Vector3f(u(rng), u(rng), u(rng))); break;
                case 5:
                {
                    Transform* parent = pick(4) == 0 ? nullptr : nodes[pick(count)];
                    // A transform must not be hung below itself. IsChildOf also holds for the
                    // transform itself, so picking t as its own parent is skipped here too.
                    if (parent == nullptr || !parent->IsChildOf(&t))
                    {
                        ASSERT_TRUE(t.SetParent(parent, pick(2) == 0 ? kWorldPositionStays : kLocalPositionStays));
                    }
                    break;
                }
                // Changing the order among siblings must leave world values alone while the
                // parent's list of children is rearranged.
                case 6: t.SetSiblingIndex(pick(3), true); break;
                // Picks 7 and 8 both land here, so about two steps in nine are plain reads that
                // leave a mix of filled and empty states.
                default: (void)t.GetPosition(); break;
            }
            // Runs of writes with no read between them, too.
            if (pick(3) == 0)
            {
                const size_t probe = static_cast<size_t>(pick(count));
                // Equality to the bit requires that composing from a filled parent performs the
                // same operations as composing down from an empty root.
                ASSERT_TRUE(WorldValues(*nodes[probe]) == FreshValues(nodes, probe)) << "transform " << probe;
            }
            // The full sweep comes after steps 49, 99 and so on up to 399, eight times per seed.
            // It fills every state, so running it more often would wipe out the partly filled
            // mixes the test is after.
            if (step % 50 == 49)
            {
                for (size_t i = 0; i < nodes.size(); ++i)
                    ASSERT_TRUE(WorldValues(*nodes[i]) == FreshValues(nodes, i)) << "transform " << i;
            }
        }
    }
}

// A child's world values are its parent's composed with its local values
// through the math operators, to the bit: rotations by the quaternion
// product, the rotation-and-scale block by the 3x3 product, the position
// through the parent's block. Scales of every kind, mirrors and zeros, and
// rotations not of unit length (they are stored as given).
TEST_F(TransformWorldStateTest, ChildWorldValuesAreTheOperatorsProductsToTheBit)
{
    const Vector3f scales[] = {Vector3f(1, 1, 1), Vector3f(2, 2, 2), Vector3f(0.5f, 3, -1), Vector3f(-1, -1, -1), Vector3f(0, 1, 4)};
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (const Vector3f& parentScale : scales)
    {
        for (const Vector3f& childScale : scales)
        {
            for (int trial = 0; trial < 20; ++trial)
            {
                SCOPED_TRACE(testing::Message() << parentScale.x << " " << childScale.x << " " << trial);
                Transform* root = MakeTransform("Root");
                Transform* parent = MakeTransform("Parent", root);
                Transform* child = MakeTransform("Child", parent);
                for (Transform* t : {root, parent, child})
                {
                    t->SetLocalRotation(Quaternionf(u(rng), u(rng), u(rng), u(rng)));
                    t->SetLocalPosition(Vector3f(u(rng), u(rng), u(rng)));
                }
                // The root's x scale lies between 0.5 and 1.5, so the parent's world block is
                // generally more than its own local rotation and scale.
                root->SetLocalScale(Vector3f(1.0f + 0.25f * u(rng), 1, 1));
                parent->SetLocalScale(parentScale);
                child->SetLocalScale(childScale);

                // The child first: its read fills the parent's state on the way.
                const WorldValues got(*child);
                const WorldValues above(*parent);
                Matrix3x3 local;
                QuaternionToMatrix3x3(child->GetLocalRotation(), local);
                // The scale applies before the rotation, so it multiplies columns: column 0 by the
                // x scale, column 1 by y, column 2 by z.
                for (int column = 0; column < 3; ++column)
                {
                    for (int row = 0; row < 3; ++row)
                        local.Get(row, column) *= childScale[column];
                }
                Matrix3x3 rotationAndScale = above.rotationAndScale;
                // The parent's block stands on the left. The order of the factors and the way the
                // terms are summed both matter, since the comparison allows no rounding
                // difference.
                rotationAndScale *= local;
                // The child's own scale does not affect its position; only the parent's rotation
                // and scale act on the local offset.
                const Vector3f position = above.position + above.rotationAndScale.MultiplyVector3(child->GetLocalPosition());
                const Quaternionf rotation = above.rotation * child->GetLocalRotation();
                EXPECT_EQ(0, std::memcmp(&got.position, &position, sizeof(position)));
                EXPECT_EQ(0, std::memcmp(&got.rotation, &rotation, sizeof(rotation)));
                EXPECT_EQ(0, std::memcmp(got.rotationAndScale.m_Data, rotationAndScale.m_Data, sizeof(rotationAndScale.m_Data)));
            }
        }
    }
}

// The drop walk follows what each parent remembers of its children. Chains
// and parents with several children, read in different orders, then a change
// high up: every transform below is dropped and answers anew; those beside
// it keep their state.
TEST_F(TransformWorldStateTest, AChangeDropsTheWholeSubtreeAndNothingBeside)
{
    struct Case
    {
        const char* name;
        // Indices into the tree below, in the order their values are read.
        std::vector<int> reads;
    };
    // 0 - 1 - 2 - 3, 1 - 4 - 5, 0 - 6; 7 a root of its own with child 8.
    const int parents[] = {-1, 0, 1, 2, 1, 4, 0, -1, 7};
    const Case cases[] = {
        {"parents first", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"deepest first", {3, 5, 6, 8}},
        {"one branch only", {3}},
        {"the other branch only", {5}},
        {"a middle one, then a leaf", {1, 5, 3}},
    };
    // The root, a transform with two branches and one inside a single branch. Changing 4 must drop
    // 4 and 5 but leave 2, 3 and 6 as they were.
    const int changed[] = {0, 1, 4};
    for (const Case& entry : cases)
    {
        for (int top : changed)
        {
            for (int kind = 0; kind < 3; ++kind)
            {
                SCOPED_TRACE(testing::Message() << entry.name << ", change at " << top << ", kind " << kind);
                std::vector<Transform*> nodes;
                for (size_t i = 0; i < std::size(parents); ++i)
                {
                    Transform* t = MakeTransform("Node", parents[i] < 0 ? nullptr : nodes[parents[i]]);
                    // Values vary with the index so that a result composed from the wrong
                    // transform does not match by chance.
                    t->SetLocalTRS(Vector3f(0.5f * static_cast<float>(i), 1, 0), EulerToQuaternion(Vector3f(0.1f * static_cast<float>(i), 0.3f, 0)),
                                   Vector3f(1, 1.0f + 0.1f * static_cast<float>(i), 1));
                    nodes.push_back(t);
                }
                for (int read : entry.reads)
                    (void)nodes[read]->GetPosition();
                // What each read order filled is recorded rather than assumed. Reading just 3
                // fills 0 to 3 on the way up, for example; a change at 1 must then leave only 0
                // current.
                std::vector<bool> current;
                for (Transform* t : nodes)
                    current.push_back(t->IsWorldStateCurrent());

                Transform& moved = *nodes[top];
                if (kind == 0)
                    moved.SetLocalPosition(Vector3f(3, -2, 1));
                else if (kind == 1)
                    moved.SetLocalRotation(EulerToQuaternion(Vector3f(0, 0, 1.2f)));
                else
                    moved.SetLocalScale(Vector3f(2, 0.5f, 1));

                for (size_t i = 0; i < nodes.size(); ++i)
                {
                    // IsChildOf includes the transform itself, so the moved one is expected to
                    // lose its state along with its descendants.
                    const bool below = nodes[i]->IsChildOf(&moved);
                    EXPECT_EQ(nodes[i]->IsWorldStateCurrent(), current[i] && !below) << "transform " << i;
                }
                // This needs its own loop after the flags: comparing values refills states,
                // including those of ancestors, and would spoil flag checks still to come.
                for (size_t i = 0; i < nodes.size(); ++i)
                    EXPECT_TRUE(WorldValues(*nodes[i]) == FreshValues(nodes, i)) << "transform " << i;
            }
        }
    }
}

// A transform that left its parent is no longer reached by the old parent's
// changes, however it left: it keeps its world state.
TEST_F(TransformWorldStateTest, ATransformThatLeftItsParentKeepsItsStateWhenTheOldParentMoves)
{
    struct Case
    {
        const char* name;
        // Each way of leaving must also make the old parent forget the child, which the later
        // change to that parent tests.
        void (*leave)(Transform& child, Transform& other);
    };
    const Case cases[] = {
        {"reparented", [](Transform& child, Transform& other) { ASSERT_TRUE(child.SetParent(&other, kLocalPositionStays)); }},
        {"made a root", [](Transform& child, Transform&) { ASSERT_TRUE(child.SetParent(nullptr, kWorldPositionStays)); }},
        {"left by a dying parent", [](Transform& child, Transform&) {
             child.RemoveFromParent(true);
             child.SetParentRaw(nullptr);
         }},
        {"raw move", [](Transform& child, Transform& other) {
             child.RemoveFromParent(false);
             child.SetParentRaw(&other);
         }},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        Transform* parent = MakeTransform("Parent");
        Transform* child = MakeTransform("Child", parent);
        Transform* other = MakeTransform("Other");
        parent->SetLocalPosition(Vector3f(1, 2, 3));
        child->SetLocalPosition(Vector3f(0, 1, 0));
        (void)child->GetPosition();
        // The child's state was filled under the old parent. Afterwards both are read again, so
        // parent and child are current when the old parent moves.
        entry.leave(*child, *other);
        (void)parent->GetPosition();
        (void)child->GetPosition();
        ASSERT_TRUE(child->IsWorldStateCurrent());

        parent->SetLocalPosition(Vector3f(-4, 0, 0));
        EXPECT_TRUE(child->IsWorldStateCurrent());
        // Shows that the move really dropped the parent's state, so the child staying current is
        // not just the result of nothing having happened.
        EXPECT_FALSE(parent->IsWorldStateCurrent());
    }
}
}
