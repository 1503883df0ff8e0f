/*
 * Checks that log formatting passes on texts of any tested length whole, and that FormattedText
 * takes a heap block only when the inline buffer is too small. The first part swaps in a recording
 * sink and reads back the recorded lines. The second passes counting allocation functions and
 * compares their counters after the text has been destroyed.
 */
#include "Runtime/Base/BaseLog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "Runtime/Base/FormattedText.h"
#include "Runtime/Base/Tests/LineRecorder.h"

namespace
{
// A reference to the recorder's own list, so lines stored by RecordLine show up here without a
// copy.
std::vector<RecordedLine>& g_Lines = RecordedLines();

class BaseLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Lines.clear();
        m_PreviousSink = SetBaseLogSink(&RecordLine);
    }
    // Puts back the sink that SetUp replaced, so later tests in the program do not log into the
    // recorder.
    void TearDown() override { SetBaseLogSink(m_PreviousSink); }
    BaseLogSink m_PreviousSink = nullptr;
};

// Repeats the alphabet, so a cut or shifted text differs from the expected one: Letters(28) ends
// in "zab".
std::string Letters(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += char('a' + i % 26);
    return text;
}

TEST_F(BaseLogTest, FormatHandsTheWholeTextAndArgumentsToTheSink)
{
    // Lengths around the inline buffer and far beyond the largest old buffer (4 KiB).
    const size_t lengths[] = {0, 1, FormattedText::kInlineSize - 1, FormattedText::kInlineSize,
                              FormattedText::kInlineSize + 1, 10000};
    for (size_t length : lengths)
    {
        SCOPED_TRACE(testing::Message() << length << " characters");
        // Emptied for each length, so the count of one below also shows that an empty text still
        // yields a line.
        g_Lines.clear();
        const std::string body = Letters(length);
        BaseLogFormat("a.cpp", 17, kLogModeError, 42, "%s", body.c_str());
        ASSERT_EQ(1u, g_Lines.size());
        EXPECT_EQ(body, g_Lines[0].message);
        EXPECT_EQ("a.cpp", g_Lines[0].file);
        EXPECT_EQ(17, g_Lines[0].line);
        EXPECT_EQ(kLogModeError, g_Lines[0].mode);
        EXPECT_EQ(42, g_Lines[0].instanceID);
    }

    // Conversions of several kinds in one long line.
    const std::string path = Letters(3000);
    g_Lines.clear();
    BaseLogFormat("", 3, kLogModeLog, 0, "'%s' is %d%% done, %u of %llu, %.2f", path.c_str(), 50, 7u, 14ull, 0.5);
    ASSERT_EQ(1u, g_Lines.size());
    EXPECT_EQ("'" + path + "' is 50% done, 7 of 14, 0.50", g_Lines[0].message);
}

// A heap that counts its blocks and can be told to fail.
int g_Allocations = 0;
int g_Frees = 0;
bool g_AllocationFails = false;
// A refused request is not counted, so g_Allocations holds only blocks that must be freed again.
void* CountingAllocate(size_t size)
{
    if (g_AllocationFails)
        return nullptr;
    ++g_Allocations;
    return ::operator new(size);
}
void CountingFree(void* block)
{
    ++g_Frees;
    ::operator delete(block);
}

std::string FormatWithCountingHeap(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatWithCountingHeap(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result;
    {
        // The inner scope ends the text's life before the function returns, so the caller can
        // compare frees at once. The result is copied out first, because c_str() dies with the
        // text.
        FormattedText text(format, args, &CountingAllocate, &CountingFree);
        result.assign(text.c_str(), text.length());
        // The reported length must match the distance to the terminator, for inline, heap and cut
        // texts alike.
        EXPECT_EQ(std::char_traits<char>::length(text.c_str()), text.length());
    }
    va_end(args);
    return result;
}

TEST(FormattedTextTest, HeapBlockOnlyForLongTextsAndFreedWithTheText)
{
    struct Case
    {
        size_t length;
        int allocations;
    };
    // The terminator needs a place too: 511 characters fill the 512-byte buffer exactly, while 512
    // characters need 513 bytes and so one block.
    const Case cases[] = {
        {0, 0},
        {FormattedText::kInlineSize - 1, 0},
        {FormattedText::kInlineSize, 1},
        {70000, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.length << " characters");
        g_Allocations = g_Frees = 0;
        g_AllocationFails = false;
        const std::string body = Letters(c.length);
        EXPECT_EQ(body, FormatWithCountingHeap("%s", body.c_str()));
        EXPECT_EQ(c.allocations, g_Allocations);
        // Equal counts mean that each block was returned once, and that nothing is freed when the
        // text stayed inline.
        EXPECT_EQ(c.allocations, g_Frees);
    }

    // Without a heap block the inline part is what is left.
    g_AllocationFails = true;
    const std::string body = Letters(2000);
    // Of 2000 letters the first 511 remain, the last inline byte being the terminator.
    EXPECT_EQ(body.substr(0, FormattedText::kInlineSize - 1), FormatWithCountingHeap("%s", body.c_str()));
    g_AllocationFails = false;
}
}
