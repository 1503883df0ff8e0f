#pragma once
// The native half of a script bridge for a web view. The page side (the
// bundle's "WebViewBridge.js", put into every page that finishes loading)
// queues its calls and starts a load of "velmobridge://queue"; the bridge
// takes that load, fetches the queue with "VelmoBridge._fetchQueue()" (a JSON
// list of {"handlerName", "data", "callbackId"}) and runs each call's handler
// with the decoded data. A response goes back as
// "VelmoBridge._handleMessageFromNative(<json>)" with {"responseId",
// "responseData"}. Calls without a handler name go to the default handler;
// names nobody registered are logged and dropped.
//
// The bridge becomes the web view's delegate and passes the view's calls on
// to the delegate it was made with. Main thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UIKit/PlatformObject.h"
#include "Platform/UIKit/UIWebView.h"

class WebViewBridge final : public UIWebViewDelegate
{
public:
    static constexpr const char* kScheme = "velmobridge";
    static constexpr const char* kPageScriptName = "WebViewBridge.js";
    static constexpr size_t kPageScriptMaxBytes = 4 * 1024 * 1024;

    // Sends one value back to the page (a null reference sends JSON null).
    using Response = std::function<void(const PlatformObjectRef& value)>;
    using Handler = std::function<void(const PlatformObjectRef& data, const Response& respond)>;

    WebViewBridge(UIWebView* webView, UIWebViewDelegate* delegate, Handler defaultHandler, std::string bundlePath);
    ~WebViewBridge() override;
    WebViewBridge(const WebViewBridge&) = delete;
    WebViewBridge& operator=(const WebViewBridge&) = delete;

    void RegisterHandler(const std::string& name, Handler handler);
    // Lines "WebViewBridge: ..." on standard output for every call and response.
    void EnableLogging(bool enabled) { m_Logging = enabled; }

    bool WebViewShouldStartLoad(UIWebView* webView, const std::string& url, int navigationType) override;
    void WebViewDidStartLoad(UIWebView* webView) override;
    void WebViewDidFinishLoad(UIWebView* webView) override;
    void WebViewDidFailLoadWithError(UIWebView* webView, int code, const char* localizedDescription) override;

private:
    void FlushPageQueue();
    void Dispatch(const PlatformObject& message);
    void Log(const std::string& line) const;

    UIWebView* m_WebView;
    UIWebViewDelegate* m_Delegate;
    Handler m_DefaultHandler;
    std::string m_BundlePath;
    std::map<std::string, Handler> m_Handlers;
    bool m_Logging = false;
    // Responses a handler keeps past the bridge's life are dropped.
    std::shared_ptr<WebViewBridge*> m_Alive;
};

// A page for tests and tools: stands in for the page side on one web view
// (its script evaluator), calls handlers and collects every response.
class WebViewBridgePage
{
public:
    // Scripts that are not the bridge's go to `other` (none: empty text).
    explicit WebViewBridgePage(UIWebView& webView, UIWebView::ScriptEvaluator other = nullptr);
    ~WebViewBridgePage();
    WebViewBridgePage(const WebViewBridgePage&) = delete;
    WebViewBridgePage& operator=(const WebViewBridgePage&) = delete;

    // Queues a call with data as JSON text (empty: no data) and starts the
    // bridge's load; answers the call's id. An empty name has no handler name.
    std::string Call(const std::string& handlerName, const std::string& dataJSON);
    // The responses to one call, as compact JSON, in the order sent.
    std::vector<std::string> Responses(const std::string& callId) const;
    // Whether the page-side script was put into the page.
    bool HasPageScript() const { return m_PageScript; }

private:
    std::string Evaluate(const std::string& script);

    UIWebView& m_WebView;
    UIWebView::ScriptEvaluator m_Other;
    std::weak_ptr<int> m_EvaluatorAlive;
    std::vector<PlatformObjectRef> m_Queue;
    std::map<std::string, std::vector<std::string>> m_Responses;
    int m_NextId = 1;
    bool m_PageScript = false;
};
