/*
 * Reads a bundle directory: Info.plist values, resource paths and localized texts; it also turns
 * property-list files into platform objects. SetBundlePath parses Info.plist into a tree the
 * bundle owns, and the info getters look keys up in that tree. Localized lookups instead read the
 * strings file anew at each call, first for the user's language, then for English. Unusable string
 * tables and broken property lists opened by path are named once on standard error, and the caller
 * gets the key or null back.
 */
#include "Platform/UIKit/NSBundle.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include <plist/plist.h>

#include "Platform/UIKit/NSLocale.h"
#include "Platform/UIKit/PropertyListFile.h"
#include "Platform/UIKit/RegularFile.h"

namespace
{
// A bundle file that cannot be used is named once a run, however often it is
// asked for (a string table is looked up at every text); the caller goes on
// without it.
void ReportUnusableFileOnce(const std::string& path, const std::string& why)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Keyed by path alone: a second, different complaint about the same file stays silent.
        if (!reported.insert(path).second)
            return;
    }
    std::fprintf(stderr, "NSBundle: %s; going on without it\n", why.c_str());
}
}

void ReportUnusableBundleFileOnce(const std::string& path, const std::string& why)
{
    ReportUnusableFileOnce(path, why);
}

void ReportMissingBundleFileOnce(const std::string& path)
{
    ReportUnusableFileOnce(path, "\"" + path + "\" is missing");
}

NSBundle& NSBundle::MainBundle()
{
    static NSBundle bundle;
    return bundle;
}

std::unique_ptr<NSBundle> NSBundle::BundleWithPath(const std::string& path)
{
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    auto bundle = std::make_unique<NSBundle>();
    // The result is not checked: a directory with a broken Info.plist still makes a bundle, so
    // null means only that the path is not a directory.
    bundle->SetBundlePath(path);
    return bundle;
}

NSBundle::~NSBundle()
{
    if (m_Info != nullptr)
        plist_free(static_cast<plist_t>(m_Info));
}

bool NSBundle::SetBundlePath(const std::string& path)
{
    // The bundle owns the parsed tree, so a second call frees the old one first.
    if (m_Info != nullptr)
        plist_free(static_cast<plist_t>(m_Info));
    m_Info = nullptr;
    m_Error.clear();
    m_Path = path;
    plist_t root = nullptr;
    const PropertyListReadResult result = ReadPropertyListDictionary(path + "/Info.plist", root, m_Error);
    m_Info = root;
    // Only Broken counts as failure; other results are accepted, and the getters cope with a null
    // tree.
    return result != PropertyListReadResult::Broken;
}

bool NSBundle::StringForInfoKey(const char* key, std::string& outValue) const
{
    plist_t node = m_Info != nullptr ? plist_dict_get_item(static_cast<plist_t>(m_Info), key) : nullptr;
    // A key that exists with another type counts as absent, and outValue is left as it was.
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return false;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    outValue.assign(text != nullptr ? text : "", size_t(length));
    return true;
}

bool NSBundle::BoolForInfoKey(const char* key, bool& outValue) const
{
    plist_t node = m_Info != nullptr ? plist_dict_get_item(static_cast<plist_t>(m_Info), key) : nullptr;
    if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN)
        return false;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    outValue = value != 0;
    return true;
}

// Elements that are not strings are skipped, so an array of "a", 5, "b" gives two texts and
// positions may shift against the plist.
std::vector<std::string> NSBundle::StringArrayForInfoKey(const char* key) const
{
    std::vector<std::string> result;
    plist_t node = m_Info != nullptr ? plist_dict_get_item(static_cast<plist_t>(m_Info), key) : nullptr;
    if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY)
        return result;
    for (uint32_t i = 0, count = plist_array_get_size(node); i < count; ++i)
    {
        plist_t item = plist_array_get_item(node, i);
        if (plist_get_node_type(item) != PLIST_STRING)
            continue;
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(item, &length);
        result.emplace_back(text != nullptr ? text : "", size_t(length));
    }
    return result;
}

std::string NSBundle::PathForResource(const std::string& name, const std::string& type) const
{
    if (m_Path.empty() || name.empty())
        return std::string();
    // Name "Icon" with type "png" ends in /Icon.png; with an empty type no dot is added. Only a
    // regular file counts, so a directory of that name gives an empty string.
    const std::string path = m_Path + "/" + name + (type.empty() ? "" : "." + type);
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? path : std::string();
}

