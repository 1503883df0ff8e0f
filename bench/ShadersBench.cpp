// Property-name lookup against its peer: FastPropertyName::IndexOf of 2,000
// interned names against std::unordered_map<std::string, int> lookups of the
// same texts.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
// Built once and shared by both benchmarks. The prefixes contain no digits and the appended index
// is unique, so all 2,000 names differ: "_Tex0", "_MaterialColor1", "_DetailNormalMapScale2",
// "_Tex3" and so on.
const std::vector<std::string>& Names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (int i = 0; i < 2000; ++i)
            result.push_back((i % 3 == 0 ? "_Tex" : i % 3 == 1 ? "_MaterialColor" : "_DetailNormalMapScale") +
                             std::to_string(i));
        return result;
    }();
    return names;
}
}

static void BM_PropertyNameIndexOf_Engine(benchmark::State& state)
{
    InitializeFastPropertyNameRegistry();
    const std::vector<std::string>& names = Names();
    // Interns each name before timing, so the timed loop looks up names that were already seen.
    for (const std::string& name : names)
        FastPropertyName::IndexOf(name.c_str());
    for (auto _ : state)
    {
        for (const std::string& name : names)
            benchmark::DoNotOptimize(FastPropertyName::IndexOf(name.c_str()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_PropertyNameIndexOf_Engine);

static void BM_PropertyNameIndexOf_UnorderedMap(benchmark::State& state)
{
    const std::vector<std::string>& names = Names();
    std::unordered_map<std::string, int> map;
    // The size is read before the insertion, so the values count up from 0 in list order;
    // "_DetailNormalMapScale5" gets 5.
    for (const std::string& name : names)
        map.emplace(name, int(map.size()));
    for (auto _ : state)
    {
        // All names were inserted above, so find always succeeds and end() is never dereferenced.
        for (const std::string& name : names)
            benchmark::DoNotOptimize(map.find(name)->second);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_PropertyNameIndexOf_UnorderedMap);
