#pragma once
// A web view of the stand-in platform. The web view loads
// nothing: it records the request or HTML it was given, and a test reports
// the load's start, end or failure through its delegate.
#include <functional>
#include <string>

#include "Platform/UIKit/UIControls.h"

class UIWebView;

class UIWebViewDelegate
{
public:
    virtual ~UIWebViewDelegate() = default;
    virtual void WebViewDidStartLoad(UIWebView*) {}
    virtual void WebViewDidFinishLoad(UIWebView*) {}
    virtual void WebViewDidFailLoad(UIWebView*, const char* localizedDescription) = 0;
};

class UIWebView : public UIView
{
public:
    using UIView::UIView;
    UIWebViewDelegate* Delegate() const { return m_Delegate; }
    void SetDelegate(UIWebViewDelegate* delegate) { m_Delegate = delegate; }
    bool scalesPageToFit = false;
    bool whiteBackground = false;
    void LoadRequest(const std::string& url);
    void LoadHTMLString(const std::string& html, const char* baseURL);
    const std::string& RequestedURL() const { return m_URL; }
    const std::string& LoadedHTML() const { return m_HTML; }
    bool IsLoading() const { return m_Loading; }

private:
    UIWebViewDelegate* m_Delegate = nullptr;
    std::string m_URL, m_HTML;
    bool m_Loading = false;
};
