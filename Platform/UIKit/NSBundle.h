#pragma once
// The application bundle: its folder and its Info.plist (XML or binary
// property list, read with libplist). A missing Info.plist is an empty
// dictionary; a broken one too (no regular file, over the property-list
// bounds of size and nesting, or no dictionary), with the reason kept in
// InfoPlistError. The bundle is the app's own: a broken Info.plist is left
// where it is.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UIKit/PlatformObject.h"

// A string table larger than this is not read (the app's tables are a few
// kilobytes).
const size_t kStringsTableMaxBytes = 4 * 1024 * 1024;

class NSBundle
{
public:
    static NSBundle& MainBundle();
    NSBundle() = default;
    // A bundle over an existing folder (its Info.plist read as above); null
    // when the folder does not exist.
    static std::unique_ptr<NSBundle> BundleWithPath(const std::string& path);
    ~NSBundle();
    NSBundle(const NSBundle&) = delete;
    NSBundle& operator=(const NSBundle&) = delete;

    // Sets the bundle folder and reads "<folder>/Info.plist". False when the
    // file exists but is no property-list dictionary.
    bool SetBundlePath(const std::string& path);
    const std::string& BundlePath() const { return m_Path; }
    const std::string& InfoPlistError() const { return m_Error; }

    // Values of the Info.plist's top-level dictionary; false / empty when the
    // key is missing or holds another kind.
    bool StringForInfoKey(const char* key, std::string& outValue) const;
    bool BoolForInfoKey(const char* key, bool& outValue) const;
    std::vector<std::string> StringArrayForInfoKey(const char* key) const;
    // "<folder>/<name>.<type>" when that file exists, else empty.
    std::string PathForResource(const std::string& name, const std::string& type) const;
    // The text of the key in the string table "<folder>/<ll>.lproj/<table>.strings"
    // (ll: the first preferred language's code, then "en"); lines of
    // "key" = "value"; with \n, \" and \\ escapes. The key itself when no
    // table holds it; a table that is no regular file or is larger than
    // kStringsTableMaxBytes holds nothing (and is named on stderr, once a run).
    std::string LocalizedString(const std::string& key, const std::string& table) const;

private:
    std::string m_Path;
    std::string m_Error;
    void* m_Info = nullptr; // the root dictionary (plist_t)
};

// A property-list file (XML or binary) as platform objects: dictionaries,
// arrays, texts, data, dates, bools ("c"), integers ("q") and reals ("d").
// Null for a missing or unreadable file; an unreadable one (no regular file,
// over the property-list bounds, no dictionary) is named on stderr, once a
// run, as a bundle file the caller goes on without.
PlatformObjectRef PropertyListWithContentsOfFile(const std::string& path);

// Names a file of a bundle its reader goes on without, once a run for each
// path, on stderr: "NSBundle: <why>; going on without it". Every reader of a
// bundle file it cannot do without as it was shipped reports here, a missing
// one included.
void ReportUnusableBundleFileOnce(const std::string& path, const std::string& why);
// The same for a file that is not there: why is "\"<path>\" is missing".
void ReportMissingBundleFileOnce(const std::string& path);
