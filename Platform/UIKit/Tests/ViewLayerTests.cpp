// The view layer's animations on the run loop's clock, layer transactions,
// hit testing with the responder chain, buttons, typed text for a focused
// field, string tables and child controllers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/FontLookup/FontLookup.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSLocale.h"
#include "Platform/UIKit/TouchScript.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UITextInput.h"

namespace
{
// Plays the run loop by hand. No real time passes, so a result depends only on the number of
// frames: 12 frames are 0.2 s, 16 are about 0.267 s.
void AdvanceFrames(int frames)
{
    UIApplication& application = UIApplication::SharedApplication();
    for (int frame = 0; frame < frames; ++frame)
    {
        // The queue is drained after the clock has moved, so work that a clock step queues runs in
        // the same frame.
        application.AdvanceClock(1.0 / 60);
        application.RunQueuedWork();
    }
}

// Counts calls, not touches. The override does not call the base class, so a touch that climbs
// from a subview stops at the first CountingView it meets.
class CountingView : public UIView
{
public:
    using UIView::UIView;
    int ended = 0;
    void TouchesEnded(const UITouch*, int) override { ++ended; }
};

// A fresh run loop and a 200 x 200 key window whose root controller shows
// the content view.
template<class Content>
struct KeyWindow
{
    // Members are initialised in the order they are declared, so the application is reset before
    // the window is built. Placed below the window, the reset would hit a window that already
    // exists. The comma expression only gives the flag a value.
    bool reset = (UIApplication::SharedApplication().Reset(), true);
    UIWindow window{CGRect{0, 0, 200, 200}};
    Content content{CGRect{0, 0, 200, 200}};
    UIViewController root;
    KeyWindow()
    {
        // The controller and the window are given the addresses of this object's own members, so a
        // KeyWindow has to stay where it was constructed.
        root.SetView(&content);
        window.SetRootViewController(&root);
        window.MakeKeyAndVisible();
    }
};

// Sends the tap through the real script parser rather than building touches by hand. An ASSERT
// leaves only this function, so after a parse failure the calling test goes on, already marked as
// failed.
void DeliverTap(float x, float y)
{
    TouchScript script;
    std::string error;
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    ASSERT_TRUE(script.Parse("0 0 began " + at + "\n0 0 ended " + at + "\n", "tap", error)) << error;
    // Both entries have time 0 and the clock is given as 1, so this one call delivers began and
    // ended.
    script.DeliverDue(UIApplication::SharedApplication(), 1);
}
}

TEST(UIViewAnimation, EndValuesAreSetAtOnceAndTheCompletionHearsWhetherItRanToItsEnd)
{
    UIApplication::SharedApplication().Reset();
    UIView view(CGRect{0, 0, 10, 10});
    std::vector<bool> heard;
    // With a delay of 0.05 s and a duration of 0.2 s the end falls at 0.25 s. Twelve frames reach
    // 0.2 s and sixteen about 0.267 s, so the completion has to come between the two checks.
    UIView::Animate(0.2, 0.05, 0, [&view] { view.SetAlpha(0.5f); }, [&heard](bool finished) { heard.push_back(finished); });
    EXPECT_FLOAT_EQ(view.Alpha(), 0.5f);
    EXPECT_EQ(view.AnimationCount(), 1);
    AdvanceFrames(12);
    EXPECT_TRUE(heard.empty()) << "the delay counts";
    AdvanceFrames(4);
    EXPECT_EQ(heard, std::vector<bool>{true});

    UIView::Animate(1, 0, 3, [&view] { view.SetFrame(CGRect{5, 5, 10, 10}); }, [&heard](bool finished) { heard.push_back(finished); });
    // The completion is called with false inside this call: the next check passes without a frame
    // in between.
    view.RemoveAllAnimations();
    EXPECT_EQ(heard, (std::vector<bool>{true, false})) << "removal completes it unfinished, at once";
    // 90 frames are 1.5 s, longer than the animation's 1 s, so a second call at its planned end
    // would show up here.
    AdvanceFrames(90);
    EXPECT_EQ(heard.size(), 2u) << "and only once";

    // The switch belongs to the class, not to one view. Only the Animate call lies between off and
    // on, so the choice is made when Animate is called: no animation is counted even though the
    // switch is on again by then.
    UIView::SetAnimationsEnabled(false);
    UIView::Animate(1, 0, 0, [&view] { view.SetAlpha(1); }, [&heard](bool finished) { heard.push_back(finished); });
    UIView::SetAnimationsEnabled(true);
    EXPECT_EQ(view.AnimationCount(), 0);
    AdvanceFrames(1);
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true})) << "switched off: finished on the next turn";
}

