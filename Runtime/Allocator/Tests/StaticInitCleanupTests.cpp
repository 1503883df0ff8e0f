/*
 * Runs the static initialiser registry on small sets of records and checks the order in which
 * their callbacks fire. The callbacks append their names to g_Calls, cleanups with a leading "~",
 * so one vector shows both sequence and kind. The fixture clears that vector before each of its
 * tests and supplies a fresh m_Registry, so neither carries over. The holder test uses the
 * process-wide registry instead and calls its records' callbacks by hand.
 */
#include "Runtime/Allocator/StaticInitCleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_Calls;

void Record(void* name)
{
    g_Calls.push_back(static_cast<const char*>(name));
}

void RecordCleanup(void* name)
{
    g_Calls.push_back(std::string("~") + static_cast<const char*>(name));
}

class StaticInitCleanupTest : public ::testing::Test
{
protected:
    void SetUp() override { g_Calls.clear(); }
    StaticInitRegistry m_Registry;
};

// RegisterAnother receives just a name, so the registry it adds to comes through this global,
// which must be set before the pass starts.
StaticInitRegistry* g_AppendTarget = nullptr;
void RegisterAnother(void* name)
{
    Record(name);
    g_AppendTarget->Register(&Record, &RecordCleanup, -5, const_cast<char*>("late"));
}

// The counters are static and not reset, so expected figures add up over both holders: destroyed
// is 1 after the first cleanup, 2 after the second.
struct Counted
{
    Counted() { ++constructed; }
    ~Counted() { ++destroyed; }
    int value = 42;
    static inline int constructed = 0;
    static inline int destroyed = 0;
};
} // namespace

TEST_F(StaticInitCleanupTest, InitialisersRunByOrderAndCleanupsInReverse)
{
    m_Registry.Register(&Record, &RecordCleanup, 1, const_cast<char*>("one"));
    m_Registry.Register(&Record, &RecordCleanup, -1, const_cast<char*>("minus"));
    // Two records share order 0, each with one null callback: the initialiser pass skips this one,
    // the cleanup pass the next.
    m_Registry.Register(nullptr, &RecordCleanup, 0, const_cast<char*>("cleanup-only"));
    m_Registry.Register(&Record, nullptr, 0, const_cast<char*>("zero"));
    m_Registry.RunInitializers();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"minus", "zero", "one"}));
    g_Calls.clear();
    m_Registry.RunCleanups();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"~one", "~cleanup-only", "~minus"}));
}

TEST_F(StaticInitCleanupTest, EveryInitialiserRunsOnceEvenWhenRunTwice)
{
    m_Registry.Register(&Record, nullptr, 0, const_cast<char*>("a"));
    m_Registry.RunInitializers();
    // In a single pass order -1 would put b ahead of a, but a is already done, so the second pass
    // calls b alone.
    m_Registry.Register(&Record, nullptr, -1, const_cast<char*>("b"));
    m_Registry.RunInitializers();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"a", "b"}));
    for (int i = 0; i < m_Registry.GetCount(); ++i)
        EXPECT_TRUE(m_Registry.GetRecord(i).done);
}

TEST_F(StaticInitCleanupTest, RegistrationsMadeByAnInitialiserRunInTheSamePass)
{
    g_AppendTarget = &m_Registry;
    m_Registry.Register(&RegisterAnother, nullptr, 0, const_cast<char*>("first"));
    m_Registry.Register(&Record, nullptr, 1, const_cast<char*>("second"));
    m_Registry.RunInitializers();
    // Appended after the records already there, despite its lower order.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"first", "second", "late"}));
}

TEST_F(StaticInitCleanupTest, ValueVariantAnswersItsValue)
{
    int registered = RegisterStaticInitCleanup(7, nullptr, nullptr, 0);
    EXPECT_EQ(registered, 7);
}

TEST_F(StaticInitCleanupTest, The351stRegistrationStopsTheProcess)
{
    // Names may be null here because no initialiser runs: Record would build a string from the
    // pointer.
    for (int i = 0; i < StaticInitRegistry::kCapacity; ++i)
        m_Registry.Register(&Record, nullptr, i, nullptr);
    EXPECT_EQ(m_Registry.GetCount(), 350);
    // The death test executes its statement in a child process, so this process carries on.
    EXPECT_DEATH(m_Registry.Register(&Record, nullptr, 0, nullptr), "Too many static initializers");
}

TEST(StaticObjectHolder, CreatedByTheInitialisersAndDestroyedByTheCleanups)
{
    // The holder registers with the process-wide registry; only its own
    // records are run here.
    static StaticObjectHolder<Counted> holder(kMemUtility);
    StaticInitRegistry& registry = GetStaticInitRegistry();
    // Other code may have registered already, so positions count from here.
    int first = registry.GetCount();
    RegisterStaticObject(holder, "An area name that is forty characters !!", "Counted", StaticObjectHolderBase::kCreateOnInitialize, 0);
    EXPECT_STREQ(holder.GetAreaName(), "An area name that is forty char");
    EXPECT_EQ(std::string(holder.GetAreaName()).size(), 31u);
    EXPECT_STREQ(holder.GetObjectName(), "Counted");
    ASSERT_EQ(registry.GetCount(), first + 1);
    EXPECT_EQ(holder.Get(), nullptr);

    const StaticInitCleanupRegistration& record = registry.GetRecord(first);
    record.initialize(record.userData);
    ASSERT_NE(holder.Get(), nullptr);
    EXPECT_EQ(holder.Get()->value, 42);
    EXPECT_EQ(Counted::constructed, 1);
    record.initialize(record.userData); // already there: not made again
    EXPECT_EQ(Counted::constructed, 1);
    record.cleanup(record.userData);
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(Counted::destroyed, 1);

    static StaticObjectHolder<Counted> immediate(kMemUtility);
    RegisterStaticObject(immediate, "Area", "Now", StaticObjectHolderBase::kCreateNow, 1);
    EXPECT_NE(immediate.Get(), nullptr);
    // kCreateNow made the object during registration, so this record has a cleanup but no
    // initialiser.
    const StaticInitCleanupRegistration& second = registry.GetRecord(first + 1);
    EXPECT_EQ(second.initialize, nullptr);
    second.cleanup(second.userData);
    EXPECT_EQ(immediate.Get(), nullptr);
    EXPECT_EQ(Counted::destroyed, 2);
}
