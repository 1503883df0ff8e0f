// The parents' area web view: its address, link policy, load failures,
// resign-active rule and page background; the page bridge's handlers and
// stored preferences; the shared object's screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZEntryPoints.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZWebViewBridge.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZParentalLock.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZWebViewController.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KavoGrowTool.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/NSURL+QueryItems.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/UIColor+HTMLColors.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/PluginTestApp.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/RecordingMessageReceiver.h"
#include "Platform/Analytics/Analytics.h"
#include "Platform/UIKit/NSLocale.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/UIAlertView.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"
#include "Platform/WebViewBridge/WebViewBridge.h"
#include "Classes/UI/WebPageLoading.h"
#include <chrono>
#include <thread>

namespace
{
// Gives a test a small running app: a bundle folder with one page in it, a key window whose root
// controller shows the game view, and an emptied message queue. A test opens a screen, either with
// OpenScreen or through the exported functions of the shared object, then calls Turn to let queued
// loads finish. After that it acts as the page or the user and compares what reached the scripts,
// the analytics queue and the list of opened addresses. Checks placed before a Turn look at the
// state while work is still pending.
class WebViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The first preferred language ends up in page addresses, so a screen opened without
        // another override asks for lang=de-AT.
        NSLocale::SetPreferredLanguagesOverride({"de-AT", "en"});
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, 375, 667});
        window = std::make_unique<UIWindow>(CGRect{0, 0, 375, 667});
        game = std::make_unique<UIView>(CGRect{0, 0, 375, 667});
        root.SetView(game.get());
        window->SetRootViewController(&root);
        window->MakeKeyAndVisible();
        page = std::make_unique<std::ofstream>(m_App.Folder() / "page.html");
        *page << "<html><body>parents</body></html>";
        // Closing flushes the text to disk before a web view reads it. The stream object stays in
        // the fixture but is not written to again.
        page->close();
        // Throws away whatever the setup itself queued, so tests can compare complete message
        // lists instead of searching in them.
        DeliverQueuedToRecorder();
    }
    void TearDown() override
    {
        // The shared object outlives a single test, so its screens and state are cleared here,
        // while the window and root controller they were placed on still exist.
        KavoGrowTool::sharedInstance().ResetForTests();
        screen.reset();
        window.reset();
        // Screen bounds and the language override are global to the process, so both are put back
        // for tests outside this fixture.
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, 1024, 768});
        NSLocale::SetPreferredLanguagesOverride({});
    }

    // Gives the bare file address. A screen adds its query pairs to it, and the file is still
    // found with them attached.
    std::string PageAddress() const { return "file://" + (m_App.Folder() / "page.html").string(); }

    // A screen as its owner sets it up, shown as the root's child.
    KZWebViewController& OpenScreen(const std::string& url, const char* prefix = "Parents")
    {
        // The fixture owns the screen and the root controller gets a plain pointer. Assigning here
        // destroys the previous screen, so a reference from an earlier OpenScreen must not be used
        // after the next call.
        screen = std::make_unique<KZWebViewController>();
        screen->view()->SetFrame(game->Bounds());
        // The prefix becomes part of the message names: "Parents" leads to
        // InvokeOnParentsWebViewWillAppear. With "Promo", links out of the app also go through the
        // birth year gate.
        screen->setPrefix(prefix);
        // Starts the load without finishing it. The result, good or bad, arrives with queued work,
        // which lets a test replace the load, set a script evaluator or close the screen first.
        screen->openURL(url);
        root.AddChildViewController(screen.get());
        // Called by hand in place of a real appearance, before the view joins the game view.
        screen->ViewWillAppear(false);
        game->AddSubview(screen->view());
        return *screen;
    }

    // Runs the work queued on the application, standing for one pass of the main loop. Load
    // results and alert dismissals take effect here, not at the call that caused them.
    static void Turn() { UIApplication::SharedApplication().RunQueuedWork(); }

    // Lists the event names in queue order. With no shared analytics client the list is empty,
    // which compares equal to "no events".
    static std::vector<std::string> EventNames()
    {
        std::vector<std::string> names;
        if (AnalyticsClient* client = AnalyticsClient::SharedInstance())
            for (const PlatformObjectRef& event : client->QueuedEvents())
                names.push_back(event->ObjectForKey("event")->text);
        return names;
    }

    // Declared first, so it is built before the other members and destroyed after them; the page
    // file lives in its folder.
    PluginTestApp m_App{"WebViewTest", {{"CFBundleIdentifier", "com.example.salon"}}};
    std::unique_ptr<UIWindow> window;
    std::unique_ptr<UIView> game;
    UIViewController root;
    std::unique_ptr<std::ofstream> page;
    std::unique_ptr<KZWebViewController> screen;
};

