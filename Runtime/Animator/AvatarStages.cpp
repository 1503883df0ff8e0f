#include "Runtime/Animator/AvatarStages.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Kinetra/HumanIK.h"
#include "Runtime/Kinetra/HumanMath.h"
#include "Runtime/Kinetra/HumanRetarget.h"
#include "Runtime/Kinetra/Xform.h"

namespace kinetra
{
namespace
{
using human::V;
using X = math::xformv<V>;
constexpr float kPi = 3.14159265f;

float SafeW(float w)
{
    return w == 0.0f ? 1e-6f : w;
}

const HumanConstant* Human(const AvatarConstant& avatar)
{
    return AvatarIsHuman(avatar) ? avatar.m_Human.Get() : nullptr;
}

// m applied in place: (t + rotate(q, d.t s), q d.q, s d.s).
void Move(xform& x, const xform& d)
{
    const X a = X::Load(x);
    x.t = human::Store(a.t + math::qrotate(a.q, human::Load(d.t) * a.s));
    x.q = human::Store(math::qnormalize(math::qmul(a.q, human::Load(d.q))));
    x.s = human::Store(a.s * human::Load(d.s));
}

// Foot speed: the delta applied to the goal, against the previous goal, in its frame.
float FootSpeed(const xform& d, const float4& goal, const xform& previous, float dt)
{
    V m = human::Load(d.t) + math::qrotate(human::Load(d.q), human::Load(d.s) * human::Load(goal)) - human::Load(previous.t);
    m = math::qrotate(math::conj(human::Load(previous.q)), m) / human::Load(previous.s);
    return human::Length3(m) / dt;
}

void ClearGoalWeights(HumanPose& pose)
{
    for (HumanGoal& g : pose.m_GoalArray)
        g.m_WeightT = g.m_WeightR = g.m_HintWeightT = 0.0f;
    pose.m_LookAtWeight = float4();
}

// The xform of a matrix: orthonormalised axes, their scales, column 3.
xform MatrixToXform(const float4x4& m)
{
    xform x;
    x.t = MakeFloat4(m.m3.x, m.m3.y, m.m3.z, 0.0f);
    const V c0 = human::Load(m.m0), c1 = human::Load(m.m1), c2 = human::Load(m.m2);
    V ax = V::Set(1, 0, 0, 0), ay = V::Set(0, 1, 0, 0), az = V::Set(0, 0, 1, 0);
    const float l0 = human::Length3(c0);
    if (l0 > 1e-6f)
    {
        const V nx = c0 / V::Splat(l0);
        const float along = nx.x() * c1.x() + nx.y() * c1.y() + nx.z() * c1.z();
        const V perp = c1 - nx * V::Splat(along);
        const float lp = human::Length3(perp);
        if (lp > 1e-6f)
        {
            ax = V::Set(nx.x(), nx.y(), nx.z(), 0);
            ay = perp / V::Splat(lp);
            ay = V::Set(ay.x(), ay.y(), ay.z(), 0);
            az = cross3(ax, ay);
        }
    }
    x.q = human::Store(human::FrameToQuaternion(ax, ay, az));
    const auto dot = [](const V& a, const V& b) { return a.x() * b.x() + a.y() * b.y() + a.z() * b.z(); };
    x.s = MakeFloat4(dot(c0, ax), dot(c1, ay), dot(c2, az), 1.0f);
    return x;
}

}

void ApplyHumanRootMotion(const AvatarConstant& avatar, const AvatarInputBlock& input, AvatarMemoryBlock& memory,
                          AvatarOutputBlock& output, AvatarStageScratch& scratch)
{
    const HumanConstant* human = Human(avatar);
    if (human == nullptr)
        return;
    MotionResult& r = scratch.m_Motion;
    xform d = MotionDeltaX(r);
    const float dt = r.m_TimeStep;
    const float4 l = scratch.m_SecondPose.m_GoalArray[kLeftFootGoal].m_X.t;
    const float4 rf = scratch.m_SecondPose.m_GoalArray[kRightFootGoal].m_X.t;
    const xform& pl = r.m_PrevLeftFootX;
    const xform& pr = r.m_PrevRightFootX;
    float speedLeft = 0.0f, speedRight = 0.0f;
    if (dt != 0.0f)
    {
        speedRight = FootSpeed(d, rf, pr, dt);
        speedLeft = FootSpeed(d, l, pl, dt);
    }
    if (!memory.m_FirstEval)
    {
        const V oldPivot = human::Load(pl.t) + (human::Load(pr.t) - human::Load(pl.t)) * V::Splat(memory.m_PivotWeight);
        const V diff = human::Load(memory.m_Pivot) - oldPivot;
        const float k = input.m_FeetPivotCorrection * r.m_HorizontalMotion;
        d.t = human::Store(human::Load(d.t) + math::qrotate(human::Load(d.q), human::Load(d.s) * V::Set(k * diff.x(), 0.0f, k * diff.z(), diff.w())));
        SetMotionVelocityFromDelta(r, d.t);
    }
    const float sum = speedLeft + speedRight;
    float offset = 0.0f;
    if (sum > 0.0f)
    {
        const float w = std::max(speedLeft / sum, 0.0f);
        offset = w > 1.0f ? 0.5f : w - 0.5f;
    }
    memory.m_PivotWeight = 0.5f + offset * r.m_HorizontalMotion;
    memory.m_Pivot = human::Store(human::Load(l) + (human::Load(rf) - human::Load(l)) * V::Splat(memory.m_PivotWeight));
    const float scale = human->m_Skeleton.IsNull() || human->m_Skeleton->m_Count == 0 ? 1.0f : human->m_Scale;
    d.t = human::Store(human::Load(d.t) * V::Splat(scale));
    output.m_RootX = memory.m_AvatarX;
    Move(output.m_RootX, d);
}

void ApplyGenericRootMotion(const AvatarConstant& avatar, const AvatarInputBlock&, AvatarStageScratch& scratch,
                            AvatarMemoryBlock& memory)
{
    xform d = MotionDeltaX(scratch.m_Motion);
    if (const HumanConstant* human = Human(avatar))
        d.t = human::Store(human::Load(d.t) * V::Splat(human->m_Scale));
    Move(memory.m_AvatarX, d);
}

void RetargetHumanPose(const AvatarConstant& avatar, const AvatarInputBlock& input, AvatarStageScratch& scratch,
                       AvatarMemoryBlock& memory, AvatarOutputBlock& output, bool singleLayer)
{
    const HumanConstant* human = Human(avatar);
    if (human == nullptr || output.m_HumanPoses[0] == nullptr || output.m_HumanPoses[1] == nullptr)
        return;
    HumanPose base;
    InitHumanPose(base);
    const xform avatarX = memory.m_AvatarX;
    const HumanPose* second = nullptr;
    if (singleLayer)
        CopyHumanPose(scratch.m_FirstPose, scratch.m_SecondPose, false);
    else
    {
        CopyHumanPose(base, scratch.m_SecondPose, false);
        second = &base;
    }
    HumanPoseToSkeleton(*human, scratch.m_FirstPose, second, avatarX, scratch.m_SecondPose, *output.m_HumanPoses[0],
                        *output.m_HumanPoses[1]);
    ClearGoalWeights(scratch.m_SecondPose);
    if (input.m_FeetPassRequested)
    {
        StabilizeFoot(0, avatar, input, memory, output, scratch);
        StabilizeFoot(1, avatar, input, memory, output, scratch);
    }
}

void StabilizeFoot(int32_t foot, const AvatarConstant& avatar, const AvatarInputBlock& input, AvatarMemoryBlock& memory,
                   AvatarOutputBlock& output, AvatarStageScratch& scratch)
{
    const HumanConstant* human = Human(avatar);
    if (human == nullptr || foot < 0 || foot > 1)
        return;
    HumanGoal& g = scratch.m_SecondPose.m_GoalArray[foot];
    xform& f = foot == 0 ? memory.m_LeftFootX : memory.m_RightFootX;
    const MotionResult& r = scratch.m_Motion;
    const float speedT = foot == 0 ? r.m_LeftFootSpeedT : r.m_RightFootSpeedT;
    const float speedQ = foot == 0 ? r.m_LeftFootSpeedQ : r.m_RightFootSpeedQ;
    const float dt = input.m_DeltaTime;
    g.m_WeightT = g.m_WeightR = 1.0f;
    // Without a time step there is no speed to limit the foot by: it stays unstabilised.
    if (input.m_StabilizeFeet && !memory.m_FirstEval && dt > 0.0f)
    {
        const V inv = math::conj(human::Load(f.q));
        V dp = math::qrotate(inv, human::Load(g.m_X.t) - human::Load(f.t));
        const float dist = human::Length3(dp);
        V dq = math::qnormalize(math::qmul(inv, human::Load(g.m_X.q)));
        const V bodyInv = math::conj(human::Load(memory.m_AvatarX.q));
        const V e = math::qnormalize(math::qmul(bodyInv, human::Load(output.m_RootX.q)));
        const float ew = SafeW(e.w());
        const V body = V::Set(std::atan(e.x() / ew), std::atan(e.y() / ew), std::atan(e.z() / ew), 0.0f);
        if (dist > 0.0f)
        {
            float v = human::Length3(math::qrotate(bodyInv, human::Load(output.m_RootX.t) - human::Load(memory.m_AvatarX.t))) / dt + speedT;
            if (!(v > 0.1f))
                v = 0.0f;
            if (v > 1.0f)
                v = 2.0f * v;
            dp = dp * V::Splat(std::min(v, dist / dt) / (dist / dt));
        }
        const float qw = SafeW(dq.w());
        float gl[3] = {2.0f * std::atan(dq.x() / qw), 2.0f * std::atan(dq.y() / qw), 2.0f * std::atan(dq.z() / qw)};
        const float angle = std::sqrt(gl[0] * gl[0] + gl[1] * gl[1] + gl[2] * gl[2]);
        if (angle > 0.0f)
        {
            float u = 2.0f * human::Length3(body) / dt + speedQ;
            if (!(u > 0.17453292f))
                u = 0.0f;
            if (u > 1.7453293f)
                u = 2.0f * u;
            const float k = std::min(u, angle / dt) / (angle / dt);
            float t[3];
            for (int i = 0; i < 3; ++i)
            {
                float a = std::fmod(gl[i] * k + kPi, 2.0f * kPi);
                a = (a < 0.0f ? a + 2.0f * kPi : a) - kPi;
                t[i] = ApproxTan(std::clamp(0.5f * a, -1.5707954f, 1.5707954f));
            }
            dq = math::qnormalize(V::Set(t[0], t[1], t[2], 1.0f));
        }
        f.t = human::Store(human::Load(f.t) + math::qrotate(human::Load(f.q), dp * human::Load(f.s)));
        f.q = human::Store(math::qnormalize(math::qmul(human::Load(f.q), dq)));
        g.m_X.t = f.t;
        g.m_X.q = f.q;
        g.m_X.s = f.s;
    }
    const float side = (foot == 0 ? -1.0f : 1.0f) * human->m_Scale * human->m_FeetSpacing;
    const V push = math::qrotate(human::Load(g.m_X.q), V::Set(0.0f, 0.0f, side, 0.0f));
    g.m_X.t = human::Store(human::Load(g.m_X.t) + human::Load(memory.m_AvatarX.s) * V::Set(push.x(), 0.0f, push.z(), 0.0f));
}

void SolveHumanIK(const AvatarConstant& avatar, const AvatarInputBlock&, AvatarStageScratch& scratch,
                  AvatarMemoryBlock& memory, AvatarOutputBlock& output, bool computeGoalHints)
{
    const HumanConstant* human = Human(avatar);
    SkeletonPose* a = output.m_HumanPoses[0];
    SkeletonPose* b = output.m_HumanPoses[1];
    if (human == nullptr || a == nullptr || b == nullptr)
        return;
    HumanPose& q = scratch.m_SecondPose;
    const bool needed = HumanPoseNeedsIK(q);
    a->m_X[0] = q.m_RootX;
    if (needed || computeGoalHints)
    {
        LocalToGlobalPose(*human->m_Skeleton, *a, *b);
        if (computeGoalHints)
            for (int32_t goal = 0; goal < kHumanGoalCount; ++goal)
                q.m_GoalArray[goal].m_HintT = DefaultGoalHint(*human, *b, goal);
        if (needed)
            SolveHumanIKGoals(*human, q, *a, *b);
    }
    memory.m_LeftFootX = q.m_GoalArray[kLeftFootGoal].m_X;
    memory.m_RightFootX = q.m_GoalArray[kRightFootGoal].m_X;
    ClearGoalWeights(q);
}

void WriteAvatarSkeletonPose(const AvatarConstant& avatar, const AvatarInputBlock&, AvatarStageScratch& scratch,
                             AvatarMemoryBlock& memory, AvatarOutputBlock& output)
{
    const HumanConstant* human = Human(avatar);
    SkeletonPose* a = output.m_HumanPoses[0];
    SkeletonPose* b = output.m_HumanPoses[1];
    SkeletonPose* c = output.m_HumanPoses[2];
    if (human == nullptr || a == nullptr || b == nullptr || c == nullptr || avatar.m_AvatarSkeleton.IsNull() ||
        avatar.m_HumanSkeletonIndexCount == 0)
        return;
    const Skeleton& humanSkeleton = *human->m_Skeleton;
    const Skeleton& avatarSkeleton = *avatar.m_AvatarSkeleton;
    const int32_t* map = avatar.m_HumanSkeletonIndexArray.Get();
    const int32_t e = map[0];
    CopySkeletonPose(*a, *b);
    SolveAllTwists(*human, *b, *c);
    if (e < 0 || uint32_t(e) >= avatarSkeleton.m_Count)
        return;
    const uint32_t count = std::min(avatar.m_HumanSkeletonIndexCount, humanSkeleton.m_Count);
    if (SkeletonPose* s = scratch.m_AvatarPose)
    {
        CopySkeletonPose(*avatar.m_AvatarSkeletonPose, *s);
        s->m_X[0] = memory.m_AvatarX;
        if (humanSkeleton.m_Count > 1)
            LocalToGlobalChain(humanSkeleton, *b, *b, 1, 1);
        LocalToGlobalChain(avatarSkeleton, *s, *s, e, 0);
        b->m_X[0] = s->m_X[e];
        GlobalToLocalChain(avatarSkeleton, *s, *s, e, 0);
        if (humanSkeleton.m_Count > 1)
            GlobalToLocalChain(humanSkeleton, *b, *b, 1, 1);
        b->m_X[0] = s->m_X[e];
        ScatterSkeletonPose(*b, *s, count, map);
    }
    else if (SkeletonMatrixPose* m = scratch.m_AvatarMatrixPose)
    {
        PoseToMatrices(*avatar.m_AvatarSkeletonPose, *m);
        math::XformToMatrix<V>(memory.m_AvatarX, m->m_X[0]);
        if (humanSkeleton.m_Count > 1)
            LocalToGlobalChain(humanSkeleton, *b, *b, 1, 1);
        LocalToGlobalMatrixChain(avatarSkeleton, *m, *m, e, 0);
        b->m_X[0] = MatrixToXform(m->m_X[e]);
        GlobalToLocalMatrixChain(avatarSkeleton, *m, *m, e, 0);
        if (humanSkeleton.m_Count > 1)
            GlobalToLocalChain(humanSkeleton, *b, *b, 1, 1);
        b->m_X[0] = MatrixToXform(m->m_X[e]);
        ScatterPoseToMatrices(*b, *m, count, map);
    }
}
}
