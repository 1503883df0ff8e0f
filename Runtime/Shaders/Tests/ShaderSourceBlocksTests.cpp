/*
 * Pins how ExtractIfdefBlocks splits shader text: the bodies of the matching #ifdef blocks are
 * returned joined together, and the text without those blocks goes to the remainder. A table
 * covers single calls. A second test feeds the remainder of one call into the next, so that the
 * code common to the stages is what is left.
 */
#include <gtest/gtest.h>

#include "Runtime/Shaders/ShaderSourceBlocks.h"

TEST(ExtractIfdefBlocks, Cases)
{
    struct Case
    {
        const char* label;
        const char* source;
        const char* result;
        const char* remainder;
    };
    // The newline that ends the #ifdef line belongs to the result, while the one after #endif is
    // dropped from both outputs. An empty block therefore yields "\n".
    const Case cases[] = {
        {"no opener", "uniform vec4 c;\nvoid main() {}\n", "", "uniform vec4 c;\nvoid main() {}\n"},
        {"longer symbol", "#ifdef VERTEXLIGHT\nA\n#endif\nB\n", "", "#ifdef VERTEXLIGHT\nA\n#endif\nB\n"},
        {"nested if stays inside", "S\n#ifdef VERTEX\nX\n#if FOO\nY\n#endif\nZ\n#endif\nT\n", "\nX\n#if FOO\nY\n#endif\nZ\n",
         "S\nT\n"},
        {"empty block", "S\n#ifdef VERTEX\n#endif\nT\n", "\n", "S\nT\n"},
        {"missing endif", "#ifdef VERTEX\nA\n#endif\nM\n#ifdef VERTEX\nB\n", "\nA\n", "M\n#ifdef VERTEX\nB\n"},
        {"two blocks", "#ifdef VERTEX\nA\n#endif\nMID\n#ifdef VERTEX\nB\n#endif\nEND", "\nA\n\nB\n", "MID\nEND"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Starts non-empty, so a case passes only if the call replaces the old content.
        core_string remainder("stale");
        const core_string result = ExtractIfdefBlocks("VERTEX", core_string(c.source), &remainder);
        EXPECT_STREQ(c.result, result.c_str());
        EXPECT_STREQ(c.remainder, remainder.c_str());
    }
}

TEST(ExtractIfdefBlocks, StagesInTurnLeaveTheSharedCode)
{
    const core_string source = "#version 300 es\n#ifdef VERTEX\nvoid v(){}\n#endif\n#ifdef FRAGMENT\nvoid f(){}\n#endif\n";
    core_string afterVertex, afterFragment;
    EXPECT_STREQ("\nvoid v(){}\n", ExtractIfdefBlocks("VERTEX", source, &afterVertex).c_str());
    EXPECT_STREQ("\nvoid f(){}\n", ExtractIfdefBlocks("FRAGMENT", afterVertex, &afterFragment).c_str());
    EXPECT_STREQ("#version 300 es\n", afterFragment.c_str());
    // The remainder is optional: null is accepted.
    EXPECT_STREQ("", ExtractIfdefBlocks("GEOMETRY", afterFragment, nullptr).c_str());
}
