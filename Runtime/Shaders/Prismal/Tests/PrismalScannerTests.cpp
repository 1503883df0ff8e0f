/*
 * Checks the scanner by turning short shader texts into token lists and comparing kinds, values,
 * text and line numbers. ScanAll installs an error sink, starts the scan, calls PrismalLex until
 * kTokEnd, then ends the scan and removes the sink. The sink, the buffer and the current token
 * value are reached through free functions, so one scan has to finish before the next begins.
 * Errors do not show up as tokens; a test that expects one passes its own RecordingSink and looks
 * the message up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Shaders/Prismal/PrismalMessages.h"
#include "Runtime/Shaders/Prismal/PrismalScanner.h"
#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"

using namespace Prismal;

namespace
{
struct Scanned
{
    int kind;
    int integer;
    float number;
    std::string text;
    int line;
};

// Every token of text, with the line it ended on.
std::vector<Scanned> ScanAll(const std::string& text, RecordingSink& sink)
{
    SetParseErrors(&sink);
    PrismalScanBuffer(text.data(), text.size());
    std::vector<Scanned> tokens;
    for (;;)
    {
        const int kind = PrismalLex();
        if (kind == kTokEnd)
            break;
        // This is a reference to the scanner's own value, fetched anew for each token, so whatever
        // a test needs is copied out before the next PrismalLex call.
        TokenValue& value = GetTokenValue();
        // The line is read straight after the token was scanned, so a string that spans lines
        // reports the line of its closing quote.
        Scanned token{kind, value.integer, value.number, "", GetScannerLine()};
        // These three kinds hand over a text the caller must free. It is copied first, then freed,
        // and the pointer is cleared so that the shared value does not keep a dangling address.
        if (kind == kTokIdentifier || kind == kTokString || kind == kTokReference)
        {
            token.text = value.text;
            FreeTokenText(value.text);
            value.text = nullptr;
        }
        tokens.push_back(token);
    }
    PrismalEndScan();
    // The sink belongs to the caller and may be a local that dies on return, as in the overload
    // below, so the scanner must not keep pointing at it.
    SetParseErrors(nullptr);
    return tokens;
}

std::vector<Scanned> ScanAll(const std::string& text)
{
    RecordingSink sink;
    return ScanAll(text, sink);
}

std::vector<int> Kinds(const std::vector<Scanned>& tokens)
{
    std::vector<int> kinds;
    for (const Scanned& token : tokens)
        kinds.push_back(token.kind);
    return kinds;
}
}

TEST(PrismalScanner, KeywordsIgnoreCaseAndNeedTheWholeWord)
{
    const auto expected = ScanAll("ZTest LEqual");
    ASSERT_EQ(2u, expected.size());
    EXPECT_EQ(kTokZTest, expected[0].kind);
    EXPECT_EQ(kTokCompareFunction, expected[1].kind);
    EXPECT_EQ(4, expected[1].integer);
    for (const char* text : {"ztest lequal", "ZTEST LEQUAL"})
    {
        const auto tokens = ScanAll(text);
        ASSERT_EQ(2u, tokens.size()) << text;
        EXPECT_EQ(Kinds(expected), Kinds(tokens)) << text;
        EXPECT_EQ(4, tokens[1].integer) << text;
    }
    // The longer word wins over the keyword it starts with: "Passes" is one identifier, not "Pass"
    // followed by "es".
    const auto passes = ScanAll("Passes Pass");
    ASSERT_EQ(2u, passes.size());
    EXPECT_EQ(kTokIdentifier, passes[0].kind);
    EXPECT_EQ("Passes", passes[0].text);
    EXPECT_EQ(kTokPass, passes[1].kind);
}

TEST(PrismalScanner, ArgumentModesPreferTheirOwnWords)
{
    // "Color" after "Bind" is the vertex input; elsewhere the colour command,
    // inside "Fog { }" the fog colour.
    const auto bind = ScanAll("Bind \"normal\", Color Color");
    ASSERT_EQ(5u, bind.size());
    EXPECT_EQ(kTokBindTarget, bind[3].kind);
    EXPECT_EQ(1, bind[3].integer);
    EXPECT_EQ(kTokColor, bind[4].kind);

    const auto fog = ScanAll("Fog { Color (1,1,1,1) Mode Off } Off");
    // Counting brackets, commas and numbers, index 2 is the word "Color" and index 13 the "Off"
    // after "Mode". That "Off" is a fog mode of value 0, while the last one, after the closing
    // brace, is the plain token again.
    EXPECT_EQ(kTokColor, fog[2].kind);
    EXPECT_EQ(kTokFogMode, fog[13].kind);
    EXPECT_EQ(0, fog[13].integer);
    EXPECT_EQ(kTokOff, fog.back().kind);

    // The letters add up as bits in any order and case: "ar" gives 9 and RGBA is one more than
    // RGB, so alpha is 1, red is 8, and green and blue share the remaining 6.
    struct MaskCase
    {
        const char* text;
        int mask;
    } masks[] = {{"ColorMask RGB", 14}, {"ColorMask RGBA", 15}, {"ColorMask 0", 0}, {"colormask ar", 9}};
    for (const MaskCase& c : masks)
    {
        const auto tokens = ScanAll(c.text);
        ASSERT_EQ(2u, tokens.size()) << c.text;
        EXPECT_EQ(kTokColorMaskValue, tokens[1].kind) << c.text;
        EXPECT_EQ(c.mask, tokens[1].integer) << c.text;
    }

    // The stencil "Pass" stays in the block; the Main "Pass" is another token.
    const auto stencil = ScanAll("Stencil { Pass Replace } Pass");
    EXPECT_EQ(kTokStencilPass, stencil[2].kind);
    EXPECT_EQ(kTokStencilOperation, stencil[3].kind);
    EXPECT_EQ(2, stencil[3].integer);
    EXPECT_EQ(kTokPass, stencil[5].kind);

    // The colour-material argument skips everything up to its word.
    const auto material = ScanAll("ColorMaterial junk 12 {\n AmbientAndDiffuse Lighting");
    ASSERT_EQ(3u, material.size());
    EXPECT_EQ(kTokColorMaterialMode, material[1].kind);
    EXPECT_EQ(2, material[1].integer);
    EXPECT_EQ(1, material[1].line);
    EXPECT_EQ(kTokLighting, material[2].kind);
}

TEST(PrismalScanner, TextureBlockWordsAndTwoWordSources)
{
    const auto tokens = ScanAll("SetTexture [_MainTex] { Combine Previous Alpha * One - Texture Double }");
    const std::vector<int> expected = {kTokSetTexture, kTokReference, '{', kTokCombine, kTokCombinerSource, '*',
                                       kTokOne, '-', kTokCombinerSource, kTokDouble, '}'};
    EXPECT_EQ(expected, Kinds(tokens));
    EXPECT_EQ("_MainTex", tokens[1].text);
    // "Previous Alpha" comes out as one source token of value 4, where plain "Previous" is 0, as
    // the next scan shows. "Texture" before "Double" stays a one-word source of value 1.
    EXPECT_EQ(4, tokens[4].integer);
    EXPECT_EQ(1, tokens[8].integer);

    // The two-word source is matched with a single blank. With two blanks "Previous" ends on its
    // own and "Alpha" falls through to an identifier.
    const auto twoBlanks = ScanAll("SetTexture [_T] { Previous  Alpha");
    EXPECT_EQ(kTokCombinerSource, twoBlanks[3].kind);
    EXPECT_EQ(0, twoBlanks[3].integer);
    EXPECT_EQ(kTokIdentifier, twoBlanks[4].kind);
    EXPECT_EQ("Alpha", twoBlanks[4].text);

    // Without "{ }" after a texture default the texture block stays: "Color"
    // is then an identifier until a "}" returns to Main.
    const auto property = ScanAll("2D) = \"white\" Color Float } Color");
    EXPECT_EQ(kTokTextureDimension, property[0].kind);
    EXPECT_EQ(kTokIdentifier, property[4].kind);
    EXPECT_EQ(kTokFloat, property[5].kind);
    EXPECT_EQ(kTokColor, property[7].kind);
}

TEST(PrismalScanner, NumbersAndCharacters)
{
    const auto tokens = ScanAll("-.5 1e3 One - Texture a*b-c 2.25 1.");
    // The indices below reach 11, so a shorter list has to stop the test here.
    ASSERT_GE(tokens.size(), 12u);
    EXPECT_EQ(kTokNumber, tokens[0].kind);
    EXPECT_FLOAT_EQ(-0.5f, tokens[0].number);
    EXPECT_EQ(kTokNumber, tokens[1].kind);
    // There is no exponent form: "1e3" splits into the number 1 and the identifier "e3". In the
    // same way "1." ends in a separate '.' token, and a minus joins a number only when it touches
    // it, as in "-.5".
    EXPECT_FLOAT_EQ(1.0f, tokens[1].number);
    EXPECT_EQ(kTokIdentifier, tokens[2].kind);
    EXPECT_EQ("e3", tokens[2].text);
    EXPECT_EQ(kTokBlendFactor, tokens[3].kind);
    EXPECT_EQ('-', tokens[4].kind);
    EXPECT_EQ('*', tokens[7].kind);
    EXPECT_EQ('-', tokens[9].kind);
    EXPECT_FLOAT_EQ(2.25f, tokens[11].number);
    EXPECT_EQ('.', tokens.back().kind);
}

TEST(PrismalScanner, CommentsLinesAndStrings)
{
    const auto nested = ScanAll("/* a /* b */ c */ Pass");
    ASSERT_EQ(1u, nested.size());
    EXPECT_EQ(kTokPass, nested[0].kind);

    RecordingSink sink;
    EXPECT_TRUE(ScanAll("Pass /* a", sink).size() == 1);
    ASSERT_EQ(1u, sink.GetCount());
    const Prismal::ShaderError* error = sink.Find("Parse error: Block comment not closed (EOF in comment)");
    ASSERT_NE(nullptr, error);
    EXPECT_FALSE(error->warning);

    // Each break form counts once; strings count their line feeds.
    const auto lines = ScanAll("a\r\nb\n\rc\rd\ne // x\nf \"x\ny\nz\" g /*\n\r\n*/ h");
    std::vector<int> expected = {1, 2, 3, 4, 5, 6, 8, 8, 10};
    std::vector<int> actual;
    for (const Scanned& token : lines)
        actual.push_back(token.line);
    EXPECT_EQ(expected, actual);
    EXPECT_EQ("x\ny\nz", lines[6].text);
}

