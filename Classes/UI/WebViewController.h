#pragma once
// A minimal in-app browser: a web view and a "Close" button on the key
// window, the status bar shown while it is open, an error page of its own.
#include <memory>
#include <string>

#include "Platform/UIKit/UIWebView.h"

class WebViewController final : public UIWebViewDelegate
{
public:
    WebViewController();
    ~WebViewController() override;

    void Load(const char* url);
    void Action(); // the Close button

    void WebViewDidFailLoad(UIWebView* webView, const char* localizedDescription) override;

    UIWebView* WebView() const { return m_WebView.get(); }
    UIButton* CloseButton() const { return m_CloseButton.get(); }

private:
    std::unique_ptr<UIWebView> m_WebView;
    std::unique_ptr<UIButton> m_CloseButton;
    bool m_PausedPlayer = false;
};

// How the controller reads and sets the player's pause state (the player's
// own functions unless a test installs others; null restores them).
struct WebViewPlayerPause
{
    int (*get)();
    void (*set)(int state);
};
void SetWebViewPlayerPause(const WebViewPlayerPause* pause);

// The text with the characters HTML gives meaning to (&, <, >, ", ') escaped.
std::string EscapeHTMLText(const std::string& text);
