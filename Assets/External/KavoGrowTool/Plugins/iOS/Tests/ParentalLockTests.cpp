// The birth-year gate over a window: its card, the year field's filter, the
// enter button's outcomes, touches, the keyboard's moves and the windows it
// can take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZEntryPoints.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZParentalLock.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/RecordingMessageReceiver.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/PluginBundleFixture.h"
#include "Classes/PlatformImageDecoding.h"
#include "Platform/UIKit/NSLocale.h"
#include "Platform/UIKit/TouchScript.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"
#include "Runtime/Player/Player.h"

namespace
{
// The game's view: counts every touch that reaches it.
class GameView : public UIView
{
public:
    using UIView::UIView;
    // Counts phases and not taps: one tap is a began and an ended, so it adds 2.
    int touches = 0;
    void TouchesBegan(const UITouch*, int) override { ++touches; }
    void TouchesMoved(const UITouch*, int) override { ++touches; }
    void TouchesEnded(const UITouch*, int) override { ++touches; }
    void TouchesCancelled(const UITouch*, int) override { ++touches; }
};

class ParentalLockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RuntimeInitialize();
        InstallPlatformImageDecoder();
        AppBundleWithPluginBundle();
        // The instruction test compares English texts, so the language must not come from the
        // machine the tests run on.
        NSLocale::SetPreferredLanguagesOverride({"en"});
        UIApplication::SharedApplication().Reset();
        UIView::SetAnimationsEnabled(true);
    }
    void TearDown() override
    {
        // A keyboard left up would still be there for the next test, so the field gives up the
        // focus first.
        if (UIView::FirstResponder() != nullptr)
            UIView::FirstResponder()->ResignFirstResponder();
        // A gate still waiting for its answer keeps itself alive: answer it.
        if (gate != nullptr)
            gate->failureWithAnimation(false);
        gate.reset();
        // Lets the work left by the answer run while the window and the game's view are still
        // there; they are destroyed after it.
        Advance(1);
        window.reset();
        game.reset();
        // The application, the device idiom, the screen and the language are shared by the whole
        // process, so they are put back for the tests that follow.
        UIApplication::SharedApplication().Reset();
        UIDevice::CurrentDevice().SetUserInterfaceIdiom(0);
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, 1024, 768});
        NSLocale::SetPreferredLanguagesOverride({});
    }

    // A key window of that size with the game's view as its root view.
    void MakeWindow(float width, float height, int idiom)
    {
        // The idiom is 0 for a phone and 1 for a tablet. It and the screen size are set before a
        // gate is built, because the card takes its measures from the one and covers the other.
        UIDevice::CurrentDevice().SetUserInterfaceIdiom(idiom);
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, width, height});
        window = std::make_unique<UIWindow>(CGRect{0, 0, width, height});
        game = std::make_unique<GameView>(CGRect{0, 0, width, height});
        root.SetView(game.get());
        window->SetRootViewController(&root);
        window->MakeKeyAndVisible();
    }

    void Show()
    {
        gate = KZParentalLock::view();
        // The callbacks hold a plain pointer to the fixture, so the gate has to be answered before
        // the fixture goes; TearDown sees to that.
        gate->displayWithCompletion([this] { ++passes; }, [this] { ++failures; });
    }

    // The run loop's clock in frames of 1/60 s.
    static void Advance(double seconds)
    {
        UIApplication& application = UIApplication::SharedApplication();
        // Rounds to whole frames: 0.35 seconds are 21 frames.
        for (int frame = 0; frame < int(seconds * 60 + 0.5); ++frame)
        {
            application.AdvanceClock(1.0 / 60);
            application.RunQueuedWork();
        }
    }

    // A tap at window points through the touch script's road.
    void Tap(float x, float y)
    {
        TouchScript script;
        std::string error;
        const std::string text = "0 0 began " + std::to_string(x) + " " + std::to_string(y) + "\n0 0 ended " +
                                 std::to_string(x) + " " + std::to_string(y) + "\n";
        ASSERT_TRUE(script.Parse(text, "tap", error)) << error;
        script.DeliverDue(UIApplication::SharedApplication(), 1);
    }
    void TapView(const UIView& view)
    {
        // Adds the origin of the bounds, so the centre is right also for a view whose bounds do
        // not start at 0.
        const CGRect bounds = view.Bounds();
        TapViewAt(view, bounds.x + bounds.width / 2, bounds.y + bounds.height / 2);
    }
    void TapViewAt(const UIView& view, float viewX, float viewY)
    {
        float x = 0, y = 0;
        // With no target view the point comes out in window points, as Tap needs. It is worked out
        // at the moment of the tap, so it is right for a card that the keyboard has moved.
        view.ConvertPoint(viewX, viewY, nullptr, x, y);
        Tap(x, y);
    }
    // Typed text goes to the field that has the focus, so a test taps the field first.
    void Type(const std::string& text)
    {
        TouchScript script;
        std::string error;
        ASSERT_TRUE(script.Parse("0 text " + text + "\n", "typing", error)) << error;
        script.DeliverDue(UIApplication::SharedApplication(), 1);
    }

    std::unique_ptr<UIWindow> window;
    std::unique_ptr<GameView> game;
    UIViewController root;
    std::shared_ptr<KZParentalLock> gate;
    int passes = 0, failures = 0;
};

