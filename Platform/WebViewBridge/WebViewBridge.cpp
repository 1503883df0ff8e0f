/*
 * Carries calls from a page's script to native handlers and their answers back, all through script
 * texts evaluated on the web view. A load of the bridge's own scheme makes it fetch the page's
 * queue, dispatch each message and hand the handler a response function, all within the view's
 * delegate call. Since a handler may destroy the bridge meanwhile, loop and responses check a
 * shared token that the destructor sets to null. The page driver at the end plays the other side:
 * it recognises the same script texts, so a change to one of them must be made on both sides.
 */
#include "Platform/WebViewBridge/WebViewBridge.h"

#include <cstdio>

#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSJSONSerialization.h"
#include "Platform/UIKit/RegularFile.h"

namespace
{
// For example 7 is written as [7] and comes back as 7. A null reference is written as JSON null,
// and so is a value for which the writer leaves fewer than two characters.
std::string JSONText(const PlatformObjectRef& value)
{
    // A lone value is written as the only element of a list, then unwrapped.
    std::string text;
    NSJSONSerialization::DataWithJSONObject(*PlatformArray({value ? value : PlatformNull()}), text);
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : "null";
}

PlatformObjectRef ParseJSON(const std::string& text)
{
    return NSJSONSerialization::JSONObjectWithData(text.data(), text.size(), true);
}

// A missing entry and one of another kind both read as empty text. A message whose handlerName is
// a number therefore goes to the default handler, and one without a text callbackId gets no
// response.
std::string TextOf(const PlatformObjectRef& value)
{
    return value && value->kind == PlatformObjectKind::String ? value->text : std::string();
}

// The colon must follow directly, so a longer scheme that merely begins with the same letters does
// not match. The comparison is case-sensitive, and the size test keeps the index in range.
bool HasScheme(const std::string& url, const std::string& scheme)
{
    return url.size() > scheme.size() && url.compare(0, scheme.size(), scheme) == 0 && url[scheme.size()] == ':';
}
}

// The web view and the delegate are held as plain pointers and not owned. The destructor uses the
// view again, so the view must outlive the bridge.
WebViewBridge::WebViewBridge(UIWebView* webView, UIWebViewDelegate* delegate, Handler defaultHandler,
                             std::string bundlePath)
    : m_WebView(webView), m_Delegate(delegate), m_DefaultHandler(std::move(defaultHandler)),
      m_BundlePath(std::move(bundlePath)), m_Alive(std::make_shared<WebViewBridge*>(this))
{
    if (m_WebView != nullptr)
        m_WebView->SetDelegate(this);
}

WebViewBridge::~WebViewBridge()
{
    *m_Alive = nullptr;
    // The old delegate goes back only while the bridge is still the installed one; a delegate set
    // by someone else in the meantime is kept.
    if (m_WebView != nullptr && m_WebView->Delegate() == this)
        m_WebView->SetDelegate(m_Delegate);
}

void WebViewBridge::RegisterHandler(const std::string& name, Handler handler)
{
    // Registering a name again replaces its handler. One stored under an empty name is never
    // looked up, because Dispatch sends such messages to the default handler.
    m_Handlers[name] = std::move(handler);
}

void WebViewBridge::Log(const std::string& line) const
{
    if (m_Logging)
        std::printf("WebViewBridge: %s\n", line.c_str());
}

bool WebViewBridge::WebViewShouldStartLoad(UIWebView* webView, const std::string& url, int navigationType)
{
    if (HasScheme(url, kScheme))
    {
        // A handler run from here may destroy the bridge, so no member may be touched after this
        // call. Returning false keeps the page where it is, as the load is only a signal.
        FlushPageQueue();
        return false;
    }
    return m_Delegate == nullptr || m_Delegate->WebViewShouldStartLoad(webView, url, navigationType);
}

void WebViewBridge::WebViewDidStartLoad(UIWebView* webView)
{
    if (m_Delegate != nullptr)
        m_Delegate->WebViewDidStartLoad(webView);
}

void WebViewBridge::WebViewDidFinishLoad(UIWebView* webView)
{
    // A page that already has the object keeps it; running the script again could replace it along
    // with calls still in its queue.
    if (webView->StringByEvaluatingJavaScriptFromString("typeof VelmoBridge == 'object'") != "true")
    {
        std::string path = m_BundlePath;
        path.append("/").append(kPageScriptName);
        std::string script;
        int error = 0;
        const RegularFileRead read = ReadRegularFile(path, kPageScriptMaxBytes, script, &error);
        // Without it no page can call the game: named once a run.
        if (read == RegularFileRead::Read)
            webView->StringByEvaluatingJavaScriptFromString(script);
        else if (read == RegularFileRead::Missing)
            ReportMissingBundleFileOnce(path);
        else
            ReportUnusableBundleFileOnce(path, "\"" + path + "\" " + DescribeRegularFileRead(read, kPageScriptMaxBytes, error));
    }
    // The delegate hears of the end after the script is in, so it can already use the page's
    // bridge object. A script that could not be read does not hold this call back.
    if (m_Delegate != nullptr)
        m_Delegate->WebViewDidFinishLoad(webView);
}

void WebViewBridge::WebViewDidFailLoadWithError(UIWebView* webView, int code, const char* localizedDescription)
{
    if (m_Delegate != nullptr)
        m_Delegate->WebViewDidFailLoadWithError(webView, code, localizedDescription);
}

