// Built with VELMO_ENABLE_ASSERTS (see the module's CMakeLists.txt), so the
// assert tier is live whatever the build type.
#include "Runtime/Base/Assert.h"
#include "Runtime/Base/Tests/LineRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

static_assert(VELMO_ASSERTS_ENABLED, "these tests need the assert tier compiled in");

namespace
{
struct Failure
{
    std::string condition;
    std::string file;
    int line;
};
std::vector<Failure> g_Failures;

void RecordFailure(const char* condition, const char* file, int line)
{
    g_Failures.push_back({condition, file, line});
}

std::vector<RecordedLine>& g_Lines = RecordedLines();

class AssertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Failures.clear();
        g_Lines.clear();
        m_Previous = SetAssertHandler(&RecordFailure);
        m_PreviousSink = SetBaseLogSink(&RecordLine);
    }
    void TearDown() override
    {
        SetAssertHandler(m_Previous);
        SetBaseLogSink(m_PreviousSink);
    }
    AssertHandler m_Previous = nullptr;
    BaseLogSink m_PreviousSink = nullptr;
};

TEST_F(AssertTest, HandlerGetsConditionFileAndLine)
{
    int evaluations = 0;
    auto count = [&](bool value) {
        ++evaluations;
        return value;
    };
    VELMO_ASSERT(count(true));
    EXPECT_TRUE(g_Failures.empty());

    const int line = __LINE__ + 1;
    VELMO_ASSERT(count(2 + 2 == 5));
    ASSERT_EQ(1u, g_Failures.size());
    EXPECT_EQ("count(2 + 2 == 5)", g_Failures[0].condition);
    EXPECT_EQ(__FILE__, g_Failures[0].file);
    EXPECT_EQ(line, g_Failures[0].line);
    EXPECT_EQ(2, evaluations);
    // The handler decides what a failure does; the assert itself logs nothing.
    EXPECT_TRUE(g_Lines.empty());
}

TEST_F(AssertTest, SetAssertHandlerReturnsThePreviousAndNullRestoresTheDefault)
{
    EXPECT_EQ(&RecordFailure, SetAssertHandler(nullptr));
    const AssertHandler defaultHandler = SetAssertHandler(&RecordFailure);
    EXPECT_NE(nullptr, defaultHandler);
    EXPECT_NE(&RecordFailure, defaultHandler);
    EXPECT_EQ(&RecordFailure, SetAssertHandler(defaultHandler));
    EXPECT_EQ(defaultHandler, SetAssertHandler(&RecordFailure));
}

TEST(AssertDeathTest, DefaultHandlerLogsAndAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const AssertHandler previous = SetAssertHandler(nullptr);
    // The stderr sink (the engine log, when linked, is taken out of the way)
    // prints the message, then the file and line.
    EXPECT_DEATH(
        {
            SetBaseLogSink(nullptr);
            VELMO_ASSERT(1 + 1 == 3);
        },
        "Assertion failed: 1 \\+ 1 == 3\n\\(.*AssertTests\\.cpp:[0-9]+\\)");
    SetAssertHandler(previous);
}

// A setter guarded by each check form: refuses negative values, leaving the
// stored value as it was.
struct Counter
{
    int value = 7;
    int instanceID = 1234;

    bool Set(int v)
    {
        VELMO_CHECK_OR_RETURN(v >= 0, false, "Counter::Set: negative value %d refused", v);
        value = v;
        return true;
    }
    void SetVoid(int v)
    {
        VELMO_CHECK_OR_RETURN_VOID(v >= 0, "Counter::SetVoid: negative value %d refused", v);
        value = v;
    }
    int SetOnObject(int v)
    {
        VELMO_CHECK_OBJECT_OR_RETURN(v >= 0, instanceID, -1, "Counter::SetOnObject: negative value %d refused", v);
        value = v;
        return v;
    }
    void SetOnObjectVoid(int v)
    {
        VELMO_CHECK_OBJECT_OR_RETURN_VOID(v >= 0, instanceID, "Counter::SetOnObjectVoid: negative value %d refused", v);
        value = v;
    }
};

TEST_F(AssertTest, CheckFormsLogOnceWithTheValueAndReturnTheFallback)
{
    struct Case
    {
        const char* name;
        int (*call)(Counter&, int); // the result as an int, 0 for the void forms
        int fallback;
        int instanceID;
    };
    const Case cases[] = {
        {"Counter::Set", [](Counter& c, int v) { return int(c.Set(v)); }, 0, 0},
        {"Counter::SetVoid", [](Counter& c, int v) { c.SetVoid(v); return 0; }, 0, 0},
        {"Counter::SetOnObject", [](Counter& c, int v) { return c.SetOnObject(v); }, -1, 1234},
        {"Counter::SetOnObjectVoid", [](Counter& c, int v) { c.SetOnObjectVoid(v); return 0; }, 0, 1234},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_Lines.clear();
        Counter counter;
        for (int bad : {-1, -2147483647 - 1})
        {
            EXPECT_EQ(c.fallback, c.call(counter, bad));
            EXPECT_EQ(7, counter.value);
        }
        ASSERT_EQ(2u, g_Lines.size());
        EXPECT_EQ(std::string(c.name) + ": negative value -1 refused", g_Lines[0].message);
        EXPECT_EQ(std::string(c.name) + ": negative value -2147483648 refused", g_Lines[1].message);
        for (const RecordedLine& line : g_Lines)
        {
            EXPECT_EQ(kLogModeError, line.mode);
            EXPECT_EQ(c.instanceID, line.instanceID);
            EXPECT_EQ("", line.file); // as the engine's own log calls
            EXPECT_GT(line.line, 0);
        }

        c.call(counter, 5);
        EXPECT_EQ(5, counter.value);
        EXPECT_EQ(2u, g_Lines.size());
        // The check tier is not an assert: nothing reaches the handler.
        EXPECT_TRUE(g_Failures.empty());
    }
}
}