TEST(CATransaction, TheCompletionWaitsForTheLastLayerAnimationAndAKeyReplacesItsAnimation)
{
    UIApplication::SharedApplication().Reset();
    UIView view(CGRect{0, 0, 10, 10});
    int completed = 0;
    CATransaction::Begin();
    CATransaction::SetCompletionBlock([&completed] { ++completed; });
    // The last argument plays each pass backwards too, so the shake takes 0.07 s x 2 directions x
    // 2 repeats = 0.28 s. The fade runs once, forwards, for 0.5 s, and so decides when the
    // transaction is complete.
    view.AddLayerAnimation("shake", "transform.translation.x", {-1, 1}, 0.07, 2, true);
    view.AddLayerAnimation("fade", "opacity", {0, 1}, 0.5, 1, false);
    CATransaction::Commit();
    EXPECT_EQ(view.LayerAnimationKeyPath("shake"), "transform.translation.x");
    // The values come as a pointer. The ASSERT ends the test on null, before the next line reads
    // through it.
    ASSERT_NE(view.LayerAnimationValues("shake"), nullptr);
    EXPECT_EQ(*view.LayerAnimationValues("shake"), (std::vector<float>{-1, 1}));
    AdvanceFrames(18); // 0.3 s: the shake (0.28 s) is over
    EXPECT_EQ(view.LayerAnimationKeyPath("shake"), "");
    EXPECT_EQ(completed, 0) << "the fade still runs";
    // 18 + 13 = 31 frames, about 0.517 s. Thirty frames would land right on the fade's 0.5 s,
    // where rounding could decide the result; the extra frame keeps the check clear of that.
    AdvanceFrames(13);
    EXPECT_EQ(completed, 1);

    CATransaction::Begin();
    CATransaction::SetCompletionBlock([&completed] { ++completed; });
    // No frame is advanced before the next check, so an empty transaction has to call its block
    // from within Commit.
    CATransaction::Commit();
    EXPECT_EQ(completed, 2) << "nothing to wait for";

    // The shake and the fade are over by now, so the count below covers these two calls alone. The
    // second reuses the key and takes the first one's place: one animation, with key path "b".
    view.AddLayerAnimation("shake", "a", {}, 1, 1, false);
    view.AddLayerAnimation("shake", "b", {}, 1, 1, false);
    EXPECT_EQ(view.AnimationCount(), 1);
    EXPECT_EQ(view.LayerAnimationKeyPath("shake"), "b");
}

TEST(HitTestTouchView, HiddenTransparentAndNonInteractiveViewsPassTouchesBelowAndUnhandledOnesGoUp)
{
    // Frames are relative to the superview, so the label covers 10 to 30 in the window, and the
    // tap at (15, 15) lies on the label, plain, the overlay and the game at once. The two counters
    // show how far the touch travelled.
    KeyWindow<CountingView> key;
    CountingView& game = key.content;
    CountingView overlay(CGRect{0, 0, 100, 100});
    UIView plain(CGRect{10, 10, 50, 50});
    UILabel label(CGRect{0, 0, 20, 20});
    game.AddSubview(&overlay);
    overlay.AddSubview(&plain);
    plain.AddSubview(&label);

    // Each case changes the overlay alone and gives the count expected from it and from the game
    // behind it. The sum is 1 in each case: a touch is handled once.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        int overlayEnded, gameEnded;
    };
    // An alpha of 0.005 is not zero, so the transparent case also shows that hit testing gives up
    // on a view before it is fully transparent.
    const Case cases[] = {
        {"a label passes to its plain parent, which passes to the overlay", [] {}, 1, 0},
        {"hidden", [&] { overlay.SetHidden(true); }, 0, 1},
        {"transparent", [&] { overlay.SetAlpha(0.005f); }, 0, 1},
        {"not interactive", [&] { overlay.SetUserInteractionEnabled(false); }, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Changes would add up over the cases otherwise: an overlay still hidden from the second
        // case would let the transparent one pass without testing alpha.
        overlay.SetHidden(false);
        overlay.SetAlpha(1);
        overlay.SetUserInteractionEnabled(true);
        overlay.ended = game.ended = 0;
        c.change();
        DeliverTap(15, 15);
        EXPECT_EQ(overlay.ended, c.overlayEnded);
        EXPECT_EQ(game.ended, c.gameEnded);
    }
}

