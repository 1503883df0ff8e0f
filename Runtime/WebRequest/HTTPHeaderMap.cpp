#include "Runtime/WebRequest/HTTPHeaderMap.h"

#include <cstring>

namespace
{
inline unsigned char FoldAsciiUpper(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

inline bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
}

bool HeaderNameLess::operator()(const core_string& a, const core_string& b) const
{
    const size_t count = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned char x = FoldAsciiUpper(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldAsciiUpper(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

void SetHTTPHeader(HTTPHeaderMap& headers, const core_string& name, const core_string& value)
{
    HTTPHeaderMap::iterator found = headers.find(name);
    if (found != headers.end())
        found->second = value;
    else
        headers.emplace(name, value);
}

void ParseHTTPHeaders(HTTPHeaderMap& headers, const char* text, size_t length)
{
    if (text == nullptr)
        return;
    const char* position = text;
    const char* const end = text + length;
    while (position < end)
    {
        // Skip line breaks and find the next colon on this line; a line
        // without one is passed over.
        while (position < end && IsLineBreak(*position))
            ++position;
        const char* colon = position;
        while (colon < end && *colon != ':' && !IsLineBreak(*colon))
            ++colon;
        if (colon == end)
            return;
        if (*colon != ':')
        {
            position = colon;
            continue;
        }
        const core_string name(position, colon);
        const char* valueStart = colon + 1;
        while (valueStart < end && IsBlank(*valueStart))
            ++valueStart;
        const char* valueEnd = valueStart;
        while (valueEnd < end && !IsLineBreak(*valueEnd))
            ++valueEnd;
        SetHTTPHeader(headers, name, core_string(valueStart, valueEnd));
        position = valueEnd;
    }
}

core_string HTTPHeadersToText(const HTTPHeaderMap& headers)
{
    core_string text;
    for (const auto& entry : headers)
    {
        text += entry.first;
        text += ": ";
        text += entry.second;
        text += "\r\n";
    }
    return text;
}
