#pragma once
// Shared set-up of the player tests: the object model with the engine's
// classes, a time manager in its context slot, and empty hook and service
// tables that each test fills. And the helpers of the cases that run the
// whole engine in a child process of their own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

class TimeManager;

class PlayerTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TimeManager& Time() { return *m_TimeManager; }

    TimeManager* m_TimeManager = nullptr;
};

// Whole-engine cases run in a child process (death-test machinery) and
// report through standard error and their exit status: a failed check prints
// "check failed: <what>"; FinishProcessChecks prints "LIFECYCLE OK" or
// "LIFECYCLE FAILED" and answers the exit status.
void ProcessCheck(bool condition, const char* what);
int FinishProcessChecks();
// A new folder under /tmp; empty on failure.
std::string MakeTempFolder();
// Live allocations of every allocator of the memory manager, in order.
std::vector<int> SnapshotAllocationCounts();
// The shader front end's tables and parse state are made on the first parse
// and kept for the process: make them before counting.
void MakeShaderFrontEndTables();
// The global shader properties the render settings and the canvas hooks set
// live in the process-wide pass context and name registry: make them before
// counting.
void MakeRenderSettingsGlobals();
// Prints each allocator whose count differs; true when none does.
bool CompareAllocationCounts(const std::vector<int>& before, const std::vector<int>& after);
// From now on any logged message mentioning "leak" is remembered.
void WatchForLeakReports();
bool WasLeakReported();
