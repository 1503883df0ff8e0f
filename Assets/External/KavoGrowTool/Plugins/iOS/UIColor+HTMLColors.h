#pragma once
// Colours written the way web pages write them: "#" with three or six hex
// digits, rgb()/rgba(), hsl()/hsla(), "transparent" and the 147 CSS named
// colours, in any letter case; and colours written back as CSS texts.
// Safe on any thread (the tables are made once).
#include <string>
#include <vector>

#include "Platform/UIKit/NSScanner.h"
#include "Platform/UIKit/UIColor.h"

namespace UIColorHTMLColors
{
// Whole-text forms: the colour only when nothing but whitespace follows it.
UIColorRef colorWithCSS(const std::string& text);
UIColorRef colorWithHexString(const std::string& text);
UIColorRef colorWithRGBString(const std::string& text);
UIColorRef colorWithHSLString(const std::string& text);
UIColorRef colorWithW3CNamedColor(const std::string& text);
// The named colours' names ("AliceBlue" ...), sorted by byte value.
std::vector<std::string> W3CColorNames();

// "#RRGGBB", "rgb(r, g, b)" / "rgba(r, g, b, a)", "hsl(h, s%, l%)" /
// "hsla(...)"; empty for a colour with neither red-green-blue nor grey form.
std::string hexStringValue(const UIColor& color);
std::string rgbStringValue(const UIColor& color);
std::string hslStringValue(const UIColor& color);
}

// Each scan reads one colour at the scanner's location and moves past it;
// a failed scan leaves the location unchanged. outColor may be null.
namespace NSScannerHTMLColors
{
bool scanCSSColor(NSScanner& scanner, UIColorRef* outColor);
bool scanHexColor(NSScanner& scanner, UIColorRef* outColor);
bool scanRGBColor(NSScanner& scanner, UIColorRef* outColor);
bool scanHSLColor(NSScanner& scanner, UIColorRef* outColor);
bool scanW3CNamedColor(NSScanner& scanner, UIColorRef* outColor);
}
