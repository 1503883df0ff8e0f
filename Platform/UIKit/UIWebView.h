#pragma once
// A web view of the stand-in platform. Nothing is drawn and no script runs:
// a load goes through the loader the shell installs (files from disk when
// none is), and its end or failure reaches the delegate on a later turn of
// the main run loop. A load that a newer one supersedes fails with
// kUIWebViewErrorCancelled. Scripts go to an evaluator hook (none: every
// script answers the empty text). Tests tap links or let the page start
// loads itself. Main thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Platform/UIKit/UIControls.h"

class UIWebView;

enum UIWebViewNavigationType
{
    UIWebViewNavigationTypeLinkClicked = 0,
    UIWebViewNavigationTypeFormSubmitted = 1,
    UIWebViewNavigationTypeBackForward = 2,
    UIWebViewNavigationTypeReload = 3,
    UIWebViewNavigationTypeFormResubmitted = 4,
    UIWebViewNavigationTypeOther = 5,
};

// The system's codes for a cancelled load and for a file that is not there,
// is a folder, cannot be read or is over kUIWebViewPageMaxBytes.
enum : int
{
    kUIWebViewErrorCancelled = -999,
    kUIWebViewErrorUnsupportedURL = -1002,
    kUIWebViewErrorFileDoesNotExist = -1100,
    kUIWebViewErrorFileIsDirectory = -1101,
    kUIWebViewErrorCannotReadFile = -1102,
    kUIWebViewErrorFileTooLarge = -1103,
};
const size_t kUIWebViewPageMaxBytes = 16 * 1024 * 1024;

class UIWebViewDelegate
{
public:
    virtual ~UIWebViewDelegate() = default;
    // False refuses the load (nothing is loaded, nothing reported).
    virtual bool WebViewShouldStartLoad(UIWebView*, const std::string& /*url*/, int /*navigationType*/) { return true; }
    virtual void WebViewDidStartLoad(UIWebView*) {}
    virtual void WebViewDidFinishLoad(UIWebView*) {}
    virtual void WebViewDidFailLoad(UIWebView*, const char* /*localizedDescription*/) {}
    // A failure with the system's code; by default the description alone.
    virtual void WebViewDidFailLoadWithError(UIWebView* webView, int /*code*/, const char* localizedDescription)
    {
        WebViewDidFailLoad(webView, localizedDescription);
    }
};

// What a loader hands back: the page's text, or a failure's code and text.
struct UIWebLoadResult
{
    bool succeeded = false;
    int code = 0;
    std::string description;
    std::string body;
};

// Loads one address and calls `done` once, from any thread.
using UIWebLoader = std::function<void(const std::string& url, std::function<void(UIWebLoadResult)> done)>;

// The web view's scroll view: only the settings pages change.
struct UIScrollViewSettings
{
    bool bounces = true;
    bool scrollEnabled = true;
    float decelerationRate = 0.998f; // the normal rate
};

class UIWebView : public UIView
{
public:
    explicit UIWebView(const CGRect& frame);
    ~UIWebView() override;

    // The process-wide loader; null puts back the built-in one, which reads
    // "file://" addresses from disk and refuses every other scheme.
    static void SetLoader(UIWebLoader loader);
    // The built-in loader's step, for shells that add schemes of their own.
    static UIWebLoadResult LoadFile(const std::string& url);

    UIWebViewDelegate* Delegate() const { return m_Delegate; }
    void SetDelegate(UIWebViewDelegate* delegate) { m_Delegate = delegate; }
    bool scalesPageToFit = false;
    bool whiteBackground = false;
    // Bit mask of the data kinds turned into links (0: none).
    int dataDetectorTypes = ~0;
    UIScrollViewSettings& ScrollView() { return m_ScrollView; }

    // Asks the delegate (navigation "other"), then loads.
    void LoadRequest(const std::string& url);
    // The text becomes the page at once; the finish comes on a later turn.
    void LoadHTMLString(const std::string& html, const char* baseURL);
    // Drops the load under way without reporting it.
    void StopLoading();
    const std::string& RequestedURL() const { return m_URL; }
    const std::string& LoadedHTML() const { return m_HTML; }
    bool IsLoading() const { return m_Loading; }

    using ScriptEvaluator = std::function<std::string(UIWebView&, const std::string& script)>;
    void SetScriptEvaluator(ScriptEvaluator evaluator) { m_Evaluator = std::move(evaluator); }
    std::string StringByEvaluatingJavaScriptFromString(const std::string& script);

    // What a user or the page does: a tapped link, or a load the page starts
    // itself. Each asks the delegate first; false when it was refused.
    bool TapLink(const std::string& url);
    bool StartLoadFromPage(const std::string& url);

private:
    bool Navigate(const std::string& url, int navigationType);
    void Start(const std::string& url);
    void CancelPending();

    UIWebViewDelegate* m_Delegate = nullptr;
    std::string m_URL, m_HTML;
    bool m_Loading = false;
    uint64_t m_Generation = 0;
    UIScrollViewSettings m_ScrollView;
    ScriptEvaluator m_Evaluator;
    // Answers that outlive the view are dropped.
    std::shared_ptr<UIWebView*> m_Alive;
};
