// Legacy animation playback against peers in the same run (run with
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true and
// compare the medians):
// - Animation::SampleAndApply of 1,000 bound transform curves (250 bones,
//   rotation, Euler, position and scale each) under 4 playing states,
//   against the same curves evaluated, blended and written in a plain loop
//   (target: at most 1.5x); the same with 40 states against 4 and
//   against the plain loop over the 40 clips (its floor), and that loop
//   over 40 states sharing the data of 4 clips (what the data's size costs);
// - a rebind's key set of 1,024 curve keys in the dense hash set against
//   std::unordered_map with the same hash and equality.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/AnimationObjectModel.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"

namespace
{
const int kBones = 250;
const int kKeys = 10;

struct ObjectModel
{
    ObjectModel() { StartAnimationObjectModel(); }
};

std::string BoneName(int b)
{
    return "Bone" + std::to_string(b);
}

AnimationClip* MakeClip(int index)
{
    AnimationClip* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    for (int b = 0; b < kBones; ++b)
    {
        QuaternionCurve rotation;
        Vector3Curve euler, position, scale;
        rotation.m_Path = euler.path = position.path = scale.path = BoneName(b).c_str();
        for (int k = 0; k < kKeys; ++k)
        {
            const float t = float(k) / float(kKeys - 1);
            const float a = 0.1f * float(k + b + index);
            rotation.m_Curve.m_Curve.push_back(KeyframeQuaternion(t, Quaternionf(0, std::sin(a), 0, std::cos(a))));
            euler.curve.m_Curve.push_back(KeyframeVector3(t, Vector3f(a * 10, 0, 0)));
            position.curve.m_Curve.push_back(KeyframeVector3(t, Vector3f(a, 0, 0)));
            scale.curve.m_Curve.push_back(KeyframeVector3(t, Vector3f(1 + a, 1, 1)));
        }
        // Euler curves on bones of odd index, quaternions on even: one
        // rotation binding a bone, four curves a bone in all.
        if (b % 2 == 0)
            clip->GetRotationCurves().push_back(rotation);
        else
            clip->GetEulerCurves().push_back(euler);
        clip->GetPositionCurves().push_back(position);
        clip->GetScaleCurves().push_back(scale);
        if (b % 2 == 0)
        {
            Vector3Curve extra = position;
            extra.path = (BoneName(b) + "/Tip").c_str();
            clip->GetPositionCurves().push_back(extra);
        }
        else
        {
            Vector3Curve extra = scale;
            extra.path = (BoneName(b) + "/Tip").c_str();
            clip->GetScaleCurves().push_back(extra);
        }
    }
    clip->SetName(("Clip" + std::to_string(index)).c_str());
    clip->SetLegacy(true);
    clip->SetWrapMode(2);
    clip->ClearCachedRange();
    return clip;
}

struct Rig
{
    Animation* animation = nullptr;
    std::vector<AnimationClip*> clips;
};

// distinctClips 0: a clip of its own for every state; else the states take
// that many clips in turn (the same work on a smaller set of curves).
Rig MakeRig(int states, int distinctClips = 0)
{
    static ObjectModel model;
    Rig rig;
    GameObject* root = CreateGameObject("Root", "Transform", "Animation", nullptr);
    rig.animation = static_cast<Animation*>(root->FindComponentExactClassID(kClassAnimation));
    for (int b = 0; b < kBones; ++b)
    {
        GameObject* bone = CreateGameObject(BoneName(b).c_str(), "Transform", nullptr);
        bone->GetTransformComponent()->SetParent(root->GetTransformComponent(), kLocalPositionStays);
        GameObject* tip = CreateGameObject("Tip", "Transform", nullptr);
        tip->GetTransformComponent()->SetParent(bone->GetTransformComponent(), kLocalPositionStays);
    }
    for (int i = 0; i < states; ++i)
    {
        if (distinctClips == 0 || i < distinctClips)
            rig.clips.push_back(MakeClip(i));
        rig.animation->AddClip(rig.clips[distinctClips == 0 ? size_t(i) : size_t(i % distinctClips)]);
    }
    for (int i = 0; i < states; ++i)
    {
        AnimationState* state = rig.animation->GetStateAtIndex(i);
        state->SetEnabled(true, 0.0);
        state->SetWeight(1.0f);
        state->SetTime(0.37f + 0.01f * float(i));
    }
    rig.animation->SampleAndApply(); // binds
    return rig;
}

void BM_SampleAndApply(benchmark::State& state)
{
    static Rig rig4 = MakeRig(4);
    static Rig rig40 = MakeRig(40);
    Rig& rig = state.range(0) == 4 ? rig4 : rig40;
    float t = 0.0f;
    for (auto _ : state)
    {
        t = t < 0.9f ? t + 0.01f : 0.0f;
        rig.animation->GetStateAtIndex(0)->SetTime(t);
        rig.animation->SampleAndApply();
    }
    state.counters["curves"] = double(rig.animation->GetBoundCurves().size());
}
BENCHMARK(BM_SampleAndApply)->Arg(4)->Arg(40);

// n states over the curves of four clips, every state at the frame's time
// (states of one clip at different times would move its curves' segment
// caches back and forth): what the states cost while the curves stay in the
// processor's caches.
void BM_SampleAndApplyOverFourClips(benchmark::State& state)
{
    static Rig rig = MakeRig(int(state.range(0)), 4);
    std::vector<AnimationState*> states;
    for (int i = 0; i < int(state.range(0)); ++i)
        states.push_back(rig.animation->GetStateAtIndex(i));
    float t = 0.0f;
    for (auto _ : state)
    {
        t = t < 0.9f ? t + 0.01f : 0.0f;
        for (AnimationState* playing : states)
            playing->SetTime(t);
        rig.animation->SampleAndApply();
    }
    state.counters["curves"] = double(rig.animation->GetBoundCurves().size());
}
BENCHMARK(BM_SampleAndApplyOverFourClips)->Arg(40);

// The peer: the same clips' curves, evaluated, blended with equal weights
// and written through the same setters, one notification a bone. Over the
// forty clips it is the floor of the forty-state pass: every state's curve
// is sampled, blended and written once.
void PlainLoop(benchmark::State& state, const Rig& rig, const std::vector<AnimationClip*>& clips)
{
    struct Target
    {
        Transform* bone;
        Transform* tip;
    };
    std::vector<Target> targets;
    Transform* root = rig.animation->GetGameObject().GetTransformComponent();
    for (int b = 0; b < kBones; ++b)
    {
        Transform* bone = root->FindByPath(BoneName(b).c_str(), false);
        targets.push_back({bone, bone->FindByPath("Tip", false)});
    }
    const float w = 1.0f / float(clips.size());
    float t = 0.0f;
    for (auto _ : state)
    {
        t = t < 0.9f ? t + 0.01f : 0.0f;
        for (int b = 0; b < kBones; ++b)
        {
            Quaternionf rotation(0, 0, 0, 0);
            Vector3f position(0, 0, 0), scale(0, 0, 0), extra(0, 0, 0);
            for (AnimationClip* clip : clips)
            {
                const int half = b / 2;
                Quaternionf q = b % 2 == 0 ? clip->GetRotationCurves()[size_t(half)].m_Curve.Evaluate(t)
                                           : EulerToQuaternion(clip->GetEulerCurves()[size_t(half)].curve.Evaluate(t) * 0.017453292f);
                const float dot = q.x * rotation.x + q.y * rotation.y + q.z * rotation.z + q.w * rotation.w;
                rotation = rotation + q * (dot < 0 ? -w : w);
                position = position + clip->GetPositionCurves()[size_t(b % 2 == 0 ? b + half : b + half + 1)].curve.Evaluate(t) * w;
                scale = scale + clip->GetScaleCurves()[size_t(b + half)].curve.Evaluate(t) * w;
                extra = extra + (b % 2 == 0 ? clip->GetPositionCurves()[size_t(b + half + 1)].curve.Evaluate(t)
                                            : clip->GetScaleCurves()[size_t(b + half + 1)].curve.Evaluate(t)) *
                                    w;
            }
            targets[size_t(b)].bone->SetLocalRotationDeferred(Normalize(rotation));
            targets[size_t(b)].bone->SetLocalPositionDeferred(position);
            targets[size_t(b)].bone->SetLocalScaleDeferred(scale);
            targets[size_t(b)].bone->RecomputeScaleKind();
            if (b % 2 == 0)
                targets[size_t(b)].tip->SetLocalPositionDeferred(extra);
            else
                targets[size_t(b)].tip->SetLocalScaleDeferred(extra);
            targets[size_t(b)].bone->SendTransformChanged(kTRSChanged);
            targets[size_t(b)].tip->SendTransformChanged(kTRSChanged);
        }
    }
}

void BM_PlainLoop(benchmark::State& state)
{
    static Rig rig4 = MakeRig(4);
    static Rig rig40 = MakeRig(40);
    Rig& rig = state.range(0) == 4 ? rig4 : rig40;
    PlainLoop(state, rig, rig.clips);
}
BENCHMARK(BM_PlainLoop)->Arg(4)->Arg(40);

// The same work as the plain loop over n clips, with the data of four: the
// n states take the four clips in turn. Against the loop over four it shows
// what the states cost while their curves stay in the processor's caches;
// against the loop over n clips, what reading n clips' curves from memory
// adds: each evaluation reads its curve's segment cache and key count, most
// of a curve record of about 200 bytes, so a pass over forty clips of 1,250
// curves reads some 10 MB (from memory, past what the shared last-level
// cache keeps of it) where four clips read 1 MB.
void BM_PlainLoopOverFourClips(benchmark::State& state)
{
    static Rig rig4 = MakeRig(4);
    std::vector<AnimationClip*> clips;
    for (int i = 0; i < int(state.range(0)); ++i)
        clips.push_back(rig4.clips[size_t(i) % rig4.clips.size()]);
    PlainLoop(state, rig4, clips);
}
BENCHMARK(BM_PlainLoopOverFourClips)->Arg(40);

std::vector<std::string>& KeyPaths()
{
    static std::vector<std::string> paths = [] {
        std::vector<std::string> p;
        for (int i = 0; i < 1024; ++i)
            p.push_back("Root/Spine/Bone" + std::to_string(i));
        return p;
    }();
    return paths;
}

std::vector<CurveID> Keys()
{
    std::vector<CurveID> keys;
    for (const std::string& path : KeyPaths())
    {
        CurveID id;
        id.path = path.c_str();
        id.classID = 4;
        id.attribute = "m_LocalPosition";
        id.hash = CurveIDHash(id.path, id.attribute);
        keys.push_back(id);
    }
    return keys;
}

void BM_Rebind1024_DenseHashSet(benchmark::State& state)
{
    const std::vector<CurveID> keys = Keys();
    for (auto _ : state)
    {
        CurveIDSet set;
        for (int pass = 0; pass < 2; ++pass) // every clip inserts its curves; the second pass finds them
            for (const CurveID& key : keys)
                benchmark::DoNotOptimize(set.Insert(key));
    }
}
BENCHMARK(BM_Rebind1024_DenseHashSet);

void BM_Rebind1024_UnorderedSet(benchmark::State& state)
{
    const std::vector<CurveID> keys = Keys();
    for (auto _ : state)
    {
        std::unordered_map<CurveID, int32_t, CurveIDHasher, CurveIDEqual> set(1024);
        std::vector<CurveID> order;
        for (int pass = 0; pass < 2; ++pass)
            for (const CurveID& key : keys)
            {
                auto [it, inserted] = set.insert({key, int32_t(order.size())});
                if (inserted)
                    order.push_back(key);
                benchmark::DoNotOptimize(it->second);
            }
    }
}
BENCHMARK(BM_Rebind1024_UnorderedSet);
}
