#pragma once
// The user's locale and time zone as the stand-in platform knows them: the
// process environment's locale (LC_ALL, then LC_MESSAGES, then LANG, as
// "ll_CC.codeset"; none or "C"/"POSIX" reads as en_US), the preferred
// languages of LANGUAGE ("de:en", each "ll" or "ll_CC") or else the locale's,
// and the local time zone's abbreviation.
#include <string>
#include <vector>

namespace NSLocale
{
std::string LanguageCode(); // "en"
std::string CountryCode();  // "US"; empty when the locale names none
// Most preferred first, as "ll-CC" or "ll"; never empty.
std::vector<std::string> PreferredLanguages();
// Replaces the environment's list (empty: back to the environment).
void SetPreferredLanguagesOverride(std::vector<std::string> languages);
// 1 left to right, 2 right to left (the script of the language's code).
int CharacterDirection(const std::string& language);
}

// The local time zone's abbreviation now ("JST", "UTC").
std::string NSTimeZoneLocalAbbreviation();
