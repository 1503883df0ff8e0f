/*
 * Percent-encodes one query text through libcurl and returns it as an owned string.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/NSString+Escape.h"

#include <climits>
#include <curl/curl.h>
#include <memory>

namespace NSStringEscape
{
std::string kz_escapeQueryParameter(const std::string& text)
{
    // curl_easy_escape takes its length as an int, so a longer text answers empty.
    if (text.empty() || text.size() > size_t(INT_MAX))
        return std::string();
    // A null handle is allowed: the escape needs no connection.
    const std::unique_ptr<char, void (*)(void*)> escaped(curl_easy_escape(nullptr, text.data(), int(text.size())),
                                                        &curl_free);
    return escaped ? std::string(escaped.get()) : std::string();
}
}
