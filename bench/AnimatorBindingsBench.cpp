// Animator bindings against peers in the same run (run with
// --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true and
// compare the medians):
// - WriteBoundFloats over 500 bound floats against a plain loop storing the
//   same values through the same prepared field pointers (target: at most 1.3x),
//   and against the same loop reading each field first to tell only changed
//   targets (the floor of what the writer must do);
// - WriteBoundTransforms over 500 bound transform values (250 transforms,
//   position and rotation) against a plain loop making the same deferred
//   stores on the same transforms in the same order (target: at most 1.3x);
// - CreateAnimationSetBindings for 50 clips of 200 bindings, reported.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/AnimationObjectModel.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animator/AnimatorBindings.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/Hashes.h"

class BenchFields : public Component
{
    VELMO_OBJECT_CLASS(BenchFields, Component, 318, false);

public:
    explicit BenchFields(MemoryLabel label) : Component(label) {}
    float m_A = 0.0f;
    float m_B = 0.0f;
};

template<class TransferFunction>
void BenchFields::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_A);
    TRANSFER(m_B);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(BenchFields)

namespace
{
const int kTargets = 250; // two values each: 500

uint32_t Crc(const std::string& text) { return CRC32Done(CRC32Feed(CRC32Begin(), text.data(), text.size())); }

// Started once for every row: the classes register a single time.
void StartObjectModel()
{
    static const bool started = [] {
        StartAnimationObjectModel([] { RegisterObjectClass<BenchFields>(); });
        CurveBindingCache::Create();
        return true;
    }();
    (void)started;
}

std::string Name(int i) { return "T" + std::to_string(i); }

struct Rig
{
    kinetra::memory::KinetraAllocator allocator{kMemAnimation};
    kinetra::memory::ChainedAllocator clipMemory;
    std::vector<GenericBinding> bindings;
    kinetra::ClipMuscleConstant* clip = nullptr;
    AnimationSetBindings* set = nullptr;
    AnimatorBindings* bound = nullptr;
    kinetra::ValueArray* values[2] = {};

    Rig()
    {
        StartObjectModel();
        GameObject* root = CreateGameObject("Root", "Transform", nullptr);
        for (int i = 0; i < kTargets; ++i)
        {
            GameObject* child = CreateGameObject(Name(i).c_str(), "Transform", "BenchFields", nullptr);
            child->GetTransformComponent()->SetParent(root->GetTransformComponent(), kLocalPositionStays);
        }
        CurveBindingCache& cache = *CurveBindingCache::Get();
        kinetra::ClipBuilder builder;
        for (int i = 0; i < kTargets; ++i)
        {
            GenericBinding position;
            position.path = Crc(Name(i));
            position.classID = 4;
            position.attribute = 1;
            GenericBinding rotation = position;
            rotation.attribute = 2;
            bindings.push_back(position);
            bindings.push_back(rotation);
            for (int c = 0; c < 7; ++c)
                builder.AddStreamedCurve({{0.0f, float(c), 0.0f, 0.0f}, {1.0f, float(c) + 1.0f, 0.0f, 0.0f}});
        }
        for (int i = 0; i < kTargets; ++i)
        {
            for (const char* field : {"m_A", "m_B"})
            {
                bindings.push_back(cache.MakeGenericBinding(Name(i).c_str(), BenchFields::kClassID, 0, field, false));
                builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}});
            }
        }
        clip = builder.Build(clipMemory);
        AnimationSetClip input;
        input.bindings = bindings.data();
        input.bindingCount = uint32_t(bindings.size());
        input.muscleClip = clip;
        set = CreateAnimationSetBindings(&input, 1, 1, nullptr, allocator);
        bound = CreateAnimatorBindings(*set, *root->GetTransformComponent(), nullptr, false, allocator);
        for (int v = 0; v < 2; ++v)
        {
            values[v] = kinetra::CreateValueArray(*bound->valueConstant, allocator);
            for (uint32_t i = 0; i < values[v]->m_FloatCount; ++i)
                values[v]->m_FloatValues[i] = float(i) + float(v) * 0.5f;
            for (uint32_t i = 0; i < values[v]->m_PositionCount; ++i)
                values[v]->m_PositionValues[i] = kinetra::MakeFloat4(float(i), float(v), 0.0f, 0.0f);
            const float a = 0.3f + 0.2f * float(v);
            for (uint32_t i = 0; i < values[v]->m_QuaternionCount; ++i)
                values[v]->m_QuaternionValues[i] = kinetra::MakeFloat4(0.0f, std::sin(a), 0.0f, std::cos(a));
        }
    }
};