// EXPECT_FLOAT_EQ allows a few units in the last place, so measures that were doubled or halved as
// floats still match.
void ExpectRect(const CGRect& actual, const CGRect& expected, const char* what)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.width, expected.width) << what;
    EXPECT_FLOAT_EQ(actual.height, expected.height) << what;
}

TEST_F(ParentalLockTest, TheCardHasThePhoneMetricsAndATabletDoublesThem)
{
    struct Case
    {
        int idiom;
        float width, height;
        float card;
        CGRect button, field;
    };
    // The second row is the first with each card, button and field measure doubled: 276 becomes
    // 552, and the button {177, 8, 83, 44} becomes {354, 16, 166, 88}.
    const Case cases[] = {
        {0, 320, 568, 276, {177, 8, 83, 44}, {72, 4, 188, 44}},
        {1, 768, 1024, 552, {354, 16, 166, 88}, {144, 8, 376, 88}},
    };
    for (const Case& c : cases)
    {
        MakeWindow(c.width, c.height, c.idiom);
        Show();
        ExpectRect(gate->Frame(), CGRect{0, 0, c.width, c.height}, "the gate covers the screen");
        EXPECT_FLOAT_EQ(gate->container()->Frame().width, c.card);
        // On the phone (320 - 276) / 2 = 22, on the tablet (768 - 552) / 2 = 108.
        EXPECT_FLOAT_EQ(gate->container()->Frame().x, (c.width - c.card) / 2) << "centred";
        ExpectRect(gate->enterButton()->Frame(), c.button, "enter button");
        EXPECT_FLOAT_EQ(gate->enterButton()->CornerRadius(), c.button.height / 2) << "a pill";
        ExpectRect(gate->yearTextView()->Frame(), c.field, "year field");
        EXPECT_EQ(gate->Superview(), game.get()) << "over the root controller's view";
        double alpha = 0, white = 1;
        ASSERT_TRUE(gate->dimLayer()->BackgroundColor()->GetWhite(white, alpha));
        EXPECT_DOUBLE_EQ(white, 0);
        EXPECT_DOUBLE_EQ(alpha, 0.7);
        // The card's width doubles on a tablet, but the mark's size and its offset do not: x is
        // 276 - 12 + 5 = 269 on the phone and 552 - 12 + 5 = 545 on the tablet.
        ExpectRect(gate->closeMark()->Frame(), CGRect{276 * (c.idiom == 1 ? 2.0f : 1.0f) - 12 + 5, -5, 12, 10},
                   "close mark at its own size, inset from the (empty) header's corner");
        // A gate is answered before its window is replaced by the next case's, since an unanswered
        // one keeps itself alive.
        gate->failureWithAnimation(false);
        Advance(0.1);
        EXPECT_EQ(gate->Superview(), nullptr);
        gate.reset();
    }
}