TEST_F(WebViewTest, ThePageAddressGetsTheThreePairsAfterItsQueryAndBeforeItsFragment)
{
    struct Case
    {
        const char* url;
        const char* language;
        const char* expected;
    };
    const Case cases[] = {
        {"https://kavo.invalid/parents", "en", "https://kavo.invalid/parents?showHomeButton=true&in_app=true&lang=en"},
        {"https://kavo.invalid/parents?x=1", "en", "https://kavo.invalid/parents?x=1&showHomeButton=true&in_app=true&lang=en"},
        {"https://kavo.invalid/p", "zh-Hans", "https://kavo.invalid/p?showHomeButton=true&in_app=true&lang=zh-Hans"},
        {"https://kavo.invalid/p", "zh Hans&x", "https://kavo.invalid/p?showHomeButton=true&in_app=true&lang=zh%20Hans%26x"},
        {"https://kavo.invalid/p#top", "en", "https://kavo.invalid/p?showHomeButton=true&in_app=true&lang=en#top"},
        {"https://kavo.invalid/p?x=1#top", "en", "https://kavo.invalid/p?x=1&showHomeButton=true&in_app=true&lang=en#top"},
    };
    for (const Case& c : cases)
    {
        // The language comes from the system preference, not from an argument, so the override has
        // to be in place before openURL builds the address.
        NSLocale::SetPreferredLanguagesOverride({c.language, "en"});
        KZWebViewController controller;
        controller.openURL(c.url);
        EXPECT_EQ(controller.webView()->RequestedURL(), c.expected) << c.url << " " << c.language;
        EXPECT_TRUE(controller.loadingIndicator()->IsAnimating());
    }
    // Covers the encoder alone: reserved characters in the key are escaped, a space becomes %20
    // rather than "+", and "é" is written as its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(NSURLQueryItems::kz_URLByAddingQueryParams("https://a.invalid/", {{"k!*'();:@&=+$,/?%#[] ", "é"}}),
              "https://a.invalid/?k%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20=%C3%A9");
}

// The configuration names a page carried in the app by its place in the bundle.
TEST_F(WebViewTest, AnAddressWithoutSchemeOpensThatFileOfTheBundle)
{
    std::filesystem::create_directories(m_App.Folder() / "Data/Raw");
    std::ofstream(m_App.Folder() / "Data/Raw/parents.html") << "<html><body>carried</body></html>";
    KZWebViewController& controller = OpenScreen("Data/Raw/parents.html");
    const std::string expected = "file://" + m_App.Folder().string() + "/Data/Raw/parents.html?showHomeButton=true";
    // rfind with position 0 tests for a prefix and returns 0 on a match. The pairs after
    // showHomeButton are left out of this comparison.
    EXPECT_EQ(controller.webView()->RequestedURL().rfind(expected, 0), 0u) << controller.webView()->RequestedURL();
    Turn();
    // The content proves that the added query takes no part in finding the file.
    EXPECT_EQ(controller.webView()->LoadedHTML(), "<html><body>carried</body></html>");
}

TEST_F(WebViewTest, TheScreenTellsTheScriptsWhenItAppearsAndWhenItHasGoneOnce)
{
    KZWebViewController& controller = OpenScreen(PageAddress());
    int deallocated = 0;
    // The counter must outlive the block, which holds it by reference. It shows below that the
    // block ran once although the screen was closed twice.
    controller.setDeallocateBlock([&deallocated] { ++deallocated; });
    Turn();
    EXPECT_FALSE(controller.webView()->IsLoading());
    EXPECT_EQ(controller.loadingIndicator(), nullptr) << "dropped once the page loaded";
    EXPECT_EQ(controller.webView()->LoadedHTML(), "<html><body>parents</body></html>");

    // The button closes at once, with no Turn needed: the web view is dropped, the view leaves its
    // parent and the controller leaves the root's children.
    controller.closeButton()->SendTouchUpInside();
    EXPECT_EQ(controller.webView(), nullptr);
    EXPECT_EQ(controller.view()->Superview(), nullptr);
    EXPECT_TRUE(root.ChildViewControllers().empty());
    controller.closeWebView();
    EXPECT_EQ(deallocated, 1);
    EXPECT_EQ(DeliverQueuedToRecorder(), (std::vector<std::string>{"KavoGrowTool.InvokeOnParentsWebViewWillAppear ",
                                                                    "KavoGrowTool.InvokeOnParentsWebViewDidDisappear "}))
        << "a second close sends nothing";
}