Rig& GetRig()
{
    static Rig rig;
    return rig;
}

void BM_WriteBoundFloats(benchmark::State& state)
{
    Rig& rig = GetRig();
    int frame = 0;
    for (auto _ : state)
    {
        WriteBoundFloats(*rig.bound, *rig.values[frame++ & 1]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * rig.bound->floatBindingCount);
}
BENCHMARK(BM_WriteBoundFloats);

void BM_PlainFloatStores(benchmark::State& state)
{
    Rig& rig = GetRig();
    std::vector<float*> fields;
    for (uint32_t i = 0; i < rig.bound->floatBindingCount; ++i)
        fields.push_back(static_cast<float*>(rig.bound->floatBindings[i].valueAddress));
    int frame = 0;
    for (auto _ : state)
    {
        const float* values = rig.values[frame++ & 1]->m_FloatValues.Get();
        for (size_t i = 0; i < fields.size(); ++i)
            *fields[i] = values[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(fields.size()));
}
BENCHMARK(BM_PlainFloatStores);

// The after-load call as the writer makes it: a virtual call. Through a
// volatile member pointer so that the compiler cannot see that the base's
// empty slot is the only target here and skip the call, which the writer
// cannot do.
void (Object::*volatile g_AfterLoad)(AwakeFromLoadMode) = &Object::InitializeAfterLoad;

void TellAfterLoad(Object* target)
{
    (target->*g_AfterLoad)(static_cast<AwakeFromLoadMode>(16));
}

// The bound floats' fields and their targets, prepared once.
void PreparedFloatTargets(const Rig& rig, std::vector<float*>& fields, std::vector<Object*>& owners)
{
    for (uint32_t i = 0; i < rig.bound->floatBindingCount; ++i)
    {
        fields.push_back(static_cast<float*>(rig.bound->floatBindings[i].valueAddress));
        owners.push_back(rig.bound->floatBindings[i].targetObject);
    }
}

// The floor of the float writer: the plain stores plus the one after-load
// call per changed target that the writer must make.
void BM_PlainFloatStoresAndNotifications(benchmark::State& state)
{
    Rig& rig = GetRig();
    std::vector<float*> fields;
    std::vector<Object*> owners;
    PreparedFloatTargets(rig, fields, owners);
    int frame = 0;
    for (auto _ : state)
    {
        const float* values = rig.values[frame++ & 1]->m_FloatValues.Get();
        for (size_t i = 0; i < fields.size(); ++i)
        {
            *fields[i] = values[i];
            if (i + 1 == fields.size() || owners[i + 1] != owners[i])
                TellAfterLoad(owners[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(fields.size()));
}
BENCHMARK(BM_PlainFloatStoresAndNotifications);

// The floor with the work the writer cannot skip: reading each field to see
// whether it changes (only changed targets are told, a NaN always counts),
// storing, and telling each target with a change once per run.
void BM_PlainFloatCompareStoresAndNotifications(benchmark::State& state)
{
    Rig& rig = GetRig();
    std::vector<float*> fields;
    std::vector<Object*> owners;
    PreparedFloatTargets(rig, fields, owners);
    int frame = 0;
    for (auto _ : state)
    {
        const float* values = rig.values[frame++ & 1]->m_FloatValues.Get();
        bool changed = false;
        for (size_t i = 0; i < fields.size(); ++i)
        {
            changed |= !(*fields[i] == values[i]);
            *fields[i] = values[i];
            if (i + 1 == fields.size() || owners[i + 1] != owners[i])
            {
                if (changed)
                    TellAfterLoad(owners[i]);
                changed = false;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(fields.size()));
}
BENCHMARK(BM_PlainFloatCompareStoresAndNotifications);

void BM_WriteBoundTransforms(benchmark::State& state)
{
    Rig& rig = GetRig();
    int frame = 0;
    for (auto _ : state)
    {
        WriteBoundTransforms(*rig.bound, *rig.values[frame++ & 1], nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * rig.bound->transformBindingCount);
}
BENCHMARK(BM_WriteBoundTransforms);

// The bound transforms by kind, in the writer's order (the set orders
// transform values by kind, then path hash): entry k of a list takes value
// slot k of its kind. Every transform appears once in each list.
struct PreparedTransformTargets
{
    std::vector<Transform*> positions;
    std::vector<Transform*> rotations;
    explicit PreparedTransformTargets(const Rig& rig)
    {
        for (uint32_t i = 0; i < rig.bound->transformBindingCount; ++i)
        {
            const BoundCurve& bound = rig.bound->transformBindings[i];
            (bound.kind == 1 ? positions : rotations).push_back(static_cast<Transform*>(bound.targetObject));
        }
    }
};

void BM_PlainTransformStores(benchmark::State& state)
{
    Rig& rig = GetRig();
    const PreparedTransformTargets targets(rig);
    int frame = 0;
    for (auto _ : state)
    {
        const kinetra::ValueArray& values = *rig.values[frame++ & 1];
        for (size_t i = 0; i < targets.positions.size(); ++i)
        {
            const kinetra::float4& p = values.m_PositionValues[i];
            targets.positions[i]->SetLocalPositionDeferred(Vector3f(p.x, p.y, p.z));
        }
        for (size_t i = 0; i < targets.rotations.size(); ++i)
        {
            const kinetra::float4& q = values.m_QuaternionValues[i];
            targets.rotations[i]->SetLocalRotationDeferred(Quaternionf(q.x, q.y, q.z, q.w));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(targets.positions.size() + targets.rotations.size()));
}
BENCHMARK(BM_PlainTransformStores);

// The floor of the transform writer: the same stores with the rotations
// normalised, as every written rotation must be.
void BM_PlainTransformStoresNormalized(benchmark::State& state)
{
    Rig& rig = GetRig();
    const PreparedTransformTargets targets(rig);
    int frame = 0;
    for (auto _ : state)
    {
        const kinetra::ValueArray& values = *rig.values[frame++ & 1];
        for (size_t i = 0; i < targets.positions.size(); ++i)
        {
            const kinetra::float4& p = values.m_PositionValues[i];
            targets.positions[i]->SetLocalPositionDeferred(Vector3f(p.x, p.y, p.z));
        }
        for (size_t i = 0; i < targets.rotations.size(); ++i)
        {
            const kinetra::float4& q = values.m_QuaternionValues[i];
            const float inverse = 1.0f / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            targets.rotations[i]->SetLocalRotationDeferred(Quaternionf(q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(targets.positions.size() + targets.rotations.size()));
}
BENCHMARK(BM_PlainTransformStoresNormalized);

// 50 clips of 200 bindings over 400 paths, half of them shared with the next clip.
void BM_CreateAnimationSetBindings(benchmark::State& state)
{
    StartObjectModel();
    kinetra::memory::ChainedAllocator clipMemory;
    std::vector<std::vector<GenericBinding>> bindings(50);
    std::vector<AnimationSetClip> clips(50);
    for (int c = 0; c < 50; ++c)
    {
        kinetra::ClipBuilder builder;
        for (int b = 0; b < 200; ++b)
        {
            GenericBinding binding;
            binding.path = Crc(Name((c * 100 + b) % 400));
            if (b % 4 == 3)
            {
                binding.classID = 318;
                binding.attribute = Crc("m_A");
                builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}});
            }
            else
            {
                binding.classID = 4;
                binding.attribute = uint32_t(b % 4 + 1);
                for (uint32_t k = 0; k < (binding.attribute == 2 ? 4u : 3u); ++k)
                    builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}});
            }
            bindings[c].push_back(binding);
        }
        clips[c].bindings = bindings[c].data();
        clips[c].bindingCount = uint32_t(bindings[c].size());
        clips[c].muscleClip = builder.Build(clipMemory);
    }
    kinetra::memory::KinetraAllocator allocator(kMemAnimation);
    for (auto _ : state)
    {
        AnimationSetBindings* set = CreateAnimationSetBindings(clips.data(), uint32_t(clips.size()), 1, nullptr, allocator);
        benchmark::DoNotOptimize(set);
        DestroyAnimationSetBindings(set, allocator);
    }
}
BENCHMARK(BM_CreateAnimationSetBindings)->Unit(benchmark::kMicrosecond);
}
