// Skeleton node lookup, node maps, pose records and the local/global
// conversions, whole and by chain, with xforms and with matrices.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"
#include "Runtime/Kinetra/Skeleton.h"

using namespace kinetra;

namespace
{
// A skeleton over vectors the test owns (the OffsetPtrs point into them).
struct TestSkeleton
{
    std::vector<SkeletonNode> nodes;
    std::vector<uint32_t> ids;
    Skeleton skeleton;

    // Nodes get no muscle frame (-1). Without explicit IDs node i is given 1000 + i, so IDs are
    // unique and cannot be mistaken for node indices.
    TestSkeleton(std::vector<int32_t> parents, std::vector<uint32_t> nodeIds = {})
    {
        for (int32_t p : parents)
            nodes.push_back({p, -1});
        ids = nodeIds.empty() ? std::vector<uint32_t>(parents.size()) : nodeIds;
        if (nodeIds.empty())
            for (size_t i = 0; i < ids.size(); ++i)
                ids[i] = uint32_t(1000 + i);
        skeleton.m_Count = uint32_t(nodes.size());
        // An empty skeleton is given null pointers here, whatever data() would return for an empty
        // vector.
        skeleton.m_Node = nodes.empty() ? nullptr : nodes.data();
        skeleton.m_ID = ids.empty() ? nullptr : ids.data();
    }
};

// A pose record over a vector of entries.
template<class T>
struct TestPose
{
    std::vector<T> entries;
    SkeletonPoseT<T> pose;
    // The pose points at the vector's buffer, so `entries` must keep its size afterwards;
    // assigning a vector of equal length is fine, growing it is not.
    explicit TestPose(size_t count, const T& fill = T()) : entries(count, fill)
    {
        pose.m_Count = uint32_t(count);
        pose.m_X = entries.data();
    }
};

float4 F4(float x, float y, float z, float w)
{
    return MakeFloat4(x, y, z, w);
}

xform MakeX(float4 t, float4 q, float4 s)
{
    xform x;
    x.t = t;
    x.q = q;
    x.s = s;
    return x;
}

// A seeded random skeleton: each node's parent is any earlier node.
TestSkeleton RandomSkeleton(int count, std::mt19937& rng)
{
    std::vector<int32_t> parents = {-1};
    // Drawing from 0 to i - 1 puts each parent before its child, so one pass in index order finds
    // a parent's global already computed.
    for (int i = 1; i < count; ++i)
        parents.push_back(int32_t(std::uniform_int_distribution<int>(0, i - 1)(rng)));
    // The unnamed object is built straight in the caller's variable (guaranteed since C++17), so
    // the skeleton's pointers still refer to the vectors beside it.
    return TestSkeleton(parents);
}

xform RandomX(std::mt19937& rng, bool uniformScale)
{
    // Scales between 0.5 and 2 stay away from zero, so each transform can be inverted and the
    // round trips lose little precision.
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), s(0.5f, 2.0f);
    float4 q = F4(u(rng), u(rng), u(rng), u(rng));
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q = F4(q.x / n, q.y / n, q.z / n, q.w / n);
    const float sx = s(rng);
    // C++ does not fix the order in which arguments are evaluated, so a seed need not give the
    // same lanes with each compiler. The tests compare results with one another, not with stored
    // numbers.
    return MakeX(F4(u(rng) * 3, u(rng) * 3, u(rng) * 3, 0), q,
                 uniformScale ? F4(sx, sx, sx, 1) : F4(sx, s(rng), s(rng), 1));
}

void ExpectNear(const float4& a, const float4& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
    EXPECT_NEAR(a.w, b.w, tolerance) << what;
}

// q and -q are one rotation.
void ExpectSameRotation(const float4& a, const float4& b, float tolerance)
{
    // A negative dot product means the two quaternions lie in opposite hemispheres; b is then
    // negated before the lanes are compared.
    const float sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0 ? -1.0f : 1.0f;
    ExpectNear(a, F4(sign * b.x, sign * b.y, sign * b.z, sign * b.w), tolerance, "rotation");
}

// Stricter than comparing floats: 0 and -0 differ here. It is meant for results that must come
// from exactly the same arithmetic or from a plain copy.
bool SameBytes(const xform& a, const xform& b)
{
    return std::memcmp(&a, &b, sizeof(xform)) == 0;
}