namespace
{
// Builds the platform object for a node and, by recursion, for what it contains. The root has
// depth 0; nodes deeper than 64 give null and are left out of their container, which bounds the
// recursion on deeply nested files.
PlatformObjectRef FromNode(plist_t node, int depth)
{
    if (node == nullptr || depth > 64)
        return nullptr;
    switch (plist_get_node_type(node))
    {
        case PLIST_DICT:
        {
            std::vector<std::pair<std::string, PlatformObjectRef>> entries;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            for (;;)
            {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iterator, &key, &value);
                if (key == nullptr)
                    break;
                if (PlatformObjectRef object = FromNode(value, depth + 1))
                    entries.emplace_back(key, std::move(object));
                // The iterator hands out a key the caller must free, while the value stays owned
                // by the tree.
                std::free(key);
            }
            std::free(iterator);
            return PlatformDictionaryWithTextKeys(std::move(entries));
        }
        case PLIST_ARRAY:
        {
            std::vector<PlatformObjectRef> elements;
            for (uint32_t i = 0, count = plist_array_get_size(node); i < count; ++i)
                if (PlatformObjectRef object = FromNode(plist_array_get_item(node, i), depth + 1))
                    elements.push_back(std::move(object));
            return PlatformArray(std::move(elements));
        }
        case PLIST_STRING:
        {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return PlatformString(std::string(text != nullptr ? text : "", size_t(length)));
        }
        case PLIST_BOOLEAN:
        {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return PlatformBool(value != 0);
        }
        case PLIST_UINT:
        {
            // Integers are kept as 64 bits; negative ones come back in two's complement.
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return PlatformInteger(static_cast<int64_t>(value));
        }
        case PLIST_REAL:
        {
            double value = 0;
            plist_get_real_val(node, &value);
            return PlatformDouble(value);
        }
        case PLIST_DATA:
        {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            return PlatformData(std::vector<uint8_t>(bytes, bytes + length));
        }
        // Dates and other remaining types become a placeholder object rather than null, so their
        // keys and array positions are kept.
        default: return PlatformOther();
    }
}
}

PlatformObjectRef PropertyListWithContentsOfFile(const std::string& path)
{
    plist_t root = nullptr;
    std::string error;
    const PropertyListReadResult result = ReadPropertyListDictionary(path, root, error);
    // Only a broken file is reported here; other failures return null without a message.
    if (result != PropertyListReadResult::Read)
    {
        if (result == PropertyListReadResult::Broken)
            ReportUnusableFileOnce(path, error);
        plist_free(root);
        return nullptr;
    }
    PlatformObjectRef object = FromNode(root, 0);
    plist_free(root);
    return object;
}

namespace
{
// One quoted text from position i (at the opening quote); false when unclosed.
bool ReadQuoted(const std::string& text, size_t& i, std::string& out)
{
    out.clear();
    // Starts after the opening quote and leaves i just past the closing one, where the caller goes
    // on.
    for (++i; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == '"')
        {
            ++i;
            return true;
        }
        if (c == '\\' && i + 1 < text.size())
        {
            c = text[++i];
            // Backslash n and t become newline and tab; any other escaped character stands for
            // itself, which is how a quote gets into a text.
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            continue;
        }
        out += c;
    }
    return false;
}

bool LookUpStringsFile(const std::string& path, const std::string& key, std::string& outValue, bool* outMissing = nullptr)
{
    std::string text;
    int error = 0;
    const RegularFileRead read = ReadRegularFile(path, kStringsTableMaxBytes, text, &error);
    if (outMissing != nullptr)
        *outMissing = read == RegularFileRead::Missing;
    if (read != RegularFileRead::Read)
    {
        if (read != RegularFileRead::Missing)
            ReportUnusableFileOnce(path, "\"" + path + "\" " + DescribeRegularFileRead(read, kStringsTableMaxBytes, error));
        return false;
    }
    size_t i = 0;
    std::string name, value;
    // Each pass reads one entry of the form "name" = "value"; and the first that departs from it
    // ends the search with false, even if the key comes later.
    while ((i = text.find('"', i)) != std::string::npos)
    {
        if (!ReadQuoted(text, i, name))
            return false;
        const size_t equals = text.find_first_not_of(" \t\r\n", i);
        if (equals == std::string::npos || text[equals] != '=')
            return false;
        i = text.find_first_not_of(" \t\r\n", equals + 1);
        if (i == std::string::npos || text[i] != '"' || !ReadQuoted(text, i, value))
            return false;
        if (name == key)
        {
            outValue = value;
            return true;
        }
        // Searched from behind the value, so a semicolon inside the quotes does not end the entry.
        i = text.find(';', i);
        if (i == std::string::npos)
            return false;
    }
    return false;
}
}

std::string NSBundle::LocalizedString(const std::string& key, const std::string& table) const
{
    if (m_Path.empty())
        return key;
    const std::string first = NSLocale::PreferredLanguages().front();
    // "pt-BR" and "pt_BR" both become "pt"; a plain "en" has no separator, so substr gets npos and
    // keeps it whole.
    const std::string language = first.substr(0, first.find_first_of("-_"));
    std::string value;
    // A table of the user's language may be missing; the development
    // language's is the one a bundle ships, so its absence is named.
    bool missing = false;
    for (const std::string& folder : {language, std::string("en")})
    {
        if (LookUpStringsFile(m_Path + "/" + folder + ".lproj/" + table + ".strings", key, value, &missing))
            return value;
    }
    // Holds the outcome of the last folder tried, which is en; a table that exists but lacks the
    // key is not reported.
    if (missing)
        ReportMissingBundleFileOnce(m_Path + "/en.lproj/" + table + ".strings");
    return key;
}
