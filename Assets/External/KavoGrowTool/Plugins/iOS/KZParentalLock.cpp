/*
 * Builds and runs a modal gate that asks for a year of birth and answers through one of two
 * callbacks, completion or failure. The constructor lays out the card from device metrics;
 * displaying it adds the localised instruction lines, listens for the keyboard and attaches the
 * gate to a window. While shown, the gate holds a reference to itself, which the wrapped callbacks
 * release when they answer. A refused year can first shake the card, and that step waits until the
 * keyboard has gone. The keyboard handlers move the card by an offset that is kept so that hiding
 * can undo it.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZParentalLock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/UIImage+Bundle.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"

namespace
{
const char* const kShakeKey = "ShakeAnimtaion";
const double kKeyboardMoveDelay = 0.05;
const float kTabletKeyboardLift = 100.0f;

UIColorRef Green() { return UIColor::ColorWithRed(0, 0.725, 0.008, 1); }
UIColorRef LightGrey() { return UIColor::ColorWithRed(192 / 255.0, 196 / 255.0, 197 / 255.0, 1); }
UIColorRef Slate() { return UIColor::ColorWithRed(58 / 255.0, 73 / 255.0, 80 / 255.0, 1); }
UIColorRef Cream() { return UIColor::ColorWithRed(237 / 255.0, 237 / 255.0, 230 / 255.0, 1); }

// The key doubles as the fallback text, so without a framework bundle the gate shows the keys
// themselves.
std::string Localized(const std::string& key)
{
    const NSBundle* bundle = KZUtils::frameworkBundle();
    return bundle != nullptr ? bundle->LocalizedString(key, "ParentalLock") : key;
}

// Empty pieces are kept: "a  b" split at a space gives "a", "" and "b", and an empty text gives
// one empty part. The result therefore has at least one element.
std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

float ImageHeight(const UIImageRef& image) { return image ? image->Size().height : 0.0f; }

std::unique_ptr<UIView> PatternView(const CGRect& frame)
{
    auto view = std::make_unique<UIView>(frame);
    view->SetBackgroundColor(UIColor::PatternColor());
    return view;
}

// The whole word must match, so "birth." is not the keyword "birth".
bool IsKeyword(const std::string& word, const std::vector<std::string>& keywords)
{
    return std::find(keywords.begin(), keywords.end(), word) != keywords.end();
}
}

KZParentalLockMetrics KZParentalLockMetrics::ForCurrentDevice()
{
    KZParentalLockMetrics m = {};
    // Idiom 1 is the tablet, where each size is doubled. keyboardWillShow later recognises a
    // tablet by this scale being above 1.
    const float s = UIDevice::CurrentDevice().UserInterfaceIdiom() == 1 ? 2.0f : 1.0f;
    m.scale = s;
    m.captionFontSize = 20 * s;
    m.instructionFontSize = 16 * s;
    m.disclaimerFontSize = 11 * s;
    m.contentPadding = 16 * s;
    m.innerContentPadding = 8 * s;
    m.instructionsHeight = 60 * s;
    m.width = 276 * s;
    // The rows stack without gaps. At scale 1 the instructions take 0 to 60, the year row 60 to
    // 112 and the disclaimer 112 to 180, which makes bodyHeight 180.
    m.yearRect = CGRect{0, m.instructionsHeight, m.width, 52 * s};
    m.disclaimerRect = CGRect{0, m.instructionsHeight + m.yearRect.height, m.width, 68 * s};
    m.bodyHeight = m.instructionsHeight + m.yearRect.height + m.disclaimerRect.height;
    m.buttonHeight = std::max(44 * s, m.disclaimerRect.height - m.contentPadding - m.innerContentPadding);
    m.privacyLabelRect = CGRect{m.contentPadding, m.innerContentPadding, 145 * s, m.buttonHeight};
    // The button takes the width the label leaves. At scale 1 it starts at 16 + 16 + 145 = 177 and
    // is 276 - 177 - 16 = 83 wide.
    const float buttonX = m.contentPadding + m.privacyLabelRect.x + m.privacyLabelRect.width;
    m.buttonRect = CGRect{buttonX, m.innerContentPadding, m.width - buttonX - m.contentPadding, m.buttonHeight};
    const float fieldWidth = 188 * s;
    // At scale 1 the field starts at 276 - 188 - 16 = 72 and is 44 high in a row of 52. The label
    // to its left gets 60, which leaves a gap of 12.
    m.yearFieldRect = CGRect{m.width - fieldWidth - m.contentPadding, m.innerContentPadding / 2, fieldWidth,
                             m.yearRect.height - m.innerContentPadding};
    m.yearLabelRect = CGRect{0, 1, m.width - fieldWidth - m.contentPadding - 12 * s, m.yearRect.height};
    return m;
}

std::shared_ptr<KZParentalLock> KZParentalLock::view()
{
    CGRect bounds = UIScreen::MainScreen().Bounds();
    const int orientation = UIApplication::SharedApplication().StatusBarOrientation();
    // Sorting the two sides makes the result independent of whether the screen bounds already
    // follow the rotation. A 320 by 568 screen gives 568 by 320 in landscape; orientations 1 and 2
    // are the portrait ones.
    const float shorter = std::min(bounds.width, bounds.height), longer = std::max(bounds.width, bounds.height);
    const bool portrait = orientation == 1 || orientation == 2;
    return std::make_shared<KZParentalLock>(CGRect{0, 0, portrait ? shorter : longer, portrait ? longer : shorter});
}

KZParentalLock::KZParentalLock(const CGRect& frame) : UIView(frame), m_Metrics(KZParentalLockMetrics::ForCurrentDevice())
{
    const KZParentalLockMetrics& m = m_Metrics;
    m_LightFont = UIFont{"VAGRoundedStd-Light", m.instructionFontSize};
    m_InstructionFont = UIFont{"VAGRoundedStd-Black", m.instructionFontSize};
    const UIFont captionFont{"VAGRoundedStd-Black", m.captionFontSize};

    m_Dim = std::make_unique<UIView>(CGRect{0, 0, frame.width, frame.height});
    m_Dim->SetBackgroundColor(UIColor::ColorWithWhite(0, 0.7));

    // A missing image counts as height 0, so the header collapses and the body moves up to the top
    // of the card.
    const float headerHeight = ImageHeight(UIImageBundle::bundleImageNamed("header_tile"));
    m_Header = PatternView(CGRect{0, 0, m.width, headerHeight});
    m_Body = PatternView(CGRect{0, headerHeight, m.width, m.bodyHeight});

    m_YearView = std::make_unique<UIView>(m.yearRect);
    m_YearView->SetBackgroundColor(Cream());
    m_YearField = std::make_unique<KZTextFieldYear>(m.yearFieldRect);
    m_YearField->SetPlaceholder(Localized("YYYY"));
    m_YearField->placeholderTextColor = LightGrey();
    m_YearField->textColor = Slate();
    m_YearField->SetBackgroundColor(UIColor::ColorWithWhite(1, 1));
    // Mirrored for right-to-left languages, so the year still starts at the left.
    const float d = KZTextFieldYear::preferredLanguageDirection() == 2 ? -1.0f : 1.0f;
    m_YearField->contentPadding = CGSize{14 * m.scale * d, 1 * m.scale * d};
    m_YearLabel = std::make_unique<UILabel>(m.yearLabelRect);
    m_YearLabel->text = Localized("Year");
    m_YearLabel->textAlignment = 2;
    m_YearLabel->textColor = Slate();
    m_YearLabel->font = m_LightFont;
    // Subviews are passed as plain pointers; the unique_ptr members of the gate remain the owners,
    // here and for the rest of the card.
    m_YearView->AddSubview(m_YearField.get());
    m_YearView->AddSubview(m_YearLabel.get());
    m_Body->AddSubview(m_YearView.get());

    m_Disclaimer = std::make_unique<UIView>(m.disclaimerRect);
    m_Button = std::make_unique<UIButton>(m.buttonRect);
    m_Button->SetBackgroundColor(Green());
    m_Button->SetCornerRadius(m.buttonRect.height / 2);
    m_Button->SetImage(UIImageBundle::bundleImageNamed("arrow"), UIButton::kNormal);
    // The plain this is enough, because the gate owns the button that holds this handler.
    m_Button->touchUpInside = [this] { done(); };
    m_PrivacyLabel = std::make_unique<UILabel>(m.privacyLabelRect);
    m_PrivacyLabel->font = UIFont{"VAGRoundedStd-Light", m.disclaimerFontSize};
    m_PrivacyLabel->textColor = LightGrey();
    m_PrivacyLabel->numberOfLines = 4;
    m_PrivacyLabel->text = Localized("This information is not stored and is only used for age verification.");
    m_Disclaimer->AddSubview(m_Button.get());
    m_Disclaimer->AddSubview(m_PrivacyLabel.get());
    m_Body->AddSubview(m_Disclaimer.get());

    const float footerHeight = ImageHeight(UIImageBundle::bundleImageNamed("footer_tile")) - 0.5f;
    // The clamp matters when the footer image is missing: its height would otherwise be 0 - 0.5 =
    // -0.5.
    m_Footer = PatternView(CGRect{0, headerHeight + m.bodyHeight, m.width, std::max(0.0f, footerHeight)});

    m_Close = std::make_unique<UIImageView>(UIImageBundle::bundleImageNamed("close_button_parental"));
    const CGRect close = m_Close->Frame();
    // The same margin is used above the button and to its right. A header of 44 with a 24 high
    // image gives 10 on both sides.
    const float inset = (headerHeight - close.height) / 2;
    m_Close->SetFrame(CGRect{m.width - close.width - inset, inset, close.width, close.height});

    const float height = float(headerHeight + m.bodyHeight + m_Footer->Frame().height);
    m_Container = std::make_unique<UIView>(
        CGRect{(frame.width - m.width) / 2, (frame.height - height) / 2, m.width, height});

    m_Caption = std::make_unique<UILabel>(CGRect{0, 0, 0, 0});
    m_Caption->text = Localized("Hi there!");
    m_Caption->font = captionFont;
    m_Caption->textAlignment = 1;
    m_Caption->textColor = UIColor::ColorWithWhite(1, 1);
    // The label has to be sized to its text first, as the centring below needs the measured width.
    m_Caption->SizeToFit();
    const CGRect caption = m_Caption->Frame();
    m_Caption->SetFrame(CGRect{(m.width - caption.width) / 2, (headerHeight - m.captionFontSize) / 2, caption.width,
                               caption.height});

    AddSubview(m_Dim.get());
    AddSubview(m_Container.get());
    m_Container->AddSubview(m_Header.get());
    m_Container->AddSubview(m_Body.get());
    m_Container->AddSubview(m_Footer.get());
    m_Header->AddSubview(m_Caption.get());
    m_Header->AddSubview(m_Close.get());
}

KZParentalLock::~KZParentalLock()
{
    // The observers registered for the keyboard capture a plain this, so they must not outlive the
    // gate.
    NSNotificationCenter::DefaultCenter().RemoveObserver(this);
    // The parts go before the views they sit in.
    m_LineViews.clear();
    m_LineLabels.clear();
}

// Cuts a line into runs of ordinary text and single keywords so that each can have its own colour.
// With the keywords year, of and birth, "year of birth to continue" becomes "year", " ", "of", "
// ", "birth", " to continue". Joining the parts gives back the line with its spaces.
std::vector<std::string> KZParentalLock::getPartsOfString(const std::string& line, const std::vector<std::string>& keywords)
{
    std::vector<std::string> parts;
    std::string running;
    const std::vector<std::string> words = SplitAt(line, ' ');
    for (size_t i = 0; i < words.size(); ++i)
    {
        const std::string& word = words[i];
        if (!IsKeyword(word, keywords))
        {
            // Each word but the first of the line brings its leading space, so text after a
            // keyword starts with the gap.
            running += (i == 0 ? "" : " ") + word;
            continue;
        }
        if (!running.empty())
            parts.push_back(running + " ");
        // Two keywords in a row have no running text between them to carry the space, so it
        // becomes a part of its own.
        if (!parts.empty() && IsKeyword(parts.back(), keywords))
            parts.push_back(" ");
        parts.push_back(word);
        running.clear();
    }
    if (!running.empty())
        parts.push_back(running);
    return parts;
}

// Sets the parts side by side, each label starting where the one before it ended. The line view
// refers to the labels by plain pointer while m_LineLabels owns them, so the labels have to be
// kept as long as the line is in use.
std::unique_ptr<UIView> KZParentalLock::createLayoutWithStringParts(const std::vector<std::string>& parts,
                                                                    const std::vector<std::string>& keywords)
{
    auto line = std::make_unique<UIView>(CGRect{0, 0, 0, m_InstructionFont.pointSize});
    float x = 0;
    for (const std::string& part : parts)
    {
        auto label = std::make_unique<UILabel>(CGRect{x, 0, 0, 0});
        label->text = part;
        label->font = m_InstructionFont;
        label->textColor = IsKeyword(part, keywords) ? Green() : UIColor::ColorWithWhite(0, 1);
        label->SizeToFit();
        x = label->Frame().x + label->Frame().width;
        line->AddSubview(label.get());
        m_LineLabels.push_back(std::move(label));
    }
    // The width is known only after the last label; the caller needs it to centre the line.
    line->SetFrame(CGRect{0, 0, float(x), m_InstructionFont.pointSize});
    return line;
}

// Stores the two answers and adds the instruction lines to the body. Lines are appended and
// earlier ones stay, so call this once for each gate.
void KZParentalLock::prepareForDisplayWithCompletion(std::function<void()> completion, std::function<void()> failure)
{
    m_CompletionBlock = std::move(completion);
    m_FailureBlock = std::move(failure);
    const std::vector<std::string> keywords = SplitAt(Localized("year of birth"), ' ');
    std::string instruction = Localized("Please enter your\nyear of birth to continue.");
    // Full stops are taken out before splitting, or a keyword at the end of the sentence would not
    // match. One is put back below as a separate part of the second line, in the plain text
    // colour.
    instruction.erase(std::remove(instruction.begin(), instruction.end(), '.'), instruction.end());
    // A translation without a line break shows as one line.
    std::vector<std::string> lines = SplitAt(instruction, '\n');
    // Text after a second line break is dropped.
    lines.resize(std::min<size_t>(lines.size(), 2));
    float top = m_Metrics.contentPadding;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::vector<std::string> parts = getPartsOfString(lines[i], keywords);
        if (i == 1)
            parts.push_back(".");
        std::unique_ptr<UIView> line = createLayoutWithStringParts(parts, keywords);
        const CGRect frame = line->Frame();
        line->SetFrame(CGRect{(m_Metrics.width - frame.width) / 2, top, frame.width, frame.height});
        // At scale 1 the lines start at 16 and 16 + 16 + 2 = 34.
        top += m_InstructionFont.pointSize + 2 * m_Metrics.scale;
        m_Body->AddSubview(line.get());
        m_LineViews.push_back(std::move(line));
    }
}

void KZParentalLock::displayWithCompletion(std::function<void()> completion, std::function<void()> failure)
{
    // The wrapped callbacks are stored in the gate itself, so a strong reference in them would
    // keep it alive for ever.
    std::weak_ptr<KZParentalLock> weak = weak_from_this();
    // Each answer takes the gate off the screen first; the gate itself goes on
    // the next turn, as the answer runs inside it.
    auto wrap = [weak](std::function<void()> callback) {
        return [weak, callback] {
            std::shared_ptr<KZParentalLock> gate = weak.lock();
            if (gate)
            {
                gate->RemoveFromSuperview();
                NSNotificationCenter::DefaultCenter().RemoveObserver(gate.get());
                // Taking m_Self ends the self-ownership, and the empty task holds the last
                // reference until the running button or touch handler has returned.
                std::shared_ptr<KZParentalLock> keep = std::move(gate->m_Self);
                UIApplication::SharedApplication().PerformNextTurn([keep] {});
            }
            if (callback)
                callback();
        };
    };
    prepareForDisplayWithCompletion(wrap(std::move(completion)), wrap(std::move(failure)));
    registerForKeyboardNotifications();
    // Nobody else need hold the gate while it is on screen. A gate that is not owned by a
    // shared_ptr skips this, and its callbacks then run without removing it.
    if (weak.lock())
        m_Self = shared_from_this();
    if (!attachToWindowAndMakeTopmostSubview())
    {
        // Nothing can show the gate: answer at once, or the caller waits for ever.
        const std::function<void()> fail = m_FailureBlock;
        fail();
    }
}

void KZParentalLock::registerForKeyboardNotifications()
{
    NSNotificationCenter& center = NSNotificationCenter::DefaultCenter();
    center.AddObserver(this, UIKeyboardWillShowNotification, [this](const NSNotification& n) { keyboardWillShow(n); });
    center.AddObserver(this, UIKeyboardDidShowNotification, [this](const NSNotification&) { m_KeyboardVisible = true; });
    center.AddObserver(this, UIKeyboardWillHideNotification, [this](const NSNotification& n) { keyboardWillBeHidden(n); });
    center.AddObserver(this, UIKeyboardDidHideNotification, [this](const NSNotification&) { m_KeyboardVisible = false; });
}

bool KZParentalLock::attachToWindowAndMakeTopmostSubview()
{
    // Takes the first window whose last subview is not a system alert and adds the gate to the
    // root controller's view, or to the window itself when there is none. Being added last puts it
    // on top. False means no window was suitable.
    for (UIWindow* window : UIApplication::SharedApplication().Windows())
    {
        const std::vector<UIView*>& subviews = window->Subviews();
        if (!subviews.empty() && UIWindow::IsSystemAlertView(subviews.back()))
            continue;
        UIViewController* root = window->RootViewController();
        UIView* parent = root != nullptr && root->View() != nullptr ? root->View() : window;
        parent->AddSubview(this);
        return true;
    }
    return false;
}

int KZParentalLock::currentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 124 stands for 2024.
    return local.tm_year + 1900;
}

bool KZParentalLock::acceptedBirthYearWithDate(std::optional<int> year)
{
    if (!year)
        return false;
    // Only the year is known, so the age is a plain difference that ignores whether the birthday
    // has passed. The lower limit is accepted and the upper one is not; a year in the future gives
    // a negative age.
    const int age = currentYear() - *year;
    return age >= kParentalLockMinimumAge && age < kParentalLockMaximumAge;
}

void KZParentalLock::done()
{
    const std::optional<int> year = m_YearField->yearDate();
    if (acceptedBirthYearWithDate(year))
    {
        success();
        return;
    }
    // The card shakes when a year was entered or the field is being edited. An untouched empty
    // field fails without animation.
    failureWithAnimation(year.has_value() || m_YearField->IsFirstResponder());
}

void KZParentalLock::success()
{
    if (m_CompletionBlock)
        m_CompletionBlock();
}

void KZParentalLock::failureWithAnimation(bool animated)
{
    // Closing the keyboard comes before the flags are read below, since the hide notification may
    // set m_KeyboardMoving during this call.
    if (m_YearField->IsFirstResponder())
        m_YearField->ResignFirstResponder();
    if (!animated)
    {
        // While the keyboard is up or on its way out, the answer is parked, and
        // runKeyboardHiddenBlock delivers it once the card is back in place.
        if (m_KeyboardVisible || m_KeyboardMoving)
            m_KeyboardHiddenBlock = m_FailureBlock;
        else if (m_FailureBlock)
            m_FailureBlock();
        return;
    }
    // The step may be stored in the gate, so it holds only a weak reference and does nothing if
    // the gate has gone by then.
    std::weak_ptr<KZParentalLock> weak = weak_from_this();
    std::function<void()> shake = [weak] {
        if (std::shared_ptr<KZParentalLock> gate = weak.lock())
            gate->shakeWithCompletion(gate->m_FailureBlock);
    };
    // With no keyboard to wait for the shake starts now.
    if (m_KeyboardVisible || m_KeyboardMoving)
        m_KeyboardHiddenBlock = std::move(shake);
    else
        shake();
}

void KZParentalLock::shakeWithCompletion(std::function<void()> completion)
{
    CATransaction::Begin();
    CATransaction::SetAnimationDuration(1.0);
    // The block has to be set before the animation is added, because a transaction's completion
    // covers only animations added after it.
    if (completion)
        CATransaction::SetCompletionBlock(std::move(completion));
    const CGRect bounds = m_Container->Bounds();
    // The card swings by a twentieth of its width to each side: 13.8 points either way for a width
    // of 276.
    m_Container->AddLayerAnimation(kShakeKey, "transform.translation.x",
                                   {bounds.x - bounds.width * 0.05f, bounds.x + bounds.width * 0.05f}, 0.07, 2, true);
    CATransaction::Commit();
}

// Tests the button's lower left corner in the gate's coordinates against the area above the
// keyboard. outPointY is written whatever the answer, because the caller computes its shift from
// it when the button is covered.
bool KZParentalLock::buttonVisibleAboveKeyboard(float keyboardHeight, float& outPointY) const
{
    const CGRect button = m_Metrics.buttonRect;
    float x = 0, y = 0;
    m_Disclaimer->ConvertPoint(button.x, button.y + button.height, this, x, y);
    outPointY = y;
    const CGRect frame = Frame();
    const float visibleHeight = frame.height - keyboardHeight;
    return x >= 0 && x <= frame.width && y >= 0 && y <= visibleHeight;
}

// The move is relative to the card's present frame, so undoing it takes the same distance with the
// opposite sign.
void KZParentalLock::moveContainer(float dy, double duration, int curve, std::function<void(bool)> completion)
{
    UIView::Animate(duration, kKeyboardMoveDelay, curve, [this, dy] {
        CGRect frame = m_Container->Frame();
        frame.y += dy;
        m_Container->SetFrame(frame);
    }, std::move(completion));
}

namespace
{
// The user info holds text; a missing entry or one that is not a number gives 0.
double NotificationDuration(const NSNotification& n)
{
    if (n.userInfo == nullptr)
        return 0;
    auto it = n.userInfo->find(UIKeyboardAnimationDurationUserInfoKey);
    return it == n.userInfo->end() ? 0 : std::atof(it->second.c_str());
}

// Curves 0-3 become the animation options' curve bits; others pass unchanged.
int NotificationCurve(const NSNotification& n)
{
    if (n.userInfo == nullptr)
        return 0;
    auto it = n.userInfo->find(UIKeyboardAnimationCurveUserInfoKey);
    const int curve = it == n.userInfo->end() ? 0 : std::atoi(it->second.c_str());
    // The options keep the curve from bit 16 up, so curve 2 becomes 131072.
    return curve >= 0 && curve <= 3 ? curve * 65536 : curve;
}
}

void KZParentalLock::keyboardWillShow(const NSNotification& notification)
{
    CGRect keyboard = KeyboardFrameFromUserInfo(notification.userInfo, UIKeyboardFrameBeginUserInfoKey);
    // An empty begin frame says nothing about the size, so the end frame is used instead.
    if (keyboard.height == 0)
        keyboard = KeyboardFrameFromUserInfo(notification.userInfo, UIKeyboardFrameEndUserInfoKey);
    float pointY = 0;
    const bool tablet = m_Metrics.scale > 1;
    if (buttonVisibleAboveKeyboard(keyboard.height, pointY))
    {
        // On a phone a visible button needs no move. A tablet lifts the card by a fixed distance
        // even then.
        if (!tablet)
            return;
        m_KeyboardOffset = -kTabletKeyboardLift;
    }
    else
    {
        const float visibleHeight = std::fabs(Frame().height - keyboard.height);
        // Negative values move up. With a gate 568 high, a keyboard of 253 and the button's bottom
        // at 350, the shift is 315 - 350 - 8 = -43, which leaves the button 8 points above the
        // keyboard.
        m_KeyboardOffset = (visibleHeight - pointY) - m_Metrics.innerContentPadding;
    }
    moveContainer(m_KeyboardOffset, NotificationDuration(notification), NotificationCurve(notification), nullptr);
}

void KZParentalLock::keyboardWillBeHidden(const NSNotification& notification)
{
    // The card always goes back and the waiting step always runs, whether or
    // not the button was covered: else a failure would never answer.
    const float back = -m_KeyboardOffset;
    // The offset is cleared once it has been copied, so another hide notification without a show
    // in between moves the card by nothing.
    m_KeyboardOffset = 0;
    // Stays set until the animation has finished. The did-hide notification may clear
    // m_KeyboardVisible earlier, and a failure arriving in between must still wait.
    m_KeyboardMoving = true;
    std::weak_ptr<KZParentalLock> weak = weak_from_this();
    moveContainer(back, NotificationDuration(notification), NotificationCurve(notification), [weak](bool) {
        if (std::shared_ptr<KZParentalLock> gate = weak.lock())
            gate->runKeyboardHiddenBlock();
    });
}

void KZParentalLock::runKeyboardHiddenBlock()
{
    m_KeyboardMoving = false;
    // The block is taken out before it runs, as it may let the gate go or lead to a new one being
    // stored. The explicit null is needed because a moved-from std::function has no defined
    // content.
    std::function<void()> block = std::move(m_KeyboardHiddenBlock);
    m_KeyboardHiddenBlock = nullptr;
    if (block)
        block();
}

// A touch that ends on the gate counts as a refusal and answers at once, without the shake and
// without waiting for the keyboard.
void KZParentalLock::TouchesEnded(const UITouch*, int)
{
    if (m_FailureBlock)
        m_FailureBlock();
}
