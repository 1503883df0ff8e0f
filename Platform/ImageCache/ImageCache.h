#pragma once
// Pictures from web addresses for buttons: fetched once through the host's
// URL connection, kept on disk in the caches folder and decoded by UIImage
// off the main thread (a download on its connection's thread, a cached copy
// on a thread of its own), so no picture holds the frame loop. The answer
// always comes on a later turn of the main run loop. Main thread.
#include <functional>
#include <memory>
#include <string>

#include "Platform/UIKit/UIControls.h"

namespace ImageCache
{
// The folder the pictures are kept in, one file per address (made on first
// use). The shell sets it to "ImageCache" in the app's caches folder at
// start-up; until then (a host without the shell) the temporary folder's.
void SetCacheFolder(const std::string& folder);
std::string CacheFolder();

// Answers the picture, or null with the reason.
using Completion = std::function<void(UIImageRef image, const std::string& error)>;
// Sets the button's normal-state picture from the address (from the cache
// when it is there) and then calls the completion; on failure the button's
// picture is left as it was, and the error says why ("the download is a CMYK
// JPEG, ..."). A button gone by then is left alone. The caller bounds the
// picture by what its use needs: at most maxDimension pixels on a side
// (refused from its header before the pixels are allocated) and the bytes
// such a picture can take (UIImageMaxBytesForDimension), downloaded or
// cached. A cached copy that no longer decodes is removed and fetched again.
void SetButtonImageFromURL(const std::weak_ptr<UIButton>& button, const std::string& url, int maxDimension,
                           Completion completion);
// Fetches not yet answered: downloading, reading the cache or decoding.
int PendingDownloads();
}
