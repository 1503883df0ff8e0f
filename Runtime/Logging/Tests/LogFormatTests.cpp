/*
 * Runs the formatting log macros and checks what comes out at two places: the log message hook and
 * a LogCapture. The fixture installs RecordHook before a test and removes it afterwards, and the
 * hook appends each message to g_Records, which the tests then read. One test walks a table of
 * macros, one sends a very long message, and one goes through the check macro of the base layer.
 */
#include "Runtime/Logging/LogAssert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Base/Assert.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// What the log hook sees of each message: the hook is the one place that
// gets the instance ID, file and line.
struct HookRecord
{
    std::string message;
    std::string file;
    int line;
    int mode;
    int instanceID;
};
std::vector<HookRecord> g_Records;

// Copies the text and file name into std::string members, so a record stays readable after the
// hook call has ended. The unnamed parameters play no part in these tests.
void RecordHook(const char* message, LogHookString&, LogHookString&, int, LogHookString& file, int& line, int mode,
                int instanceID)
{
    g_Records.push_back({message, file.c_str(), line, mode, instanceID});
}

class LogFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the hook goes in, so a test counts its own messages only.
        g_Records.clear();
        SetLogMessageHook(&RecordHook);
    }
    // Without this, RecordHook would go on filling g_Records after the fixture's tests.
    void TearDown() override { SetLogMessageHook(nullptr); }
};

TEST_F(LogFormatTest, FormatMacrosKeepModeInstanceFileAndLine)
{
    struct Case
    {
        const char* name;
        // A lambda without captures converts to this plain function pointer.
        int (*log)(); // logs "Texture 'grass' is 4097 pixels wide" and returns its line
        int mode;
        int instanceID;
        const char* file;
    };
    // Keep each row on one source line: the macro and the returned __LINE__ must expand on the
    // same line for the line check to hold. LogMessageFormat is given its line, so that row
    // returns 77 instead.
    const Case cases[] = {
        {"ErrorStringFormat", [] { ErrorStringFormat("Texture '%s' is %d pixels wide", "grass", 4097); return __LINE__; }, kLogModeError, 0, ""},
        {"ErrorStringObjectFormat", [] { ErrorStringObjectFormat(-12, "Texture '%s' is %d pixels wide", "grass", 4097); return __LINE__; }, kLogModeError, -12, ""},
        {"WarningStringFormat", [] { WarningStringFormat("Texture '%s' is %d pixels wide", "grass", 4097); return __LINE__; }, kLogModeScriptingWarning, 0, ""},
        {"WarningStringObjectFormat", [] { WarningStringObjectFormat(8, "Texture '%s' is %d pixels wide", "grass", 4097); return __LINE__; }, kLogModeScriptingWarning, 8, ""},
        {"LogStringFormat", [] { LogStringFormat("Texture '%s' is %d pixels wide", "grass", 4097); return __LINE__; }, kLogModeLog, 0, ""},
        {"LogStringObjectFormat", [] { LogStringObjectFormat(9, "Texture '%s' is %d pixels wide", "grass", 4097); return __LINE__; }, kLogModeLog, 9, ""},
        {"AssertStringFormat", [] { AssertStringFormat("Texture '%s' is %d pixels wide", "grass", 4097); return __LINE__; }, kLogModeAssert, 0, __FILE__},
        {"FatalErrorStringFormat", [] { FatalErrorStringFormat("Texture '%s' is %d pixels wide", "grass", 4097); return __LINE__; }, kLogModeError | kLogModeFatal, 0, ""},
        {"LogMessageFormat", [] { LogMessageFormat("x.cpp", 77, kLogModeAssetImportWarning, 5, "Texture '%s' is %d pixels wide", "grass", 4097); return 77; }, kLogModeAssetImportWarning, 5, "x.cpp"},
    };
    LogCapture capture;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_Records.clear();
        capture.Clear();
        const int line = c.log();
        // ASSERT rather than EXPECT, because the checks below index element 0 and must not run on
        // an empty list.
        ASSERT_EQ(1u, g_Records.size());
        EXPECT_EQ("Texture 'grass' is 4097 pixels wide", g_Records[0].message);
        EXPECT_EQ(c.file, g_Records[0].file);
        EXPECT_EQ(line, g_Records[0].line);
        EXPECT_EQ(c.mode, g_Records[0].mode);
        EXPECT_EQ(c.instanceID, g_Records[0].instanceID);
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ(c.mode, capture.GetEntries()[0].mode);
    }
}

TEST_F(LogFormatTest, LongMessageReachesCallbacksAndConsoleWhole)
{
    // Longer than any buffer the call sites used to format into (4 KiB).
    std::string path;
    // The letters repeat every 26 characters, so a lost 4096-byte block would show: 4096 % 26 is
    // 14, and the text would jump by 14 letters.
    for (int i = 0; i < 10000; ++i)
        path += char('a' + i % 26);
    const std::string expected = "Could not read the resource file '" + path + "' into memory";

    LogCapture capture;
    ErrorStringFormat("Could not read the resource file '%s' into memory", path.c_str());
    ASSERT_EQ(1u, g_Records.size());
    EXPECT_EQ(expected, g_Records[0].message);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ(expected.c_str(), capture.GetEntries()[0].message);
    // Searches instead of comparing, since the console text may hold more than the bare message.
    EXPECT_NE(core_string::npos, capture.GetConsoleText().find(expected.c_str()));
}

// The check tier sits in the base layer; its lines must arrive in the engine
// log exactly as an ErrorStringObjectFormat would log them.
int g_Stored = 3;
bool StoreIndex(int index, int instanceID)
{
    // For index 8 the macro logs and returns false before the assignment below is reached.
    VELMO_CHECK_OBJECT_OR_RETURN(index >= 0 && index < 8, instanceID, false, "StoreIndex: index %d is outside 0-7", index);
    g_Stored = index;
    return true;
}

TEST_F(LogFormatTest, CheckTierLogsThroughTheEngineLog)
{
    LogCapture capture;
    EXPECT_FALSE(StoreIndex(8, 31));
    // Still the initial value, so the rejected index was not stored.
    EXPECT_EQ(3, g_Stored);
    ASSERT_EQ(1u, g_Records.size());
    EXPECT_EQ("StoreIndex: index 8 is outside 0-7", g_Records[0].message);
    EXPECT_EQ("", g_Records[0].file);
    EXPECT_EQ(kLogModeError, g_Records[0].mode);
    EXPECT_EQ(31, g_Records[0].instanceID);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ(kLogTypeError, capture.GetEntries()[0].logType);

    EXPECT_TRUE(StoreIndex(7, 31));
    EXPECT_EQ(7, g_Stored);
    // The records were not cleared in between, so a count of 1 shows that the accepted index 7
    // logged nothing.
    EXPECT_EQ(1u, g_Records.size());
}
}
