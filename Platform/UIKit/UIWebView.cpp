#include "Platform/UIKit/UIWebView.h"

void UIWebView::LoadRequest(const std::string& url)
{
    m_URL = url;
    m_HTML.clear();
    m_Loading = true;
}

void UIWebView::LoadHTMLString(const std::string& html, const char*)
{
    m_HTML = html;
    m_Loading = false;
}
