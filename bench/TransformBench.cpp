// Transform hierarchy against plain matrix math, in one run: 10,000
// transforms in 1,000 chains of 10 (depth 0 to 9). Each iteration sets every
// local position (the change reaches the transform's subtree and drops its
// cached matrices) and then reads every world position, either through the
// ancestor walk or through the cached local-to-world matrix. The peer keeps
// the same local values in flat arrays with parent indices and recomputes the
// world matrices top-down.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
const int kChains = 1000;
const int kDepth = 10;
const int kCount = kChains * kDepth;

// The input shared by the hierarchy and the flat arrays. The four vectors run in parallel, one
// entry per transform, chain after chain from the root down.
struct LocalValues
{
    std::vector<Vector3f> positions;
    std::vector<Quaternionf> rotations;
    std::vector<Vector3f> scales;
    std::vector<int> parents; // -1 for a root; parents come first

    LocalValues()
    {
        // The seed is fixed, so a given build works on the same values in every run.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int chain = 0; chain < kChains; ++chain)
        {
            for (int level = 0; level < kDepth; ++level)
            {
                positions.push_back(Vector3f(u(rng), u(rng), u(rng)));
                // The constant w of 2 keeps the quaternion's length at 2 or more before
                // normalizing, so it can never come close to zero.
                rotations.push_back(Normalize(Quaternionf(u(rng), u(rng), u(rng), 2.0f)));
                // Levels 0, 3, 6 and 9 get an x scale between 0.9 and 1.1; the other six levels
                // have unit scale.
                scales.push_back(level % 3 == 0 ? Vector3f(1.0f + 0.1f * u(rng), 1.0f, 1.0f) : Vector3f(1.0f, 1.0f, 1.0f));
                // This node's position is already in the vector, so its own index is size - 1 and
                // its parent's is size - 2. At level 1 of the second chain the size is 12, the
                // node is 11 and its parent is 10.
                parents.push_back(level == 0 ? -1 : static_cast<int>(positions.size()) - 2);
            }
        }
    }
};

const LocalValues& Values()
{
    static LocalValues values;
    return values;
}

// The object model with this module's classes, and the hierarchy, made once.
std::vector<Transform*>& Hierarchy()
{
    // Built by whichever transform benchmark runs first and then shared. The transforms are kept
    // for the rest of the process.
    static std::vector<Transform*> transforms = [] {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        InitializeAllClasses();
        InitializeMessageRegistry();
        PostInitializeAllClasses();
        BuildMessageHandlerTables();

        const LocalValues& values = Values();
        std::vector<Transform*> out;
        out.reserve(kCount);
        for (int i = 0; i < kCount; ++i)
        {
            Transform* transform = CreateGameObject("Node", "Transform", nullptr)->GetTransformComponent();
            // The parent is already in out, because its index is always lower than i. Local
            // positions are not set here, since the benchmarks set them in every iteration.
            if (values.parents[i] >= 0)
                transform->SetParent(out[values.parents[i]], kLocalPositionStays);
            transform->SetLocalRotation(values.rotations[i]);
            transform->SetLocalScale(values.scales[i]);
            out.push_back(transform);
        }
        return out;
    }();
    return transforms;
}

// A position that changes every iteration so no setter sees its old value.
inline Vector3f Moved(const Vector3f& base, int iteration)
{
    // The offset is added to the unchanged base, so it does not pile up. Iteration 1 gives 0.001,
    // 1023 gives 1.023 and 1024 returns to 0, which still differs from the value before it.
    return base + Vector3f(0.001f * static_cast<float>(iteration & 1023), 0.0f, 0.0f);
}

void BM_TransformWorldPositionWalk(benchmark::State& state)
{
    std::vector<Transform*>& transforms = Hierarchy();
    const LocalValues& values = Values();
    int iteration = 0;
    for (auto _ : state)
    {
        ++iteration;
        // All positions are written before any is read, so every read happens with the whole
        // hierarchy changed.
        for (int i = 0; i < kCount; ++i)
            transforms[i]->SetLocalPosition(Moved(values.positions[i], iteration));
        Vector3f sum(0, 0, 0);
        // A transform at depth d has d ancestors to walk. That makes 0 + 1 + ... + 9 = 45 steps
        // per chain and 45,000 per iteration.
        for (int i = 0; i < kCount; ++i)
            sum += transforms[i]->GetPosition();
        benchmark::DoNotOptimize(sum);
    }
    // Counts one item per transform, as the other two benchmarks do, so the item rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_TransformWorldPositionCachedMatrix(benchmark::State& state)
{
    std::vector<Transform*>& transforms = Hierarchy();
    const LocalValues& values = Values();
    int iteration = 0;
    for (auto _ : state)
    {
        ++iteration;
        for (int i = 0; i < kCount; ++i)
            transforms[i]->SetLocalPosition(Moved(values.positions[i], iteration));
        Vector3f sum(0, 0, 0);
        Matrix4x4f world;
        for (int i = 0; i < kCount; ++i)
        {
            // The setters above dropped the cached matrices, so these reads include rebuilding
            // them, not just fetching finished ones.
            transforms[i]->GetLocalToWorldMatrix(world);
            sum += world.GetPosition();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_FlatMatrixArray(benchmark::State& state)
{
    const LocalValues& values = Values();
    // A working copy, so the shared base values stay as they are for the other benchmarks.
    std::vector<Vector3f> positions = values.positions;
    std::vector<Matrix4x4f> world(kCount);
    int iteration = 0;
    for (auto _ : state)
    {
        ++iteration;
        // A separate pass that stands for the setter loop of the hierarchy benchmarks, so both
        // sides write every position before computing.
        for (int i = 0; i < kCount; ++i)
            positions[i] = Moved(values.positions[i], iteration);
        Vector3f sum(0, 0, 0);
        for (int i = 0; i < kCount; ++i)
        {
            Matrix4x4f local;
            local.SetTRS(positions[i], values.rotations[i], values.scales[i]);
            const int parent = values.parents[i];
            // Parents come first in the arrays, so world[parent] already holds this iteration's
            // matrix. In another order a child would be combined with its parent's matrix from the
            // iteration before. A root has no parent, so its local matrix is its world matrix.
            if (parent >= 0)
                MultiplyAffineMatrices(world[parent], local, world[i]);
            else
                world[i] = local;
            sum += world[i].GetPosition();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
}

BENCHMARK(BM_TransformWorldPositionWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformWorldPositionCachedMatrix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlatMatrixArray)->Unit(benchmark::kMicrosecond);