TEST(UIButton, FiresTouchUpInsideOnlyForATouchThatEndsOnItAndShowsTheNormalPictureForOtherStates)
{
    KeyWindow<UIView> key;
    UIView& content = key.content;
    UIButton button(CGRect{20, 20, 40, 40});
    content.AddSubview(&button);
    int taps = 0;
    button.touchUpInside = [&taps] { ++taps; };
    DeliverTap(30, 30);
    EXPECT_EQ(taps, 1);
    // The button reaches from 20 to 60. This touch begins on it and is released at 150, 90 points
    // past its edge, so the count must stay at 1.
    TouchScript dragOff;
    std::string error;
    ASSERT_TRUE(dragOff.Parse("0 0 began 30 30\n0 0 moved 150 150\n0 0 ended 150 150\n", "drag", error)) << error;
    dragOff.DeliverDue(UIApplication::SharedApplication(), 1);
    EXPECT_EQ(taps, 1) << "released outside";
    DeliverTap(100, 100);
    EXPECT_EQ(taps, 1);

    auto picture = std::make_shared<const UIImage>(UIImageDecoded{3, 2, std::vector<uint8_t>(24, 0), ""});
    button.SetImage(picture, UIButton::kNormal);
    // Only the normal picture was set. Comparing the shared pointers shows that the other state
    // gets that same image object, not a copy.
    EXPECT_EQ(button.ImageForState(UIButton::kHighlighted), picture);
}

TEST(TouchScript, TypedTextGoesToAFocusedFieldThroughItsDelegate)
{
    UIApplication::SharedApplication().Reset();
    UITextField field(CGRect{0, 0, 100, 30});
    // Accepts a change when no character lies outside the ten digits. An empty text passes too, as
    // there is nothing in it to refuse.
    struct DigitsOnly : UITextInputDelegate
    {
        bool ShouldChangeCharacters(UITextInputView&, int, int, const std::string& text) override
        {
            return text.find_first_not_of("0123456789") == std::string::npos;
        }
    } delegate;
    field.SetDelegate(&delegate);
    ASSERT_TRUE(field.BecomeFirstResponder());
    TouchScript script;
    std::string error;
    ASSERT_TRUE(script.Parse("0 text 19\n0 text x\n0 text 84\n", "typing", error)) << error;
    // All three entries are due and each is put to the delegate by itself: "19" is taken, "x" is
    // refused as a whole and "84" is appended, which makes "1984".
    script.DeliverDue(UIApplication::SharedApplication(), 1);
    EXPECT_EQ(field.Text(), "1984");
    // The focus is given up while the field and its delegate both still exist.
    field.ResignFirstResponder();
}

// A view closed between a touch's began and its end (a loader's screen
// going away under a tap) hears no more of the touch, and a new view made
// in its place does not either.
TEST(TouchScript, AViewClosedMidTouchGetsNoneOfItsLaterPhases)
{
    KeyWindow<UIView> screen;
    auto button = std::make_unique<CountingView>(CGRect{50, 50, 100, 100});
    screen.content.AddSubview(button.get());
    TouchScript script;
    std::string error;
    ASSERT_TRUE(script.Parse("0 0 began 60 60\n1 0 moved 70 70\n2 0 ended 70 70\n", "tap", error)) << error;
    // At time 0 only began is due. The script now remembers the finger and the view it went down
    // on.
    script.DeliverDue(UIApplication::SharedApplication(), 0);
    button.reset();
    // Same type and same size as the view just freed, so the allocator may well return the same
    // address. A script that kept a bare pointer could then take this view for the old one.
    auto replacement = std::make_unique<CountingView>(CGRect{50, 50, 100, 100});
    screen.content.AddSubview(replacement.get());
    // DeliverDue counts the entries it uses up, not the touches a view received, so moved and
    // ended count as 2 although neither has a view left to go to.
    EXPECT_EQ(script.DeliverDue(UIApplication::SharedApplication(), 2), 2) << "the later phases are spent";
    EXPECT_EQ(replacement->ended, 0);

    DeliverTap(60, 60);
    EXPECT_EQ(replacement->ended, 1) << "a new touch reaches the new view";
}

TEST(UIViewHandle, ReadsNullOnceItsViewIsGone)
{
    auto view = std::make_unique<UIView>(CGRect{0, 0, 1, 1});
    // The handle is const and never reassigned, so the null it reads later can come only from the
    // view's own destruction.
    const UIViewHandle handle(view.get());
    EXPECT_EQ(handle.Get(), view.get());
    view.reset();
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(UIViewHandle(nullptr).Get(), nullptr);
}