TEST(KinetraSkeleton, FindAndMapNodesById)
{
    // Node IDs 7, 5, 7, 9: a shared ID finds the lower node.
    TestSkeleton from({-1, 0, 1, 1}, {7, 5, 7, 9});
    EXPECT_EQ(0, FindSkeletonNodeById(from.skeleton, 7));
    EXPECT_EQ(3, FindSkeletonNodeById(from.skeleton, 9));
    // An ID that no node carries gives -1.
    EXPECT_EQ(-1, FindSkeletonNodeById(from.skeleton, 8));

    TestSkeleton to({-1, 0, 1}, {9, 7, 4});
    // The fill of -2 is neither a node nor the -1 of a missing match, so an entry that was skipped
    // would show.
    std::vector<int32_t> map(4, -2);
    EXPECT_EQ(map.data(), MapSkeletonNodes(map.data(), from.skeleton, to.skeleton));
    // ID 7 is node 1 of `to` for both nodes that carry it, ID 5 has no match and ID 9 is node 0.
    EXPECT_EQ((std::vector<int32_t>{1, -1, 1, 0}), map);

    // Nodes 0 and 2 both map to 1: the later wins; node 2 of `to` has none.
    std::vector<int32_t> inverse(3, 77);
    // The inverse has one entry per node of `to`, so its length is 3 while the map's is 4.
    InvertNodeMap(inverse.data(), map.data(), from.skeleton, to.skeleton);
    EXPECT_EQ((std::vector<int32_t>{3, 2, -1}), inverse);

    // An empty `from` leaves the map alone.
    TestSkeleton empty({});
    // The lone entry holds a marker; writing even one element for the empty skeleton would replace
    // it.
    std::vector<int32_t> untouched = {42};
    MapSkeletonNodes(untouched.data(), empty.skeleton, to.skeleton);
    EXPECT_EQ(42, untouched[0]);
}

TEST(KinetraSkeleton, PosesAreCreatedAsIdentityAndFreedWhole)
{
    // Declared before anything it allocates for, and its destructor reports blocks that are still
    // live when the test ends.
    CheckingAllocator allocator;
    TestSkeleton three({-1, 0, 0});
    SkeletonPose* pose = CreateSkeletonPose(three.skeleton, allocator);
    ASSERT_EQ(3u, pose->m_Count);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(SameBytes(xform(), pose->m_X[i]));
    // The entries must start on a 16-byte boundary, which is what aligned four-lane loads need.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pose->m_X.Get()) % 16);
    SkeletonMatrixPose* matrices = CreateSkeletonMatrixPose(three.skeleton, allocator);
    ASSERT_EQ(3u, matrices->m_Count);
    ExpectNear(F4(1, 0, 0, 0), matrices->m_X[2].m0, 0, "m0");
    // The translation of an identity matrix has w 0 here, not the 1 of a conventional 4x4
    // identity.
    ExpectNear(F4(0, 0, 0, 0), matrices->m_X[2].m3, 0, "m3");
    // Each pose takes two blocks: the record aligned to 8, then its entries aligned to 16. The two
    // poses made so far give the pair twice.
    EXPECT_EQ((std::vector<size_t>{8, 16, 8, 16}), allocator.Alignments());

    TestSkeleton none({});
    SkeletonPose* empty = CreateSkeletonPose(none.skeleton, allocator);
    EXPECT_EQ(0u, empty->m_Count);
    EXPECT_TRUE(empty->m_X.IsNull());

    DestroySkeletonPose(pose, allocator);
    DestroySkeletonPose(matrices, allocator);
    DestroySkeletonPose(empty, allocator);
    // The entry type is written out because it cannot be deduced from a null pointer. Destroying
    // null does nothing.
    DestroySkeletonPose<xform>(nullptr, allocator);
    EXPECT_EQ(0u, allocator.LiveCount());
}

