#include "Platform/UIKit/NSLocale.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace
{
struct LocaleName
{
    std::string language, country;
};

// "ll_CC.codeset@modifier" (also "ll-CC") into its language and country.
LocaleName ParseLocale(const std::string& text)
{
    std::string name = text.substr(0, text.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return {"en", "US"};
    const size_t separator = name.find_first_of("_-");
    LocaleName locale{name.substr(0, separator), separator == std::string::npos ? std::string() : name.substr(separator + 1)};
    return locale.language.empty() ? LocaleName{"en", "US"} : locale;
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

LocaleName CurrentLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const std::string value = Environment(name);
        if (!value.empty())
            return ParseLocale(value);
    }
    return {"en", "US"};
}

std::string Tag(const LocaleName& locale)
{
    return locale.country.empty() ? locale.language : locale.language + "-" + locale.country;
}
}

namespace NSLocale
{
std::string LanguageCode()
{
    return CurrentLocale().language;
}

std::string CountryCode()
{
    return CurrentLocale().country;
}

namespace
{
std::vector<std::string> gLanguagesOverride;
}

void SetPreferredLanguagesOverride(std::vector<std::string> languages)
{
    gLanguagesOverride = std::move(languages);
}

int CharacterDirection(const std::string& language)
{
    static const char* const kRightToLeft[] = {"ar", "arc", "ckb", "dv", "fa", "he", "iw", "ks", "ps", "sd", "ug", "ur", "yi"};
    const std::string code = language.substr(0, language.find_first_of("-_"));
    for (const char* rtl : kRightToLeft)
    {
        if (code == rtl)
            return 2;
    }
    return 1;
}

std::vector<std::string> PreferredLanguages()
{
    if (!gLanguagesOverride.empty())
        return gLanguagesOverride;
    std::vector<std::string> languages;
    const std::string list = Environment("LANGUAGE");
    for (size_t start = 0; start < list.size();)
    {
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            languages.push_back(Tag(ParseLocale(list.substr(start, end - start))));
        start = end + 1;
    }
    if (languages.empty())
        languages.push_back(Tag(CurrentLocale()));
    return languages;
}
}

std::string NSTimeZoneLocalAbbreviation()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr || local.tm_zone == nullptr)
        return "UTC";
    return local.tm_zone;
}
