// The on-screen keyboard driven end to end through its typed-text entry:
// states in order, Done and Cancel, emoji refusal in the single-line field,
// the multi-line path, hidden input and the keyboard area.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Classes/UI/Keyboard.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
// The keyboard's three interface flags taken together, so that a test can compare a whole moment,
// or a list of moments, in one expectation. Initialisers read in the order active, done, canceled:
// {1, 1, 0} is a keyboard that is finished but not yet hidden.
struct State
{
    int active, done, canceled;
    bool operator==(const State& other) const
    {
        return active == other.active && done == other.done && canceled == other.canceled;
    }
};
// Googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// State. A failed comparison then prints named flags instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const State& s)
{
    return out << "{active " << s.active << ", done " << s.done << ", canceled " << s.canceled << "}";
}

State Now()
{
    return State{VelmoIsKeyboardActive(), VelmoIsKeyboardDone(), VelmoIsKeyboardCanceled()};
}

// Outlives the single test, so a test that reads it has to clear it first.
std::vector<std::string> gReports;
void RecordReport(const char*, const char*, int, const char* description)
{
    gReports.push_back(description);
}

class KeyboardTest : public ::testing::Test
{
protected:
    // Destroy comes before Initialize because initialising over an existing keyboard keeps the old
    // one and files a report. Each test thus starts with a fresh instance.
    void SetUp() override
    {
        UIApplication::SharedApplication().Reset();
        KeyboardDelegate::Destroy();
        KeyboardDelegate::Initialize();
    }
    void TearDown() override
    {
        // Hides are queued rather than done at once, so the queue is drained while the keyboard
        // still exists, in case a test ended with one waiting.
        UIApplication::SharedApplication().RunQueuedWork();
        KeyboardDelegate::Destroy();
        UIApplication::SharedApplication().Reset();
    }
    // Opens a keyboard as the engine does: parameters, then the show at the next repaint.
    static void Open(int type, bool multiline, const char* text, const char* placeholder = "")
    {
        // Setting the parameters already makes the keyboard count as active, but it takes no typed
        // text until the two show calls below have run.
        VelmoSetKeyboardParams(type, 1, multiline, 0, 0, text, placeholder);
        VelmoShowKeyboardDeferred();
        VelmoShowPendingKeyboard();
    }
    // Runs the work put off to the next turn. Done, Cancel and hide leave the keyboard active
    // until then, so checks of the closed state come after this call.
    static void NextTurn() { UIApplication::SharedApplication().RunQueuedWork(); }
};
}

TEST_F(KeyboardTest, NoKeyboardMeansNoStatesAndNoTyping)
{
    // Undoes the fixture's Initialize: the interface calls have to answer with no instance behind
    // them.
    KeyboardDelegate::Destroy();
    EXPECT_EQ((State{0, 0, 0}), Now());
    EXPECT_FALSE(KeyboardTypeText("a"));
}

TEST_F(KeyboardTest, TextFieldShowTypeDoneReportsStatesInOrder)
{
    std::vector<State> states;
    VelmoSetKeyboardParams(0, 1, 0, 0, 0, "Hi", "name");
    states.push_back(Now());
    EXPECT_FALSE(KeyboardTypeText("x")) << "not shown yet";
    VelmoShowKeyboardDeferred();
    VelmoShowPendingKeyboard();
    states.push_back(Now());
    KeyboardDelegate& keyboard = KeyboardDelegate::Instance();
    EXPECT_TRUE(keyboard.TextField().IsFirstResponder());
    EXPECT_EQ("name", keyboard.TextField().Placeholder());
    EXPECT_EQ(keyboard.EditView()->Subviews().size(), 1u) << "the field sits in its toolbar";

    EXPECT_GT(keyboard.QueryArea().height, 0.0f);
    EXPECT_GT(keyboard.QueryArea().width, 0.0f);

    // Typing adds to the initial text rather than replacing it: "Hi" and " there" give "Hi there".
    EXPECT_TRUE(KeyboardTypeText(" there"));
    EXPECT_STREQ("Hi there", VelmoGetKeyboardText());
    // In the single-line field a new line means Done. It is accepted, yet the text checked after
    // the hide is still "Hi there", with no line break added.
    EXPECT_TRUE(KeyboardTypeText("\n")); // the return key
    states.push_back(Now());
    NextTurn(); // the deferred hide
    states.push_back(Now());
    EXPECT_STREQ("Hi there", VelmoGetKeyboardText());
    EXPECT_EQ(0.0f, keyboard.QueryArea().height);
    EXPECT_FALSE(keyboard.TextField().IsFirstResponder());

    // Opened again: the flags start over.
    Open(0, false, "again");
    states.push_back(Now());
    // A plain hide ends as {0, 1, 0}: it counts as done, not as canceled.
    VelmoHideKeyboard();
    NextTurn();
    states.push_back(Now());
    // In order: parameters set, shown, return pressed, hide run, opened again, hidden again. The
    // third entry has active and done both set because the hide waits for the next turn; the fifth
    // shows that reopening clears done.
    EXPECT_EQ((std::vector<State>{{1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}}), states);
}

