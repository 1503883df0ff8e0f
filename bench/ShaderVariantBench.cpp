// Variant lookup on a cache hit: Program::GetMatchingSubProgram with 64
// cached keyword sets against std::unordered_map keyed by the same two 64-bit
// words. Alongside: ComputeStateKey over 4 property names against
// MurmurHash2A of the 16 bytes already gathered.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PassState.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
enum
{
    kVariantCount = 64,
};

// Returns 64 distinct sets in a fixed order, so both lookup benchmarks see the same keys. For i =
// 1 the set is {1, 8}; for i = 4 it is {4, 23, 68}.
std::vector<ShaderKeywordSet> VariantKeys()
{
    std::vector<ShaderKeywordSet> keys;
    for (int i = 0; i < kVariantCount; ++i)
    {
        // Mostly the first 64 keywords (the common ones), some beyond.
        ShaderKeywordSet set;
        set.Enable(i);
        // This never equals i, and no two values of i map to each other, so the low pair of
        // keywords alone tells the sets apart. A changed formula must keep that, or the map would
        // hold fewer than 64 entries.
        set.Enable((i * 5 + 3) % 64);
        if (i % 4 == 0)
            set.Enable(64 + i % 16);
        keys.push_back(set);
    }
    return keys;
}

struct KeyHash
{
    size_t operator()(const ShaderKeywordSet& key) const
    {
        // The product is taken first, then XORed with the second word. Multiplying by an odd
        // constant modulo 2^64 is reversible, so keys with equal second words get different 64-bit
        // results whenever their first words differ.
        return size_t(key.words[0] * 0x9E3779B97F4A7C15ull ^ key.words[1]);
    }
};
}

static void BM_VariantLookupHit_Program(benchmark::State& state)
{
    // Renderer 4 accepts every variant, so each first lookup is cached.
    ScopedFakeGfxDevice device(kGfxRendererNone);
    const std::vector<ShaderKeywordSet> keys = VariantKeys();
    Prismal::Program* program = VELMO_NEW(Prismal::Program, kMemShader)(kVariantCount, kShaderVertex);
    for (const ShaderKeywordSet& key : keys)
    {
        SubProgram* subProgram = VELMO_NEW(SubProgram, kMemShader)(5, "code", 4, nullptr);
        // The keywords are set before the subprogram is handed over, so the program receives it
        // complete.
        subProgram->SetKeywords(key);
        program->AddSubProgram(subProgram);
    }
    ShaderKeywordSet matched;
    int status;
    // Untimed warm-up: each key is looked up once so that the timed loop meets only cached sets.
    for (const ShaderKeywordSet& key : keys)
        program->GetMatchingSubProgram(nullptr, nullptr, key, matched, status);
    for (auto _ : state)
    {
        // One iteration makes 64 lookups, which is why the item count is multiplied by
        // kVariantCount.
        for (const ShaderKeywordSet& key : keys)
            benchmark::DoNotOptimize(program->GetMatchingSubProgram(nullptr, nullptr, key, matched, status));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVariantCount);
    ThreadSharedObject::Release(program, kMemShader);
}
BENCHMARK(BM_VariantLookupHit_Program);

static void BM_VariantLookupHit_UnorderedMap(benchmark::State& state)
{
    const std::vector<ShaderKeywordSet> keys = VariantKeys();
    // Sized once and never grown, so the addresses stored in the map stay valid.
    std::vector<int> values(kVariantCount);
    std::unordered_map<ShaderKeywordSet, int*, KeyHash> map;
    for (size_t i = 0; i < keys.size(); ++i)
        map.emplace(keys[i], &values[i]);
    ShaderKeywordSet matched;
    for (auto _ : state)
    {
        for (const ShaderKeywordSet& key : keys)
        {
            // The same work as the engine's hit: the answer and the matched set.
            matched = key;
            // Every key was inserted above, so find cannot return end() and the result is used
            // unchecked.
            benchmark::DoNotOptimize(map.find(key)->second);
            benchmark::DoNotOptimize(matched);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVariantCount);
}
BENCHMARK(BM_VariantLookupHit_UnorderedMap);

static void BM_StateKey_ComputeStateKey(benchmark::State& state)
{
    // The registry is set up before the first name is interned below.
    InitializeFastPropertyNameRegistry();
    ShaderPropertySheet material(kMemShader);
    ShaderPropertySheet global(kMemShader);
    dynamic_array<FastPropertyName> names;
    const char* texts[] = {"_SrcBlend", "_DstBlend", "_ZWrite", "_Cull"};
    // _SrcBlend = 0 and _DstBlend = 1 go to the material sheet, _ZWrite = 2 and _Cull = 3 to the
    // global one, so the four values are split over both sheets.
    for (int i = 0; i < 4; ++i)
    {
        names.push_back(FastPropertyName(FastPropertyName::IndexOf(texts[i])));
        (i < 2 ? material : global).SetFloat(names.back().index, false, float(i));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeStateKey(names, &material, &global));
}
BENCHMARK(BM_StateKey_ComputeStateKey);

static void BM_StateKey_MurmurGathered(benchmark::State& state)
{
    // The same four values as in BM_StateKey_ComputeStateKey, already side by side: 4 floats of 4
    // bytes make the 16 bytes hashed, with no property lookups.
    const float values[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(MurmurHash2A(values, sizeof(values), 0x9747B28Cu));
    }
}
BENCHMARK(BM_StateKey_MurmurGathered);
