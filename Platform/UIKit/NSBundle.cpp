#include "Platform/UIKit/NSBundle.h"

#include <sys/stat.h>

#include <plist/plist.h>

#include "Platform/UIKit/PropertyListFile.h"

NSBundle& NSBundle::MainBundle()
{
    static NSBundle bundle;
    return bundle;
}

NSBundle::~NSBundle()
{
    if (m_Info != nullptr)
        plist_free(static_cast<plist_t>(m_Info));
}

bool NSBundle::SetBundlePath(const std::string& path)
{
    if (m_Info != nullptr)
        plist_free(static_cast<plist_t>(m_Info));
    m_Info = nullptr;
    m_Error.clear();
    m_Path = path;
    plist_t root = nullptr;
    const PropertyListReadResult result = ReadPropertyListDictionary(path + "/Info.plist", root, m_Error);
    m_Info = root;
    return result != PropertyListReadResult::Broken;
}

bool NSBundle::StringForInfoKey(const char* key, std::string& outValue) const
{
    plist_t node = m_Info != nullptr ? plist_dict_get_item(static_cast<plist_t>(m_Info), key) : nullptr;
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
    const std::string path = m_Path + "/" + name + (type.empty() ? "" : "." + type);
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? path : std::string();
}