TEST_F(ParentalLockTest, TheInstructionIsCutAtTheKeywordsWhichShowGreen)
{
    const std::vector<std::string> keywords = {"year", "of", "birth"};
    struct Case
    {
        const char* line;
        std::vector<std::string> parts;
    };
    // Joined in order, the parts give the line back, with the blanks between two keywords as parts
    // of their own. A line without a keyword stays in one piece.
    const Case cases[] = {
        {"Please enter your", {"Please enter your"}},
        {"year of birth to continue", {"year", " ", "of", " ", "birth", " to continue"}},
        {"a year b", {"a ", "year", " b"}},
        {"Year of", {"Year ", "of"}}, // matching is case-sensitive
    };
    for (const Case& c : cases)
        EXPECT_EQ(KZParentalLock::getPartsOfString(c.line, keywords), c.parts) << c.line;

    MakeWindow(320, 568, 0);
    Show();
    ASSERT_EQ(gate->instructionLines().size(), 2u);
    std::vector<std::string> texts;
    std::vector<bool> green;
    // The labels form one flat list over both lines: the first is the whole first line, the other
    // seven make up the second.
    for (const auto& label : gate->instructionLabels())
    {
        texts.push_back(label->text);
        double r = 0, g = 0, b = 0, a = 0;
        // A label counts as green when its red is exactly 0 and its green is above 0.7, so the
        // exact shade may change without breaking the test.
        green.push_back(label->textColor->GetRed(r, g, b, a) && g > 0.7 && r == 0);
    }
    // The final "." is a label after the parts that the cut itself gives.
    EXPECT_EQ(texts, (std::vector<std::string>{"Please enter your", "year", " ", "of", " ", "birth", " to continue", "."}));
    EXPECT_EQ(green, (std::vector<bool>{false, true, false, true, false, true, false, false}));
    // Labels side by side; the second line below the first.
    const auto& labels = gate->instructionLabels();
    EXPECT_FLOAT_EQ(labels[2]->Frame().x, labels[1]->Frame().x + labels[1]->Frame().width);
    EXPECT_FLOAT_EQ(gate->instructionLines()[0]->Frame().y, 16);
    EXPECT_FLOAT_EQ(gate->instructionLines()[1]->Frame().y, 16 + 16 + 2);
    const CGRect first = gate->instructionLines()[0]->Frame();
    EXPECT_FLOAT_EQ(first.x, (276 - first.width) / 2) << "centred in the body";
    EXPECT_EQ(gate->caption()->text, "Hi there!") << "the key when the table has no entry";
}

// Needs neither a window nor the fixture: the field is driven directly.
TEST(KZTextFieldYear, TakesAtMostFourDigitsAndOffersNoEditActions)
{
    KZTextFieldYear field(CGRect{0, 0, 188, 44});
    for (const char* digit : {"1", "9", "8", "0"})
        EXPECT_TRUE(field.InsertText(digit));
    EXPECT_FALSE(field.InsertText("5")) << "a fifth digit";
    EXPECT_EQ(field.Text(), "1980");
    // Back to three digits, so there is room for one more. The refusals that follow are therefore
    // due to the characters and not to the length.
    EXPECT_TRUE(field.DeleteBackward());
    EXPECT_EQ(field.Text(), "198");
    EXPECT_FALSE(field.InsertText("a")) << "a letter";
    // An insertion is taken or refused as a whole: the digit in front of the blank is not kept.
    EXPECT_FALSE(field.InsertText("1 ")) << "a blank";
    // The same "1" would be accepted if typed; it is refused because it is pasted.
    EXPECT_FALSE(field.Paste("1")) << "pasting";
    EXPECT_EQ(field.Text(), "198");
    for (auto action : {UITextInputView::kSelect, UITextInputView::kSelectAll, UITextInputView::kCut,
                        UITextInputView::kCopy, UITextInputView::kPaste, UITextInputView::kDelete})
        EXPECT_FALSE(field.CanPerformAction(action)) << action;
    // Unlike the field, this filter drops what does not fit and keeps the rest. The last two bytes
    // are one accented letter in UTF-8, and neither of them passes for a digit.
    EXPECT_EQ(KZTextFieldYearDelegate::validCharactersForString("1a2 b3\xc3\xa9"), "123");
    // The number is simply what the digits say. Whether it makes sense as a birth year is decided
    // at the enter button.
    EXPECT_EQ(field.yearDate(), 198);
    EXPECT_EQ(KZTextFieldYear::dateWithYearFromString(""), std::nullopt);
    // The whole string has to be digits: "20x" gives no year, and not 20.
    EXPECT_EQ(KZTextFieldYear::dateWithYearFromString("20x"), std::nullopt);
    EXPECT_EQ(field.Traits().keyboardType, 4) << "the number pad";
}

