// The stand-in web view's loads (loader, superseded loads, answers for a
// view that is gone), modal presentation and alert views.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/UIKit/UIAlertView.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIWebView.h"

namespace
{
// Writes each call as one line of text into a single list, so a test can compare order and
// arguments in one go. The question is noted before it is answered, so a refused load leaves a
// "should" line too.
struct WebLoadRecorder : UIWebViewDelegate
{
    std::vector<std::string> calls;
    bool refuse = false;
    bool WebViewShouldStartLoad(UIWebView*, const std::string& url, int navigationType) override
    {
        // The number is the navigation type: 5 for a load the program asks for, 0 for a tapped
        // link.
        calls.push_back("should " + url + " " + std::to_string(navigationType));
        return !refuse;
    }
    void WebViewDidFinishLoad(UIWebView* webView) override { calls.push_back("finish " + webView->LoadedHTML()); }
    void WebViewDidFailLoadWithError(UIWebView*, int code, const char* description) override
    {
        calls.push_back("fail " + std::to_string(code) + " " + description);
    }
};

class UIWebViewTest : public testing::Test
{
protected:
    void SetUp() override { UIApplication::SharedApplication().Reset(); }
    // The loader is shared by all web views, and one test's loader captures a local vector by
    // reference. That vector is gone when TearDown runs, so the loader must not stay for the next
    // test.
    void TearDown() override
    {
        UIWebView::SetLoader(nullptr);
        UIApplication::SharedApplication().Reset();
    }
    // Runs what is queued without moving the clock; load answers and alert reports arrive this
    // way.
    static void Turn() { UIApplication::SharedApplication().RunQueuedWork(); }
};

TEST_F(UIWebViewTest, FilesLoadFromDiskAndOtherSchemesFailWithoutALoader)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("web view page " + std::to_string(getpid()) + ".html");
    std::ofstream(file) << "<p>hi</p>";
    UIWebView webView(CGRect{0, 0, 10, 10});
    WebLoadRecorder delegate;
    webView.SetDelegate(&delegate);
    // The name has three spaces, of which only the first is escaped, so the path has to be decoded
    // and bare spaces accepted. The query and the fragment are not part of the file name and must
    // be cut off before the file is opened.
    webView.LoadRequest("file://" + std::string(file).replace(std::string(file).find(' '), 1, "%20") + "?lang=en#top");
    // Up to here the delegate has only been asked whether to start. The page comes with the next
    // turn, so a caller never gets its answer from inside LoadRequest.
    EXPECT_TRUE(webView.IsLoading());
    EXPECT_EQ(delegate.calls.size(), 1u) << "the answer waits for the run loop";
    Turn();
    EXPECT_FALSE(webView.IsLoading());
    EXPECT_EQ(delegate.calls.back(), "finish <p>hi</p>");
    std::filesystem::remove(file);

    webView.LoadRequest("file:///nowhere/page.html");
    Turn();
    EXPECT_EQ(delegate.calls.back(), "fail -1100 The requested URL was not found on this server.");
    // No loader is set, so nobody can fetch a scheme other than file, and the load ends with -1002
    // instead of staying open.
    webView.LoadRequest("https://kavo.invalid/");
    Turn();
    EXPECT_EQ(delegate.calls.back(), "fail -1002 unsupported URL");
}

TEST_F(UIWebViewTest, APageLinkingToAFolderADeviceOrAHugeFileFailsWithoutReadingIt)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("web view folder " + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path huge = folder / "huge.html";
    std::ofstream(huge).close();
    // Sets the length one byte over the limit without writing the content, which on most file
    // systems takes up no disk space.
    std::filesystem::resize_file(huge, kUIWebViewPageMaxBytes + 1);
    struct Case
    {
        std::string path;
        std::string failure;
    };
    // /dev/zero never ends: read whole, the load would never finish.
    const Case cases[] = {
        {folder.string(), "fail -1101 " + folder.string() + " is a directory"},
        {"/dev/zero", "fail -1102 /dev/zero is not a regular file"},
        {huge.string(), "fail -1103 " + huge.string() + " larger than " + std::to_string(kUIWebViewPageMaxBytes) + " bytes"},
    };
    UIWebView webView(CGRect{0, 0, 10, 10});
    WebLoadRecorder delegate;
    webView.SetDelegate(&delegate);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string url = c.path;
        // Escapes every space, unlike the test above. The search starts from the front each time
        // and still ends, because the text put in holds no space itself. The failure message is
        // expected to show the path with its spaces back.
        for (size_t space = url.find(' '); space != std::string::npos; space = url.find(' '))
            url.replace(space, 1, "%20");
        webView.LoadRequest("file://" + url);
        Turn();
        EXPECT_EQ(delegate.calls.back(), c.failure);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(UIWebViewTest, ANewLoadCancelsTheOneUnderWayAndLateAnswersAreDropped)
{
    std::vector<std::function<void(UIWebLoadResult)>> pending;
    // Keeps each answer's callback instead of calling it, so the test decides when a load is
    // answered and in which order.
    UIWebView::SetLoader([&pending](const std::string&, std::function<void(UIWebLoadResult)> done) {
        pending.push_back(std::move(done));
    });
    UIWebView webView(CGRect{0, 0, 10, 10});
    WebLoadRecorder delegate;
    webView.SetDelegate(&delegate);
    webView.LoadRequest("https://kavo.invalid/first");
    // Starting the second load ends the first: the delegate is asked about the new one, then hears
    // -999 for the old one.
    webView.LoadRequest("https://kavo.invalid/second");
    UIWebLoadResult page;
    page.succeeded = true;
    page.body = "first";
    // Answers the load that was already cancelled. Its body "first" must not show up anywhere in
    // the calls below.
    pending[0](page);
    page.body = "second";
    pending[1](page);
    Turn();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"should https://kavo.invalid/first 5",
                                                        "should https://kavo.invalid/second 5", "fail -999 cancelled",
                                                        "finish second"}));

    // Refused loads are not started; a view that is gone hears nothing.
    delegate.calls.clear();
    delegate.refuse = true;
    EXPECT_FALSE(webView.TapLink("mailto:a@kavo.invalid"));
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"should mailto:a@kavo.invalid 0"});
    // The count is still 2, so the loader was not called for the refused link.
    EXPECT_EQ(pending.size(), 2u);
    auto gone = std::make_unique<UIWebView>(CGRect{0, 0, 10, 10});
    gone->SetDelegate(&delegate);
    delegate.refuse = false;
    gone->LoadRequest("https://kavo.invalid/late");
    // The view goes while its load is open, but the callback in pending lives on. Neither calling
    // it nor the turn after it may reach the view or its delegate, so the last call on record
    // stays the "should" line.
    gone.reset();
    pending.back()(page);
    Turn();
    EXPECT_EQ(delegate.calls.back(), "should https://kavo.invalid/late 5");
}

