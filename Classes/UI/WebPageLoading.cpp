/*
 * Fetches pages for web views: http and https addresses go over a WWW connection, anything else
 * goes to UIWebView::LoadFile. Each web request lives in one heap PageLoad that the connection
 * hands back as udata. The header, data and error callbacks fill it under its mutex. The finish
 * callback then posts to the main thread, where the collected state becomes a UIWebLoadResult for
 * the waiting web view.
 */
#include "Classes/UI/WebPageLoading.h"

#include <memory>
#include <mutex>
#include <string>

#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIWebView.h"
#include "Platform/WebConnection/WWWConnection.h"

namespace
{
// A page is held whole as text: a longer one fails to load.
const uint64_t kMaxPageBytes = 16 * 1024 * 1024;

// The system's codes for a failed page request and a bad server answer.
const int kCannotLoadPage = -1004;
const int kBadServerResponse = -1011;

// Created by the loader and freed by the closure that OnPageFinished posts, so the finish callback
// must come exactly once and last.
struct PageLoad
{
    VelmoWWWConnection* connection = nullptr;
    std::function<void(UIWebLoadResult)> done;
    std::mutex mutex;
    int status = 0;
    std::string error;
    std::string body;
};

void OnPageHeaders(void* udata, int32_t status, uint32_t, const char*)
{
    auto* load = static_cast<PageLoad*>(udata);
    std::lock_guard<std::mutex> lock(load->mutex);
    load->status = status;
}

void OnPageError(void* udata, int32_t, const char* text)
{
    auto* load = static_cast<PageLoad*>(udata);
    std::lock_guard<std::mutex> lock(load->mutex);
    // OnPageFinished recognises a failure by a non-empty error, so a null or empty text needs a
    // substitute.
    load->error = text != nullptr && *text != '\0' ? text : "Could not connect to the server.";
}

void OnPageData(void* udata, const void* bytes, uint32_t length, uint32_t)
{
    auto* load = static_cast<PageLoad*>(udata);
    std::lock_guard<std::mutex> lock(load->mutex);
    load->body.append(static_cast<const char*>(bytes), length);
}

void OnPageFinished(void* udata)
{
    auto* load = static_cast<PageLoad*>(udata);
    // The connection goes on the main thread: it cannot end inside its own callback.
    UIApplication::SharedApplication().PostToMainThread([load] {
        std::unique_ptr<PageLoad> owned(load);
        VelmoDestroyWWWConnection(load->connection);
        UIWebLoadResult result;
        // An error outranks any status. Without one, 204 is a page with whatever body came, while
        // 301 or the initial 0 is a bad answer.
        if (!load->error.empty())
        {
            result.code = kCannotLoadPage;
            result.description = load->error;
        }
        else if (load->status < 200 || load->status >= 300)
        {
            result.code = kBadServerResponse;
            result.description = std::string("The server answered ") + std::to_string(load->status) + " " +
                                 VelmoHTTPStatusText(load->status) + ".";
        }
        else
        {
            result.succeeded = true;
            result.body = std::move(load->body);
        }
        load->done(std::move(result));
    });
}

void OnPageSent(void*, uint64_t, uint64_t) {}

const VelmoWWWCallbacks kPageCallbacks = {&OnPageHeaders, &OnPageError, &OnPageData, &OnPageFinished, &OnPageSent};

bool IsWebAddress(const std::string& url)
{
    // The comparison is case-sensitive, and a text shorter than the prefix simply compares
    // unequal.
    return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}
}

void InstallWebPageLoader()
{
    UIWebView::SetLoader([](const std::string& url, std::function<void(UIWebLoadResult)> done) {
        if (!IsWebAddress(url))
        {
            // A file answers before the loader returns; a web page answers later, from the
            // main-thread queue.
            done(UIWebView::LoadFile(url));
            return;
        }
        auto* load = new PageLoad;
        load->done = std::move(done);
        load->connection = VelmoCreateWWWConnection(load, &kPageCallbacks, "GET", nullptr, 0, url.c_str());
        // The limit has to be in place before the request is sent.
        VelmoSetWWWConnectionMaxBodyBytes(load->connection, kMaxPageBytes);
        VelmoSendWWWConnection(load->connection, nullptr, 0, false);
    });
}

void RemoveWebPageLoader()
{
    UIWebView::SetLoader(nullptr);
}
