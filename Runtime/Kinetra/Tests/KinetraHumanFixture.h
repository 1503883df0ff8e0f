#pragma once
// A synthetic human for the retargeting and IK tests: a 28-node skeleton
// (root, the 24 human bones, three index-finger bones of the left hand)
// standing along +y, facing +z, arms out along x, with muscle frames whose
// twist axis runs down each bone, limits, a bind pose and bone masses.
// Owns its storage; not copyable (the records hold offset pointers into it).
#include <cmath>
#include <vector>

#include "Runtime/Kinetra/HumanRetarget.h"

namespace humanfixture
{
using namespace kinetra;

inline float4 F4(float x, float y, float z, float w = 0.0f)
{
    return MakeFloat4(x, y, z, w);
}
inline float Rad(float degrees)
{
    return degrees * 3.14159265f / 180.0f;
}
// The rotation of `degrees` about a unit axis.
inline float4 AxisQ(float x, float y, float z, float degrees)
{
    const float s = std::sin(Rad(degrees) * 0.5f);
    return F4(x * s, y * s, z * s, std::cos(Rad(degrees) * 0.5f));
}

struct Human
{
    struct Entry
    {
        int32_t bone;   // human bone, -1 for none
        int32_t parent; // node index
        float4 t;
        float4 post; // muscle frame post-rotation (twist axis down the bone)
    };

    std::vector<SkeletonNode> nodes;
    std::vector<uint32_t> ids;
    std::vector<Axes> axes;
    std::vector<xform> bind;
    std::vector<xform> localEntries, globalEntries;
    Skeleton skeleton;
    SkeletonPose bindPose, local, global;
    HandConstant leftHand;
    HumanConstant human;

    Human(const Human&) = delete;
    Human& operator=(const Human&) = delete;

    // Muscle-frame post-rotations: x along -y for the legs and spine-down
    // bones, along +y for the spine, -x for the left arm, +x for the right.
    Human()
    {
        const float4 down = AxisQ(0, 0, 1, -90), up = AxisQ(0, 0, 1, 90), left = AxisQ(0, 1, 0, 180), right = F4(0, 0, 0, 1);
        const std::vector<Entry> table = {
            {-1, -1, F4(0, 0, 0), right},
            {kHips, 0, F4(0, 1, 0), up},
            {kLeftUpperLeg, 1, F4(-0.1f, -0.05f, 0), down},
            {kLeftLowerLeg, 2, F4(0, -0.45f, 0.01f), down},
            {kLeftFoot, 3, F4(0, -0.42f, -0.01f), down},
            {kLeftToes, 4, F4(0, -0.05f, 0.12f), down},
            {kRightUpperLeg, 1, F4(0.1f, -0.05f, 0), down},
            {kRightLowerLeg, 6, F4(0, -0.45f, 0.01f), down},
            {kRightFoot, 7, F4(0, -0.42f, -0.01f), down},
            {kRightToes, 8, F4(0, -0.05f, 0.12f), down},
            {kSpine, 1, F4(0, 0.1f, 0), up},
            {kChest, 10, F4(0, 0.15f, 0), up},
            {kNeck, 11, F4(0, 0.25f, 0), up},
            {kHead, 12, F4(0, 0.1f, 0.01f), up},
            {kLeftEye, 13, F4(-0.03f, 0.06f, 0.08f), right},
            {kRightEye, 13, F4(0.03f, 0.06f, 0.08f), right},
            {kJaw, 13, F4(0, 0, 0.05f), right},
            {kLeftShoulder, 11, F4(-0.05f, 0.2f, 0), left},
            {kLeftUpperArm, 17, F4(-0.1f, 0, 0), left},
            {kLeftLowerArm, 18, F4(-0.3f, 0, -0.01f), left},
            {kLeftHand, 19, F4(-0.25f, 0, 0.01f), left},
            {kRightShoulder, 11, F4(0.05f, 0.2f, 0), right},
            {kRightUpperArm, 21, F4(0.1f, 0, 0), right},
            {kRightLowerArm, 22, F4(0.3f, 0, -0.01f), right},
            {kRightHand, 23, F4(0.25f, 0, 0.01f), right},
            {-1, 20, F4(-0.08f, 0, 0.02f), left}, // left index proximal
            {-1, 25, F4(-0.03f, 0, 0), left},
            {-1, 26, F4(-0.02f, 0, 0), left},
        };
        for (size_t i = 0; i < table.size(); ++i)
        {
            const Entry& n = table[i];
            nodes.push_back({n.parent, i == 0 ? -1 : int32_t(axes.size())});
            ids.push_back(uint32_t(5000 + i));
            xform x;
            x.t = n.t;
            bind.push_back(x);
            if (i == 0)
                continue;
            Axes a;
            a.m_PostQ = n.post;
            a.m_PreQ = n.post; // muscle value 0 is the bind rotation (identity)
            a.m_LimitMin = F4(-Rad(40), -Rad(50), -Rad(60));
            a.m_LimitMax = F4(Rad(40), Rad(50), Rad(70));
            a.m_Type = i % 3 == 0 ? 1u : 0u;
            const float4 child = i + 1 < table.size() && table[i + 1].parent == int32_t(i) ? table[i + 1].t : F4(0, 0, 0);
            a.m_Length = std::sqrt(child.x * child.x + child.y * child.y + child.z * child.z);
            if (n.bone == kLeftFoot || n.bone == kRightFoot)
                a.m_Length = 0.08f;
            axes.push_back(a);
            if (n.bone >= 0)
            {
                human.m_HumanBoneIndex[n.bone] = int32_t(i);
                human.m_HumanBoneMass[n.bone] = 1.0f + 0.25f * float(n.bone % 4);
            }
        }
        leftHand.m_HandBoneIndex[kPhalangeCount * 1 + 0] = 25; // index finger
        leftHand.m_HandBoneIndex[kPhalangeCount * 1 + 1] = 26;
        leftHand.m_HandBoneIndex[kPhalangeCount * 1 + 2] = 27;
        localEntries = bind;
        globalEntries = bind;
        Relink();
    }

    // Points the records at the vectors (after a test edits them).
    void Relink()
    {
        skeleton.m_Count = uint32_t(nodes.size());
        skeleton.m_Node = nodes.data();
        skeleton.m_ID = ids.data();
        skeleton.m_AxesCount = uint32_t(axes.size());
        skeleton.m_AxesArray = axes.data();
        bindPose.m_Count = local.m_Count = global.m_Count = uint32_t(nodes.size());
        bindPose.m_X = bind.data();
        local.m_X = localEntries.data();
        global.m_X = globalEntries.data();
        human.m_Skeleton = &skeleton;
        human.m_SkeletonPose = &bindPose;
        human.m_LeftHand = &leftHand;
        human.m_HasLeftHand = 1;
    }

    int32_t Node(int32_t bone) const { return human.m_HumanBoneIndex[bone]; }
    const Axes& AxesOf(int32_t bone) const { return axes[nodes[Node(bone)].m_AxesId]; }
    // Drops a bone from the human map (its node stays in the skeleton).
    void Remove(int32_t bone) { human.m_HumanBoneIndex[bone] = -1; }
    void ToGlobal() { LocalToGlobalPose(skeleton, local, global); }
};
}
