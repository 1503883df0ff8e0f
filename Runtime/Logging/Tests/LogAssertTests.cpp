/*
 * Tests the path of a log message through hook, callbacks and console, along with log-once, line
 * splitting and LogCapture. The LogTest fixture puts a recording console hook and a recording
 * callback in place, and the tests compare what those two collected with the expected text, level
 * and type. The recorders append to plain global vectors without a lock, so the test that logs
 * from two threads takes them out first. LogCapture is tested without the fixture, since it
 * installs its own handlers.
 */
#include "Runtime/Logging/LogAssert.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// Console writes seen by the console output hook: (level, text).
struct ConsoleWrite
{
    int level;
    std::string text;
};
std::vector<ConsoleWrite> g_Writes;
// What RecordConsole answers; false keeps the recorded text off stdout.
bool g_HookAnswer = false;

bool RecordConsole(int level, const char* format, va_list args)
{
    // A longer write would be cut to 8191 characters. The longest line printed by these tests is
    // 1023 characters and a line break.
    char buffer[8192];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    g_Writes.push_back({level, buffer});
    return g_HookAnswer;
}

struct CallbackRecord
{
    std::string message;
    std::string stackTrace;
    int logType;
    bool isMainThread;
};
std::vector<CallbackRecord> g_Callbacks;

void RecordCallback(const char* message, const char* stackTrace, int logType, bool isMainThread)
{
    g_Callbacks.push_back({message, stackTrace, logType, isMainThread});
}

// Starts each test with empty records, both recorders installed, no log hook and the initial stack
// trace type. TearDown undoes this in the shared global state, so that hooks and seen log-once
// keys do not leak into the next test.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunStaticInitializers(); // creates the log-once set, as the player's start-up does
        g_Writes.clear();
        g_Callbacks.clear();
        g_HookAnswer = false;
        SetConsoleOutputHook(&RecordConsole);
        GetGlobalEventCallbacks().logMessage.Register(&RecordCallback);
        SetStackTraceLogType(kStackTraceLogScriptOnly);
    }
    void TearDown() override
    {
        GetGlobalEventCallbacks().logMessage.Unregister(&RecordCallback);
        SetConsoleOutputHook(nullptr);
        SetLogMessageHook(nullptr);
        SetStackTraceLogType(kStackTraceLogScriptOnly);
        ClearLogMessageOnceHistory();
    }
    // Joins the recorded writes in the order they were made.
    std::string AllConsole() const
    {
        std::string all;
        for (const ConsoleWrite& w : g_Writes)
            all += w.text;
        return all;
    }
};

