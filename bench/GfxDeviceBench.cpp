// The texture-ID map against std::unordered_map<int32_t, void*> on the
// device's workload: 10,000 live texture IDs, 90% lookups of live IDs, 5%
// erases of a live ID and 5% inserts of a newly issued (higher) ID. Both
// containers replay the same pre-generated operation sequence.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "Runtime/GfxDevice/TextureIdMap.h"

namespace
{
// One benchmark iteration carries out one operation of a prepared sequence, so the reported time
// is an average over the mix. The sequence is generated once and shared, and Run replays it on
// either container through three small adapters for find, insert and erase. Since the sequence
// assumes a container holding exactly the starting IDs, Run rebuilds the map, with timing paused,
// whenever it reaches the end.
enum OpKind : uint8_t
{
    kLookup,
    kInsert,
    kErase,
};

struct Op
{
    OpKind kind;
    int32_t id;
};

const int kLiveIDs = 10000;
const size_t kOpCount = 1 << 21;

struct Workload
{
    // While generating, live mirrors what the map will hold at that point of the replay, so
    // look-ups and erases name IDs that are present.
    std::vector<Op> ops;
    Workload()
    {
        std::mt19937 random(20240611);
        std::vector<int32_t> live;
        for (int32_t id = 1; id <= kLiveIDs; ++id)
            live.push_back(id);
        // Inserted IDs start at 10001 and only go up, so an erased ID does not come back.
        int32_t nextID = kLiveIDs + 1;
        ops.reserve(kOpCount);
        while (ops.size() < kOpCount)
        {
            // Rolls 0 to 89 become look-ups, 90 to 94 erases and 95 to 99 inserts.
            const uint32_t roll = random() % 100;
            const size_t index = random() % live.size();
            if (roll < 90)
                ops.push_back(Op{kLookup, live[index]});
            else if (roll < 95)
            {
                ops.push_back(Op{kErase, live[index]});
                // Removes in constant time by moving the last ID into the gap; the order of live
                // does not matter.
                live[index] = live.back();
                live.pop_back();
            }
            else
            {
                ops.push_back(Op{kInsert, nextID});
                live.push_back(nextID++);
            }
        }
    }
};

const Workload& GetWorkload()
{
    static const Workload workload;
    return workload;
}

// Makes a distinct, non-null pointer value for each positive ID, such as 16 for ID 1. It is never
// dereferenced.
void* Native(int32_t id)
{
    return reinterpret_cast<void*>(uintptr_t(id) * 16);
}

template<class Map, class Find, class Insert, class Erase>
void Run(benchmark::State& state, Find find, Insert insert, Erase erase)
{
    const std::vector<Op>& ops = GetWorkload().ops;
    Map* map = nullptr;
    auto reset = [&] {
        // On the first call map is null and the delete does nothing. The refill with 1 to 10000
        // matches the set the workload started from.
        delete map;
        map = new Map();
        for (int32_t id = 1; id <= kLiveIDs; ++id)
            insert(*map, id, Native(id));
    };
    reset();
    size_t position = 0;
    uintptr_t sink = 0;
    for (auto _ : state)
    {
        if (position == ops.size())
        {
            state.PauseTiming();
            reset();
            position = 0;
            state.ResumeTiming();
        }
        const Op& op = ops[position++];
        switch (op.kind)
        {
            // Adding up the results, and passing the sum to DoNotOptimize, keeps the look-ups from
            // being optimised away.
            case kLookup: sink += reinterpret_cast<uintptr_t>(find(*map, op.id)); break;
            case kInsert: insert(*map, op.id, Native(op.id)); break;
            case kErase: erase(*map, op.id); break;
        }
    }
    benchmark::DoNotOptimize(sink);
    delete map;
    state.SetItemsProcessed(int64_t(state.iterations()));
}
}

static void BM_TextureIdMap(benchmark::State& state)
{
    Run<TextureIdMap>(
        state, [](TextureIdMap& map, int32_t id) { return map.Find(TextureID(id)); },
        [](TextureIdMap& map, int32_t id, void* value) { map.Insert(TextureID(id), value); },
        [](TextureIdMap& map, int32_t id) { map.Erase(TextureID(id)); });
}
BENCHMARK(BM_TextureIdMap);

typedef std::unordered_map<int32_t, void*> StdMap;

static void BM_StdUnorderedMap(benchmark::State& state)
{
    Run<StdMap>(
        state,
        [](StdMap& map, int32_t id) {
            // find rather than operator[], which would insert an entry for a missing ID.
            auto found = map.find(id);
            return found != map.end() ? found->second : nullptr;
        },
        [](StdMap& map, int32_t id, void* value) { map[id] = value; },
        [](StdMap& map, int32_t id) { map.erase(id); });
}
BENCHMARK(BM_StdUnorderedMap);
