#pragma once
// A text scanner with Foundation's rules: every scan first passes over the
// characters to be skipped (whitespace and newlines unless changed), then
// reads its token at the scan location and moves past it; a failed scan
// leaves the location where it was. Literals compare without letter case
// unless the scanner is made case-sensitive (off by default). Positions are
// byte offsets; character sets are of single bytes (ASCII).
#include <bitset>
#include <cstddef>
#include <string>

class NSCharacterSet
{
public:
    NSCharacterSet() = default;
    static NSCharacterSet WhitespaceAndNewlineCharacterSet();
    static NSCharacterSet CharacterSetWithCharactersInString(const std::string& characters);
    bool CharacterIsMember(char character) const { return m_Members.test(static_cast<unsigned char>(character)); }
    bool IsEmpty() const { return m_Members.none(); }

private:
    std::bitset<256> m_Members;
};

class NSScanner
{
public:
    explicit NSScanner(std::string text) : m_Text(std::move(text)) {}

    const std::string& String() const { return m_Text; }
    size_t ScanLocation() const { return m_Location; }
    void SetScanLocation(size_t location) { m_Location = location < m_Text.size() ? location : m_Text.size(); }
    const NSCharacterSet& CharactersToBeSkipped() const { return m_Skipped; }
    void SetCharactersToBeSkipped(const NSCharacterSet& characters) { m_Skipped = characters; }
    bool CaseSensitive() const { return m_CaseSensitive; }
    void SetCaseSensitive(bool caseSensitive) { m_CaseSensitive = caseSensitive; }

    // True when only characters to be skipped remain.
    bool IsAtEnd() const;
    // The literal, letter case as the scanner's setting says.
    bool ScanString(const std::string& literal);
    // A decimal number: optional sign, digits with an optional "." part (at
    // least one digit), optional exponent. outValue may be null.
    bool ScanFloat(float* outValue);
    // One or more characters of the set; outText may be null.
    bool ScanCharactersFromSet(const NSCharacterSet& characters, std::string* outText);

private:
    size_t SkippedFrom(size_t location) const;

    std::string m_Text;
    size_t m_Location = 0;
    NSCharacterSet m_Skipped = NSCharacterSet::WhitespaceAndNewlineCharacterSet();
    bool m_CaseSensitive = false;
};