// Exercises the link policy. A refused tap does three things in order: it stops the load, sends
// the address to the scripts and closes the screen, which sends its own message last.
TEST_F(WebViewTest, TappedLinksOfOtherSchemesGoToTheScriptsAndCloseTheScreen)
{
    struct Case
    {
        const char* url;
        // True for a link the user tapped, false for a load the page started itself. The same
        // mailto address is refused in the first case and let through in the second.
        bool tapped;
        bool allowed;
    };
    const Case cases[] = {
        {"mailto:parents@kavo.invalid", true, false},
        {"HTTP://kavo.invalid/shop", true, false},
        {"otherapp://open", true, false},
        {"https://kavo.invalid/more", true, true},
        {"http://kavo.invalid/more", true, true},
        {"mailto:parents@kavo.invalid", false, true},
        {"otherapp://open", false, true},
    };
    for (const Case& c : cases)
    {
        KZWebViewController& controller = OpenScreen(PageAddress());
        Turn();
        // Removes the appearance message, so the list read after the tap holds just what the tap
        // caused.
        DeliverQueuedToRecorder();
        UIWebView* webView = controller.webView();
        const bool loaded = c.tapped ? webView->TapLink(c.url) : webView->StartLoadFromPage(c.url);
        EXPECT_EQ(loaded, c.allowed) << c.url;
        EXPECT_EQ(controller.isClosed(), !c.allowed) << c.url;
        const std::vector<std::string> messages = DeliverQueuedToRecorder();
        if (c.allowed)
            EXPECT_TRUE(messages.empty()) << c.url;
        else
            EXPECT_EQ(messages, (std::vector<std::string>{std::string("KavoGrowTool.OnWebViewCustomLink ") + c.url,
                                                          "KavoGrowTool.InvokeOnParentsWebViewDidDisappear "}));
        // Destroys the screen first and then runs what it left queued, so nothing from this case
        // reaches the next one.
        screen.reset();
        Turn();
    }
}

TEST_F(WebViewTest, ACancelledLoadStaysWithoutAlertButItsCloseReportsTheError)
{
    KZWebViewController& controller = OpenScreen(PageAddress());
    // Issued before any Turn, so the first load is still pending and gets cancelled. Cancellation
    // is recorded as a load error but shows no alert and leaves the screen open; the error
    // surfaces as the "error" argument of the closing message, which is empty otherwise.
    controller.webView()->LoadRequest(PageAddress() + "?second");
    Turn();
    EXPECT_TRUE(controller.errorWhenLoading()) << "the first load was superseded";
    EXPECT_TRUE(UIAlertView::VisibleAlerts().empty());
    EXPECT_FALSE(controller.isClosed());
    DeliverQueuedToRecorder();
    controller.closeWebView();
    EXPECT_EQ(DeliverQueuedToRecorder(),
              (std::vector<std::string>{"KavoGrowTool.InvokeOnParentsWebViewDidDisappear error"}));
}

TEST_F(WebViewTest, AFailedLoadAlertsAndClosesOnlyWhenTheAlertIsDismissed)
{
    KZWebViewController& controller = OpenScreen("file://" + (m_App.Folder() / "missing.html").string());
    Turn();
    // An ASSERT rather than an EXPECT, because the next line indexes the list and must not run
    // when it is empty.
    ASSERT_EQ(UIAlertView::VisibleAlerts().size(), 1u);
    UIAlertView* alert = UIAlertView::VisibleAlerts()[0];
    EXPECT_EQ(alert->Title(), "Oh no!");
    EXPECT_EQ(alert->Message(), "The requested URL was not found on this server.");
    EXPECT_EQ(alert->ButtonTitles(), std::vector<std::string>{"OK"});
    EXPECT_FALSE(controller.isClosed());
    // Dismissal is queued like a load result. The screen therefore survives this call and closes
    // during the following Turn.
    alert->DismissWithClickedButtonIndex(0);
    EXPECT_FALSE(controller.isClosed()) << "the dismissal is heard on the next turn";
    Turn();
    EXPECT_TRUE(controller.isClosed());
}