TEST_F(LogTest, ConsoleLineFormats)
{
    struct Case
    {
        const char* name;
        int stackTraceType;
        int mode;
        int errorNum;
        const char* file;
        int line;
        const char* expected;
        int level;
    };
    // With type 0 and no error number, just the script warning and script error keep their
    // location. A non-zero error number prints it under any type. No hook is installed, so the
    // trace is empty yet present, which is where the line break after "Boom" and the blank before
    // the next one come from.
    const Case cases[] = {
        {"engine error with stack traces on", 1, kLogModeError, 0, "", 12, "Boom\n \n(Filename:  Line: 12)\n\n", 0},
        {"ordinary log, no stack traces", 0, kLogModeLog, 0, "", 3, "Boom\n", 3},
        {"error, no stack traces", 0, kLogModeError, 0, "a.cpp", 3, "Boom\n", 0},
        {"script warning keeps file and line", 0, kLogModeScriptingWarning, 0, "w.cs", 4, "Boom\n \n(Filename: w.cs Line: 4)\n\n", 2},
        {"script error keeps file and line", 0, kLogModeScriptingError, 0, "e.cs", 5, "Boom\n \n(Filename: e.cs Line: 5)\n\n", 0},
        {"error number, stack traces off", 0, kLogModeError, 5, "f.cpp", 7, "Boom\n \n(Error: 5 Filename: f.cpp Line: 7)\n\n", 0},
        {"error number, full stack traces", 2, kLogModeLog, 5, "f.cpp", 8, "Boom\n \n(Error: 5 Filename: f.cpp Line: 8)\n\n", 3},
        {"ordinary log with stack traces on", 2, kLogModeLog, 0, "", 9, "Boom\n \n(Filename:  Line: 9)\n\n", 3},
        {"assert", 1, kLogModeAssert, 0, "x.h", 1, "Boom\n \n(Filename: x.h Line: 1)\n\n", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that index 0 below is this case's write.
        g_Writes.clear();
        SetStackTraceLogType(c.stackTraceType);
        LogMessageToFile("Boom", c.errorNum, c.file, c.line, c.mode);
        // ASSERT rather than EXPECT: it leaves the test before g_Writes[0] is read from an empty
        // vector. It also shows that a message is printed in a single write.
        ASSERT_EQ(1u, g_Writes.size());
        EXPECT_EQ(c.expected, g_Writes[0].text);
        EXPECT_EQ(c.level, g_Writes[0].level);
    }
}

TEST_F(LogTest, ModeBitsGiveLogTypeAndConsoleLevel)
{
    struct Case
    {
        int mode;
        LogType type;
        int level;
    };
    // The rows of interest are those where type and level disagree. 0x804 is an error by type but
    // has a log bit, giving level 3; 0x1000 is a warning by type but matches no level group,
    // giving 0; and mode 0 is an ordinary log at level 0.
    const Case cases[] = {
        {0x20000 | 0x1, kLogTypeException, 0}, {0x804, kLogTypeError, 3},   {0, kLogTypeLog, 0},
        {0x1, kLogTypeError, 0},               {0x11, kLogTypeError, 0},    {0x8011, kLogTypeError, 0},
        {0x40001, kLogTypeError, 0},           {0x4, kLogTypeLog, 3},       {0x200, kLogTypeWarning, 2},
        {0x80, kLogTypeWarning, 2},            {0x1000, kLogTypeWarning, 0}, {0x2, kLogTypeAssert, 1},
        {0x2000, kLogTypeError, 0},            {0x100000, kLogTypeError, 0}, {0x40, kLogTypeError, 0},
        // The script API's log types.
        {0x4100, kLogTypeError, 0},            {0x204000, kLogTypeAssert, 1}, {0x4200, kLogTypeWarning, 2},
        {0x4400, kLogTypeLog, 3},              {0x24000, kLogTypeException, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
        EXPECT_EQ(c.type, LogModeToLogType(c.mode));
        EXPECT_EQ(c.level, LogModeToConsoleLevel(c.mode));
    }

    // The same through the log entry: callbacks get the type, the console the level.
    LogMessageToFile("behaviour error", 0, "", 1, 0x804);
    // The table above calls the two mapping functions directly and logs nothing, so this is the
    // first recorded message.
    ASSERT_EQ(1u, g_Callbacks.size());
    EXPECT_EQ(kLogTypeError, g_Callbacks[0].logType);
    EXPECT_TRUE(g_Callbacks[0].isMainThread);
    ASSERT_EQ(1u, g_Writes.size());
    EXPECT_EQ(3, g_Writes[0].level);
}

TEST_F(LogTest, CallbacksGetMessageAndEmptyStackTraceWithoutHook)
{
    ErrorString("No hook here");
    ASSERT_EQ(1u, g_Callbacks.size());
    EXPECT_EQ("No hook here", g_Callbacks[0].message);
    // Without a hook the writer passes an empty string, not null; RecordCallback builds a
    // std::string from it and relies on that.
    EXPECT_EQ("", g_Callbacks[0].stackTrace);
    EXPECT_EQ(kLogTypeError, g_Callbacks[0].logType);
}

void LogAgainFromCallback(const char*, const char*, int, bool)
{
    ErrorString("nested from callback");
    // LogMessageOnce ends in LogMessageToFile, so the same flag drops this message too.
    LogMessageOnce("nested once", kLogModeError, 0);
}

bool LogAgainFromConsoleHook(int level, const char* format, va_list args)
{
    // Records first, so that the outer message leaves its one write before the nested one is
    // tried.
    RecordConsole(level, format, args);
    ErrorString("nested from console hook");
    return false;
}

int g_HookCalls = 0;
void LogAgainFromHook(const char*, LogHookString& stackTrace, LogHookString&, int, LogHookString&, int&, int, int)
{
    // Counts calls to show that the nested message does not reach the hook a second time.
    ++g_HookCalls;
    stackTrace = "trace";
    ErrorString("nested from hook");
}

TEST_F(LogTest, MessagesLoggedWhileLoggingAreDropped)
{
    // The nested message is tried from each of the three places where foreign code runs: a
    // callback, the console hook and the log hook. Each time exactly one callback record and one
    // console write must remain.
    GetGlobalEventCallbacks().logMessage.Register(&LogAgainFromCallback);
    ErrorString("outer");
    GetGlobalEventCallbacks().logMessage.Unregister(&LogAgainFromCallback);
    ASSERT_EQ(1u, g_Callbacks.size());
    EXPECT_EQ("outer", g_Callbacks[0].message);
    EXPECT_EQ(1u, g_Writes.size());

    g_Callbacks.clear();
    g_Writes.clear();
    SetConsoleOutputHook(&LogAgainFromConsoleHook);
    ErrorString("outer 2");
    EXPECT_EQ(1u, g_Callbacks.size());
    EXPECT_EQ(1u, g_Writes.size());

    g_Callbacks.clear();
    g_Writes.clear();
    g_HookCalls = 0;
    SetConsoleOutputHook(&RecordConsole);
    SetLogMessageHook(&LogAgainFromHook);
    ErrorString("outer 3");
    // LogMessageToFile raises the flag around the hook, so the nested call returns before it reads
    // the hook. Without that guard the hook would call itself without end.
    EXPECT_EQ(1, g_HookCalls);
    ASSERT_EQ(1u, g_Callbacks.size());
    EXPECT_EQ("outer 3", g_Callbacks[0].message);
    EXPECT_EQ(1u, g_Writes.size());

    // The flag is cleared again: the next message logs normally.
    ErrorString("after");
    // Two records: "outer 3" and "after". The log hook is still installed and its nested message
    // is dropped again.
    EXPECT_EQ(2u, g_Callbacks.size());
}

void TracingHook(const char* message, LogHookString& stackTrace, LogHookString& consoleStackTrace, int,
                 LogHookString& file, int& line, int, int)
{
    // LogHookString has another allocator than std::string, so the text is assigned as a C string,
    // which copies it before the temporary goes away.
    stackTrace = std::string("at Script.Run() for ").append(message).c_str();
    consoleStackTrace = "at Script.Run()";
    file = "Assets/Script.cs";
    // line is a reference to LogMessageToFile's own parameter, so this value is what gets printed.
    line = 42;
}

TEST_F(LogTest, HookAttachesStackTracesAndMovesFileAndLine)
{
    SetLogMessageHook(&TracingHook);
    LogMessageToFile("Oops", 0, "", 7, kLogModeError);
    ASSERT_EQ(1u, g_Callbacks.size());
    EXPECT_EQ("at Script.Run() for Oops", g_Callbacks[0].stackTrace);
    ASSERT_EQ(1u, g_Writes.size());
    EXPECT_EQ("Oops\nat Script.Run() \n(Filename: Assets/Script.cs Line: 42)\n\n", g_Writes[0].text);

    // Stack traces off: the hook still runs (file and line kept) but its texts are dropped.
    SetStackTraceLogType(kStackTraceLogNone);
    g_Callbacks.clear();
    g_Writes.clear();
    // Error number 3 forces the location into the output. With 0, this non-script error would
    // print just "Oops\n" and the kept file and line could not be seen.
    LogMessageToFile("Oops", 3, "", 7, kLogModeError);
    ASSERT_EQ(1u, g_Callbacks.size());
    EXPECT_EQ("", g_Callbacks[0].stackTrace);
    ASSERT_EQ(1u, g_Writes.size());
    EXPECT_EQ("Oops\n \n(Error: 3 Filename: Assets/Script.cs Line: 42)\n\n", g_Writes[0].text);
}

TEST_F(LogTest, LogMessageOnceKeysOnTextModeAndInstance)
{
    struct Step
    {
        const char* message;
        int mode;
        int instanceID;
        bool logs;
    };
    // Each step changes one part of the key or repeats an earlier key. The last one repeats the
    // third, which shows that the keys logged in between did not push it out.
    const Step steps[] = {
        {"Texture too big", kLogModeError, 12, true},
        {"Texture too big", kLogModeError, 12, false},
        {"Texture too big", kLogModeError, 14, true},
        {"Texture too big", kLogModeScriptingWarning, 12, true},
        {"Texture too big!", kLogModeError, 12, true},
        {"Texture too big", kLogModeError, 14, false},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << s.message << " mode " << s.mode << " id " << s.instanceID);
        // Compared as a difference, because the records add up over the steps.
        const size_t before = g_Callbacks.size();
        LogMessageOnce(s.message, s.mode, s.instanceID);
        EXPECT_EQ(before + (s.logs ? 1 : 0), g_Callbacks.size());
    }
    ClearLogMessageOnceHistory();
    LogMessageOnce("Texture too big", kLogModeError, 12);
    // Four of the six steps log, and the first key logs again after the history is cleared: 4 + 1
    // = 5.
    EXPECT_EQ(5u, g_Callbacks.size());
    // Logged with line 0 and an empty file.
    EXPECT_EQ("Texture too big\n \n(Filename:  Line: 0)\n\n", g_Writes.back().text);
}

TEST_F(LogTest, PrintConsoleLinesSplitsAndSkipsEmptyLines)
{
    PrintConsoleLines("\n\nab\r\n\ncd");
    // The two leading breaks are skipped, and "\r\n\n" after "ab" counts as one run, so two writes
    // remain and no empty line is printed.
    ASSERT_EQ(2u, g_Writes.size());
    EXPECT_EQ("ab\n", g_Writes[0].text);
    EXPECT_EQ("cd\n", g_Writes[1].text);
    EXPECT_EQ(5, g_Writes[0].level);

    struct Case
    {
        size_t length;
        int maximum;
        std::vector<size_t> lines;
    };
    // 3000 splits into 1023 + 1023 + 954. The 1023 and 1024 rows sit on either side of the limit:
    // the first must not leave an empty piece behind, the second leaves one character.
    const Case cases[] = {
        {3000, -1, {1023, 1023, 954}},
        {1023, -1, {1023}},
        {1024, -1, {1023, 1}},
        {10, 4, {4, 4, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.length << " characters, maximum " << c.maximum);
        g_Writes.clear();
        std::string text;
        // Runs through the alphabet, so a character lost or doubled at a cut shows up when the
        // pieces are joined again.
        for (size_t i = 0; i < c.length; ++i)
            text += char('a' + i % 26);
        // The extra line shows that a piece ending at the break is followed by the next line, with
        // no empty write between them.
        PrintConsoleLines((text + "\nnext").c_str(), c.maximum);
        ASSERT_EQ(c.lines.size() + 1, g_Writes.size());
        std::string joined;
        for (size_t i = 0; i < c.lines.size(); ++i)
        {
            // Each write is the piece plus its line break, which is taken off again before
            // joining.
            EXPECT_EQ(c.lines[i] + 1, g_Writes[i].text.size());
            joined += g_Writes[i].text.substr(0, g_Writes[i].text.size() - 1);
        }
        EXPECT_EQ(text, joined);
        EXPECT_EQ("next\n", g_Writes.back().text);
    }
}

TEST_F(LogTest, ConsoleHookDecidesAboutStdout)
{
    for (bool answer : {false, true})
    {
        SCOPED_TRACE(answer ? "hook answers true" : "hook answers false");
        g_HookAnswer = answer;
        // Captures the process's real stdout, the only place where the hook's answer makes a
        // difference.
        testing::internal::CaptureStdout();
        PrintfConsole("value %d\n", 17);
        LogMessageToFile("plain", 0, "", 5, kLogModeLog);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer ? "value 17\nplain\n \n(Filename:  Line: 5)\n\n" : "", out);
        EXPECT_EQ(2u, g_Writes.size()); // the hook is offered every write either way
        g_Writes.clear();
    }
    // Without a hook everything goes to stdout.
    SetConsoleOutputHook(nullptr);
    testing::internal::CaptureStdout();
    PrintfConsole("%s-%i\n", "x", 3);
    EXPECT_EQ("x-3\n", testing::internal::GetCapturedStdout());
}

// While one thread is inside the log writer (held in a callback), another
// thread's message must still be logged: the re-entrancy flag is per thread.
std::atomic<bool> g_FirstInside{false};
// Set by the callback when it receives "second"; this is what the test finally checks.
std::atomic<bool> g_SecondLogged{false};
std::atomic<bool> g_SecondReturned{false};
void BlockFirstUntilSecond(const char* message, const char*, int, bool isMainThread)
{
    if (std::string(message) == "first")
    {
        // The message comes from a std::thread, so this also shows that the main-thread flag
        // belongs to the calling thread.
        EXPECT_FALSE(isMainThread);
        // Set before waiting, so that the main thread logs "second" only once this one is inside
        // the writer.
        g_FirstInside = true;
        // Released by the second message, or by its call returning without
        // it. A writer that made the second thread wait for this one hangs
        // here until the test times out.
        while (!g_SecondLogged && !g_SecondReturned)
            std::this_thread::yield();
    }
    else if (std::string(message) == "second")
        g_SecondLogged = true;
}

// The main thread logs "second" while the other thread is held in its callback. A flag shared by
// all threads would drop "second" and leave g_SecondLogged false.
TEST_F(LogTest, ThreadsLogIndependently)
{
    // The recorders write to vectors without a lock, and two threads log at once here, so both are
    // removed. Stdout is captured instead to keep the two messages out of the test output.
    GetGlobalEventCallbacks().logMessage.Unregister(&RecordCallback);
    GetGlobalEventCallbacks().logMessage.Register(&BlockFirstUntilSecond);
    SetConsoleOutputHook(nullptr);
    testing::internal::CaptureStdout();
    std::thread first([] { LogString("first"); });
    while (!g_FirstInside)
        std::this_thread::yield();
    LogString("second");
    // Frees the first thread even if "second" was dropped, so the test then fails at the final
    // check instead of hanging in join.
    g_SecondReturned = true;
    first.join();
    testing::internal::GetCapturedStdout();
    GetGlobalEventCallbacks().logMessage.Unregister(&BlockFirstUntilSecond);
    // Put back so that TearDown finds the callback it unregisters.
    GetGlobalEventCallbacks().logMessage.Register(&RecordCallback);
    EXPECT_TRUE(g_SecondLogged) << "logged while the first thread was inside the writer";
}

TEST(LogCaptureTest, RecordsModeAndConsoleAndNests)
{
    LogCapture outer;
    ErrorString("one");
    {
        LogCapture inner;
        LogMessageToFile("two", 0, "", 1, 0x804);
        // The inner capture began after "one", so it holds just "two", while the outer one gets
        // all three.
        ASSERT_EQ(1u, inner.GetCount());
        EXPECT_EQ(0x804, inner.GetEntries()[0].mode);
        EXPECT_EQ(kLogTypeError, inner.GetEntries()[0].logType);
    }
    WarningString("three");
    const dynamic_array<LogCapture::Entry> entries = outer.GetEntries();
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("one", entries[0].message);
    EXPECT_EQ(kLogModeError, entries[0].mode);
    EXPECT_EQ("two", entries[1].message);
    // WarningString logs with the scripting warning mode. The entry shows the exact mode, which
    // the log type alone would not tell.
    EXPECT_EQ(kLogModeScriptingWarning, entries[2].mode);
    EXPECT_EQ(1u, outer.CountMessage("three"));
    // "one" and "two" contain an o, "three" does not.
    EXPECT_EQ(2u, outer.CountContaining("o"));
    // The outer capture also holds the console text written while the inner one was active.
    EXPECT_NE(core_string::npos, outer.GetConsoleText().find("two\n \n(Filename:  Line: 1)\n\n"));
}
}
