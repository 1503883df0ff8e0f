/*
 * Runs variant selection, lookup, failure and removal of a Program on a fake device, then tests
 * SubProgramCache by itself. The first test calls the scoring function directly. The fixture tests
 * build a Program from hand-made variants, and most go through Match, where a lookup picks a
 * variant, creates its GPU program on first use and may leave a cache entry. Every fixture test
 * stores its program in the shared member, because the fixture's destructor releases it.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Shaders/Tests/RuntimeShaderTestSupport.h"

using namespace ShaderTests;
using Prismal::Program;

namespace
{
TEST(ProgramVariants, FindBestVariantScoresRequestedAgainstCompiledKeywords)
{
    struct Case
    {
        const char* what;
        ShaderKeywordSet requested;
        std::vector<ShaderKeywordSet> variants;
        std::vector<ShaderKeywordSet> failed;
        int expected;
    };
    const ShaderKeywordSet none, a = Keywords({kKeywordA}), b = Keywords({kKeywordB}),
                                 ab = Keywords({kKeywordA, kKeywordB}), ac = Keywords({kKeywordA, kKeywordC});
    // A requested keyword that the variant has adds 1, and a keyword that was not requested costs
    // 16. For A+B, the sets none, A and A+C score 0, 1 and 1 - 16 = -15, so index 1 wins. With
    // nothing requested, A and B both score -16 and the earlier index 0 stays. Keyword 100 lies
    // beyond the first 64, so the last row needs more than the first word to be counted. An answer
    // of -1 means that no candidate is left.
    const std::vector<Case> cases = {
        {"scores 0, 1, -15", ab, {none, a, ac}, {}, 1},
        {"extra keyword costs 16", ab, {ac, none}, {}, 1},
        {"ties keep the earlier", none, {a, b}, {}, 0},
        {"failed sets are skipped", ab, {none, a, ac}, {a}, 0},
        {"all failed", a, {a}, {a}, -1},
        {"no variants", a, {}, {}, -1},
        {"high word counts", Keywords({100}), {none, Keywords({100})}, {}, 1},
    };
    for (const Case& c : cases)
    {
        dynamic_array<ShaderKeywordSet> failed(c.failed.begin(), c.failed.end());
        EXPECT_EQ(c.expected, Program::FindBestVariant(c.requested, c.variants.data(), c.variants.size(), failed))
            << c.what;
    }
}

class ProgramTest : public ::testing::Test
{
protected:
    ProgramTest() { InstallFakeGpuProgramFactories(true); }
    // The release belongs in the destructor body: the fake device is a member and is destroyed
    // after the body, so it still exists while the variants go away.
    ~ProgramTest() override
    {
        ThreadSharedObject::Release(program, kMemShader);
        RemoveFakeGpuProgramFactories();
    }

    // Checks that the reported keyword set is that of the returned variant, which may be smaller
    // than the requested one. A null result skips this check.
    SubProgram* Match(const ShaderKeywordSet& requested, int& status)
    {
        ShaderKeywordSet matched;
        SubProgram* result = program->GetMatchingSubProgram(nullptr, nullptr, requested, matched, status);
        if (result != nullptr)
        {
            EXPECT_EQ(result->GetKeywords(), matched);
        }
        return result;
    }

    ScopedFakeGfxDevice device;
    Program* program = nullptr;
};

TEST_F(ProgramTest, SecondLookupComesFromTheCacheAndCreatesOnce)
{
    program = MakeProgram(kShaderVertex, {MakeSubProgram(kBuildingType, {}), MakeSubProgram(kBuildingType, {kKeywordA})});
    // Adding variants creates no GPU program; the first lookup that picks a variant does.
    EXPECT_EQ(0, GetFakeGpuProgramCreateCount());
    int status = -1;
    SubProgram* first = Match(Keywords({kKeywordA, kKeywordB}), status);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(Keywords({kKeywordA}), first->GetKeywords());
    EXPECT_EQ(0, status);
    EXPECT_NE(nullptr, first->GetGpuProgram());
    // The 4 code bytes given by MakeSubProgram are gone once creation has succeeded.
    EXPECT_EQ(0u, first->GetCodeSize());
    EXPECT_EQ(1u, first->GetVertexInputs().inputSlotMask);

    EXPECT_EQ(first, Match(Keywords({kKeywordA, kKeywordB}), status));
    EXPECT_EQ(1, GetFakeGpuProgramCreateCount());
    EXPECT_EQ(1u, program->GetCache().GetCount());
}

TEST_F(ProgramTest, FailingVariantReportsStatusTwoOnceThenTheNextBest)
{
    program = MakeProgram(kShaderVertex, {MakeSubProgram(kBuildingType, {}), MakeSubProgram(kFailingType, {kKeywordA})});
    int status = -1;
    // The set A scores 1 against 0 for the empty set, so the variant that cannot build is tried
    // first. It is returned with the failed status but not cached, which lets the same request
    // choose again and reach the empty set.
    SubProgram* failing = Match(Keywords({kKeywordA}), status);
    ASSERT_NE(nullptr, failing);
    EXPECT_EQ(Prismal::kSubProgramStatusFailed, status);
    EXPECT_EQ(nullptr, failing->GetGpuProgram());
    EXPECT_EQ(4u, failing->GetCodeSize()); // kept for a later attempt
    EXPECT_EQ(0u, program->GetCache().GetCount());

    SubProgram* next = Match(Keywords({kKeywordA}), status);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(0, status);
    EXPECT_EQ(ShaderKeywordSet(), next->GetKeywords());
    EXPECT_TRUE(next->HasSupportedGpuProgram());
}

TEST_F(ProgramTest, RendererFourAcceptsEveryVariant)
{
    // With this renderer even the type that otherwise fails gives status 0, enters the cache and
    // leaves no failed set.
    device->SetRenderer(kGfxRendererNone);
    program = MakeProgram(kShaderVertex, {MakeSubProgram(kFailingType, {kKeywordA})});
    int status = -1;
    SubProgram* chosen = Match(Keywords({kKeywordA}), status);
    ASSERT_NE(nullptr, chosen);
    EXPECT_EQ(0, status);
    EXPECT_EQ(1u, program->GetCache().GetCount());
    EXPECT_TRUE(program->GetFailedKeywordSets().empty());
}

TEST_F(ProgramTest, NoVariantsAnswersNoneAndCachesItOnlyWithAProgramID)
{
    program = VELMO_NEW(Program, kMemShader)(0, kShaderFragment);
    int status = -1;
    EXPECT_EQ(nullptr, Match(Keywords({kKeywordA}), status));
    EXPECT_EQ(0u, program->GetCache().GetCount());
    // Once an ID is set, the null answer itself becomes a cache entry; with ID 0 the same lookup
    // left none.
    program->SetGpuProgramID(3);
    EXPECT_EQ(nullptr, Match(Keywords({kKeywordA}), status));
    EXPECT_EQ(1u, program->GetCache().GetCount());
    EXPECT_FALSE(program->IsUsable());
}

TEST_F(ProgramTest, UnsupportedCreatedVariantIsRefusedAndMarkedFailed)
{
    SetFakeGpuProgramSupport(false);
    SubProgram* created = MakeSubProgram(kBuildingType, {kKeywordB});
    created->EnsureCreated();
    ASSERT_NE(nullptr, created->GetGpuProgram());
    // The first variant already has an unsupported GPU program, so adding it destroys it and
    // records its keywords as failed. The second has not been created yet and is accepted,
    // although support is still switched off.
    program = MakeProgram(kShaderVertex, {created, MakeSubProgram(kBuildingType, {})});
    EXPECT_EQ(1, program->GetSubProgramCount());
    ASSERT_EQ(1u, program->GetFailedKeywordSets().size());
    EXPECT_EQ(Keywords({kKeywordB}), program->GetFailedKeywordSets()[0]);
    EXPECT_EQ(1, device->CountCalls("DestroySubProgram"));
    EXPECT_TRUE(program->IsUsable());
}

TEST_F(ProgramTest, RemoveVariantsDestroysExactMatchesAndClearsTheCache)
{
    program = MakeProgram(kShaderVertex, {MakeSubProgram(kBuildingType, {}), MakeSubProgram(kBuildingType, {kKeywordA}),
                                          MakeSubProgram(kBuildingType, {kKeywordB})});
    int status;
    Match(Keywords({kKeywordA}), status);
    dynamic_array<ShaderKeywordSet> sets;
    sets.push_back(Keywords({kKeywordA}));
    sets.push_back(Keywords({kKeywordA, kKeywordB}));
    // Removal needs an equal set: A+B matches no variant, so B stays. Only A was looked up and has
    // a GPU program, hence the single destroy call. The cache has to be emptied because it held
    // the removed variant.
    program->RemoveVariants(sets);
    EXPECT_EQ(0u, program->GetCache().GetCount());
    ASSERT_EQ(2, program->GetSubProgramCount());
    EXPECT_EQ(ShaderKeywordSet(), program->GetKeywordSets()[0]);
    EXPECT_EQ(Keywords({kKeywordB}), program->GetKeywordSets()[1]);
    EXPECT_EQ(Keywords({kKeywordB}), program->GetSubProgram(1)->GetKeywords());
    EXPECT_EQ(1, device->CountCalls("DestroySubProgram"));
}

TEST(SubProgramCache, GrowsKeepingEveryEntryAndTellsCachedNoneFromUnknown)
{
    Prismal::SubProgramCache cache;
    EXPECT_EQ(32u, cache.GetBucketCount());
    std::vector<SubProgram*> values;
    for (int i = 0; i < 100; ++i)
    {
        ShaderKeywordSet key;
        key.words[0] = uint64_t(i) * 0x10001u;
        key.words[1] = uint64_t(i % 3); // same low word must not collide with another high word
        // The values are the numbers 1 to 100 cast to pointers; they are compared but never
        // dereferenced.
        cache.Insert(key, reinterpret_cast<SubProgram*>(uintptr_t(i + 1)));
    }
    EXPECT_EQ(100u, cache.GetCount());
    // 100 entries in 256 buckets leave the table about 39 percent full.
    EXPECT_EQ(256u, cache.GetBucketCount());
    for (int i = 0; i < 100; ++i)
    {
        ShaderKeywordSet key;
        key.words[0] = uint64_t(i) * 0x10001u;
        key.words[1] = uint64_t(i % 3);
        SubProgram* value = nullptr;
        ASSERT_TRUE(cache.Find(key, value)) << i;
        EXPECT_EQ(reinterpret_cast<SubProgram*>(uintptr_t(i + 1)), value);
    }
    ShaderKeywordSet other;
    other.words[0] = 1;
    // The stored keys have 0 to 2 in this word, so 7 makes the key unknown.
    other.words[1] = 7;
    SubProgram* value = nullptr;
    EXPECT_FALSE(cache.Find(other, value));
    // A stored null is still a hit: Find returns true, and the null arrives through the out
    // parameter.
    cache.Insert(other, nullptr);
    EXPECT_TRUE(cache.Find(other, value));
    EXPECT_EQ(nullptr, value);
    cache.Clear();
    EXPECT_EQ(32u, cache.GetBucketCount());
    EXPECT_FALSE(cache.Find(other, value));
}
}
