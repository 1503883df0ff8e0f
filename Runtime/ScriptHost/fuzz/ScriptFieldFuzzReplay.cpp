// The fuzz target's seeds and damaged copies of them, replayed in every build:
// the seeds read back every behaviour; truncated and bit-flipped copies are
// read without a crash and never read more behaviours than were stored.
#include <gtest/gtest.h>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ScriptHost/fuzz/ScriptFieldFuzzHarness.h"

TEST(ScriptFieldFuzzReplay, SeedsAndDamagedSeeds)
{
    ASSERT_TRUE(InitializeScriptFieldFuzzing(VELMO_ENGINE_ASSEMBLY, SCRIPT_HOST_PROBE_ASSEMBLY));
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
