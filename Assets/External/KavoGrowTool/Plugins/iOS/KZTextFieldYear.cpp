/*
 * Keeps the birth-year field to digits by judging each edit before it lands, then reads the text
 * as a number. The field installs its own delegate member, which builds the text an edit would
 * leave and turns the edit down if that is too long or holds anything but digits.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZTextFieldYear.h"

#include <cerrno>
#include <cstdlib>

#include "Platform/UIKit/NSLocale.h"

namespace
{
// True for an empty text too, so deleting the last digit is allowed.
bool AllDigits(const std::string& text)
{
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}
}

std::string KZTextFieldYearDelegate::validCharactersForString(const std::string& text)
{
    std::string digits;
    for (char c : text)
    {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    return digits;
}

bool KZTextFieldYearDelegate::ShouldChangeCharacters(UITextInputView& field, int location, int length,
                                                     const std::string& replacement)
{
    const std::string& current = field.Text();
    if (location < 0 || length < 0 || location + length > UTF16Length(current))
        return false;
    // The field holds digits only, so UTF-16 units are bytes here.
    std::string after = current;
    // Byte offsets fit only a text of digits. With anything else in the field the replacement is
    // just appended, and the check below then refuses the edit because the old text is still in
    // it.
    if (AllDigits(current))
        after.replace(size_t(location), size_t(length), replacement);
    else
        after += replacement;
    // "198" plus "7" gives 3 + 1 - 0 = 4 and passes; a fifth digit gives 5 and is refused;
    // replacing one digit of "1987" gives 4 + 1 - 1 = 4.
    return AllDigits(after) && UTF16Length(current) + UTF16Length(replacement) - length < 5;
}

KZTextFieldYear::KZTextFieldYear(const CGRect& frame) : UITextField(frame)
{
    textColor = UIColor::ColorWithWhite(0, 1);
    placeholderTextColor = textColor;
    SetDelegate(&m_TextFieldDelegate);
    Traits().keyboardType = 4; // the number pad
}

std::optional<int> KZTextFieldYear::yearDate() const
{
    return dateWithYearFromString(Text());
}

std::optional<int> KZTextFieldYear::dateWithYearFromString(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // strtol reports overflow through errno and never clears it, so an old error would otherwise
    // spoil a good year.
    errno = 0;
    char* end = nullptr;
    const long year = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno != 0 || year < -99999 || year > 99999)
        return std::nullopt;
    return int(year);
}

int KZTextFieldYear::preferredLanguageDirection()
{
    return NSLocale::CharacterDirection(NSLocale::PreferredLanguages().front());
}

bool KZTextFieldYear::CanPerformAction(EditAction action) const
{
    switch (action)
    {
        case kSelect:
        case kSelectAll:
        case kCut:
        case kCopy:
        case kPaste:
        case kDelete:
            return false;
    }
    return UITextField::CanPerformAction(action);
}

CGRect KZTextFieldYear::TextRectForBounds(const CGRect& bounds) const
{
    const float dx = preferredLanguageDirection() == 2 ? -contentPadding.width : contentPadding.width;
    return CGRect{bounds.x + dx, bounds.y + contentPadding.height, bounds.width, bounds.height};
}

CGRect KZTextFieldYear::EditingRectForBounds(const CGRect& bounds) const
{
    return TextRectForBounds(bounds);
}
