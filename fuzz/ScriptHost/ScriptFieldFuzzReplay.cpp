// The fuzz targets' seeds and damaged copies of them, replayed in every build:
// the seeds read back every behaviour; truncated and bit-flipped copies are
// read without a crash and never read more behaviours than were stored. The
// JSON seeds are taken whole, and every cut copy is refused with a message.
// Behaviours read and destroyed again and again leave no native records behind.
#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "fuzz/ScriptHost/ScriptFieldFuzzHarness.h"

namespace
{
bool g_Started = false;

// The script runtime starts once per process.
bool Initialized()
{
    static const bool initialized = InitializeScriptFieldFuzzing(VELMO_ENGINE_ASSEMBLY, SCRIPT_HOST_PROBE_ASSEMBLY);
    g_Started = true;
    return initialized;
}

// The engine and the runtime end with the process's tests, as a player's do.
class ScriptFieldFuzzShutdown : public testing::Environment
{
public:
    void TearDown() override
    {
        if (g_Started)
            ShutdownScriptFieldFuzzing();
    }
};

testing::Environment* const g_Shutdown = testing::AddGlobalTestEnvironment(new ScriptFieldFuzzShutdown);
}

TEST(ScriptFieldFuzzReplay, SeedsAndDamagedSeeds)
{
    ASSERT_TRUE(Initialized());
    const dynamic_array<FuzzFileBytes> seeds = MakeScriptFieldSeeds();
    // Damaged files are reported; the reports are not what is tested here.
    LogCapture log;
    ASSERT_FALSE(seeds.empty());
    for (size_t index = 0; index < seeds.size(); ++index)
    {
        SCOPED_TRACE(index);
        const FuzzFileBytes& seed = seeds[index];
        const size_t before = log.GetCount();
        const int stored = ReadScriptFieldFile(seed.data(), seed.size());
        EXPECT_EQ(stored, 8);
        // An intact seed reads without a report (the probe's deliberate cycle aside).
        for (size_t i = before; i < log.GetCount(); ++i)
            EXPECT_NE(log.GetEntries()[i].message.find("depth limit"), core_string::npos) << log.GetEntries()[i].message.c_str();
        for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 16)
            EXPECT_LE(ReadScriptFieldFile(seed.data(), cut), stored);
        FuzzFileBytes damaged = seed;
        // Bytes of the object data get their high bit flipped, one at a time,
        // counts and lengths among them.
        for (size_t at = damaged.size() / 2; at < damaged.size(); at += 5)
        {
            damaged[at] ^= 0x80;
            EXPECT_LE(ReadScriptFieldFile(damaged.data(), damaged.size()), stored);
            damaged[at] ^= 0x80;
        }
    }
}

TEST(ScriptFieldFuzzReplay, JsonSeedsAndCutCopies)
{
    ASSERT_TRUE(Initialized());
    LogCapture log;
    int seeds = 0;
    for (const std::filesystem::directory_entry& file : std::filesystem::directory_iterator(SCRIPT_JSON_SEEDS))
    {
        SCOPED_TRACE(file.path().filename().string());
        std::ifstream in(file.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
        core_string error;
        EXPECT_TRUE(ReadScriptJson(bytes, text.size(), error)) << error.c_str();
        EXPECT_TRUE(error.empty()) << error.c_str();
        // Short of its closing brace no seed is a whole object.
        const size_t whole = text.rfind('}');
        ASSERT_NE(std::string::npos, whole);
        for (size_t cut = 0; cut < whole; cut += 1 + whole / 64)
        {
            error.clear();
            EXPECT_FALSE(ReadScriptJson(bytes, cut, error)) << cut;
            EXPECT_FALSE(error.empty()) << cut;
        }
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}

// A script object's native record (its curve, gradient or offsets) is freed
// by the object's finalizer once a collection has found it dead: behaviours
// read and destroyed over and over hold on to none of theirs.
TEST(ScriptFieldFuzzReplay, DeadScriptObjectsGiveBackTheirRecords)
{
    ASSERT_TRUE(Initialized());
    const dynamic_array<FuzzFileBytes> seeds = MakeScriptFieldSeeds();
    ASSERT_FALSE(seeds.empty());
    const FuzzFileBytes& seed = seeds[0];
    // The probe's deliberate cycle logs a line at each read; a capture would
    // keep every line in the allocators counted here, so they are dropped.
    struct QuietConsole
    {
        ConsoleOutputHook previous = GetConsoleOutputHook();
        QuietConsole()
        {
            SetConsoleOutputHook([](int, const char*, va_list) { return false; });
        }
        ~QuietConsole() { SetConsoleOutputHook(previous); }
    } quiet;
    const BaseAllocator* curves = GetMemoryManager().GetAllocatorForLabel(kMemAnimation);
    const BaseAllocator* records = GetMemoryManager().GetAllocatorForLabel(kMemScriptingNativeRuntime);
    ASSERT_EQ(ReadScriptFieldFile(seed.data(), seed.size()), 8);
    scripting::FinalizeScriptGarbage();
    const int curvesBefore = curves->GetNumberOfAllocations();
    const int recordsBefore = records->GetNumberOfAllocations();
    // Each read makes a curve, gradients and offsets for its behaviour of
    // every field kind.
    constexpr int kRounds = 64;
    for (int round = 0; round < kRounds; ++round)
        ASSERT_EQ(ReadScriptFieldFile(seed.data(), seed.size()), 8);
    scripting::FinalizeScriptGarbage();
    // The collector scans stacks conservatively: a stale word may keep an
    // object or two alive, never one a round.
    EXPECT_LT(curves->GetNumberOfAllocations() - curvesBefore, kRounds / 8);
    EXPECT_LT(records->GetNumberOfAllocations() - recordsBefore, kRounds / 8);
}
