// CSS colour texts into colours and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "Assets/External/KavoGrowTool/Plugins/iOS/UIColor+HTMLColors.h"

namespace
{
// One text with the channels it should give, each from 0 to 1. The channels are not looked at when
// parses is false.
struct ParseCase
{
    const char* text;
    bool parses;
    double red, green, blue, alpha;
};

TEST(HTMLColors, WholeTextsGiveTheirColourOrNothing)
{
    // Three hex digits are doubled, so "#abc" is aa, bb, cc; two or four digits are refused. Hues
    // wrap: 480 - 360 = 120, which is green. For the HSLA case, full saturation at lightness 25%
    // gives a strongest channel of 2 * 0.25 = 0.5, here blue. Spaces around a text are skipped,
    // but other text left over, as in "redx", refuses the whole.
    const ParseCase cases[] = {
        {"#FFF", true, 1, 1, 1, 1},
        {"#ffffff", true, 1, 1, 1, 1},
        {"#abc", true, 0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1},
        {"#FFFF", false, 0, 0, 0, 0},
        {"#FF", false, 0, 0, 0, 0},
        {"#GGG", false, 0, 0, 0, 0},
        {"RGB(255, 0, 0)", true, 1, 0, 0, 1},
        {"rgb(100%, 0%, 0%)", true, 1, 0, 0, 1},
        {"rgba(0, 0, 255, 0.5)", true, 0, 0, 1, 0.5},
        {"rgba(0, 0, 255)", false, 0, 0, 0, 0},
        {"rgb(1, 2)", false, 0, 0, 0, 0},
        {"hsl(120, 100%, 50%)", true, 0, 1, 0, 1},
        {"hsl(480, 100%, 50%)", true, 0, 1, 0, 1},
        {"HSLA(240, 100%, 25%, 0.25)", true, 0, 0, 0.5, 0.25},
        {"  red  ", true, 1, 0, 0, 1},
        {"redx", false, 0, 0, 0, 0},
        {"lightgoldenrodyellow", true, 0xFA / 255.0, 0xFA / 255.0, 0xD2 / 255.0, 1},
        {"DarkSlateGREY", true, 0x2F / 255.0, 0x4F / 255.0, 0x4F / 255.0, 1},
        {"", false, 0, 0, 0, 0},
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        const UIColorRef color = UIColorHTMLColors::colorWithCSS(c.text);
        // ASSERT, because a missing colour that should have parsed would be dereferenced below.
        ASSERT_EQ(color != nullptr, c.parses);
        if (!color)
            continue;
        double r, g, b, a;
        ASSERT_TRUE(color->GetRed(r, g, b, a));
        EXPECT_NEAR(r, c.red, 1e-6);
        EXPECT_NEAR(g, c.green, 1e-6);
        EXPECT_NEAR(b, c.blue, 1e-6);
        EXPECT_NEAR(a, c.alpha, 1e-6);
    }
    const UIColorRef transparent = UIColorHTMLColors::colorWithCSS("Transparent");
    ASSERT_TRUE(transparent);
    EXPECT_EQ(transparent->Alpha(), 0.0);
    // The single-form parsers take only their own form.
    EXPECT_FALSE(UIColorHTMLColors::colorWithHexString("red"));
    EXPECT_FALSE(UIColorHTMLColors::colorWithRGBString("hsl(0, 0%, 0%)"));
    EXPECT_TRUE(UIColorHTMLColors::colorWithHSLString("hsl(0, 0%, 0%)"));
    EXPECT_TRUE(UIColorHTMLColors::colorWithW3CNamedColor("navy"));
}

// Scans read from the scanner's location and move it past the colour, unlike the whole-text
// parsers, which refuse anything left over.
TEST(HTMLColors, ScansReadOneColourInsideALongerTextAndLongerNamesWin)
{
    NSScanner grey("darkgrey");
    UIColorRef color;
    ASSERT_TRUE(NSScannerHTMLColors::scanW3CNamedColor(grey, &color));
    // All 8 letters of "darkgrey" were read.
    EXPECT_EQ(grey.ScanLocation(), 8u);
    EXPECT_EQ(UIColorHTMLColors::hexStringValue(*color), "#A9A9A9");

    NSScanner text("  #123456 rgb(1,2,3)x");
    EXPECT_TRUE(NSScannerHTMLColors::scanCSSColor(text, nullptr));
    // Two spaces and the seven characters of "#123456" make 9: the space behind the colour is not
    // taken. Passing null for the colour still moves the location.
    EXPECT_EQ(text.ScanLocation(), 9u);
    EXPECT_TRUE(NSScannerHTMLColors::scanCSSColor(text, &color));
    EXPECT_EQ(UIColorHTMLColors::rgbStringValue(*color), "rgb(1, 2, 3)");
    // The scanner now stands at the "x" behind the closing bracket, where no colour begins.
    const size_t before = text.ScanLocation();
    EXPECT_FALSE(NSScannerHTMLColors::scanCSSColor(text, &color));
    EXPECT_EQ(text.ScanLocation(), before) << "a failed scan leaves the location";

    // The capitals match although the scanner is set to be case-sensitive, so the scan has to
    // change that setting for itself and restore it afterwards.
    NSScanner caseKept("RGB(0,0,0)");
    caseKept.SetCaseSensitive(true);
    EXPECT_TRUE(NSScannerHTMLColors::scanRGBColor(caseKept, nullptr));
    EXPECT_TRUE(caseKept.CaseSensitive()) << "the scanner's own setting comes back";
}

TEST(HTMLColors, ColoursAreWrittenBackAsCSSTexts)
{
    const UIColorRef red = UIColor::ColorWithRed(1, 0, 0, 1);
    const UIColorRef grey = UIColor::ColorWithWhite(0.5, 0.5);
    struct WriteCase
    {
        UIColorRef color;
        const char* hex;
        const char* rgb;
        const char* hsl;
    };
    // 0.5 * 255 = 127.5 rounds up to 128, hex 80. An alpha below 1 selects the rgba and hsla
    // forms, while the hex form leaves it out. Channels outside 0 to 1 are clamped, so 2 gives 255
    // and -1 gives 0; a null hsl skips that check. A pattern has no channels and gives empty
    // texts.
    const WriteCase cases[] = {
        {red, "#FF0000", "rgb(255, 0, 0)", "hsl(0, 100%, 50%)"},
        {grey, "#808080", "rgba(128, 128, 128, 0.5)", "hsla(0, 0%, 50%, 0.5)"},
        {UIColor::ColorWithRed(0, 1, 0, 1), "#00FF00", "rgb(0, 255, 0)", "hsl(120, 100%, 50%)"},
        {UIColor::ColorWithRed(2, -1, 0.5, 1), "#FF0080", "rgb(255, 0, 128)", nullptr},
        {UIColor::PatternColor(), "", "", ""},
    };
    for (const WriteCase& c : cases)
    {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(UIColorHTMLColors::hexStringValue(*c.color), c.hex);
        EXPECT_EQ(UIColorHTMLColors::rgbStringValue(*c.color), c.rgb);
        if (c.hsl != nullptr)
        {
            EXPECT_EQ(UIColorHTMLColors::hslStringValue(*c.color), c.hsl);
        }
    }
    // A parsed text written back reads as the same colour.
    const UIColorRef parsed = UIColorHTMLColors::colorWithCSS("hsl(120, 100%, 50%)");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(UIColorHTMLColors::hslStringValue(*parsed), "hsl(120, 100%, 50%)");
}

TEST(HTMLColors, TheNamedColoursAreTheCSSKeywordsSortedWithTheirValues)
{
    const std::vector<std::string> names = UIColorHTMLColors::W3CColorNames();
    ASSERT_EQ(names.size(), 147u);
    EXPECT_EQ(names.front(), "AliceBlue");
    EXPECT_EQ(names.back(), "YellowGreen");
    // The comparison goes by bytes, where capitals come before small letters, so the spelling of a
    // name decides its place.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char* name : {"GoldenRod", "DarkGoldenRod", "PaleGoldenRod", "LightGoldenRodYellow", "MediumAquaMarine",
                             "HoneyDew", "SeaShell", "Aquamarine", "Cornsilk", "Gainsboro", "DarkSlateGray", "DarkSlateGrey"})
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name;
    // Every name reads whole in capitals: no shorter name that begins it wins.
    for (const std::string& name : names)
    {
        std::string upper = name;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // The whole text must be used up: a scan that stopped at "AQUA" in "AQUAMARINE" would
        // leave "MARINE" over and answer null.
        const UIColorRef color = UIColorHTMLColors::colorWithCSS(upper);
        EXPECT_TRUE(color) << name;
    }
    EXPECT_EQ(UIColorHTMLColors::hexStringValue(*UIColorHTMLColors::colorWithCSS("cornflowerblue")), "#6495ED");
}
}
