#include "Runtime/Utilities/CommandLine.h"
#include "Runtime/Utilities/RuntimeUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Logging/LogAssert.h"

namespace
{
class CommandLineTest : public ::testing::Test
{
protected:
    void Setup(std::vector<const char*> args)
    {
        m_Args = std::move(args);
        SetupCommandLine(int(m_Args.size()), m_Args.data());
    }
    void TearDown() override
    {
        SetupCommandLine(0, nullptr);
        SetStackTraceLogType(kStackTraceLogScriptOnly);
    }
    std::vector<const char*> m_Args;
};

TEST_F(CommandLineTest, SwitchesMatchCaseInsensitivelyWithOneDash)
{
    struct Case
    {
        const char* argument;
        bool batchmode;
    };
    const Case cases[] = {{"-batchmode", true}, {"-BATCHMODE", true}, {"--batchmode", false},
                          {"batchmode", false}, {"-batchmode2", false}, {"-", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.argument);
        Setup({"player", c.argument});
        EXPECT_EQ(!c.batchmode, IsInteractiveSession());
    }
    Setup({"player", "-Automated", "-runnativetests"});
    EXPECT_FALSE(IsInteractiveSession());
    EXPECT_TRUE(IsRunningNativeTests());
    Setup({"player"});
    EXPECT_TRUE(IsInteractiveSession());
    EXPECT_FALSE(IsRunningNativeTests());
}

TEST_F(CommandLineTest, ValuesAndStackTraceLogType)
{
    Setup({"player", "-stackTraceLogType", "Full", "-x"});
    const dynamic_array<core_string> values = GetCommandLineValues("stackTraceLogType");
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ("Full", values[0]);
    EXPECT_EQ(kStackTraceLogFull, GetStackTraceLogType());

    SetStackTraceLogType(kStackTraceLogScriptOnly);
    Setup({"player", "-stackTraceLogType", "full"}); // value case matters
    EXPECT_EQ(kStackTraceLogScriptOnly, GetStackTraceLogType());
    Setup({"player", "-stacktracelogtype", "None"}); // option case does not
    EXPECT_EQ(kStackTraceLogNone, GetStackTraceLogType());
    Setup({"player", "-stackTraceLogType"});
    EXPECT_EQ(kStackTraceLogNone, GetStackTraceLogType());

    Setup({"player", "-a", "1", "2", "-b", "-a", "3", "-last"});
    const dynamic_array<core_string> a = GetCommandLineValues("a");
    ASSERT_EQ(2u, a.size()); // values of the first occurrence only
    EXPECT_EQ("1", a[0]);
    EXPECT_EQ("2", a[1]);
    EXPECT_TRUE(GetCommandLineValues("b").empty());
    EXPECT_EQ("", GetFirstCommandLineValue("last"));
    EXPECT_EQ("", GetFirstCommandLineValue("missing"));
    EXPECT_EQ("1", GetFirstCommandLineValue("A"));
}

TEST(RuntimeUtilitiesTest, CopyBufferAndPlayerPrefBools)
{
    EXPECT_EQ("", GetSystemCopyBuffer());
    SetSystemCopyBuffer("copied");
    EXPECT_EQ("copied", GetSystemCopyBuffer());
    SetSystemCopyBuffer("");

    struct Case
    {
        const char* stored; // null: key missing
        bool defaultValue;
        bool expected;
    };
    const Case cases[] = {{"yes", false, true}, {"no", true, false}, {"maybe", true, true},
                          {"maybe", false, false}, {"YES", false, false}, {nullptr, true, true}};
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string key = "PrefsTestKey" + std::to_string(n++);
        SCOPED_TRACE(key);
        if (c.stored != nullptr)
            SetPlayerPrefString(key.c_str(), c.stored);
        EXPECT_EQ(c.expected, GetPlayerPrefBool(key.c_str(), c.defaultValue));
    }
    SetPlayerPrefBool("StatsDone", true);
    EXPECT_EQ("yes", GetPlayerPrefString("StatsDone"));
    SetPlayerPrefBool("StatsDone", false);
    EXPECT_EQ("no", GetPlayerPrefString("StatsDone"));
}
}