TEST(UITapGestureRecognizer, ATapInsideItsViewEndsItWhileEnabledAndTheViewsStillGetTheTouches)
{
    KeyWindow<CountingView> key;
    CountingView& game = key.content;
    // In the window the holder covers 20 to 120 and the inner view 30 to 80. So (40, 40) lies on
    // the inner view, (100, 100) on the holder alone and (150, 150) on the game only.
    UIView holder(CGRect{20, 20, 100, 100});
    CountingView inner(CGRect{10, 10, 50, 50});
    game.AddSubview(&holder);
    holder.AddSubview(&inner);
    int taps = 0;
    int stateSeen = -1;
    // The state is noted inside the action because the ended state is brief: once the script has
    // been delivered, the recognizer reads as possible again.
    auto recognizer = std::make_shared<UITapGestureRecognizer>([&](UITapGestureRecognizer& sender) {
        ++taps;
        stateSeen = sender.State();
    });
    holder.AddGestureRecognizer(recognizer);
    EXPECT_EQ(recognizer->View(), &holder);

    struct Case
    {
        const char* name;
        const char* script;
        bool enabled;
        int taps;
    };
    // The drag goes 20 points away and comes back to its starting point before it ends. Comparing
    // only began and ended would take it for a tap, so the distance has to be watched at each
    // move. The first case strays by 2 and 1 points and still counts.
    const Case cases[] = {
        {"a tap on a view inside", "0 0 began 40 40\n0 0 ended 42 41\n", true, 1},
        {"a tap on the view itself", "0 0 began 100 100\n0 0 ended 100 100\n", true, 1},
        {"disabled", "0 0 began 40 40\n0 0 ended 40 40\n", false, 0},
        {"a drag of more than 10 points", "0 0 began 40 40\n0 0 moved 60 40\n0 0 ended 40 40\n", true, 0},
        {"outside the view", "0 0 began 150 150\n0 0 ended 150 150\n", true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        taps = 0;
        inner.ended = 0;
        // Set for each case, since the disabled case would otherwise switch off the ones after it.
        recognizer->SetEnabled(c.enabled);
        TouchScript script;
        std::string error;
        ASSERT_TRUE(script.Parse(c.script, "tap", error)) << error;
        script.DeliverDue(UIApplication::SharedApplication(), 1);
        EXPECT_EQ(taps, c.taps);
        // Without a tap the action did not run and stateSeen still holds what an earlier case left
        // there.
        if (c.taps > 0)
        {
            EXPECT_EQ(stateSeen, UIGestureRecognizerStateEnded) << "the action sees the ended state";
        }
        EXPECT_EQ(recognizer->State(), UIGestureRecognizerStatePossible) << "ready for the next tap";
    }
    // The last case left the recognizer enabled, so this tap sets it off as well, and the inner
    // view must get its touch all the same.
    inner.ended = 0;
    DeliverTap(40, 40);
    EXPECT_EQ(inner.ended, 1) << "the touches still reach the view";

    {
        // A recognizer has one view at a time: adding it here takes it off the holder. The test's
        // shared pointer keeps it alive past this block, so its view can be asked for after
        // shortLived is destroyed.
        UIView shortLived(CGRect{0, 0, 10, 10});
        shortLived.AddGestureRecognizer(recognizer);
        EXPECT_TRUE(holder.GestureRecognizers().empty()) << "moved to the new view";
    }
    EXPECT_EQ(recognizer->View(), nullptr) << "a destroyed view lets its recognizers go";
}

TEST(NSBundle, StringTablesOfThePreferredLanguageThenEnglishAndTheKeyAsFallback)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("StringTables." + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "en.lproj");
    std::filesystem::create_directories(folder / "de.lproj");
    // The stream is a temporary that closes at the end of the statement, so the table is on disk
    // before the bundle reads it. The file itself holds a backslash and an n, not a line break;
    // the reader has to turn the escapes into characters.
    std::ofstream(folder / "en.lproj" / "Lock.strings") << "/* English */\n\"Hi there!\" = \"Hello!\";\n\"Two\\nlines\" = \"A\\nB \\\"q\\\"\";\n";
    std::ofstream(folder / "de.lproj" / "Lock.strings") << "\"Hi there!\" = \"Hallo!\";\n";
    std::unique_ptr<NSBundle> bundle = NSBundle::BundleWithPath(folder.string());
    ASSERT_TRUE(bundle);
    struct Case
    {
        const char* language;
        const char* key;
        const char* text;
    };
    // "de-DE" must find de.lproj without its region. "fr" has no folder and "Missing" is not in
    // the English table either, so the key itself comes back.
    const Case cases[] = {
        {"en", "Hi there!", "Hello!"},
        {"de-DE", "Hi there!", "Hallo!"},
        {"de-DE", "Two\nlines", "A\nB \"q\""}, // not in German: the English table
        {"fr", "Missing", "Missing"},
    };
    for (const Case& c : cases)
    {
        NSLocale::SetPreferredLanguagesOverride({c.language});
        EXPECT_EQ(bundle->LocalizedString(c.key, "Lock"), c.text) << c.language << " " << c.key;
    }
    EXPECT_EQ(bundle->LocalizedString("Hi there!", "NoSuchTable"), "Hi there!");
    // The loop ended with "fr" as the preferred language, which is written left to right and gives
    // 1. Arabic, written right to left, gives 2.
    EXPECT_EQ(NSLocale::CharacterDirection(NSLocale::PreferredLanguages().front()), 1);
    NSLocale::SetPreferredLanguagesOverride({"ar-EG"});
    EXPECT_EQ(NSLocale::CharacterDirection(NSLocale::PreferredLanguages().front()), 2);
    // The override is not tied to the bundle and would outlast this test, so the list is emptied
    // again.
    NSLocale::SetPreferredLanguagesOverride({});
    std::filesystem::remove_all(folder);
}