TEST_F(KeyboardTest, CancelReturnsTheInitialText)
{
    Open(0, false, "start");
    KeyboardTypeText(" changed");
    EXPECT_STREQ("start changed", VelmoGetKeyboardText());
    // Cancel sets done as well as canceled, so code that waits for done alone also sees a canceled
    // keyboard finish.
    KeyboardDelegate::Instance().TextInputCancel();
    EXPECT_EQ((State{1, 1, 1}), Now());
    EXPECT_STREQ("start", VelmoGetKeyboardText());
    NextTurn();
    EXPECT_EQ((State{0, 1, 1}), Now());
    // Checked a second time because the deferred hide must not bring the edited "start changed"
    // back.
    EXPECT_STREQ("start", VelmoGetKeyboardText());
}

TEST_F(KeyboardTest, TheSingleLineFieldRefusesEmoji)
{
    // Refusal goes by code point range, not by whether a character really is an emoji. The
    // mathematical letter U+1D400 is refused because it lies inside a refused range, while U+2014
    // falls below U+2100 and U+20000 lies above U+1F9FF, so both pass.
    const struct
    {
        const char* text;
        bool refused;
    } cases[] = {
        {"\xF0\x9F\x98\x80", true},              // U+1F600 grinning face
        {"1\xE2\x83\xA3", true},                 // keycap one
        {"\xE2\x9C\x8A", true},                  // U+270A raised fist: a single unit in U+2100..U+27FF
        {"\xE2\x80\x94", false},                 // U+2014 em dash
        {"\xE2\x9C\x8A\xF0\x9F\x8F\xBD", true},  // raised fist with a skin tone
        {"\xE2\x98\xBA", true},                  // U+263A smiling face
        {"\xE2\xAC\x86", true},                  // U+2B06 up arrow
        {"\xC3\xA9t\xC3\xA9", false},            // été
        {"e\xCC\x81", false},                    // e with a combining accent
        {"\xC3\xB1o\xC3\xB1o \xC3\xBC", false},  // ñoño ü
        {"\xE4\xB8\xAD\xE6\x96\x87", false},     // CJK
        {"\xF0\x9D\x90\x80", true},              // U+1D400, inside U+1D000..U+1F9FF
        {"\xF0\xA0\x80\x80", false},             // U+20000, a CJK extension
    };
    Open(0, false, "");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.refused, TextContainsEmoji(c.text));
        const std::string before = VelmoGetKeyboardText();
        EXPECT_EQ(!c.refused, KeyboardTypeText(c.text));
        // The field is not emptied between rows, so each row is measured against what the earlier
        // ones left. After the em dash is accepted, "été" gives "—été"; a refused row leaves the
        // text as it was.
        EXPECT_EQ(c.refused ? before : before + c.text, VelmoGetKeyboardText());
    }
}

TEST_F(KeyboardTest, TheTextViewPathTakesNewLinesAndEmoji)
{
    Open(0, true, "line one");
    KeyboardDelegate& keyboard = KeyboardDelegate::Instance();
    // The multi-line editor is the text view itself, whereas the single-line field sits inside a
    // toolbar that serves as the edit view.
    EXPECT_EQ(keyboard.EditView(), &keyboard.TextView());
    EXPECT_TRUE(keyboard.TextView().IsFirstResponder());
    EXPECT_NE(keyboard.TextView().InputAccessoryView(), nullptr) << "the Done/Cancel toolbar";
    EXPECT_TRUE(KeyboardTypeText("\n"));
    EXPECT_TRUE(KeyboardTypeText("\xF0\x9F\x98\x80"));
    EXPECT_EQ((State{1, 0, 0}), Now()) << "a new line does not close the text view";
    EXPECT_EQ(std::string("line one\n\xF0\x9F\x98\x80"), VelmoGetKeyboardText());
    // The multi-line editor sits just above the keyboard.
    const CGRect frame = keyboard.EditView()->Frame();
    const CGRect keyboardFrame = SystemKeyboardFrame();
    // y grows downwards, so the editor's top edge is 64 above the keyboard's: a keyboard at y 400
    // would put it at 336.
    EXPECT_EQ(keyboardFrame.y - 64.0f, frame.y);
    // Done has to be called directly here, since a typed new line just becomes part of the text.
    keyboard.TextInputDone();
    NextTurn();
    EXPECT_EQ((State{0, 1, 0}), Now());
    EXPECT_TRUE(keyboard.EditView()->IsHidden());
}

