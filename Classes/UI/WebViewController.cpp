/*
 * Shows a page over the game and keeps the player paused meanwhile. Load attaches the web view and
 * the button to the key window and starts the request; Action detaches them and lets the player
 * run again. The pause state is read and set through the gPause function table, and m_PausedPlayer
 * records whether the current pause belongs to this controller.
 */
#include "Classes/UI/WebViewController.h"

#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Player/Player.h"

namespace
{
int CurrentPauseState()
{
    return GetPlayerPauseState();
}

void SetPlayerPauseNotifying(int state)
{
    SetPlayerPause(static_cast<PlayerPauseState>(state), true);
}

const WebViewPlayerPause kPlayerPause = {&CurrentPauseState, &SetPlayerPauseNotifying};
const WebViewPlayerPause* gPause = &kPlayerPause;
}

void SetWebViewPlayerPause(const WebViewPlayerPause* pause)
{
    // Only the pointer is kept, so an installed table must stay alive until it is replaced.
    gPause = pause != nullptr ? pause : &kPlayerPause;
}

WebViewController::WebViewController()
    : m_WebView(std::make_unique<UIWebView>(CGRect{0, 16, 320, 432})),
      m_CloseButton(std::make_unique<UIButton>(CGRect{0, 448, 320, 32}))
{
    m_WebView->whiteBackground = true;
    m_WebView->scalesPageToFit = true;
    m_WebView->SetDelegate(this);
    m_CloseButton->title = "Close";
    m_CloseButton->clearBackground = true;
    m_CloseButton->touchUpInside = [this] { Action(); };
}

WebViewController::~WebViewController()
{
    // The web view was given a plain pointer to this object, so it is cleared before the members
    // go.
    m_WebView->SetDelegate(nullptr);
    m_WebView->RemoveFromSuperview();
    m_CloseButton->RemoveFromSuperview();
}

void WebViewController::Load(const char* url)
{
    UIApplication& application = UIApplication::SharedApplication();
    if (UIWindow* window = application.KeyWindow())
    {
        window->AddSubview(m_WebView.get());
        window->AddSubview(m_CloseButton.get());
    }
    application.SetStatusBarHidden(false);
    // The page covers the game: a running player waits while it is open.
    if (!m_PausedPlayer && gPause->get() == kPlayerRunning)
    {
        // Skipped when the player is already paused, be it by someone else or by an earlier Load.
        // In the first case the flag stays false and Action leaves that pause alone.
        gPause->set(kPlayerPaused);
        m_PausedPlayer = true;
    }
    m_WebView->LoadRequest(url != nullptr ? url : "");
}

void WebViewController::Action()
{
    m_WebView->RemoveFromSuperview();
    m_CloseButton->RemoveFromSuperview();
    UIApplication::SharedApplication().SetStatusBarHidden(true);
    // Only a pause of our own is undone: another pause (the application in
    // the background, a movie) keeps the player paused.
    if (m_PausedPlayer)
    {
        m_PausedPlayer = false;
        gPause->set(kPlayerRunning);
    }
}

void WebViewController::WebViewDidFailLoad(UIWebView* webView, const char* localizedDescription)
{
    // The description may contain characters such as & or <, which would otherwise be read as part
    // of the page.
    const std::string html = "<html><center><font size=+5 color='red'>An error occurred:<br>" +
                             EscapeHTMLText(localizedDescription != nullptr ? localizedDescription : "") +
                             "</font></center></html>";
    webView->LoadHTMLString(html, nullptr);
}

std::string EscapeHTMLText(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the ampersand of an entity just written is not escaped again:
    // a&b grows from 3 to 7 characters.
    for (char c : text)
    {
        switch (c)
        {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c; break;
        }
    }
    return escaped;
}
