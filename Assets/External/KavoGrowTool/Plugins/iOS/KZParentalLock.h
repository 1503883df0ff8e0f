#pragma once
// The birth-year gate: a full-screen view over the app's window with a dim
// layer and a card asking for a year of birth. A year giving an age from
// kMinimumAge up to (not including) kMaximumAge passes; anything else fails,
// with a shake when the user was typing. The gate only calls the pass or fail
// callback; a shown gate keeps itself alive until it has answered. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZTextFieldYear.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIView.h"

// The youngest age let into the parents' area, and the age from which a
// year reads as implausible.
constexpr int kParentalLockMinimumAge = 18;
constexpr int kParentalLockMaximumAge = 100;

// The card's metrics in points on a phone; a tablet doubles each.
struct KZParentalLockMetrics
{
    float scale;
    float captionFontSize, instructionFontSize, disclaimerFontSize;
    float contentPadding, innerContentPadding, instructionsHeight, width;
    CGRect yearRect, disclaimerRect;
    float bodyHeight, buttonHeight;
    CGRect privacyLabelRect, buttonRect, yearFieldRect, yearLabelRect;
    static KZParentalLockMetrics ForCurrentDevice();
};

class KZParentalLock : public UIView, public std::enable_shared_from_this<KZParentalLock>
{
public:
    // A gate over the screen's bounds in the current interface orientation.
    static std::shared_ptr<KZParentalLock> view();
    explicit KZParentalLock(const CGRect& frame);
    ~KZParentalLock() override;

    // Shows the gate over the first window not topped by a system alert view;
    // with none the fail callback runs at once. Either callback may be empty.
    void displayWithCompletion(std::function<void()> completion, std::function<void()> failure);

    void done();
    void success();
    void failureWithAnimation(bool animated);
    void shakeWithCompletion(std::function<void()> completion);
    // The current year minus the entered one within the two ages.
    static bool acceptedBirthYearWithDate(std::optional<int> year);
    static int currentYear();
    // The line cut into plain runs and keywords (with single blanks between
    // adjacent keywords).
    static std::vector<std::string> getPartsOfString(const std::string& line, const std::vector<std::string>& keywords);

    void TouchesBegan(const UITouch*, int) override {}
    void TouchesMoved(const UITouch*, int) override {}
    void TouchesEnded(const UITouch* touches, int count) override;
    void TouchesCancelled(const UITouch*, int) override {}

    // The parts, for their owners and tests.
    const KZParentalLockMetrics& metrics() const { return m_Metrics; }
    UIView* container() const { return m_Container.get(); }
    UIView* header() const { return m_Header.get(); }
    UIView* body() const { return m_Body.get(); }
    UIView* dimLayer() const { return m_Dim.get(); }
    UIView* disclaimerView() const { return m_Disclaimer.get(); }
    UIImageView* closeMark() const { return m_Close.get(); }
    UIButton* enterButton() const { return m_Button.get(); }
    KZTextFieldYear* yearTextView() const { return m_YearField.get(); }
    UILabel* caption() const { return m_Caption.get(); }
    // The instruction's two line views, each with its labels.
    const std::vector<std::unique_ptr<UIView>>& instructionLines() const { return m_LineViews; }
    const std::vector<std::unique_ptr<UILabel>>& instructionLabels() const { return m_LineLabels; }
    bool keyboardVisible() const { return m_KeyboardVisible; }
    float keyboardOffset() const { return m_KeyboardOffset; }

private:
    void prepareForDisplayWithCompletion(std::function<void()> completion, std::function<void()> failure);
    void registerForKeyboardNotifications();
    bool attachToWindowAndMakeTopmostSubview();
    std::unique_ptr<UIView> createLayoutWithStringParts(const std::vector<std::string>& parts,
                                                        const std::vector<std::string>& keywords);
    // Whether the enter button's bottom-left corner is above a keyboard of that height.
    bool buttonVisibleAboveKeyboard(float keyboardHeight, float& outPointY) const;
    void keyboardWillShow(const NSNotification& notification);
    void keyboardWillBeHidden(const NSNotification& notification);
    void moveContainer(float dy, double duration, int curve, std::function<void(bool)> completion);
    void runKeyboardHiddenBlock();

    KZParentalLockMetrics m_Metrics;
    std::function<void()> m_CompletionBlock, m_FailureBlock, m_KeyboardHiddenBlock;
    UIFont m_InstructionFont, m_LightFont;
    std::unique_ptr<UIView> m_Dim, m_Container, m_Header, m_Body, m_Footer, m_YearView, m_Disclaimer;
    std::unique_ptr<KZTextFieldYear> m_YearField;
    std::unique_ptr<UILabel> m_YearLabel, m_PrivacyLabel, m_Caption;
    std::unique_ptr<UIButton> m_Button;
    std::unique_ptr<UIImageView> m_Close;
    std::vector<std::unique_ptr<UIView>> m_LineViews;
    std::vector<std::unique_ptr<UILabel>> m_LineLabels;
    // Kept while shown: a shown gate lives until it has answered.
    std::shared_ptr<KZParentalLock> m_Self;
    bool m_KeyboardVisible = false;
    bool m_KeyboardMoving = false; // the card is moving back for a hiding keyboard
    float m_KeyboardOffset = 0.0f;
};