TEST(KinetraSkeleton, CopiesAndScattersOnlyTheCommonEntries)
{
    const xform mark = MakeX(F4(1, 2, 3, 4), F4(0, 0, 0, 1), F4(2, 2, 2, 1));
    // The shorter pose sets the limit: ten entries into seven copies seven and must not write past
    // the end.
    TestPose<xform> ten(10, mark), seven(7);
    CopySkeletonPose(ten.pose, seven.pose);
    for (const xform& x : seven.entries)
        EXPECT_TRUE(SameBytes(mark, x));

    // Now the source is shorter, so the last three entries keep the identity they were created
    // with.
    TestPose<xform> small(7, mark), large(10);
    CopySkeletonPose(small.pose, large.pose);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(SameBytes(i < 7 ? mark : xform(), large.entries[i])) << i;

    TestPose<xform> scattered(4);
    // Entry i of the source goes to place index[i] of the destination: 0 to 3 and 1 to 1.
    const int32_t index[2] = {3, 1};
    TestPose<xform> two(2);
    two.entries[0] = mark;
    ScatterSkeletonPose(two.pose, scattered.pose, 2, index);
    EXPECT_TRUE(SameBytes(mark, scattered.entries[3]));
    EXPECT_TRUE(SameBytes(xform(), scattered.entries[1]));
    EXPECT_TRUE(SameBytes(xform(), scattered.entries[0]));
}

TEST(KinetraSkeleton, OneNodeSkeletonOnlyCopiesTheRoot)
{
    TestSkeleton one({-1});
    // Both poses have room for two entries although the skeleton has one node, so the test shows
    // that the node count decides how much is written.
    TestPose<xform> local(2, MakeX(F4(1, 2, 3, 0), F4(0, 0.6f, 0, 0.8f), F4(2, 2, 2, 1)));
    const xform sentinel = MakeX(F4(9, 9, 9, 9), F4(9, 9, 9, 9), F4(9, 9, 9, 9));
    TestPose<xform> global(2, sentinel);
    LocalToGlobalPose(one.skeleton, local.pose, global.pose);
    EXPECT_TRUE(SameBytes(local.entries[0], global.entries[0]));
    EXPECT_TRUE(SameBytes(sentinel, global.entries[1]));
}

TEST(KinetraSkeleton, LocalToGlobalAndBackOnASeededSkeleton)
{
    std::mt19937 rng(30);
    TestSkeleton s = RandomSkeleton(30, rng);
    TestPose<xform> local(30), global(30), back(30), chain(30);
    // The scales are not uniform; transforms keep one scale per axis, so each axis must survive
    // the round trip.
    for (xform& x : local.entries)
        x = RandomX(rng, false);
    LocalToGlobalPose(s.skeleton, local.pose, global.pose);

    // Back to local node by node (stop at the node itself).
    for (int32_t i = 0; i < 30; ++i)
        GlobalToLocalChain(s.skeleton, global.pose, back.pose, i, i);
    for (int i = 0; i < 30; ++i)
    {
        SCOPED_TRACE(i);
        ExpectNear(local.entries[i].t, back.entries[i].t, 1e-5f, "t");
        // The way back may yield the negated quaternion, so rotations are compared without regard
        // to sign.
        ExpectSameRotation(local.entries[i].q, back.entries[i].q, 1e-5f);
        ExpectNear(local.entries[i].s, back.entries[i].s, 1e-5f, "s");
    }

    // A chain to the root gives the whole-pose globals of the chain.
    LocalToGlobalChain(s.skeleton, local.pose, chain.pose, 29, -1);
    // Only the path from node 29 to the root is compared, since that is all the chain call was
    // asked for. Its results must equal the whole-pose ones byte for byte, which holds while both
    // compose in the same order with the same operations.
    for (int32_t n = 29; n != -1; n = s.nodes[n].m_ParentId)
        EXPECT_TRUE(SameBytes(global.entries[n], chain.entries[n])) << n;

    // Rotation-only chains agree with the full ones on q.
    TestPose<xform> rotations(30);
    GlobalRotationChain(s.skeleton, local.pose, rotations.pose, 29, -1);
    for (int32_t n = 29; n != -1; n = s.nodes[n].m_ParentId)
        ExpectNear(global.entries[n].q, rotations.entries[n].q, 0.0f, "global q");
    // The same pose is used again: it held global rotations and now receives the local ones worked
    // out from the full globals.
    LocalRotationChain(s.skeleton, global.pose, rotations.pose, 29, -1);
    for (int32_t n = 29; n != -1; n = s.nodes[n].m_ParentId)
        ExpectSameRotation(local.entries[n].q, rotations.entries[n].q, 1e-5f);
}