// On a short phone screen the keyboard covers the enter button, so failures
// go through the card's move back.
TEST_F(ParentalLockTest, EnterPassesOnlyYearsWithinTheAgesAndFailsWithAShakeWhenTyping)
{
    enum Outcome
    {
        kPass,
        kFailAtOnce,
        kFailAfterShake,
    };
    // The cases are built from the same current year that the gate uses, so they do not age with
    // the calendar.
    const int year = KZParentalLock::currentYear();
    struct Case
    {
        const char* name;
        std::string text;
        bool editing;
        Outcome outcome;
    };
    // The minimum age itself passes and the maximum age itself does not, so an age passes from the
    // minimum up to one below the maximum. An empty field without a keyboard fails without a
    // shake, while a year that is too young shakes with or without one.
    const Case cases[] = {
        {"empty, no keyboard", "", false, kFailAtOnce},
        {"empty while editing", "", true, kFailAfterShake},
        {"too young", std::to_string(year - 10), true, kFailAfterShake},
        {"too young, no keyboard", std::to_string(year - 10), false, kFailAfterShake},
        {"exactly the minimum age", std::to_string(year - kParentalLockMinimumAge), true, kPass},
        {"one year short of it", std::to_string(year - kParentalLockMinimumAge + 1), true, kFailAfterShake},
        {"exactly the maximum age", std::to_string(year - kParentalLockMaximumAge), true, kFailAfterShake},
        {"one year below it", std::to_string(year - kParentalLockMaximumAge + 1), true, kPass},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeWindow(320, 400, 0);
        passes = failures = 0;
        Show();
        // An editing case goes the user's way, by tap and typing, which also brings up the
        // keyboard and moves the card. The others set the text directly, so no keyboard appears.
        if (c.editing)
        {
            TapView(*gate->yearTextView());
            ASSERT_TRUE(gate->yearTextView()->IsFirstResponder());
            ASSERT_TRUE(gate->keyboardVisible());
            // With an empty text the script line would have nothing to type, so it is left out.
            if (!c.text.empty())
                Type(c.text);
        }
        else
            gate->yearTextView()->SetText(c.text);
        ASSERT_EQ(gate->yearTextView()->Text(), c.text);
        // The card may have moved up by now; the tap is worked out from where the button is at
        // this moment.
        TapView(*gate->enterButton());
        switch (c.outcome)
        {
            case kPass:
                EXPECT_EQ(passes, 1);
                EXPECT_EQ(failures, 0);
                break;
            case kFailAtOnce:
                EXPECT_EQ(failures, 1);
                EXPECT_EQ(gate->container()->AnimationCount(), 0) << "no shake";
                break;
            case kFailAfterShake:
            {
                EXPECT_EQ(failures, 0) << "not before the shake";
                EXPECT_FALSE(gate->yearTextView()->IsFirstResponder()) << "the keyboard hides";
                bool shook = false;
                // At most 120 frames, two seconds, so a gate that does not answer fails the test
                // instead of hanging it.
                for (int frame = 0; frame < 120 && failures == 0; ++frame)
                {
                    // Looked at before each frame and remembered, because the animation is gone
                    // again by the time the failure arrives. The key is matched letter by letter,
                    // so this spelling has to agree with the one the gate uses.
                    shook |= gate->container()->LayerAnimationKeyPath("ShakeAnimtaion") == "transform.translation.x";
                    Advance(1.0 / 60);
                }
                EXPECT_TRUE(shook);
                EXPECT_EQ(failures, 1) << "once the shake has ended";
                EXPECT_EQ(passes, 0);
                break;
            }
        }
        EXPECT_EQ(gate->Superview(), nullptr) << "the answer takes the gate away";
        // Another second of run loop, so that a late second answer from the shake or the keyboard
        // would show in the sum below.
        Advance(1);
        EXPECT_EQ(passes + failures, 1) << "one answer only";
        // The field can still have the focus after an answer. It lets go before the gate is
        // released, so the next case starts without a keyboard.
        if (UIView::FirstResponder() != nullptr)
            UIView::FirstResponder()->ResignFirstResponder();
        gate.reset();
        window.reset();
    }
}

