// The web view's script bridge: the page script, calls by name with JSON
// values, responses, and a handler that ends the bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Platform/UIKit/NSJSONSerialization.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/WebViewBridge/WebViewBridge.h"

namespace
{
// Records the calls the bridge passes on, as text in arrival order. Start-load questions are
// answered with true, so a load is never refused here.
struct ForwardTarget : UIWebViewDelegate
{
    std::vector<std::string> calls;
    bool WebViewShouldStartLoad(UIWebView*, const std::string& url, int) override
    {
        calls.push_back("should " + url);
        return true;
    }
    void WebViewDidFinishLoad(UIWebView*) override { calls.push_back("finish"); }
};

// The value is wrapped in a list and the brackets stay, so the string hi reads ["hi"]. That is why
// the expected handler data below has brackets while the page's responses have none.
std::string Json(const PlatformObjectRef& value)
{
    std::string text;
    NSJSONSerialization::DataWithJSONObject(*PlatformArray({value}), text);
    return text;
}

TEST(WebViewBridgeTest, PageCallsReachTheirHandlersWithTheirDataAndHearEveryResponse)
{
    UIApplication::SharedApplication().Reset();
    // The process id in the name keeps test processes that run side by side out of each other's
    // folder.
    const std::filesystem::path bundle = std::filesystem::temp_directory_path() / ("BridgeBundle." + std::to_string(getpid()));
    std::filesystem::create_directories(bundle);
    // The page driver recognises the page script by the text window.VelmoBridge, so this one line
    // is enough for HasPageScript to turn true.
    std::ofstream(bundle / WebViewBridge::kPageScriptName) << "window.VelmoBridge = {};";
    UIWebView webView(CGRect{0, 0, 10, 10});
    ForwardTarget target;
    webView.SetDelegate(&target);
    std::vector<std::string> received;
    // The view's delegate is read as an argument before the constructor puts the bridge in its
    // place, so the bridge forwards to target. Declared after both, the bridge is destroyed first
    // and can still hand the delegate back.
    WebViewBridge bridge(&webView, webView.Delegate(),
                         [&received](const PlatformObjectRef& data, const WebViewBridge::Response& respond) {
                             received.push_back("default " + Json(data));
                             respond(PlatformString("ack"));
                         },
                         bundle.string());
    EXPECT_EQ(webView.Delegate(), &bridge);
    bridge.RegisterHandler("echo", [&received](const PlatformObjectRef& data, const WebViewBridge::Response& respond) {
        received.push_back("echo " + Json(data));
        respond(data);
        // A call's id is not used up by its first response, so the page collects both values under
        // the same call, in this order.
        respond(PlatformInt(2));
    });
    // The driver must be on the view before the load: its answer to the bridge's typeof question
    // is what makes the bridge put the script in.
    WebViewBridgePage page(webView);
    webView.LoadHTMLString("<p></p>", nullptr);
    UIApplication::SharedApplication().RunQueuedWork();
    EXPECT_TRUE(page.HasPageScript());
    EXPECT_EQ(target.calls, std::vector<std::string>{"finish"}) << "the view's calls are passed on";

    // The load, the fetch, the handler and its responses all run inside Call, so the responses can
    // be read as soon as it returns.
    const std::string call = page.Call("echo", R"({"a":[1,"x"]})");
    EXPECT_EQ(page.Responses(call), (std::vector<std::string>{R"({"a":[1,"x"]})", "2"}));
    EXPECT_EQ(page.Responses(page.Call("", "\"hi\"")), std::vector<std::string>{"\"ack\""});
    EXPECT_TRUE(page.Responses(page.Call("nobody", "1")).empty());
    EXPECT_EQ(received, (std::vector<std::string>{R"(echo [{"a":[1,"x"]}])", R"(default ["hi"])"}));
    // The three calls above each started a load of the bridge's scheme, yet the list still holds
    // just the one "finish".
    EXPECT_EQ(target.calls.size(), 1u) << "the bridge's own loads are not passed on";
    webView.TapLink("https://kavo.invalid/");
    EXPECT_EQ(target.calls.back(), "should https://kavo.invalid/");
    std::filesystem::remove_all(bundle);
}

TEST(WebViewBridgeTest, AHandlerThatEndsTheBridgeStopsTheRestOfTheQueue)
{
    UIWebView webView(CGRect{0, 0, 10, 10});
    auto bridge = std::make_unique<WebViewBridge>(&webView, nullptr, nullptr, "");
    int closes = 0;
    std::vector<std::string> late;
    bridge->RegisterHandler("close", [&](const PlatformObjectRef&, const WebViewBridge::Response& respond) {
        ++closes;
        // This destroys the bridge in the middle of its own dispatch. The response that follows
        // must find the bridge gone and send nothing.
        bridge.reset();
        respond(PlatformString("too late"));
    });
    WebViewBridgePage page(webView);
    // Two calls in one queue: the page script sends both with one load.
    webView.SetDelegate(nullptr);
    // With no delegate the load reaches nobody, and the message stays in the page's queue.
    const std::string first = page.Call("close", "");
    EXPECT_EQ(closes, 0) << "without the bridge as delegate nothing is fetched";
    webView.SetDelegate(bridge.get());
    // This load delivers both queued calls at once. The first one ends the bridge, so the second
    // never reaches the handler and closes stays at 1 instead of 2.
    const std::string second = page.Call("close", "");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(bridge, nullptr);
    EXPECT_TRUE(page.Responses(first).empty());
    EXPECT_TRUE(page.Responses(second).empty());
}

// A page script that is a pipe or a folder is passed over unread: opening a
// pipe to read it would wait for a writer that never comes.
TEST(WebViewBridgeTest, APageScriptThatIsNoRegularFileIsSkippedWithoutBlocking)
{
    UIApplication::SharedApplication().Reset();
    const std::filesystem::path bundle =
        std::filesystem::temp_directory_path() / ("BridgeOddBundle." + std::to_string(getpid()));
    for (const bool pipe : {true, false})
    {
        SCOPED_TRACE(pipe ? "pipe" : "folder");
        // Both passes use the same script path, so the pipe of the first has to go before the
        // folder of the second can be made.
        std::filesystem::remove_all(bundle);
        std::filesystem::create_directories(bundle);
        const std::filesystem::path script = bundle / WebViewBridge::kPageScriptName;
        if (pipe)
            ASSERT_EQ(mkfifo(script.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(script);
        UIWebView webView(CGRect{0, 0, 10, 10});
        ForwardTarget target;
        webView.SetDelegate(&target);
        WebViewBridge bridge(&webView, webView.Delegate(), nullptr, bundle.string());
        WebViewBridgePage page(webView);
        webView.LoadHTMLString("<p></p>", nullptr);
        UIApplication::SharedApplication().RunQueuedWork();
        EXPECT_FALSE(page.HasPageScript());
        EXPECT_EQ(target.calls, std::vector<std::string>{"finish"}) << "the load still ends";
    }
    std::filesystem::remove_all(bundle);
}
}