TEST(KinetraSkeleton, ChainsStopAtTheGivenNode)
{
    // 0 <- 1 <- 2 <- 3
    TestSkeleton s({-1, 0, 1, 2});
    std::mt19937 rng(4);
    TestPose<xform> local(4), global(4);
    for (xform& x : local.entries)
        x = RandomX(rng, false);
    LocalToGlobalPose(s.skeleton, local.pose, global.pose);

    // Globals of 0 and 1 known: evaluating 3 with stop 2 recomputes 2 and 3 only.
    TestPose<xform> partial(4);
    // The chain starts at node 2, whose global is its parent's global composed with its own local.
    // Node 1 therefore has to be filled in beforehand.
    partial.entries[1] = global.entries[1];
    const xform sentinel = MakeX(F4(5, 5, 5, 5), F4(5, 5, 5, 5), F4(5, 5, 5, 5));
    // Marks the root so that a chain running past its stop node would be noticed.
    partial.entries[0] = sentinel;
    LocalToGlobalChain(s.skeleton, local.pose, partial.pose, 3, 2);
    EXPECT_TRUE(SameBytes(sentinel, partial.entries[0]));
    EXPECT_TRUE(SameBytes(global.entries[2], partial.entries[2]));
    EXPECT_TRUE(SameBytes(global.entries[3], partial.entries[3]));

    // Global to local from 3 with stop 2: nodes 3 and 2 only.
    TestPose<xform> locals(4, sentinel);
    GlobalToLocalChain(s.skeleton, global.pose, locals.pose, 3, 2);
    EXPECT_TRUE(SameBytes(sentinel, locals.entries[1]));
    // This shows only that node 2 was written; the values of converted locals are compared in the
    // round-trip test.
    EXPECT_FALSE(SameBytes(sentinel, locals.entries[2]));
}

TEST(KinetraSkeleton, GlobalToLocalChainInPlaceMatchesTwoPoses)
{
    std::mt19937 rng(8);
    TestSkeleton s = RandomSkeleton(12, rng);
    TestPose<xform> local(12), global(12), separate(12), inPlace(12);
    for (xform& x : local.entries)
        x = RandomX(rng, false);
    LocalToGlobalPose(s.skeleton, local.pose, global.pose);
    separate.entries = global.entries;
    // Both targets start as copies of the globals, so entries off the chain agree as well and all
    // twelve can be compared below. The vectors are equally long, so the poses still point at the
    // right buffers.
    inPlace.entries = global.entries;
    GlobalToLocalChain(s.skeleton, global.pose, separate.pose, 11, -1);
    // In place, a node has to be converted before its parent, because its local is worked out from
    // the parent's global. Going root first would overwrite that global too early.
    GlobalToLocalChain(s.skeleton, inPlace.pose, inPlace.pose, 11, -1);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(SameBytes(separate.entries[i], inPlace.entries[i])) << i;

    TestPose<float4x4> globalM(12), separateM(12), inPlaceM(12);
    PoseToMatrices(global.pose, globalM.pose);
    inPlaceM.entries = globalM.entries;
    GlobalToLocalMatrixChain(s.skeleton, globalM.pose, separateM.pose, 11, -1);
    GlobalToLocalMatrixChain(s.skeleton, inPlaceM.pose, inPlaceM.pose, 11, -1);
    // Here only the chain is compared, because the separate matrices started as identity and not
    // as copies of the globals.
    for (int32_t n = 11; n != -1; n = s.nodes[n].m_ParentId)
        EXPECT_EQ(0, std::memcmp(&separateM.entries[n], &inPlaceM.entries[n], sizeof(float4x4))) << n;
}

