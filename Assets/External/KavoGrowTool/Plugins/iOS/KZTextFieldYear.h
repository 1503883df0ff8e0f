#pragma once
// The birth-year field of the gate: at most four decimal digits, no select,
// copy, cut, paste or delete actions offered, its text set in by a padding
// that mirrors for right-to-left languages.
#include <optional>
#include <string>

#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UITextInput.h"

class KZTextFieldYearDelegate : public UITextInputDelegate
{
public:
    // The text with every character that is no decimal digit removed.
    static std::string validCharactersForString(const std::string& text);
    bool ShouldChangeCharacters(UITextInputView& field, int location, int length, const std::string& replacement) override;
};

class KZTextFieldYear : public UITextField
{
public:
    explicit KZTextFieldYear(const CGRect& frame);
    KZTextFieldYear(const KZTextFieldYear&) = delete;
    KZTextFieldYear& operator=(const KZTextFieldYear&) = delete;

    UIColorRef textColor;
    UIColorRef placeholderTextColor; // starts as the text colour
    CGSize contentPadding = {0, 0};

    // The typed year (1 January of it), or nothing for an empty field.
    std::optional<int> yearDate() const;
    // Nothing for an empty text or one that is no number.
    static std::optional<int> dateWithYearFromString(const std::string& text);
    // The first preferred language's direction: 1 left to right, 2 right to left.
    static int preferredLanguageDirection();

    bool CanPerformAction(EditAction action) const override;
    CGRect TextRectForBounds(const CGRect& bounds) const override;
    CGRect EditingRectForBounds(const CGRect& bounds) const override;

private:
    KZTextFieldYearDelegate m_TextFieldDelegate;
};