TEST_F(ParentalLockTest, ATapOnTheCardOrTheDimLayerFailsAtOnceAndNoTouchReachesTheGame)
{
    MakeWindow(320, 568, 0);
    struct Case
    {
        const char* name;
        // A function and not a pointer, because the views exist only once the case's gate has been
        // built.
        std::function<UIView*(KZParentalLock&)> target;
    };
    const Case cases[] = {
        {"dim layer", [](KZParentalLock& g) { return g.dimLayer(); }},
        {"close mark", [](KZParentalLock& g) { return g.closeMark(); }},
        {"card body", [](KZParentalLock& g) { return g.body(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        failures = 0;
        Show();
        UIView* target = c.target(*gate);
        // The middle of the dim layer lies under the card, so that tap goes to the corner at (4,
        // 4), left of the card's edge at 22. The middle of the body could hit a control, so that
        // tap goes above the instruction, which starts at 16.
        if (target == gate->dimLayer())
            Tap(4, 4);
        else if (target == gate->body())
            TapViewAt(*target, 20, 8); // above the instruction, beside no control
        else
            TapView(*target);
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(gate->Superview(), nullptr);
        gate.reset();
        Advance(0.1);
    }
    // Three taps have closed three gates by now, and none of them went through to the view
    // underneath.
    EXPECT_EQ(game->touches, 0);
    Tap(4, 4);
    EXPECT_EQ(game->touches, 2) << "with the gate gone the game takes touches again";
}

TEST_F(ParentalLockTest, ThePhoneCardRisesAboveTheKeyboardOnlyWhenTheButtonIsCovered)
{
    struct Case
    {
        const char* name;
        float width, height;
        int idiom;
        bool moves;
    };
    // The two cases differ in height alone, so it is the room above the keyboard that decides.
    const Case cases[] = {
        {"phone, button covered", 320, 400, 0, true},
        {"phone, button visible", 320, 568, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeWindow(c.width, c.height, c.idiom);
        Show();
        const float start = gate->container()->Frame().y;
        TapView(*gate->yearTextView());
        // Read straight after the tap with no frame in between: the card's frame already has its
        // final value.
        const float keyboardTop = SystemKeyboardFrame().y;
        float x = 0, bottom = 0;
        const CGRect button = gate->enterButton()->Frame();
        // The button's frame is in points of the disclaimer view. Converted to the gate, which
        // covers the screen from its corner, it can be compared with the keyboard's top.
        gate->disclaimerView()->ConvertPoint(button.x, button.y + button.height, gate.get(), x, bottom);
        if (c.moves)
            EXPECT_FLOAT_EQ(bottom, keyboardTop - 8) << "8 above the keyboard";
        else
            EXPECT_FLOAT_EQ(gate->container()->Frame().y, start);
        gate->yearTextView()->ResignFirstResponder();
        // On the phone the card's way back is given 21 frames, after which it must be at its old
        // place with no animation left on it.
        Advance(0.35);
        EXPECT_FLOAT_EQ(gate->container()->Frame().y, start) << "back once the keyboard hid";
        EXPECT_EQ(gate->container()->AnimationCount(), 0);
        gate->failureWithAnimation(false);
        EXPECT_EQ(gate->Superview(), nullptr);
        gate.reset();
        window.reset();
    }
}

TEST_F(ParentalLockTest, OnATabletTheCardGoesUpExactlyAHundredWhileTheKeyboardIsUp)
{
    MakeWindow(768, 1024, 1);
    Show();
    const float start = gate->container()->Frame().y;
    TapView(*gate->yearTextView());
    // Unlike on the phone, the distance is fixed and does not depend on whether the button would
    // be covered.
    EXPECT_FLOAT_EQ(gate->container()->Frame().y, start - 100);
    // Up is negative, as y grows downwards.
    EXPECT_FLOAT_EQ(gate->keyboardOffset(), -100);
    gate->yearTextView()->ResignFirstResponder();
    EXPECT_FLOAT_EQ(gate->container()->Frame().y, start);
}

TEST_F(ParentalLockTest, TheYearStartsFourteenInAndSitsOnePointHigherForRightToLeftLanguages)
{
    struct Case
    {
        const char* language;
        float dy;
    };
    // Two entries carry a region, so "he-IL" must count as right to left just like a bare language
    // code, and "de-DE" must not.
    const Case cases[] = {{"ar", -1}, {"he-IL", -1}, {"en", 1}, {"de-DE", 1}};
    MakeWindow(320, 568, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        // Set before the gate is built, and each case builds a new one.
        NSLocale::SetPreferredLanguagesOverride({c.language});
        // Built without being displayed, so it waits for no answer and can simply go out of scope.
        KZParentalLock built(CGRect{0, 0, 320, 568});
        const CGRect bounds = built.yearTextView()->Bounds();
        // The rectangle is moved and not shrunk: it keeps the full width and height of the bounds.
        ExpectRect(built.yearTextView()->TextRectForBounds(bounds), CGRect{14, c.dy, bounds.width, bounds.height}, "text");
        ExpectRect(built.yearTextView()->EditingRectForBounds(bounds), CGRect{14, c.dy, bounds.width, bounds.height},
                   "editing");
    }
}

TEST_F(ParentalLockTest, WithEveryWindowToppedByAnAlertOrNoWindowTheGateFailsAtOnce)
{
    // Comes before MakeWindow on purpose of the first case: there is no window yet, and the
    // failure is reported within the call itself.
    Show();
    EXPECT_EQ(failures, 1) << "no window";
    MakeWindow(320, 568, 0);
    UIView alert(CGRect{0, 0, 100, 100});
    window->AddSubview(&alert);
    UIWindow::MarkSystemAlertView(&alert, true);
    Show();
    EXPECT_EQ(failures, 2) << "every window topped by an alert view";
    EXPECT_EQ(gate->Superview(), nullptr);
    // The same window without the mark is accepted again, so the count stays at 2 and the gate
    // sits over the game.
    UIWindow::MarkSystemAlertView(&alert, false);
    Show();
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(gate->Superview(), game.get());
}

TEST_F(ParentalLockTest, TheGatesEntryPointDefersThePassToTheScriptsAndIsShowingUntilAnAnswer)
{
    MakeWindow(320, 568, 0);
    // Empties the queue, so that messages left from before do not turn up in the comparison below.
    DeliverQueuedToRecorder();
    {
        // The caller's copy is gone when the gate answers, as a script import's is.
        char* address = strdup("https://parents.example/area?x=1");
        KZShowParentalGate(address, 1);
        // Overwritten before it is freed, so a gate that had kept the pointer could not show the
        // right address by luck.
        std::memset(address, 'x', std::strlen(address));
        std::free(address);
    }
    EXPECT_EQ(KZIsParentalGateShowing(), 1);
    // The entry point made this gate, and the fixture holds no reference to it. TearDown would not
    // answer it, so the test has to, and the pointer is not to be used after the answer.
    auto* shown = dynamic_cast<KZParentalLock*>(game->Subviews().back());
    ASSERT_NE(shown, nullptr);
    shown->yearTextView()->SetText(std::to_string(KZParentalLock::currentYear() - 40));
    TapView(*shown->enterButton());
    // The gate stops counting as showing with the answer itself, whereas the message to the
    // scripts is collected after some frames have run.
    EXPECT_EQ(KZIsParentalGateShowing(), 0);
    Advance(0.1);
    EXPECT_EQ(DeliverQueuedToRecorder(),
              (std::vector<std::string>{"KavoGrowTool.OnParentsDeferred https://parents.example/area?x=1"}));
    EXPECT_TRUE(game->Subviews().empty()) << "the gate is gone";

    KZShowParentalGate("https://parents.example/area", 1);
    EXPECT_EQ(KZIsParentalGateShowing(), 1);
    Tap(4, 4);
    EXPECT_EQ(KZIsParentalGateShowing(), 0) << "a fail answers too";
    Advance(0.1);
    // A failed gate sends the scripts no message, so the address is not passed on.
    EXPECT_TRUE(DeliverQueuedToRecorder().empty());
}
}
