/*
 * Scans a text once for inline tags and turns them into records of position, kind and value. At a
 * '<' the name is matched first, then its value or attribute list is read, with one position
 * handed from helper to helper; the scan resumes behind the tag. A stack check of the finished
 * list decides whether all of it is kept or none.
 */
#include "Runtime/TextRendering/RichText.h"

#include <cstdio>
#include <cstring>

namespace TextRenderingPrivate
{
namespace
{
// Tag and attribute names; the position is the name's index.
enum TagName
{
    kNameB,
    kNameI,
    kNameColor,
    kNameSize,
    kNameMaterial,
    kNameQuad,
    kNameX,
    kNameY,
    kNameWidth,
    kNameHeight,
    kNameCount,
};
// Spelled in lower case because LowByteFolded folds only the text's side of a comparison.
const char* const kTagNames[kNameCount] = {"b", "i", "color", "size", "material", "quad", "x", "y", "width", "height"};
// Zero marks the names that are only attributes of a quad; ParseRichTextTags tests for it.
const int32_t kTagFlags[kNameCount] = {kTagBold, kTagItalic, kTagColor, kTagSize, kTagMaterial, kTagQuad, 0, 0, 0, 0};

// Tag text is compared by the low byte of each character, ASCII capitals
// folded.
char LowByteFolded(UTF16Char c)
{
    char low = static_cast<char>(c & 0xFF);
    if (low >= 'A' && low <= 'Z')
        low = static_cast<char>(low - 'A' + 'a');
    return low;
}

// The end of the name when it is spelled at position p, else -1.
int MatchName(const UTF16Char* text, int length, int p, const char* name)
{
    for (const char* c = name; *c != '\0'; ++c, ++p)
    {
        if (p >= length || LowByteFolded(text[p]) != *c)
            return -1;
    }
    return p;
}

// Returns the name's index, or -1 with the position untouched. On success the position is on the
// character after the name: for a closing "size" tag at index 10 the name starts at 12 and the
// position becomes 16.
int ParseTagName(const UTF16Char* text, int length, int& position, bool& closing)
{
    int p = position;
    if (text[p] != '<' || p + 1 >= length)
        return -1;
    ++p;
    closing = text[p] == '/';
    if (closing)
        ++p;
    for (int index = 0; index < kNameCount; ++index)
    {
        const int end = MatchName(text, length, p, kTagNames[index]);
        // A name that touches the end of the text is no tag, since the character after it decides
        // the match.
        if (end < 0 || end >= length)
            continue;
        const UTF16Char next = text[end];
        if ((!closing && next == '=') || (index == kNameQuad && next == ' ') || next == '>')
        {
            position = end;
            return index;
        }
    }
    return -1;
}

// A name followed by '='; the position moves to the '='.
int ParseAttributeName(const UTF16Char* text, int length, int& position)
{
    for (int index = 0; index < kNameCount; ++index)
    {
        const int end = MatchName(text, length, position, kTagNames[index]);
        if (end >= 0 && end < length && text[end] == '=')
        {
            position = end;
            return index;
        }
    }
    return -1;
}

// The value after '=' up to '>' (or a blank when stopAtBlank), each character
// reduced to its low byte; the position ends on the stopping character.
// Without '=' the value is empty and the position stays.
core_string ParseTagValue(const UTF16Char* text, int length, int& position, bool stopAtBlank)
{
    core_string value;
    if (position >= length || text[position] != '=')
        return value;
    int p = position + 1;
    for (; p < length && text[p] != '>' && !(stopAtBlank && text[p] == ' '); ++p)
        value.push_back(static_cast<char>(text[p] & 0xFF));
    position = p;
    // One pair of matching quotes is dropped: a quoted red, 5 characters, becomes the 3 inside.
    // Two quotes with nothing between them stay.
    if (value.size() > 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        value = value.substr(1, value.size() - 2);
    return value;
}

// Leading blanks, an optional sign, digits; no digits gives 0. Saturates.
int32_t ParseInteger(const core_string& value)
{
    size_t i = 0;
    while (i < value.size() && value[i] == ' ')
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        negative = value[i++] == '-';
    int64_t result = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    {
        result = result * 10 + (value[i] - '0');
        // Held at 2147483648, one above INT32_MAX, so that further digits cannot overflow 64 bits
        // and a minus sign can still give INT32_MIN exactly.
        if (result > INT32_MAX)
            result = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        result = -result;
    return static_cast<int32_t>(result > INT32_MAX ? INT32_MAX : result < INT32_MIN ? INT32_MIN : result);
}

ColorRGBA32 ParseColour(const core_string& value)
{
    ColorRGBA32 colour;
    if (!ParseColorString(value.c_str(), colour))
        colour = ColorRGBA32(255, 255, 255, 255);
    return colour;
}

// Blanks and unknown characters are stepped over one at a time. With size=20 width=2, the size
// value stops at the blank, the blank is skipped and the width value stops on the '>', leaving
// size 20 and quadWidth 2. Each round moves the position forward, so the loop ends even without a
// '>'.
void ParseQuadAttributes(const UTF16Char* text, int length, int& position, TagRecord& record)
{
    int& p = position;
    while (p < length && text[p] != '>')
    {
        const int name = ParseAttributeName(text, length, p);
        switch (name)
        {
            case kNameColor:
                record.flags |= kTagColor;
                record.colour = ParseColour(ParseTagValue(text, length, p, true));
                break;
            case kNameSize:
                record.flags |= kTagSize;
                record.size = ParseInteger(ParseTagValue(text, length, p, true));
                break;
            case kNameMaterial:
                record.flags |= kTagMaterial;
                record.material = ParseInteger(ParseTagValue(text, length, p, true));
                break;
            case kNameX:
            case kNameY:
            case kNameWidth:
            case kNameHeight:
            {
                float* target = name == kNameX ? &record.quadX : name == kNameY ? &record.quadY
                                : name == kNameWidth ? &record.quadWidth : &record.quadHeight;
                const core_string value = ParseTagValue(text, length, p, true);
                float parsed = 0.0f;
                // A value that does not start with a number keeps the record's default, so width
                // and height stay 1.
                if (std::sscanf(value.c_str(), "%f", &parsed) == 1)
                    *target = parsed;
                break;
            }
            case -1:
                ++p;
                break;
            default: // "b", "i" and "quad" carry no value; step past the '='
                break;
        }
    }
}
}

bool ValidateTagNesting(const TagRecordList& records)
{
    std::vector<int32_t, stl_allocator<int32_t, kMemTempAlloc>> open;
    for (const TagRecord& record : records)
    {
        if ((record.flags & kTagClosing) == 0)
        {
            open.push_back(record.flags);
            continue;
        }
        // The whole flag word has to match, so a closing record must repeat each bit its opening
        // one set. The record of a lone attribute name leaves 0 here, which no opening record from
        // the parser has.
        if (open.empty() || open.back() != (record.flags & ~kTagClosing))
            return false;
        open.pop_back();
    }
    return open.empty();
}

void ParseRichTextTags(const UTF16Char* text, int length, TagRecordList& out)
{
    out.clear();
    for (int p = 0; p < length; ++p)
    {
        int position = p;
        bool closing = false;
        const int name = ParseTagName(text, length, position, closing);
        if (name < 0)
            continue;

        TagRecord record;
        record.start = p;
        const bool isTag = kTagFlags[name] != 0;
        // An opening "b" gives 1 and a closing one 0x8001. An attribute name used as a tag, such
        // as "x", gets kTagClosing alone, which fails the nesting check.
        record.flags = closing ? (kTagClosing | kTagFlags[name]) : isTag ? kTagFlags[name] : kTagClosing;
        if (!closing)
        {
            // These values run up to the '>' and may contain blanks; only inside a quad does a
            // blank end a value.
            if (name == kNameColor)
                record.colour = ParseColour(ParseTagValue(text, length, position, false));
            else if (name == kNameSize)
                record.size = ParseInteger(ParseTagValue(text, length, position, false));
            else if (name == kNameMaterial)
                record.material = ParseInteger(ParseTagValue(text, length, position, false));
            else if (name == kNameQuad)
                ParseQuadAttributes(text, length, position, record);
        }
        // For a size tag of 40 at index 0, the '>' is at 8 and the length is 9.
        record.length = position - record.start + 1;
        out.push_back(record);
        if (name == kNameQuad && !closing)
        {
            // A quad closes itself; a written closing "quad" unbalances the markup.
            TagRecord autoClose = record;
            // The copy keeps the colour, size and material bits as well, since the nesting check
            // compares them.
            autoClose.flags |= kTagClosing;
            autoClose.length = 0;
            out.push_back(autoClose);
        }
        // The loop's increment then steps to the character after the tag, so its inside is not
        // scanned again.
        p = position;
    }
    if (!ValidateTagNesting(out))
        out.clear();
}
}
