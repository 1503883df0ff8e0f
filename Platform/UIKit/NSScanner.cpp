#include "Platform/UIKit/NSScanner.h"

#include <cctype>
#include <cstdlib>

NSCharacterSet NSCharacterSet::WhitespaceAndNewlineCharacterSet()
{
    return CharacterSetWithCharactersInString(std::string(" \t\n\r\v\f"));
}

NSCharacterSet NSCharacterSet::CharacterSetWithCharactersInString(const std::string& characters)
{
    NSCharacterSet set;
    for (char character : characters)
        set.m_Members.set(static_cast<unsigned char>(character));
    return set;
}

size_t NSScanner::SkippedFrom(size_t location) const
{
    while (location < m_Text.size() && m_Skipped.CharacterIsMember(m_Text[location]))
        ++location;
    return location;
}

bool NSScanner::IsAtEnd() const
{
    return SkippedFrom(m_Location) >= m_Text.size();
}

bool NSScanner::ScanString(const std::string& literal)
{
    const size_t start = SkippedFrom(m_Location);
    if (literal.empty() || m_Text.size() - start < literal.size())
        return false;
    for (size_t i = 0; i < literal.size(); ++i)
    {
        const unsigned char a = static_cast<unsigned char>(m_Text[start + i]);
        const unsigned char b = static_cast<unsigned char>(literal[i]);
        if (m_CaseSensitive ? a != b : std::tolower(a) != std::tolower(b))
            return false;
    }
    m_Location = start + literal.size();
    return true;
}

bool NSScanner::ScanFloat(float* outValue)
{
    size_t at = SkippedFrom(m_Location);
    const size_t start = at;
    auto digitAt = [this](size_t i) { return i < m_Text.size() && std::isdigit(static_cast<unsigned char>(m_Text[i])) != 0; };
    if (at < m_Text.size() && (m_Text[at] == '+' || m_Text[at] == '-'))
        ++at;
    size_t digits = 0;
    while (digitAt(at))
        ++at, ++digits;
    if (at < m_Text.size() && m_Text[at] == '.')
    {
        ++at;
        while (digitAt(at))
            ++at, ++digits;
    }
    if (digits == 0)
        return false;
    if (at < m_Text.size() && (m_Text[at] == 'e' || m_Text[at] == 'E'))
    {
        size_t exponent = at + 1;
        if (exponent < m_Text.size() && (m_Text[exponent] == '+' || m_Text[exponent] == '-'))
            ++exponent;
        if (digitAt(exponent))
        {
            while (digitAt(exponent))
                ++exponent;
            at = exponent;
        }
    }
    if (outValue != nullptr)
        *outValue = std::strtof(m_Text.substr(start, at - start).c_str(), nullptr);
    m_Location = at;
    return true;
}

bool NSScanner::ScanCharactersFromSet(const NSCharacterSet& characters, std::string* outText)
{
    const size_t start = SkippedFrom(m_Location);
    size_t at = start;
    while (at < m_Text.size() && characters.CharacterIsMember(m_Text[at]))
        ++at;
    if (at == start)
        return false;
    if (outText != nullptr)
        outText->assign(m_Text, start, at - start);
    m_Location = at;
    return true;
}