// The shell's loader: pages come over HTTP; a status that is no success fails the load.
TEST_F(WebViewTest, TheShellsLoaderFetchesWebPagesAndFailsOnAnErrorStatus)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        // Compares the eight characters of "/parents", so the query the screen appends does not
        // matter. Other paths get the 404.
        if (request.target.compare(0, 8, "/parents") == 0)
            exchange.Respond(200, "<p>area</p>");
        else
            exchange.Respond(404, "Not Found", {}, "gone");
    }));
    // Swaps in the real HTTP loader for this test. It is removed again at the end so that later
    // tests load without it.
    InstallWebPageLoader();
    const auto waitWhileLoading = [](UIWebView* webView) {
        // Waits at most 500 rounds of 10 ms, about five seconds. Each round needs the Turn, since
        // the web view learns of the answer through queued work; sleeping alone would not end the
        // loading state.
        for (int i = 0; i < 500 && webView != nullptr && webView->IsLoading(); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Turn();
        }
    };
    KZWebViewController& controller = OpenScreen(server.Url("/parents"));
    waitWhileLoading(controller.webView());
    EXPECT_EQ(controller.webView()->LoadedHTML(), "<p>area</p>");
    // Exactly one request shows that opening a screen fetches the page once. It also guards the
    // index on the next line.
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/parents?showHomeButton=true&in_app=true&lang=de-AT");
    EXPECT_TRUE(UIAlertView::VisibleAlerts().empty());

    KZWebViewController& missing = OpenScreen(server.Url("/elsewhere"));
    waitWhileLoading(missing.webView());
    ASSERT_EQ(UIAlertView::VisibleAlerts().size(), 1u);
    // The alert shows the reason text of the status, not the body "gone" that the server sent
    // along.
    EXPECT_EQ(UIAlertView::VisibleAlerts()[0]->Message(), "Not Found");
    EXPECT_TRUE(missing.errorWhenLoading());
    // The screen and its web view go while the loader they used is still installed.
    screen.reset();
    RemoveWebPageLoader();
}

TEST_F(WebViewTest, AModalScreenClosedBeforeItsLoadFailedShowsNoAlert)
{
    // Opened through the shared object, with 1 asking for a modal screen. The missing file has not
    // been noticed yet when the close follows, so the failure turns up in the Turn after it and
    // must find no screen to alert for.
    KZOpenPromoURL(("file://" + (m_App.Folder() / "missing.html").string()).c_str(), 1);
    KZCloseWebView();
    Turn();
    EXPECT_TRUE(UIAlertView::VisibleAlerts().empty());
    EXPECT_EQ(root.PresentedViewController(), nullptr);
}

TEST_F(WebViewTest, ResigningActiveClosesUnlessThePageAskedToStay)
{
    for (const bool pageAsked : {false, true})
    {
        KZWebViewController& controller = OpenScreen(PageAddress());
        Turn();
        // Speaks for the page's side of the bridge. The local name hides the fixture's file stream
        // of the same name.
        WebViewBridgePage page(*controller.webView());
        if (pageAsked)
        {
            // The call both answers and marks the screen to stay open. Answers are JSON texts, so
            // the string true arrives with its own quotes.
            EXPECT_EQ(page.Responses(page.Call("homeButtonIsAvailable", "")), std::vector<std::string>{"\"true\""});
        }
        // Posting runs the observers directly, so the result can be checked without a Turn. A new
        // screen in each round starts without the mark.
        NSNotificationCenter::DefaultCenter().PostNotification(UIApplicationWillResignActiveNotification, nullptr);
        EXPECT_EQ(controller.isClosed(), !pageAsked);
        screen.reset();
    }
}

TEST_F(WebViewTest, ThePageBackgroundIsReadAsACSSColour)
{
    struct Case
    {
        const char* answer;
        const char* colour; // as CSS; empty: none
    };
    // An empty answer from the page falls back to white, a readable one is used as it is, and an
    // unreadable one leaves both views without a background colour.
    const Case cases[] = {{"", "rgb(255, 255, 255)"}, {"rgb(10, 20, 30)", "rgb(10, 20, 30)"}, {"bogus", ""}};
    for (const Case& c : cases)
    {
        KZWebViewController& controller = OpenScreen(PageAddress());
        std::string asked;
        // Has to be set before the Turn, because the background script is evaluated when the load
        // finishes. Other scripts get an empty answer and are not recorded, so the variable keeps
        // just the background request.
        controller.webView()->SetScriptEvaluator([&asked, &c](UIWebView&, const std::string& script) {
            if (script.find("container-wrap") == std::string::npos)
                return std::string();
            asked = script;
            return std::string(c.answer);
        });
        Turn();
        EXPECT_EQ(asked, KZWebViewController::kBackgroundScript);
        const UIColorRef colour = controller.view()->BackgroundColor();
        EXPECT_EQ(controller.webView()->BackgroundColor(), colour);
        // A missing colour is a null reference and must not be dereferenced; it compares as the
        // empty text.
        EXPECT_EQ(colour ? UIColorHTMLColors::rgbStringValue(*colour) : "", c.colour) << c.answer;
        screen.reset();
    }
}

