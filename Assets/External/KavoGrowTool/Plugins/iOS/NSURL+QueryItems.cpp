/*
 * Splits an address by position, appends the escaped pairs to its query and joins the parts again.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/NSURL+QueryItems.h"

#include "Assets/External/KavoGrowTool/Plugins/iOS/NSString+Escape.h"

namespace NSURLQueryItems
{
std::string kz_URLByAddingQueryParams(const std::string& url,
                                      const std::vector<std::pair<std::string, std::string>>& params)
{
    // The fragment is cut off first, so a "?" inside it is not read as the query's start:
    // "a?x=1#f?g" with the pair k, "v w" becomes "a?x=1&k=v%20w#f?g".
    const size_t hash = url.find('#');
    const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    const std::string head = url.substr(0, hash);
    const size_t mark = head.find('?');
    std::string query = mark == std::string::npos ? std::string() : head.substr(mark + 1);
    for (const auto& param : params)
    {
        if (!query.empty())
            query += '&';
        query += NSStringEscape::kz_escapeQueryParameter(param.first) + "=" +
                 NSStringEscape::kz_escapeQueryParameter(param.second);
    }
    return head.substr(0, mark) + "?" + query + fragment;
}
}
