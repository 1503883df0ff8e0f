/*
 * Reads CSS colour texts with a scanner and writes colours back as such texts. The whole-text
 * functions hand a scan function to ParseWhole, which also demands that the scan reach the end;
 * the scan functions work equally on a scanner the caller keeps using. Each colour form runs
 * inside a wrapper that puts the location back on failure, so scanCSSColor can simply try one form
 * after another. A named colour is looked up in tables built on first use and its hex text goes
 * back through the hex parser. The writers reduce a colour to components, then clamp and round
 * them.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/UIColor+HTMLColors.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

namespace
{
struct NamedColor
{
    const char* name;
    // Must begin with "#": the text goes through colorWithHexString, which gives null without it.
    const char* hex;
};
const NamedColor kNamedColors[] = {
#include "Assets/External/KavoGrowTool/Plugins/iOS/W3CColorNames.inc"
};

struct ColorTables
{
    std::map<std::string, std::string> hexByName;
    std::vector<std::string> longestFirst;
    NSCharacterSet hexDigits;
};

const ColorTables& Tables()
{
    // The first caller fills the tables while others wait inside call_once; afterwards they are
    // only read, so the returned reference needs no lock.
    static std::once_flag once;
    static ColorTables tables;
    std::call_once(once, [] {
        for (const NamedColor& color : kNamedColors)
        {
            tables.hexByName[color.name] = color.hex;
            tables.longestFirst.push_back(color.name);
        }
        std::sort(tables.longestFirst.begin(), tables.longestFirst.end());
        // Longer names must be tried first, because one name can begin another: with "Blue" ahead
        // of "BlueViolet" the scan would stop after four letters and leave "Violet" unread. The
        // stable sort keeps byte order among names of equal length.
        std::stable_sort(tables.longestFirst.begin(), tables.longestFirst.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        tables.hexDigits = NSCharacterSet::CharacterSetWithCharactersInString("0123456789ABCDEFabcdef");
    });
    return tables;
}

// Puts back only the location; outputs that scan has already written stay as they are. For
// "rgb(1,2" the location returns to where it stood before "rgb".
template<typename Scan>
bool withLocationRestoredOnFailure(NSScanner& scanner, Scan scan)
{
    const size_t location = scanner.ScanLocation();
    if (scan())
        return true;
    scanner.SetScanLocation(location);
    return false;
}

template<typename Scan>
bool withCaseInsensitiveScan(NSScanner& scanner, Scan scan)
{
    // The caller's setting is put back after success and failure alike, so a shared scanner keeps
    // its own case rule.
    const bool caseSensitive = scanner.CaseSensitive();
    scanner.SetCaseSensitive(false);
    const bool scanned = withLocationRestoredOnFailure(scanner, scan);
    scanner.SetCaseSensitive(caseSensitive);
    return scanned;
}

template<typename Scan>
bool withSkipSet(NSScanner& scanner, const NSCharacterSet& skipped, Scan scan)
{
    // Held by value, since the scanner's own set is replaced on the next line.
    const NSCharacterSet previous = scanner.CharactersToBeSkipped();
    scanner.SetCharactersToBeSkipped(skipped);
    const bool scanned = scan();
    scanner.SetCharactersToBeSkipped(previous);
    return scanned;
}

template<typename Scan>
bool withoutSkipping(NSScanner& scanner, Scan scan)
{
    return withSkipSet(scanner, NSCharacterSet(), scan);
}

// Up to maxLength characters of the set at the location itself.
bool scanCharactersInSet(NSScanner& scanner, const NSCharacterSet& set, size_t maxLength, std::string& outText)
{
    return withoutSkipping(scanner, [&] {
        const std::string& text = scanner.String();
        size_t at = scanner.ScanLocation();
        const size_t start = at;
        // Reads the text directly and stops at maxLength even when more members follow: of
        // "1234567" with a limit of 6, the "7" is left for the caller. With no member at the
        // location, outText and the location stay untouched.
        while (at < text.size() && at - start < maxLength && set.CharacterIsMember(text[at]))
            ++at;
        if (at == start)
            return false;
        outText.assign(text, start, at - start);
        scanner.SetScanLocation(at);
        return true;
    });
}

bool scanHexDigits(NSScanner& scanner, std::string& outDigits)
{
    return scanCharactersInSet(scanner, Tables().hexDigits, 6, outDigits);
}

bool scanNumberWithScale(NSScanner& scanner, double scale, double& outValue)
{
    float number = 0;
    if (!scanner.ScanFloat(&number))
        return false;
    // A "%" overrides the scale: "50%" gives 0.5 for each component, while a plain 255 with scale
    // 1/255 gives 1.
    outValue = scanner.ScanString("%") ? number * 0.01 : number * scale;
    return true;
}

// "(" n "," n "," n [ "," n ] ")" with whitespace skipped.
bool scanNumberList(NSScanner& scanner, const double* scales, int count, double* outValues)
{
    // The skip set is chosen here, so "rgb( 1 , 2 , 3 )" is read the same whatever the caller's
    // scanner skips. A failure part way leaves the location moved and some of outValues written;
    // the wrapper around the calling scan puts the location back.
    return withSkipSet(scanner, NSCharacterSet::WhitespaceAndNewlineCharacterSet(), [&] {
        if (!scanner.ScanString("("))
            return false;
        for (int i = 0; i < count; ++i)
            if ((i > 0 && !scanner.ScanString(",")) || !scanNumberWithScale(scanner, scales[i], outValues[i]))
                return false;
        return scanner.ScanString(")");
    });
}

// The array types fix both lengths at compile time, so the count given to scanNumberList cannot
// run past either array.
bool scanNumberTriple(NSScanner& scanner, const double (&scales)[3], double (&outValues)[3])
{
    return scanNumberList(scanner, scales, 3, outValues);
}

bool scanNumberQuad(NSScanner& scanner, const double (&scales)[4], double (&outValues)[4])
{
    return scanNumberList(scanner, scales, 4, outValues);
}

bool scanTransparent(NSScanner& scanner, UIColorRef* outColor)
{
    return withCaseInsensitiveScan(scanner, [&] {
        if (!scanner.ScanString("transparent"))
            return false;
        // Black with alpha 0, in the grey form rather than the red-green-blue one.
        if (outColor != nullptr)
            *outColor = UIColor::ColorWithWhite(0, 0);
        return true;
    });
}

int HexValue(char digit)
{
    // Needs a hex digit. In ASCII the decimal digits come before the letters, and setting bit 0x20
    // turns a capital into its small letter: 'B' becomes 'b', which gives 1 + 10 = 11.
    return digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
}

// Whole-text parse: the scan, then nothing but skipped characters.
template<typename Scan>
UIColorRef ParseWhole(const std::string& text, Scan scan)
{
    NSScanner scanner(text);
    UIColorRef color;
    if (!scan(scanner, &color) || !scanner.IsAtEnd())
        return nullptr;
    return color;
}

// Red, green, blue and alpha from either component form.
bool RGBComponents(const UIColor& color, double& red, double& green, double& blue, double& alpha)
{
    if (color.GetRed(red, green, blue, alpha))
        return true;
    double white = 0;
    if (!color.GetWhite(white, alpha))
        return false;
    // A grey has equal parts of all three, so its white value serves for each.
    red = green = blue = white;
    return true;
}

bool HSBComponents(const UIColor& color, double& hue, double& saturation, double& brightness, double& alpha)
{
    if (color.GetHue(hue, saturation, brightness, alpha))
        return true;
    double white = 0;
    if (!color.GetWhite(white, alpha))
        return false;
    // A grey has no hue; saturation 0 makes the hue meaningless, and brightness carries the white
    // value.
    hue = 0, saturation = 0, brightness = white;
    return true;
}

unsigned ClampedByte(double value)
{
    // Clamping comes first, so components outside 0 to 1 still fit two hex digits. Halves round
    // up: 0.5 gives 127.5, written as 128.
    return unsigned(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

unsigned ClampedPercent(double value)
{
    return unsigned(std::lround(std::clamp(value, 0.0, 1.0) * 100.0));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // The longest text made here, an hsla() whose alpha is printed with an exponent, stays under
    // forty characters; vsnprintf would cut a longer one to fit.
    char text[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}
}

namespace NSScannerHTMLColors
{
bool scanHexColor(NSScanner& scanner, UIColorRef* outColor)
{
    return withLocationRestoredOnFailure(scanner, [&] {
        if (!scanner.ScanString("#"))
            return false;
        // The spot just after "#". Digits are read at the location itself, so "# abc" fails.
        const size_t start = scanner.ScanLocation();
        std::string digits;
        if (!scanHexDigits(scanner, digits) || digits.size() < 3)
            return false;
        int rgb[3];
        // A pair is high * 16 + low, so "ff" gives 255. In the short form a digit stands for
        // itself twice, h * 16 + h = h * 17: "a" gives 170, which is 0xAA.
        if (digits.size() == 6)
            for (int i = 0; i < 3; ++i)
                rgb[i] = HexValue(digits[2 * i]) * 16 + HexValue(digits[2 * i + 1]);
        else
        {
            // #abc reads as #aabbcc; a fourth or fifth digit stays unread.
            for (int i = 0; i < 3; ++i)
                rgb[i] = HexValue(digits[i]) * 17;
            // scanHexDigits may have gone on to a fourth or fifth digit, so the location is set
            // back to just after the three used. "#abcd" as a whole text is therefore refused,
            // because "d" is left over.
            scanner.SetScanLocation(start + 3);
        }
        if (outColor != nullptr)
            *outColor = UIColor::ColorWithRed(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1);
        return true;
    });
}

bool scanRGBColor(NSScanner& scanner, UIColorRef* outColor)
{
    return withCaseInsensitiveScan(scanner, [&] {
        // "rgba" first: "rgb" begins it.
        if (scanner.ScanString("rgba"))
        {
            double v[4];
            // Colour parts count to 255 and alpha to 1. Nothing is clamped here, so rgb(300, 0, 0)
            // passes on a red above 1.
            if (!scanNumberQuad(scanner, {1 / 255.0, 1 / 255.0, 1 / 255.0, 1}, v))
                return false;
            if (outColor != nullptr)
                *outColor = UIColor::ColorWithRed(v[0], v[1], v[2], v[3]);
            return true;
        }
        if (!scanner.ScanString("rgb"))
            return false;
        double v[3];
        if (!scanNumberTriple(scanner, {1 / 255.0, 1 / 255.0, 1 / 255.0}, v))
            return false;
        if (outColor != nullptr)
            *outColor = UIColor::ColorWithRed(v[0], v[1], v[2], 1);
        return true;
    });
}

bool scanHSLColor(NSScanner& scanner, UIColorRef* outColor)
{
    return withCaseInsensitiveScan(scanner, [&] {
        // Alpha starts at 1 for the hsl() form, which fills only the first three.
        double v[4] = {0, 0, 0, 1};
        if (scanner.ScanString("hsla"))
        {
            // Hue is in degrees and becomes a fraction of a turn. Saturation and lightness have
            // scale 1, so a bare 0.5 means the same as 50%.
            if (!scanNumberQuad(scanner, {1 / 360.0, 1, 1, 1}, v))
                return false;
        }
        else
        {
            double triple[3];
            if (!scanner.ScanString("hsl") || !scanNumberTriple(scanner, {1 / 360.0, 1, 1}, triple))
                return false;
            std::copy(triple, triple + 3, v);
        }
        const double h = v[0], s = v[1], l = v[2];
        // Turns lightness into the brightness form that UIColor takes; t is the spread between the
        // largest and smallest colour part. For hsl(120, 100%, 25%), t = 0.5, brightness = (0.5 +
        // 0.5) / 2 = 0.5 and saturation = 1 / 1 = 1.
        const double t = s * (2 * l <= 1 ? 2 * l : 2 - 2 * l);
        const double brightness = (2 * l + t) / 2;
        // The test also covers black, where 2 * l + t is 0 and the division would have no value.
        const double saturation = t == 0 ? 0 : 2 * t / (2 * l + t);
        // Subtracting the floor wraps the hue into one turn: -90 degrees is -0.25 and becomes
        // 0.75, and 360 becomes 0.
        if (outColor != nullptr)
            *outColor = UIColor::ColorWithHue(h - std::floor(h), saturation, brightness, v[3]);
        return true;
    });
}

bool scanW3CNamedColor(NSScanner& scanner, UIColorRef* outColor)
{
    const ColorTables& tables = Tables();
    return withCaseInsensitiveScan(scanner, [&] {
        // Matches the start of the remaining text without looking for a word's end: "redfish"
        // scans as "red" and leaves "fish", which the whole-text functions then refuse.
        for (const std::string& name : tables.longestFirst)
            if (scanner.ScanString(name))
            {
                // Both tables are filled from the same entries, so at() finds the name. The hex
                // text gets a scanner of its own, leaving this one just after the name.
                if (outColor != nullptr)
                    *outColor = UIColorHTMLColors::colorWithHexString(tables.hexByName.at(name));
                return true;
            }
        return false;
    });
}

bool scanCSSColor(NSScanner& scanner, UIColorRef* outColor)
{
    return scanHexColor(scanner, outColor) || scanRGBColor(scanner, outColor) || scanHSLColor(scanner, outColor) ||
           scanTransparent(scanner, outColor) || scanW3CNamedColor(scanner, outColor);
}
}

namespace UIColorHTMLColors
{
UIColorRef colorWithCSS(const std::string& text)
{
    return ParseWhole(text, NSScannerHTMLColors::scanCSSColor);
}

UIColorRef colorWithHexString(const std::string& text)
{
    return ParseWhole(text, NSScannerHTMLColors::scanHexColor);
}

UIColorRef colorWithRGBString(const std::string& text)
{
    return ParseWhole(text, NSScannerHTMLColors::scanRGBColor);
}

UIColorRef colorWithHSLString(const std::string& text)
{
    return ParseWhole(text, NSScannerHTMLColors::scanHSLColor);
}

UIColorRef colorWithW3CNamedColor(const std::string& text)
{
    return ParseWhole(text, NSScannerHTMLColors::scanW3CNamedColor);
}

std::vector<std::string> W3CColorNames()
{
    std::vector<std::string> names;
    for (const auto& entry : Tables().hexByName)
        names.push_back(entry.first);
    return names; // the map's order: by byte value
}

std::string hexStringValue(const UIColor& color)
{
    double r, g, b, a;
    if (!RGBComponents(color, r, g, b, a))
        return std::string();
    // Alpha has no place in this form: opaque and half-transparent red both give "#FF0000".
    return Format("#%02X%02X%02X", ClampedByte(r), ClampedByte(g), ClampedByte(b));
}

std::string rgbStringValue(const UIColor& color)
{
    double r, g, b, a;
    if (!RGBComponents(color, r, g, b, a))
        return std::string();
    // Only an alpha of exactly 1 gets the short form; others are printed with up to six
    // significant digits.
    if (a == 1)
        return Format("rgb(%u, %u, %u)", ClampedByte(r), ClampedByte(g), ClampedByte(b));
    return Format("rgba(%u, %u, %u, %g)", ClampedByte(r), ClampedByte(g), ClampedByte(b), a);
}

std::string hslStringValue(const UIColor& color)
{
    double h, s, b, a;
    if (!HSBComponents(color, h, s, b, a))
        return std::string();
    // The reverse of the conversion in scanHSLColor: d is twice the lightness. Saturation 1 and
    // brightness 0.5 give d = 0.5 and e = 0.5, so 100% saturation and 25% lightness.
    const double d = (2 - s) * b;
    const double e = d <= 1 ? d : 2 - d;
    // e is 0 for black and for white, where s * b is 0 as well, so the undivided product gives 0%.
    const unsigned saturation = ClampedPercent(e == 0 ? s * b : s * b / e);
    const unsigned lightness = ClampedPercent(d / 2);
    // Rounding can reach a full turn, which is written as 0: a hue of 0.999 gives 359.64, then
    // 360, then 0.
    const unsigned hue = unsigned(std::lround(h * 360)) % 360;
    if (a == 1)
        return Format("hsl(%u, %u%%, %u%%)", hue, saturation, lightness);
    return Format("hsla(%u, %u%%, %u%%, %g)", hue, saturation, lightness, a);
}
}