TEST(PrismalScanner, Directives)
{
    RecordingSink sink;
    const auto tokens = ScanAll("#LINE 42\nPass\n#line 4 2\nName\n#WARNING  look out\nTags #error bad\n", sink);
    ASSERT_EQ(3u, tokens.size());
    EXPECT_EQ(42, tokens[0].line);
    EXPECT_EQ(42, tokens[1].line);
    ASSERT_EQ(2u, sink.GetCount());
    const Prismal::ShaderError* warning = sink.Find("look out");
    ASSERT_NE(nullptr, warning);
    EXPECT_TRUE(warning->warning);
    EXPECT_EQ(43, warning->line);
    const Prismal::ShaderError* error = sink.Find("bad");
    ASSERT_NE(nullptr, error);
    EXPECT_FALSE(error->warning);


    struct Failure
    {
        const char* text;
        const char* message;
    } failures[] = {
        {"Pass #LINE 12", "Parse error: EOF in #LINE directive"},
        {"Pass #WARNING\nName", "Parse error: #warning not terminated"},
        {"Pass #error no break", "Parse error: #error not terminated"},
    };
    for (const Failure& f : failures)
    {
        RecordingSink failureSink;
        const auto scanned = ScanAll(f.text, failureSink);
        // One token means the unfinished directive swallows the rest of the input: in the second
        // case "Name" is lost along with it.
        EXPECT_EQ(1u, scanned.size()) << f.text;
        EXPECT_TRUE(failureSink.Has(f.message)) << f.text;
    }
}