TEST_F(KeyboardTest, HiddenInputStaysVisibleForNumberAndPhonePads)
{
    VelmoSetKeyboardInputHidden(1);
    // Hiding is requested for every row, but types 4, 5 and 6 keep their input visible.
    const struct
    {
        int type;
        bool hidden;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {6, false}, {7, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        Open(c.type, false, "");
        KeyboardDelegate& keyboard = KeyboardDelegate::Instance();
        EXPECT_EQ(c.hidden, keyboard.InputHidden());
        EXPECT_EQ(c.hidden, keyboard.EditView()->IsHidden());
        // The return key follows the outcome and not the request: types 4 to 6 keep 0 although
        // hiding was asked for.
        EXPECT_EQ(c.hidden ? 9 : 0, keyboard.TextField().Traits().returnKeyType);
        // Capitalisation: none for types 3 and 7.
        EXPECT_EQ((c.type | 4) == 7 ? 0 : 2, keyboard.TextField().Traits().autocapitalizationType);
        VelmoHideKeyboard();
        NextTurn();
    }
    // SetUp and TearDown do not touch this setting, so the test puts it back itself. Failed
    // EXPECTs do not leave the function, so this line is still reached after one.
    VelmoSetKeyboardInputHidden(0);
}

TEST_F(KeyboardTest, AFrameBelowTheViewCountsAsHidden)
{
    Open(0, false, "");
    // Without a visible area to begin with, the zero area checked at the end would prove nothing.
    ASSERT_GT(KeyboardDelegate::Instance().QueryArea().height, 0.0f);
    const CGRect screen = UIScreen::MainScreen().Bounds();
    // The frame's top equals the screen's height, so all 200 units lie below the visible part. No
    // hide is called; the frame change alone has to hide the editor.
    SystemKeyboardChangeFrame(CGRect{0, screen.height, screen.width, 200});
    KeyboardDelegate& keyboard = KeyboardDelegate::Instance();
    EXPECT_TRUE(keyboard.EditView()->IsHidden());
    const CGRect area = keyboard.QueryArea();
    EXPECT_EQ(0.0f, area.width);
    EXPECT_EQ(0.0f, area.height);
}

TEST_F(KeyboardTest, OpeningAnotherKeyboardHidesTheOldOneFirst)
{
    Open(0, false, "first");
    KeyboardDelegate& keyboard = KeyboardDelegate::Instance();
    // Switches from the single-line field to the text view while the first is still open. The null
    // placeholder has to be accepted too.
    VelmoSetKeyboardParams(0, 1, 1, 0, 0, "second", nullptr);
    EXPECT_EQ((State{1, 0, 0}), Now());
    NextTurn(); // the old field's hide runs
    EXPECT_FALSE(keyboard.TextField().IsFirstResponder());
    // Shown after the queued hide has run, so that hide cannot close the new keyboard.
    VelmoShowKeyboard();
    EXPECT_TRUE(keyboard.TextView().IsFirstResponder());
    EXPECT_STREQ("second", VelmoGetKeyboardText());
}

TEST_F(KeyboardTest, RotationHidesAndShowsAnActiveKeyboard)
{
    Open(0, false, "");
    KeyboardDelegate& keyboard = KeyboardDelegate::Instance();
    KeyboardDelegate::StartReorientation();
    NextTurn();
    EXPECT_FALSE(keyboard.TextField().IsFirstResponder());
    // Shows the keyboard again without new parameters and without waiting for another turn.
    KeyboardDelegate::FinishReorientation();
    EXPECT_TRUE(keyboard.TextField().IsFirstResponder());
    EXPECT_EQ(1, VelmoIsKeyboardActive());
}

TEST_F(KeyboardTest, InitializingTwiceIsReportedAndKeepsTheFirst)
{
    gReports.clear();
    // The recording handler is in place just around the second Initialize and is removed before
    // the expectations, so the list holds what that call reported.
    const NSAssertionHandlerFunction previous = NSSetAssertionHandler(&RecordReport);
    KeyboardDelegate* first = KeyboardDelegate::InstancePtr();
    KeyboardDelegate::Initialize();
    NSSetAssertionHandler(previous);
    EXPECT_EQ(first, KeyboardDelegate::InstancePtr());
    EXPECT_EQ((std::vector<std::string>{"[KeyboardDelegate Initialize] called after creating keyboard"}), gReports);
}
