#pragma once
// Texts made safe as a query key or value: every byte but A-Z, a-z, 0-9 and
// "-._~" is written as "%XX" (UTF-8 bytes, upper-case hex).
#include <string>

namespace NSStringEscape
{
std::string kz_escapeQueryParameter(const std::string& text);
}