TEST_F(UIWebViewTest, ScriptsGoToTheEvaluatorAndAnswerNothingWithoutOne)
{
    UIWebView webView(CGRect{0, 0, 10, 10});
    EXPECT_EQ(webView.StringByEvaluatingJavaScriptFromString("1 + 1"), "");
    // The evaluator is set on one web view and is handed that view, unlike the loader, which
    // serves them all.
    webView.SetScriptEvaluator([](UIWebView&, const std::string& script) { return "ran " + script; });
    EXPECT_EQ(webView.StringByEvaluatingJavaScriptFromString("1 + 1"), "ran 1 + 1");
}

// Keeps the order of the four appearance calls and leaves out the animated flag.
struct PresentedRecorder : UIViewController
{
    std::vector<std::string> calls;
    void ViewWillAppear(bool) override { calls.push_back("will appear"); }
    void ViewDidAppear(bool) override { calls.push_back("did appear"); }
    void ViewWillDisappear(bool) override { calls.push_back("will disappear"); }
    void ViewDidDisappear(bool) override { calls.push_back("did disappear"); }
};

TEST_F(UIWebViewTest, APresentedControllerTakesTheTouchesUntilItIsDismissed)
{
    UIWindow window(CGRect{0, 0, 100, 100});
    UIView rootView(CGRect{0, 0, 100, 100});
    UIViewController root;
    root.SetView(&rootView);
    window.SetRootViewController(&root);
    UIView shownView(CGRect{0, 0, 100, 100});
    PresentedRecorder shown;
    shown.SetView(&shownView);
    // Asked for with animation, yet the checks follow without a turn of the run loop: the views,
    // the touch target and the appearance calls all change within the call itself. Dismissing
    // works the same way.
    root.PresentViewController(&shown, true);
    EXPECT_EQ(root.PresentedViewController(), &shown);
    EXPECT_EQ(shown.PresentingViewController(), &root);
    // The shown view goes into the window itself and not into the presenting controller's view.
    EXPECT_EQ(shownView.Superview(), &window);
    EXPECT_EQ(window.TouchTarget(), &shownView);
    shown.DismissViewController(true);
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    EXPECT_EQ(shownView.Superview(), nullptr);
    EXPECT_EQ(window.TouchTarget(), &rootView);
    EXPECT_EQ(shown.calls, (std::vector<std::string>{"will appear", "did appear", "will disappear", "did disappear"}));
}

struct AlertDismissRecorder : UIAlertViewDelegate
{
    std::vector<int> buttons;
    void AlertViewDidDismissWithButtonIndex(UIAlertView*, int index) override { buttons.push_back(index); }
};

TEST_F(UIWebViewTest, AnAlertIsDismissedOnceByItsButtonAndHeardOnTheNextTurn)
{
    AlertDismissRecorder delegate;
    UIAlertView alert("Oh no!", "gone", &delegate, "OK");
    alert.Show();
    // The list holds the alert's own address, so an alert has to leave it when dismissed; the
    // check below finds it empty.
    ASSERT_EQ(UIAlertView::VisibleAlerts(), std::vector<UIAlertView*>{&alert});
    // The only button has index 0. An index without a button leaves the alert up and reports
    // nothing.
    alert.DismissWithClickedButtonIndex(3);
    EXPECT_TRUE(alert.IsVisible()) << "no such button";
    alert.DismissWithClickedButtonIndex(0);
    // The alert has been dismissed already, so this adds no second report: the delegate hears a
    // single 0. It leaves the screen at once, but the report waits for the next turn.
    alert.DismissWithClickedButtonIndex(0);
    EXPECT_TRUE(UIAlertView::VisibleAlerts().empty());
    EXPECT_TRUE(delegate.buttons.empty());
    Turn();
    EXPECT_EQ(delegate.buttons, std::vector<int>{0});

    auto dropped = std::make_unique<UIAlertView>("t", "m", &delegate, "OK");
    dropped->Show();
    dropped->DismissWithClickedButtonIndex(0);
    // Destroyed after the dismissal but before the turn that would report it. The queued report
    // has to notice that and stay silent, so the count remains 1.
    dropped.reset();
    Turn();
    EXPECT_EQ(delegate.buttons.size(), 1u) << "an alert that is gone tells nobody";
}
}