// Line numbers stop at the largest int: a #LINE value beyond it is an error
// naming the value (the line then stays at the largest), and line breaks
// past it never wrap.
TEST(PrismalScanner, LineNumbersStopAtTheLargest)
{
    // Far more digits than an integer type can hold, so the message has to be built from the
    // digits themselves, not from a converted number.
    const std::string nines(255, '9');
    struct Case
    {
        std::string text;
        int line; // of the last token
        std::string error; // empty: none
    } cases[] = {
        {"#line 2147483647\n\nfoo", 2147483647, ""},
        {"#LINE 2147483646\n\n\n\nfoo", 2147483647, ""},
        {"#LINE 2147483647\n/*\n\r\r*/ foo", 2147483647, ""},
        {"#LINE 2147483647\n\"a\nb\" foo", 2147483647, ""},
        {"#LINE 2147483647\r\n\r\n foo", 2147483647, ""},
        {"#LINE 0\nfoo", 0, ""},
        {"#LINE 2147483648\nfoo", 2147483647, "Parse error: #LINE 2147483648 is out of range (largest 2147483647)"},
        {"#LINE 214 7483 648\nfoo", 2147483647, "Parse error: #LINE 2147483648 is out of range (largest 2147483647)"},
        {"#LINE " + nines + "\nfoo", 2147483647, "Parse error: #LINE " + nines + " is out of range (largest 2147483647)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        RecordingSink sink;
        // In the second case the directive sets 2147483646, the first further break reaches the
        // largest value and the other two leave it there.
        const auto tokens = ScanAll(c.text, sink);
        ASSERT_FALSE(tokens.empty());
        // "foo" has to come through even after an out-of-range value, so the error does not stop
        // the scan.
        EXPECT_EQ(kTokIdentifier, tokens.back().kind);
        EXPECT_EQ(c.line, tokens.back().line);
        if (c.error.empty())
        {
            EXPECT_EQ(0u, sink.GetCount());
        }
        else
        {
            EXPECT_EQ(1u, sink.GetCount());
            EXPECT_TRUE(sink.Has(c.error));
        }
    }
}

TEST(PrismalScanner, ReferencesAndUnclosedForms)
{
    const auto tokens = ScanAll("[_Color (x, y.z)] [9] \"open");
    ASSERT_GE(tokens.size(), 4u);
    EXPECT_EQ(kTokReference, tokens[0].kind);
    // A reference keeps everything between the brackets, blanks, commas and parentheses included.
    // "[9]" does not qualify and falls apart into bracket, number, bracket; a quote that is never
    // closed comes out as a plain character.
    EXPECT_EQ("_Color (x, y.z)", tokens[0].text);
    EXPECT_EQ('[', tokens[1].kind);
    EXPECT_EQ(kTokNumber, tokens[2].kind);
    EXPECT_EQ(']', tokens[3].kind);
    EXPECT_EQ('"', tokens[4].kind);
}
