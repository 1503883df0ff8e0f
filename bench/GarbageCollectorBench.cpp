// Marking 100,000 loaded objects with 10 references each, all reachable
// from one root: the unused-asset collection's live-object pass, object
// index and marking (references visited through each object's remap
// transfer), against a plain breadth-first walk over the same graph held in
// std containers (adjacency by instance ID in an unordered_map, visited
// set, deque).
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GarbageCollector/UnusedAssetCollection.h"

// One graph is kept in two forms, BenchNode objects holding PPtr references and adjacency lists of
// instance IDs, filled in the same loop so that both benchmarks follow identical edges. GetGraph
// builds it once, on first use and ahead of the timed loops. The collector row works on the live
// objects, while the std row never touches them and reads just the lists. Both compare the number
// of nodes they reached with the object count after timing and report an error if it differs.
class BenchNode : public NamedObject
{
    VELMO_OBJECT_CLASS(BenchNode, NamedObject, 316, false);
    explicit BenchNode(MemoryLabel label) : NamedObject(label) {}
    dynamic_array<PPtr<Object>> m_References;
};
template<class TransferFunction>
void BenchNode::Transfer(TransferFunction& transfer)
{
    // The base class's fields go first, then the references. Marking finds a node's edges through
    // this transfer, so a reference field left out here would not keep its targets alive.
    Super::Transfer(transfer);
    TRANSFER(m_References);
}
VELMO_IMPLEMENT_OBJECT_TRANSFERS(BenchNode)

namespace
{
const int kObjectCount = 100000;
const int kReferences = 10;

// ids[i] is the instance ID of node i, and adjacency is keyed by that ID. The edge lists may hold
// duplicates.
struct Graph
{
    std::vector<InstanceID> ids;
    std::unordered_map<InstanceID, std::vector<InstanceID>> adjacency;
};

// Node i references i+1 (so everything is reachable from node 0) and nine
// scattered others.
const Graph& GetGraph()
{
    static Graph graph = [] {
        // The order matters: object model statics, then class registration, then class
        // initialisation, and only then can ProduceObject make a BenchNode by class ID.
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterClassCallbacks(BenchNode::kClassID, &RegisterObjectClass<BenchNode>, nullptr, nullptr, nullptr);
        InitializeAllClasses();
        Graph g;
        std::vector<BenchNode*> nodes;
        // The nodes are all created before any edge, since edges point forward to nodes whose IDs
        // must already exist.
        for (int i = 0; i < kObjectCount; ++i)
        {
            nodes.push_back(static_cast<BenchNode*>(ProduceObject(BenchNode::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
            g.ids.push_back(nodes.back()->GetInstanceID());
        }
        uint32_t seed = 12345;
        for (int i = 0; i < kObjectCount; ++i)
        {
            std::vector<InstanceID>& edges = g.adjacency[g.ids[i]];
            for (int j = 0; j < kReferences; ++j)
            {
                // A fixed seed and unsigned wrap-around give the same graph in each run. The
                // generator also advances for j = 0, where its value is not used.
                seed = seed * 1664525u + 1013904223u;
                // The modulo closes the chain: node 99999 refers back to node 0. The scattered
                // targets may repeat or name the node itself, which both walks have to tolerate.
                const int target = j == 0 ? (i + 1) % kObjectCount : static_cast<int>(seed % kObjectCount);
                nodes[i]->m_References.push_back(PPtr<Object>::FromInstanceID(g.ids[target]));
                edges.push_back(g.ids[target]);
            }
        }
        nodes[0]->SetHideFlags(kHideDontUnloadUnused); // the one root
        return g;
    }();
    return graph;
}

void BM_CollectorMarking(benchmark::State& state)
{
    // Called for its side effect of creating the objects; the returned lists are not needed here.
    GetGraph();
    size_t marked = 0;
    for (auto _ : state)
    {
        // A new collection per pass, so no marks carry over. Live objects are gathered first, then
        // mapped, and marking comes last.
        UnusedAssetCollection collection(false);
        collection.FindLiveObjects();
        collection.CreateObjectMapping();
        collection.MarkObjects();
        marked = 0;
        for (size_t i = 0; i < collection.GetEntryCount(); ++i)
            marked += collection.GetEntry(i).IsMarked() ? 1 : 0;
        benchmark::DoNotOptimize(marked);
    }
    if (marked != static_cast<size_t>(kObjectCount))
        state.SkipWithError("not every object was marked");
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_CollectorMarking)->Unit(benchmark::kMillisecond);

void BM_StdBreadthFirstWalk(benchmark::State& state)
{
    const Graph& graph = GetGraph();
    size_t visitedCount = 0;
    for (auto _ : state)
    {
        std::unordered_set<InstanceID> visited;
        // Reserving for the known node count avoids rehashing during the walk.
        visited.reserve(graph.ids.size());
        std::deque<InstanceID> queue;
        visited.insert(graph.ids[0]);
        queue.push_back(graph.ids[0]);
        while (!queue.empty())
        {
            const InstanceID id = queue.front();
            queue.pop_front();
            for (InstanceID next : graph.adjacency.at(id))
            {
                // insert reports true just the first time an ID is seen, so a node is queued at
                // most once and the walk ends despite the cycles.
                if (visited.insert(next).second)
                    queue.push_back(next);
            }
        }
        visitedCount = visited.size();
        benchmark::DoNotOptimize(visitedCount);
    }
    if (visitedCount != static_cast<size_t>(kObjectCount))
        state.SkipWithError(("visited " + std::to_string(visitedCount)).c_str());
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_StdBreadthFirstWalk)->Unit(benchmark::kMillisecond);
}
