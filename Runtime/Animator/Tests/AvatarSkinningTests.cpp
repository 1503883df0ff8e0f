/*
 * Tests two parts of avatar skinning: the search for the transform whose subtree fits a skeleton,
 * and the skin matrices taken from an animated pose. The search tests hash names and paths with
 * zlib's CRC-32 and look for them in a small scene built for each test. The matrix tests hand
 * ComputeSkinMatrices a pose and a job record, then compare the output array and the captured log.
 * The skeleton and pose helpers only point into their own vectors, so each helper has to outlive
 * the calls that use it.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Runtime/Animator/AvatarSkinning.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/MeshAnimation.h"

using namespace kinetra;

namespace
{
// CRC-32 of the text without its terminating zero. zlib returns the finished checksum, which is
// the complement of the running register; that is why the tests compare it with ~register.
uint32_t Zlib(const char* text)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text), uInt(std::strlen(text))));
}

// A skeleton held in vectors: node i has parents[i] and the path hash of paths[i].
struct TestSkeleton
{
    std::vector<SkeletonNode> nodes;
    std::vector<uint32_t> ids;
    // Points into the two vectors above, so a copied TestSkeleton would still refer to the vectors
    // of its source.
    Skeleton skeleton;

    TestSkeleton(std::vector<int32_t> parents, std::vector<const char*> paths)
    {
        for (size_t i = 0; i < parents.size(); ++i)
        {
            SkeletonNode node;
            node.m_ParentId = parents[i];
            nodes.push_back(node);
            ids.push_back(paths[i][0] == '\0' ? 0u : Zlib(paths[i]));
        }
        // The pointers are taken after the loop because push_back can reallocate the vectors.
        skeleton.m_Count = uint32_t(nodes.size());
        skeleton.m_Node = nodes.data();
        skeleton.m_ID = ids.data();
    }
};
}

class AvatarRootSearchTest : public SceneTest
{
};

// AppendPathHash returns the raw register, so a parent's value can be carried on to its children
// without hashing the path again. A '/' goes in before every name except the first: "A" extended
// by "B" hashes as "A/B".
TEST_F(AvatarRootSearchTest, PathHashesExtendTheCrcRegister)
{
    const uint32_t a = AppendPathHash(kEmptyPathRegister, "A");
    EXPECT_EQ(Zlib("A"), ~a);
    EXPECT_EQ(Zlib("A/B"), ~AppendPathHash(a, "B"));
    EXPECT_EQ(Zlib("A/B/Cee"), ~AppendPathHash(AppendPathHash(a, "B"), "Cee"));
}

TEST_F(AvatarRootSearchTest, FindsTheTransformWhoseSubtreeMatchesTheSkeleton)
{
    // Scene: Character / {Decoy / Hips, Rig / Hips / {Leg, Leg / Foot}}.
    Transform* character = MakeTransform("Character");
    Transform* decoy = MakeTransform("Decoy", character);
    MakeTransform("Hips", decoy);
    Transform* rig = MakeTransform("Rig", character);
    Transform* hips = MakeTransform("Hips", rig);
    Transform* leftLeg = MakeTransform("Leg", hips);
    Transform* rightLeg = MakeTransform("Leg", hips);
    MakeTransform("Foot", rightLeg);

    // Two skeleton children of the same path: the second takes the next sibling.
    TestSkeleton rigSkeleton({-1, 0, 1, 1, 3}, {"", "Hips", "Hips/Leg", "Hips/Leg", "Hips/Leg/Foot"});
    // The transform passed in stands for node 1 and is not counted itself: the two legs and the
    // foot make 3. Starting from rig with node 0 adds Hips and makes 4.
    EXPECT_EQ(3, CountSkeletonPathMatches(*hips, rigSkeleton.skeleton, 1, AppendPathHash(kEmptyPathRegister, "Hips")));
    // The last argument is the child index to start from: 0 finds the left leg, 1 skips it and
    // finds the right one. The register passed in is the parent's, the one returned belongs to the
    // child found.
    const PathHashChild first = FindChildByPathHash(*hips, AppendPathHash(kEmptyPathRegister, "Hips"), Zlib("Hips/Leg"), 0);
    const PathHashChild second = FindChildByPathHash(*hips, AppendPathHash(kEmptyPathRegister, "Hips"), Zlib("Hips/Leg"), 1);
    EXPECT_EQ(leftLeg, first.child);
    EXPECT_EQ(rightLeg, second.child);
    EXPECT_EQ(Zlib("Hips/Leg"), ~second.pathRegister);
    // The foot hangs below the second leg: it is only found because the
    // second "Hips/Leg" node searched from the next sibling.
    EXPECT_EQ(4, CountSkeletonPathMatches(*rig, rigSkeleton.skeleton, 0, kEmptyPathRegister));
    // Decoy matches only "Hips" and scores 1, Rig scores 4, so the better match wins although
    // Decoy comes first.
    EXPECT_EQ(rig, FindAvatarRoot(rigSkeleton.skeleton, nullptr, *character, true));

    struct Case
    {
        const char* what;
        std::vector<int32_t> parents;
        std::vector<const char*> paths;
        // Null where no transform may be returned because no path matches.
        Transform* expected;
    };
    const Case cases[] = {
        // Decoy and Rig both match "Hips": the earlier transform wins the tie.
        {"a tie keeps the earlier", {-1, 0}, {"", "Hips"}, decoy},
        {"nothing matches", {-1, 0}, {"", "Tail"}, nullptr},
        {"the start holds every path", {-1, 0, 0, 2}, {"", "Decoy", "Rig", "Rig/Hips"}, character},
    };
    for (const Case& c : cases)
    {
        TestSkeleton skeleton(c.parents, c.paths);
        EXPECT_EQ(c.expected, FindAvatarRoot(skeleton.skeleton, nullptr, *character, true)) << c.what;
    }

    // By the children's names: one hash per node.
    const uint32_t names[] = {Zlib("Leg"), Zlib("Foot"), Zlib("Arm")};
    // "Arm" names nothing in the scene, so a hash without a match must simply add nothing.
    EXPECT_EQ(2, CountChildNameMatches(*hips, 3, names));
    // The paths "x" and "y" do not occur in the scene, so hips can be found only through the name
    // hashes. Three nodes go with the three entries of names.
    TestSkeleton byName({-1, 0, 0}, {"", "x", "y"});
    EXPECT_EQ(hips, FindAvatarRoot(byName.skeleton, names, *character, false));
}

namespace
{
// A global pose matrix: rotation about z by a quarter turn (when turned),
// the given uniform scale and translation.
float4x4 PoseMatrix(bool turned, float scale, float tx, float ty, float tz)
{
    float4x4 m;
    if (turned)
    {
        // The columns are the turned axes: x goes to +y and y goes to -x, each with the length of
        // the scale.
        m.m0 = MakeFloat4(0.0f, scale, 0.0f, 0.0f);
        m.m1 = MakeFloat4(-scale, 0.0f, 0.0f, 0.0f);
    }
    else
    {
        m.m0 = MakeFloat4(scale, 0.0f, 0.0f, 0.0f);
        m.m1 = MakeFloat4(0.0f, scale, 0.0f, 0.0f);
    }
    m.m2 = MakeFloat4(0.0f, 0.0f, scale, 0.0f);
    // The fourth component stays 0 instead of 1, so a 1 in element 15 of a result must have been
    // put there by ComputeSkinMatrices.
    m.m3 = MakeFloat4(tx, ty, tz, 0.0f);
    return m;
}

struct PoseFixture
{
    std::vector<float4x4, std::allocator<float4x4>> matrices;
    // Refers to the storage of matrices, so the fixture must stay alive and in place while the
    // pose is in use.
    SkeletonMatrixPose pose;
    explicit PoseFixture(std::vector<float4x4> m) : matrices(std::move(m))
    {
        pose.m_Count = uint32_t(matrices.size());
        pose.m_X = matrices.data();
    }
};

void ExpectMatrix(const Matrix4x4f& expected, const Matrix4x4f& actual, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-5f) << what << " element " << i;
}

// Fills the matrix in index order, one column after another, so the translation is in elements 12
// to 14. Give all 16 values.
Matrix4x4f Columns(std::initializer_list<float> values)
{
    Matrix4x4f m;
    int i = 0;
    for (float v : values)
        m[i++] = v;
    return m;
}
}

TEST(SkinMatricesTest, BonesRelativeToTheRootWithoutItsScale)
{
    // Root: turned a quarter about z at (1, 2, 3); bone 1: unturned, scale 3, at (1, 5, 3).
    const uint16_t bones[] = {1, 0};
    // out follows the order of bones, not of the pose: out[0] is pose node 1 and out[1] is the
    // root itself.
    Matrix4x4f out[2];
    BoneMatrixJobRecord record;
    record.skeletonIndices = bones;
    record.rootIndex = 0;
    record.count = 2;
    record.output = out;

    // The bone sits 3 along the root's -x (its local frame is turned back by a quarter).
    const Matrix4x4f boneInRoot = Columns({0, -3, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 3, 0, 0, 1});
    const Matrix4x4f rootInRoot = Columns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // The offset from root to bone is (0, 3, 0). Measured along the root's axes (0, 1, 0) and (-1,
    // 0, 0) it becomes (3, 0, 0). Doubling the root's scale must not change this.
    for (float rootScale : {1.0f, 2.0f})
    {
        PoseFixture pose({PoseMatrix(true, rootScale, 1, 2, 3), PoseMatrix(false, 3.0f, 1, 5, 3)});
        LogCapture log;
        ComputeSkinMatrices(&pose.pose, record);
        ExpectMatrix(boneInRoot, out[0], "bone, root scale " + std::to_string(rootScale));
        // Only the root's own scale shows in its own matrix.
        const Matrix4x4f expectedRoot = rootScale == 1.0f ? rootInRoot
                                                          : Columns({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
        ExpectMatrix(expectedRoot, out[1], "root, scale " + std::to_string(rootScale));
        EXPECT_EQ(0u, log.GetCount());
    }

    // World space: the pose matrices as they are, the fourth row completed.
    PoseFixture pose({PoseMatrix(true, 1.0f, 1, 2, 3), PoseMatrix(false, 3.0f, 1, 5, 3)});
    record.worldSpace = true;
    // out[0] still holds the root-relative matrix from the loop, so the check below also shows
    // that it was replaced.
    ComputeSkinMatrices(&pose.pose, record);
    ExpectMatrix(Columns({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 1, 5, 3, 1}), out[0], "world space");
}

TEST(SkinMatricesTest, NoPoseAndIndicesPastThePoseGiveIdentityAndOneError)
{
    // Nines mark elements that were never written; neither the identity nor the poses used here
    // contain a 9.
    const Matrix4x4f garbage = Columns({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    struct Case
    {
        const char* what;
        bool pose;
        int32_t root;
        std::vector<uint16_t> bones;
        // One flag per entry of bones: true expects the identity, false expects the bone to be
        // computed as usual despite the error.
        std::vector<bool> identity;
        const char* error;
    };
    const Case cases[] = {
        {"no pose", false, 0, {0, 1, 0}, {true, true, true}, "no animated pose. thread failure."},
        {"a bone past the pose", true, 0, {0, 7, 1}, {false, true, false}, "Skin bone index outside the animator's pose."},
        {"a root past the pose", true, 5, {1}, {false}, "Skin bone index outside the animator's pose."},
    };
    for (const Case& c : cases)
    {
        PoseFixture pose({PoseMatrix(false, 1.0f, 0, 0, 0), PoseMatrix(false, 1.0f, 4, 0, 0)});
        std::vector<Matrix4x4f> out(c.bones.size(), garbage);
        BoneMatrixJobRecord record;
        record.skeletonIndices = c.bones.data();
        record.rootIndex = c.root;
        record.count = int32_t(c.bones.size());
        record.output = out.data();
        LogCapture log;
        ComputeSkinMatrices(c.pose ? &pose.pose : nullptr, record);
        // One message in total, however many bones fail: the case without a pose has three bones
        // and still logs once.
        EXPECT_EQ(1u, log.GetCount()) << c.what;
        EXPECT_EQ(1u, log.CountMessage(c.error)) << c.what;
        for (size_t k = 0; k < out.size(); ++k)
        {
            if (c.identity[k])
                ExpectMatrix(Matrix4x4f::identity, out[k], std::string(c.what) + " bone " + std::to_string(k));
            else
                EXPECT_NE(9.0f, out[k][0]) << c.what << " bone " << k << " was written";
        }
    }
    // The root past the pose leaves the bones in model space.
    PoseFixture pose({PoseMatrix(false, 1.0f, 0, 0, 0), PoseMatrix(false, 1.0f, 4, 0, 0)});
    const uint16_t bone = 1;
    Matrix4x4f out;
    BoneMatrixJobRecord record;
    record.skeletonIndices = &bone;
    // The pose has two matrices, so 2 is the first index outside it.
    record.rootIndex = 2;
    record.count = 1;
    record.output = &out;
    LogCapture log;
    ComputeSkinMatrices(&pose.pose, record);
    // Element 12 is the x translation, taken over unchanged from pose node 1.
    EXPECT_FLOAT_EQ(4.0f, out[12]);
}
