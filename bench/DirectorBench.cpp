// One director stage run (stage 2: the prepare walks, then the players'
// ProcessFrame walks) over 1,000 bindings of 8-node native graphs, against a
// plain recursive walk over the same nodes calling the same two empty
// virtuals once each. The director's walks also hash the topology, ask each
// node whether it is thread-safe and playing, and weigh its inputs.
// Each graph: root -> a, b, c; a -> a1, a2; b -> b1, b2.
// No job queue exists here, so the prepare walks run on this thread.
// Run with medians of interleaved repetitions:
//   DirectorBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/Director/Playable.h"

namespace
{
constexpr int kBindings = 1000;

class EmptyNode : public Playable
{
public:
    void PrepareFrame(const FrameData&) override {}
    void ProcessFrame(const FrameData&, ScriptingObject*) override {}
};

class BenchPlayer : public DirectorPlayer
{
public:
    BenchPlayer() : DirectorPlayer(kMemDirector) {}
    ~BenchPlayer() override { CleanupDirectorPlayer(); }
};

struct Graphs
{
    DirectorManager manager;
    std::vector<std::unique_ptr<EmptyNode>> nodes;
    std::vector<Playable*> roots;
    std::vector<std::unique_ptr<BenchPlayer>> players;

    Graphs()
    {
        SetDirectorManager(&manager);
        for (int g = 0; g < kBindings; ++g)
        {
            EmptyNode* n[8];
            for (EmptyNode*& node : n)
            {
                nodes.push_back(std::make_unique<EmptyNode>());
                node = nodes.back().get();
            }
            const int parents[8] = {-1, 0, 0, 0, 1, 1, 2, 2};
            for (int i = 1; i < 8; ++i)
                ConnectPlayables(n[i], n[parents[i]], -1, -1);
            SetInputWeight(n[0], 0, 0.5f);
            roots.push_back(n[0]);
        }
    }
    void Bind()
    {
        for (Playable* root : roots)
        {
            players.push_back(std::make_unique<BenchPlayer>());
            players.back()->Play(root, nullptr);
        }
    }
    ~Graphs()
    {
        players.clear();
        manager.RunStage(0);
        nodes.clear();
        SetDirectorManager(nullptr);
    }
};

void PlainWalk(Playable* node, const FrameData& frame, bool prepare)
{
    if (prepare)
        node->PrepareFrame(frame);
    else
        node->ProcessFrame(frame, nullptr);
    const PlayablePortArray& inputs = node->Connections().inputs;
    for (uint32_t i = 0; i < inputs.count; ++i)
        if (inputs[i].playable != nullptr)
            PlainWalk(inputs[i].playable, frame, prepare);
}

void BM_DirectorStageRun(benchmark::State& state)
{
    Graphs graphs;
    graphs.Bind();
    for (auto _ : state)
        graphs.manager.RunStage(2);
    state.SetItemsProcessed(state.iterations() * kBindings * 8);
}
BENCHMARK(BM_DirectorStageRun);

void BM_PlainRecursiveWalk(benchmark::State& state)
{
    Graphs graphs;
    FrameData frame;
    for (auto _ : state)
    {
        for (Playable* root : graphs.roots)
            PlainWalk(root, frame, true);
        for (Playable* root : graphs.roots)
            PlainWalk(root, frame, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBindings * 8);
}
BENCHMARK(BM_PlainRecursiveWalk);
} // namespace