TEST(KinetraSkeleton, MatrixPosesAgreeWithXformPoses)
{
    std::mt19937 rng(16);
    TestSkeleton s = RandomSkeleton(20, rng);
    TestPose<xform> local(20), global(20);
    for (xform& x : local.entries)
        x = RandomX(rng, true); // uniform scales: matrices and xforms compose alike
    LocalToGlobalPose(s.skeleton, local.pose, global.pose);
    TestPose<float4x4> localM(20), globalM(20), expectedM(20), backM(20), chainM(20);
    PoseToMatrices(local.pose, localM.pose);
    PoseToMatrices(global.pose, expectedM.pose);
    // The matrix path must land on the same globals as composing transforms first and converting
    // afterwards, within rounding.
    LocalToGlobalMatrixPose(s.skeleton, localM.pose, globalM.pose);
    LocalToGlobalMatrixChain(s.skeleton, localM.pose, chainM.pose, 19, -1);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE(i);
        ExpectNear(expectedM.entries[i].m0, globalM.entries[i].m0, 1e-4f, "m0");
        ExpectNear(expectedM.entries[i].m1, globalM.entries[i].m1, 1e-4f, "m1");
        ExpectNear(expectedM.entries[i].m2, globalM.entries[i].m2, 1e-4f, "m2");
        ExpectNear(expectedM.entries[i].m3, globalM.entries[i].m3, 1e-4f, "m3");
    }
    // Whole pose and chain do the same matrix products, so here not even rounding may differ.
    for (int32_t n = 19; n != -1; n = s.nodes[n].m_ParentId)
        EXPECT_EQ(0, std::memcmp(&globalM.entries[n], &chainM.entries[n], sizeof(float4x4))) << n;
    for (int32_t i = 0; i < 20; ++i)
        GlobalToLocalMatrixChain(s.skeleton, globalM.pose, backM.pose, i, i);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE(i);
        ExpectNear(localM.entries[i].m0, backM.entries[i].m0, 1e-4f, "m0");
        ExpectNear(localM.entries[i].m3, backM.entries[i].m3, 1e-4f, "m3");
    }

    // Scatter into matrices: the same matrices at the given places.
    TestPose<float4x4> scattered(20);
    const int32_t index[2] = {19, 0};
    // Source entry 0 goes to matrix 19 and entry 1 to matrix 0, converted on the way just as
    // PoseToMatrices does it.
    ScatterPoseToMatrices(global.pose, scattered.pose, 2, index);
    EXPECT_EQ(0, std::memcmp(&expectedM.entries[0], &scattered.entries[19], sizeof(float4x4)));
    EXPECT_EQ(0, std::memcmp(&expectedM.entries[1], &scattered.entries[0], sizeof(float4x4)));
}

TEST(KinetraSkeleton, ZeroScaleParentMatrixIsTakenAsIdentity)
{
    TestSkeleton s({-1, 0});
    TestPose<float4x4> global(2), local(2);
    global.entries[0].m0 = F4(0, 0, 0, 0); // scale x 0: no inverse
    global.entries[0].m3 = F4(1, 2, 3, 0);
    global.entries[1].m0 = F4(0.5f, 0.25f, 0, 0);
    global.entries[1].m1 = F4(0, 2, 0, 0);
    global.entries[1].m3 = F4(4, 6, 8, 0);
    GlobalToLocalMatrixChain(s.skeleton, global.pose, local.pose, 1, -1);
    // Walks the four lanes of m0 in memory order, because a division by the zero scale would
    // surface there as NaN.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_FALSE(std::isnan((&local.entries[1].m0.x)[lane]));
    ExpectNear(F4(0.5f, 0.25f, 0, 0), local.entries[1].m0, 0, "m0");
    ExpectNear(F4(0, 2, 0, 0), local.entries[1].m1, 0, "m1");
    // The parent's translation still counts even though its rotation and scale are replaced: (4,
    // 6, 8) - (1, 2, 3).
    ExpectNear(F4(3, 4, 5, 0), local.entries[1].m3, 0, "m3");
    // The parentless root is copied.
    EXPECT_EQ(0, std::memcmp(&global.entries[0], &local.entries[0], sizeof(float4x4)));
}

TEST(KinetraSkeleton, ZeroLengthRotationsDoNotSpreadNaN)
{
    TestSkeleton s({-1, 0, 1});
    TestPose<xform> local(3), global(3);
    // A quaternion of length zero cannot be normalised; dividing by its length would give NaN,
    // which composition would hand on to node 2.
    local.entries[1].q = F4(0, 0, 0, 0);
    LocalToGlobalPose(s.skeleton, local.pose, global.pose);
    ExpectNear(F4(0, 0, 0, 1), global.entries[1].q, 1e-6f, "q1");
    // Node 2 has the identity as its own rotation, so its global shows directly what it took over
    // from node 1.
    ExpectNear(F4(0, 0, 0, 1), global.entries[2].q, 1e-6f, "q2");
}
}
