#pragma once
// Query pairs added to an address: after its own query (joined with "&"),
// each side escaped, and before its fragment, which stays last.
#include <string>
#include <utility>
#include <vector>

namespace NSURLQueryItems
{
std::string kz_URLByAddingQueryParams(const std::string& url,
                                      const std::vector<std::pair<std::string, std::string>>& params);
}
