/*
 * Runs a web view's page loads: a load goes through the installed loader, or straight to disk when
 * there is none, and its outcome is posted to the main thread for the delegate. LoadRequest,
 * TapLink and StartLoadFromPage go through Navigate, which asks the delegate, and Start, which
 * takes a new generation number and hands the loader a completion. The completion carries that
 * number and a weak reference to the view, so an answer for a destroyed view or an overtaken load
 * is dropped.
 */
#include "Platform/UIKit/UIWebView.h"

#include <mutex>

#include "Platform/UIKit/RegularFile.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
// Guards gLoader, which SetLoader replaces and Start copies. An empty gLoader makes Start use
// LoadFile.
std::mutex gLoaderMutex;
UIWebLoader gLoader;

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns a % and the two hex digits after it into one byte: "%2F" gives 2 * 16 + 15 = 47, a slash.
// A % without two hex digits stays as text. Decoded output is not scanned again, so "%2541"
// becomes "%41".
std::string PercentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0)
        {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        }
        else
            out += text[i];
    }
    return out;
}

UIWebLoadResult Failure(int code, const std::string& description)
{
    UIWebLoadResult result;
    result.code = code;
    result.description = description;
    return result;
}
}

UIWebView::UIWebView(const CGRect& frame) : UIView(frame), m_Alive(std::make_shared<UIWebView*>(this)) {}

UIWebView::~UIWebView()
{
    *m_Alive = nullptr;
}

void UIWebView::SetLoader(UIWebLoader loader)
{
    std::lock_guard<std::mutex> lock(gLoaderMutex);
    gLoader = std::move(loader);
}

UIWebLoadResult UIWebView::LoadFile(const std::string& url)
{
    static const std::string kScheme = "file://";
    if (url.compare(0, kScheme.size(), kScheme) != 0)
        return Failure(kUIWebViewErrorUnsupportedURL, "unsupported URL");
    std::string path = url.substr(kScheme.size());
    if (path.compare(0, 9, "localhost") == 0)
        path.erase(0, 9);
    // The page's own query and fragment are no part of the file's name.
    path = PercentDecoded(path.substr(0, path.find_first_of("?#")));
    // A page may link anywhere: a folder, a device or a huge file fails the
    // load instead of blocking or filling memory.
    UIWebLoadResult result;
    int error = 0;
    const RegularFileRead read = ReadRegularFile(path, kUIWebViewPageMaxBytes, result.body, &error);
    if (read == RegularFileRead::Missing)
        return Failure(kUIWebViewErrorFileDoesNotExist, "The requested URL was not found on this server.");
    if (read != RegularFileRead::Read)
    {
        // Missing was answered above; what is neither a folder nor over the limit gets the
        // cannot-read code.
        const int code = read == RegularFileRead::Directory  ? kUIWebViewErrorFileIsDirectory
                         : read == RegularFileRead::TooLarge ? kUIWebViewErrorFileTooLarge
                                                             : kUIWebViewErrorCannotReadFile;
        return Failure(code, path + " " + DescribeRegularFileRead(read, kUIWebViewPageMaxBytes, error));
    }
    result.succeeded = true;
    return result;
}

// Does nothing when no load is running, so callers need not check. The report is posted without a
// generation check: it belongs to the old load and must arrive although a newer one has moved the
// number on.
void UIWebView::CancelPending()
{
    if (!m_Loading)
        return;
    m_Loading = false;
    ++m_Generation;
    std::weak_ptr<UIWebView*> alive = m_Alive;
    UIApplication::SharedApplication().PostToMainThread([alive] {
        const auto view = alive.lock();
        if (view && *view && (*view)->m_Delegate != nullptr)
            (*view)->m_Delegate->WebViewDidFailLoadWithError(*view, kUIWebViewErrorCancelled, "cancelled");
    });
}

void UIWebView::Start(const std::string& url)
{
    CancelPending();
    m_URL = url;
    m_HTML.clear();
    m_Loading = true;
    // Taken before the delegate hears of the start: if that callback stops this load or begins
    // another, the number moves on and this load's answer is ignored.
    const uint64_t generation = ++m_Generation;
    if (m_Delegate != nullptr)
        m_Delegate->WebViewDidStartLoad(this);
    // The loader is copied and then called with the lock released, so it may call SetLoader itself
    // without a deadlock.
    UIWebLoader loader;
    {
        std::lock_guard<std::mutex> lock(gLoaderMutex);
        loader = gLoader;
    }
    std::weak_ptr<UIWebView*> alive = m_Alive;
    auto done = [alive, generation](UIWebLoadResult result) {
        UIApplication::SharedApplication().PostToMainThread([alive, generation, result = std::move(result)] {
            const auto view = alive.lock();
            // The m_Loading test also drops a second answer to the same load.
            if (!view || !*view || (*view)->m_Generation != generation || !(*view)->m_Loading)
                return;
            UIWebView* self = *view;
            // Cleared before the delegate is told, so a load begun inside the callback does not
            // report this finished one as cancelled.
            self->m_Loading = false;
            if (result.succeeded)
            {
                self->m_HTML = result.body;
                if (self->m_Delegate != nullptr)
                    self->m_Delegate->WebViewDidFinishLoad(self);
            }
            else if (self->m_Delegate != nullptr)
                self->m_Delegate->WebViewDidFailLoadWithError(self, result.code, result.description.c_str());
        });
    };
    if (loader)
        loader(url, std::move(done));
    else
        done(LoadFile(url));
}

// A refusal changes nothing: the current page and a load already running go on as they were.
bool UIWebView::Navigate(const std::string& url, int navigationType)
{
    if (m_Delegate != nullptr && !m_Delegate->WebViewShouldStartLoad(this, url, navigationType))
        return false;
    Start(url);
    return true;
}

void UIWebView::LoadRequest(const std::string& url)
{
    Navigate(url, UIWebViewNavigationTypeOther);
}

bool UIWebView::TapLink(const std::string& url)
{
    return Navigate(url, UIWebViewNavigationTypeLinkClicked);
}

bool UIWebView::StartLoadFromPage(const std::string& url)
{
    return Navigate(url, UIWebViewNavigationTypeOther);
}

void UIWebView::LoadHTMLString(const std::string& html, const char*)
{
    CancelPending();
    m_HTML = html;
    // Moves on even when nothing was loading, so that of two strings set in one turn only the
    // later one's finish is reported. m_Loading stays false, so a newer load drops this finish
    // without a cancelled report.
    ++m_Generation;
    std::weak_ptr<UIWebView*> alive = m_Alive;
    const uint64_t generation = m_Generation;
    UIApplication::SharedApplication().PostToMainThread([alive, generation] {
        const auto view = alive.lock();
        if (view && *view && (*view)->m_Generation == generation && (*view)->m_Delegate != nullptr)
            (*view)->m_Delegate->WebViewDidFinishLoad(*view);
    });
}

// The new number makes the loader's answer stale when it comes, and also drops a finish still
// posted by LoadHTMLString.
void UIWebView::StopLoading()
{
    m_Loading = false;
    ++m_Generation;
}

std::string UIWebView::StringByEvaluatingJavaScriptFromString(const std::string& script)
{
    return m_Evaluator ? m_Evaluator(*this, script) : std::string();
}