TEST(UIViewController, AChildHearsOfItsNewParentBeforeAdoption)
{
    struct Child : UIViewController
    {
        UIViewController* toldParent = nullptr;
        // Starts at a number the parent cannot report here, so a 0 below proves that the call came
        // and that it came before the child was added.
        size_t siblingsWhenTold = 99;
        void WillMoveToParentViewController(UIViewController* parent) override
        {
            toldParent = parent;
            siblingsWhenTold = parent->ChildViewControllers().size();
        }
    };
    UIViewController parent;
    Child child;
    parent.AddChildViewController(&child);
    EXPECT_EQ(child.toldParent, &parent);
    EXPECT_EQ(child.siblingsWhenTold, 0u);
    EXPECT_EQ(child.ParentViewController(), &parent);
    parent.AddChildViewController(&child);
    EXPECT_EQ(parent.ChildViewControllers().size(), 1u) << "adopted once";
}

TEST(ViewLayer, LabelsFitTheirTextInTheRegisteredFaceElseTheSystemsOne)
{
    // mkdtemp writes the folder's final name over the X's, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/LabelFonts.XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    const std::string bold = VELMO_DEJAVU_DIR "/DejaVuSans-Bold.ttf";
    const std::string regular = VELMO_DEJAVU_DIR "/DejaVuSans.ttf";
    // The copy holds the bold DejaVu face under an unrelated name. A label that asks for
    // "ShippedRounded-Black" can find it only through the name of the file.
    const std::filesystem::path shipped = folder / "ShippedRounded-Black.otf";
    std::filesystem::copy_file(bold, shipped);
    ASSERT_TRUE(RegisterFontFile(shipped.c_str(), nullptr));

    const std::string text = "Hi there!";
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has one to
    // return.
    const auto extent = [&](const std::string& path) {
        FontTextExtent size;
        EXPECT_TRUE(MeasureFontText(path, 0, 20, text, size));
        return size;
    };
    struct Case
    {
        const char* font;
        std::string face;
    } const cases[] = {
        {"ShippedRounded-Black", shipped.string()},
        {"DejaVu Sans", regular},
        {"No Such Font", regular}, // the system's default sans face
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.font);
        // The 1 x 1 size is too small for the text, so SizeToFit has to replace it, while the
        // origin of 5, 7 must stay. Width and height are compared exactly: they have to be the
        // measured extent, unrounded.
        UILabel label(CGRect{5, 7, 1, 1});
        label.text = text;
        label.font = UIFont{c.font, 20};
        label.SizeToFit();
        const FontTextExtent expected = extent(c.face);
        EXPECT_EQ(label.Frame().x, 5.0f);
        EXPECT_EQ(label.Frame().y, 7.0f);
        EXPECT_EQ(label.Frame().width, expected.width);
        EXPECT_EQ(label.Frame().height, expected.height);
    }
    // Guards against the registered name quietly falling back to the regular face: the bold one
    // sets the same text wider.
    EXPECT_GT(UIFontMeasureText(UIFont{"ShippedRounded-Black", 20}, text).width,
              UIFontMeasureText(UIFont{"DejaVu Sans", 20}, text).width)
        << "the registered bold face, not the regular one";
    // The registration is dropped before its file is deleted, so no later lookup is led to a path
    // that no longer exists.
    ResetRegisteredFonts();
    std::filesystem::remove_all(folder);
}