// Sends one JSON action per case and compares four effects: answers to the page, analytics events,
// addresses opened outside, and whether the screen closed. Malformed input must still be answered,
// so the page is not left waiting.
TEST_F(WebViewTest, HandleActionAnswersAndRunsEachAction)
{
    struct Case
    {
        const char* name;
        const char* action;
        // An action normally gets two answers: one naming the action, then the general callback.
        // Data that is not an object, such as a list or a text, gets the callback alone.
        std::vector<std::string> responses;
        std::vector<std::string> events;
        std::vector<std::string> opened;
        bool closes;
    };
    const std::string callback = "\"Callback from handleAction native!\"";
    // In a store action store_url wins over web_url and logs the event once. Without store_url the
    // event is logged twice, whether web_url is there or not. Event properties that are no object
    // suppress the event but not the answers, and a file address in a link opens nothing.
    const Case cases[] = {
        // The page is gone with its screen before the second answer.
        {"close", R"({"action":"closeAction","analytics":{"event_name":"Close"}})",
         {"\"Response from closeAction\""}, {"Close"}, {}, true},
        {"event", R"({"action":"eventAction","analytics":{"event_name":"Tap","event_properties":{"k":"v"}}})",
         {"\"Response from eventAction\"", callback}, {"Tap"}, {}, false},
        {"bad properties", R"({"action":"eventAction","analytics":{"event_name":"Tap","event_properties":[1]}})",
         {"\"Response from eventAction\"", callback}, {}, {}, false},
        {"analytics not an object", R"({"action":"eventAction","analytics":"Tap"})",
         {"\"Response from eventAction\"", callback}, {}, {}, false},
        {"store url", R"({"action":"storeAction","analytics":{"event_name":"Store"},"store_url":"https://store.invalid/app","web_url":"https://kavo.invalid"})",
         {"\"Response from storeAction\"", callback}, {"Store"}, {"https://store.invalid/app"}, false},
        {"web url only", R"({"action":"storeAction","analytics":{"event_name":"Store"},"web_url":"https://kavo.invalid"})",
         {"\"Response from storeAction\"", callback}, {"Store", "Store"}, {"https://kavo.invalid"}, false},
        {"neither", R"({"action":"storeAction","analytics":{"event_name":"Store"}})",
         {"\"Response from storeAction\"", callback}, {"Store", "Store"}, {}, false},
        {"link", R"({"action":"linkAction","web_url":"https://kavo.invalid/blog"})",
         {"\"Response from linkAction\"", callback}, {}, {"https://kavo.invalid/blog"}, false},
        {"link to a file", R"({"action":"linkAction","web_url":"file:///etc/passwd"})",
         {"\"Response from linkAction\"", callback}, {}, {}, false},
        {"video", R"({"action":"videoAction","analytics":{"event_name":"Video"}})",
         {"\"Response from videoAction\"", callback}, {"Video"}, {}, false},
        {"unknown", R"({"action":"danceAction","analytics":{"event_name":"Dance"}})",
         {"\"Invalid action\"", callback}, {}, {}, false},
        {"no action", R"({"analytics":{"event_name":"Dance"}})", {"\"Invalid action\"", callback}, {}, {}, false},
        {"an array", R"([1,2])", {callback}, {}, {}, false},
        {"a text", R"("closeAction")", {callback}, {}, {}, false},
    };
    for (const Case& c : cases)
    {
        // Clears the analytics queue, so the events compared below belong to this case alone.
        KZMixpanel::ResetForTests();
        KZMixpanelInitialize("token");
        const std::vector<std::string> openedBefore = UIApplication::SharedApplication().OpenedURLs();
        KZWebViewController& controller = OpenScreen(PageAddress());
        Turn();
        WebViewBridgePage page(*controller.webView());
        const std::string id = page.Call("handleAction", c.action);
        EXPECT_EQ(page.Responses(id), c.responses) << c.name;
        EXPECT_EQ(EventNames(), c.events) << c.name;
        std::vector<std::string> opened = UIApplication::SharedApplication().OpenedURLs();
        opened.erase(opened.begin(), opened.begin() + std::ptrdiff_t(openedBefore.size()));
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(controller.isClosed(), c.closes) << c.name;
        screen.reset();
    }
}