void WebViewBridge::FlushPageQueue()
{
    const std::string queue = m_WebView->StringByEvaluatingJavaScriptFromString("VelmoBridge._fetchQueue();");
    const PlatformObjectRef messages = ParseJSON(queue);
    if (!messages || messages->kind != PlatformObjectKind::Array)
    {
        Log("page queue is no JSON list: " + queue);
        return;
    }
    // The loop needs its own reference to the token and its own message list, because the members
    // are gone once a handler has destroyed the bridge.
    std::weak_ptr<WebViewBridge*> alive = m_Alive;
    for (const PlatformObjectRef& message : messages->elements)
    {
        // Normally the token is freed with the bridge. The null test covers a bridge destroyed
        // while a running response still holds the token.
        if (alive.expired() || *alive.lock() == nullptr)
            return; // a handler closed the page and its bridge
        if (message && message->kind == PlatformObjectKind::Dictionary)
            Dispatch(*message);
    }
}

void WebViewBridge::Dispatch(const PlatformObject& message)
{
    const std::string name = TextOf(message.ObjectForKey("handlerName"));
    const std::string callbackId = TextOf(message.ObjectForKey("callbackId"));
    PlatformObjectRef data = message.ObjectForKey("data");
    Log("received " + (name.empty() ? std::string("(default)") : name) + ": " + JSONText(data));
    const Handler* handler = nullptr;
    if (name.empty())
        handler = m_DefaultHandler ? &m_DefaultHandler : nullptr;
    else if (const auto found = m_Handlers.find(name); found != m_Handlers.end())
        handler = &found->second;
    if (handler == nullptr)
    {
        Log("no handler for message from the page: " + name);
        return;
    }
    std::weak_ptr<WebViewBridge*> alive = m_Alive;
    UIWebView* webView = m_WebView;
    // Everything is captured by value and the bridge only through the token, so a handler may keep
    // this function and call it later or repeatedly. Without a callback id nothing is sent.
    const Response respond = [alive, webView, callbackId](const PlatformObjectRef& value) {
        const auto bridge = alive.lock();
        if (!bridge || *bridge == nullptr || callbackId.empty())
            return;
        const std::string response = JSONText(PlatformDictionaryWithTextKeys(
            {{"responseId", PlatformString(callbackId)}, {"responseData", value ? value : PlatformNull()}}));
        (*bridge)->Log("response: " + response);
        webView->StringByEvaluatingJavaScriptFromString("VelmoBridge._handleMessageFromNative(" + response + ");");
    };
    // The handler may drop the bridge: it works on its own copy.
    const Handler run = *handler;
    // Handlers get a null object for missing data, never a null reference. Nothing may touch a
    // member after this call.
    run(data ? data : PlatformNull(), respond);
}

WebViewBridgePage::WebViewBridgePage(UIWebView& webView, UIWebView::ScriptEvaluator other)
    : m_WebView(webView), m_Other(std::move(other))
{
    // The view owns the evaluator: the token lives exactly as long as the
    // view keeps it, so the driver knows whether the view is still there.
    auto token = std::make_shared<int>(0);
    // A strong reference here would keep the token alive by itself, and the destructor could then
    // call into a freed view.
    m_EvaluatorAlive = token;
    m_WebView.SetScriptEvaluator([this, token](UIWebView&, const std::string& script) { return Evaluate(script); });
}

WebViewBridgePage::~WebViewBridgePage()
{
    // A screen that closed during the page's life has freed its view.
    if (!m_EvaluatorAlive.expired())
        m_WebView.SetScriptEvaluator(nullptr);
}

// Ids run cb_1, cb_2 and so on within one driver. The message must be queued before the load
// starts, because the bridge fetches the queue during that load.
std::string WebViewBridgePage::Call(const std::string& handlerName, const std::string& dataJSON)
{
    const std::string id = "cb_" + std::to_string(m_NextId++);
    std::vector<std::pair<std::string, PlatformObjectRef>> entries;
    if (!handlerName.empty())
        entries.emplace_back("handlerName", PlatformString(handlerName));
    // Text that does not parse as JSON is sent as a plain string instead of being refused.
    if (!dataJSON.empty())
        entries.emplace_back("data", ParseJSON(dataJSON) ? ParseJSON(dataJSON) : PlatformString(dataJSON));
    entries.emplace_back("callbackId", PlatformString(id));
    m_Queue.push_back(PlatformDictionaryWithTextKeys(std::move(entries)));
    std::string queueURL = WebViewBridge::kScheme;
    queueURL.append("://queue");
    m_WebView.StartLoadFromPage(queueURL);
    return id;
}

std::vector<std::string> WebViewBridgePage::Responses(const std::string& callId) const
{
    const auto found = m_Responses.find(callId);
    return found != m_Responses.end() ? found->second : std::vector<std::string>();
}

std::string WebViewBridgePage::Evaluate(const std::string& script)
{
    static const std::string kResponse = "VelmoBridge._handleMessageFromNative(";
    if (script == "typeof VelmoBridge == 'object'")
        return m_PageScript ? "true" : "false";
    if (script == "VelmoBridge._fetchQueue();")
    {
        const std::string text = JSONText(PlatformArray(std::move(m_Queue)));
        // Makes the queue empty whatever state the move left it in, so no call is delivered twice.
        m_Queue.clear();
        return text;
    }
    // Tested before the search for the page script, so a response whose data mentions
    // window.VelmoBridge is still taken as a response.
    if (script.compare(0, kResponse.size(), kResponse) == 0)
    {
        // Cuts off the call's opening text and the two closing characters ");", leaving the JSON
        // object.
        const std::string json = script.substr(kResponse.size(), script.size() - kResponse.size() - 2);
        if (const PlatformObjectRef response = ParseJSON(json))
            m_Responses[TextOf(response->ObjectForKey("responseId"))].push_back(
                JSONText(response->ObjectForKey("responseData")));
        return "";
    }
    if (script.find("window.VelmoBridge") != std::string::npos)
    {
        m_PageScript = true;
        return "";
    }
    return m_Other ? m_Other(m_WebView, script) : std::string();
}