// A child reaches the promotion page without the gate: its ways out of the
// app ask for the birth year first, and a refusal opens nothing.
TEST_F(WebViewTest, ThePromotionPagesLinksOutPassTheBirthYearGateFirst)
{
    struct Case
    {
        const char* handler;
        const char* data;
        const char* opened;
    };
    const Case cases[] = {
        {"handleAction", R"({"action":"storeAction","store_url":"https://store.invalid/app"})", "https://store.invalid/app"},
        {"handleAction", R"({"action":"linkAction","web_url":"https://kavo.invalid/blog"})", "https://kavo.invalid/blog"},
        {"loadUrlExternal", R"("https://kavo.invalid/out")", "https://kavo.invalid/out"},
    };
    // Returns the addresses opened after the given count was taken, since the application's list
    // keeps earlier ones.
    const auto openedSince = [](size_t before) {
        std::vector<std::string> opened = UIApplication::SharedApplication().OpenedURLs();
        opened.erase(opened.begin(), opened.begin() + std::ptrdiff_t(before));
        return opened;
    };
    for (const Case& c : cases)
    {
        for (const bool passes : {false, true})
        {
            SCOPED_TRACE(std::string(c.data) + (passes ? " passed" : " refused"));
            const size_t before = UIApplication::SharedApplication().OpenedURLs().size();
            // The prefix is what puts this screen's links behind the gate; the same call under
            // "Parents" at the end of the test opens directly.
            KZWebViewController& controller = OpenScreen(PageAddress(), "Promo");
            Turn();
            WebViewBridgePage page(*controller.webView());
            page.Call(c.handler, c.data);
            // The gate is looked up among the subviews of the root view, where it is placed, and
            // the first match is kept.
            KZParentalLock* gate = nullptr;
            for (UIView* view : game->Subviews())
                gate = gate != nullptr ? gate : dynamic_cast<KZParentalLock*>(view);
            // Stops the test if there is no gate, because the answer below is given through this
            // pointer.
            ASSERT_NE(gate, nullptr) << "the gate is up";
            EXPECT_TRUE(openedSince(before).empty()) << "nothing opens before the answer";
            // Answers the gate directly instead of entering a year, so just the consequences of
            // the answer are tested.
            if (passes)
                gate->success();
            else
                gate->failureWithAnimation(false);
            // Lets the rest of the answer run before checking that the gate is gone and the
            // address was or was not opened.
            Turn();
            for (UIView* view : game->Subviews())
                EXPECT_EQ(dynamic_cast<KZParentalLock*>(view), nullptr) << "the answer took the gate away";
            const std::vector<std::string> expected = passes ? std::vector<std::string>{c.opened} : std::vector<std::string>{};
            EXPECT_EQ(openedSince(before), expected);
            screen.reset();
        }
    }
    // The parents' area sits behind the gate already: its links open at once.
    const size_t before = UIApplication::SharedApplication().OpenedURLs().size();
    KZWebViewController& parents = OpenScreen(PageAddress());
    Turn();
    WebViewBridgePage page(*parents.webView());
    page.Call("loadUrlExternal", R"("https://kavo.invalid/out")");
    // No Turn comes before this check: without a gate the address is opened during the call
    // itself.
    EXPECT_EQ(openedSince(before), std::vector<std::string>{"https://kavo.invalid/out"});
}

TEST_F(WebViewTest, PagesLoadOnlyWebAddressesAndOpenNoFilesOrScriptsOutside)
{
    KZWebViewController& controller = OpenScreen(PageAddress());
    Turn();
    WebViewBridgePage page(*controller.webView());
    const std::string loadedBefore = controller.webView()->RequestedURL();
    // A refused address is still answered as usual, so the page cannot tell refusal from success
    // by the response. The unchanged request address and the empty list of opened ones show that
    // it had no effect.
    for (const char* refused : {"\"file:///etc/passwd\"", "\"javascript:alert(1)\"", "\"data:text/html,hi\""})
    {
        EXPECT_EQ(page.Responses(page.Call("loadUrl", refused)), std::vector<std::string>{"\"Response from loadUrl\""});
        EXPECT_EQ(controller.webView()->RequestedURL(), loadedBefore) << refused;
        EXPECT_EQ(page.Responses(page.Call("loadUrlExternal", refused)),
                  std::vector<std::string>{"\"Response from loadUrlExternal\""});
    }
    EXPECT_TRUE(UIApplication::SharedApplication().OpenedURLs().empty());

    // Unlike openURL, this handler passes the address on without the three pairs.
    page.Call("loadUrl", "\"https://kavo.invalid/next\"");
    EXPECT_EQ(controller.webView()->RequestedURL(), "https://kavo.invalid/next") << "no query is added";
    page.Call("loadUrlExternal", "\"https://kavo.invalid/out\"");
    EXPECT_EQ(UIApplication::SharedApplication().OpenedURLs(), std::vector<std::string>{"https://kavo.invalid/out"});

    // An overlay on the page must not move with it, so both scrolling and bouncing are switched
    // off until the page reports that it has gone.
    page.Call("overlayDidAppear", "");
    EXPECT_FALSE(controller.webView()->ScrollView().scrollEnabled);
    EXPECT_FALSE(controller.webView()->ScrollView().bounces);
    page.Call("overlayDidDisappear", "");
    EXPECT_TRUE(controller.webView()->ScrollView().scrollEnabled);
    EXPECT_EQ(page.Responses(page.Call("isNativeAvailable", "")), std::vector<std::string>{"\"true\""});
    EXPECT_EQ(page.Responses(page.Call("", "\"hello\"")).size(), 1u) << "the default handler answers";
}

TEST_F(WebViewTest, PreferencesMergeOverTheStoredOnesAndADamagedEntryIsReplaced)
{
    KZWebViewController& controller = OpenScreen(PageAddress());
    Turn();
    WebViewBridgePage page(*controller.webView());
    EXPECT_EQ(page.Responses(page.Call("getPreferences", "")), std::vector<std::string>{"\"\""});
    // The stored object grows step by step: {"a":1}, then {"a":1,"b":2}, then {"a":3,"b":2}. A
    // later value replaces the one under the same key and the other keys stay.
    for (const char* save : {R"({"a":1})", R"({"b":2})", R"({"a":3})"})
        page.Call("handleAction", std::string(R"({"action":"eventAction","save_to_preferences":)") + save + "}");
    const NSUserDefaults::Value stored =
        NSUserDefaults::StandardUserDefaults().ValueForKey(KZWebViewBridge::kPreferencesKey);
    EXPECT_EQ(stored.text, KZBase64::encode(R"({"a":3,"b":2})"));
    // Repeats the check with a written-out text, because comparing with the plugin's own encoder
    // alone would miss a mistake in that encoder.
    EXPECT_EQ(stored.text, "eyJhIjozLCJiIjoyfQ==");
    EXPECT_EQ(page.Responses(page.Call("getPreferences", "")), std::vector<std::string>{R"("{\"a\":3,\"b\":2}")"});

    page.Call("handleAction", R"({"action":"eventAction","save_to_preferences":[1]})");
    EXPECT_EQ(KZWebViewBridge::getPreferences(), R"({"a":3,"b":2})") << "a list is no preferences object";

    // An entry that cannot be decoded reads as empty, and the next save starts from nothing: the
    // result holds "c" alone, with no trace of "a" and "b".
    NSUserDefaults::StandardUserDefaults().SetString(KZWebViewBridge::kPreferencesKey, "not*base64");
    EXPECT_EQ(KZWebViewBridge::getPreferences(), "");
    page.Call("handleAction", R"({"action":"eventAction","save_to_preferences":{"c":true}})");
    EXPECT_EQ(KZWebViewBridge::getPreferences(), R"({"c":true})");
}

TEST(Base64Test, PaddingIsNotPartOfTheDecodedBytes)
{
    struct Case
    {
        const char* bytes;
        const char* text;
    };
    // Lengths from zero to four bytes cover each padding form. Three bytes fill four characters,
    // so one leftover byte needs "==", two need "=", and "abcd" begins a second group with one
    // byte.
    for (const Case& c : {Case{"", ""}, Case{"a", "YQ=="}, Case{"ab", "YWI="}, Case{"abc", "YWJj"}, Case{"abcd", "YWJjZA=="}})
    {
        EXPECT_EQ(KZBase64::encode(c.bytes), c.text);
        std::string decoded;
        EXPECT_TRUE(KZBase64::decode(c.text, decoded)) << c.text;
        EXPECT_EQ(decoded, c.bytes);
    }
    std::string decoded;
    // The damage differs by case: a length that is no multiple of four, a character outside the
    // alphabet, padding before the end, and a lone character, whose six bits cannot make a byte.
    for (const char* damaged : {"YQ=", "Y*==", "YQ==YQ==", "Y===", "not*base64"})
    {
        EXPECT_FALSE(KZBase64::decode(damaged, decoded)) << damaged;
        // A failed decode must hand back no partial bytes. In "YQ==YQ==" the first group alone
        // would give "a".
        EXPECT_EQ(decoded, "") << damaged;
    }
}

TEST_F(WebViewTest, TheSharedObjectPlacesBothScreenKindsOverTheRootViewAndClosesOnlyItsOwn)
{
    KavoGrowTool& tool = KavoGrowTool::sharedInstance();
    tool.closeWebView();
    tool.hidePromoTileAnimated(true);
    EXPECT_EQ(tool.promoTileViewController(), nullptr);
    EXPECT_TRUE(DeliverQueuedToRecorder().empty()) << "nothing to close or hide";

    // Makes the root view shorter than the 667 of the window, so a height of 600 below proves that
    // screens take their size from the root view.
    game->SetFrame(CGRect{0, 0, 375, 600});
    // The last argument selects the kind: 1 presents the screen modally on the root controller, 0
    // adds it as a child with its view on top of the game's.
    KZOpenPromoURL(PageAddress().c_str(), 1);
    KZWebViewController* modal = tool.webViewController();
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(modal->isModal());
    EXPECT_EQ(root.PresentedViewController(), modal);
    EXPECT_EQ(window->TouchTarget(), modal->view()) << "the presented screen takes the touches";
    EXPECT_EQ(modal->view()->Frame().height, 600);
    EXPECT_EQ(modal->webView()->Frame().height, 600);

    // A second screen closes the first, whose deallocate step leaves the new one alone.
    KZOpenPromoURL(PageAddress().c_str(), 0);
    KZWebViewController* child = tool.webViewController();
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child, modal);
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    EXPECT_EQ(root.ChildViewControllers(), std::vector<UIViewController*>{child});
    EXPECT_EQ(game->Subviews().back(), child->view());
    EXPECT_EQ(child->view()->Frame().height, 600);
    // Runs what closing the modal screen left queued. The shared object must still point to the
    // child afterwards.
    Turn();
    EXPECT_EQ(tool.webViewController(), child);
    EXPECT_EQ(DeliverQueuedToRecorder(), (std::vector<std::string>{"KavoGrowTool.InvokeOnPromoWebViewWillAppear ",
                                                                    "KavoGrowTool.InvokeOnPromoWebViewDidDisappear ",
                                                                    "KavoGrowTool.InvokeOnPromoWebViewWillAppear "}));
    KZCloseWebView();
    EXPECT_EQ(tool.webViewController(), nullptr);
    EXPECT_TRUE(root.ChildViewControllers().empty());
    // With the first close fully processed, the second finds no screen, so the list below holds a
    // single message.
    Turn();
    KZCloseWebView();
    EXPECT_EQ(DeliverQueuedToRecorder(), std::vector<std::string>{"KavoGrowTool.InvokeOnPromoWebViewDidDisappear "});
}

TEST_F(WebViewTest, APeriodOfUseEndsWithAppClosed)
{
    KZMixpanelInitialize("token");
    // Called for its effect: the shared object has to exist before the notifications are posted,
    // or nothing would be there to time the period.
    KavoGrowTool::sharedInstance();
    NSNotificationCenter::DefaultCenter().PostNotification(UIApplicationDidBecomeActiveNotification, nullptr);
    NSNotificationCenter::DefaultCenter().PostNotification(UIApplicationDidEnterBackgroundNotification, nullptr);
    const std::vector<PlatformObjectRef> events = AnalyticsClient::SharedInstance()->QueuedEvents();
    // Exactly one event: becoming active starts the timing without queueing anything, and entering
    // the background queues the event with its duration.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->ObjectForKey("event")->text, "App Closed");
    EXPECT_NE(events[0]->ObjectForKey("properties")->ObjectForKey("$duration"), nullptr) << "timed from the activation";
}
}
