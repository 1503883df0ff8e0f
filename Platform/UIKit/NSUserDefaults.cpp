#include "Platform/UIKit/NSUserDefaults.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <plist/plist.h>

#include "Platform/UIKit/PropertyListFile.h"
#include "Platform/UIKit/RegularFile.h"

namespace
{
std::string gStandardPath;
std::unique_ptr<NSUserDefaults> gStandard;

plist_t Root(void* root)
{
    return static_cast<plist_t>(root);
}
}

NSUserDefaults::NSUserDefaults(std::string filePath) : m_Path(std::move(filePath)), m_Root(nullptr)
{
    if (m_Path.empty())
    {
        m_Root = plist_new_dict();
        return;
    }
    // A write killed before its rename left its temporary file: the file
    // itself holds the last whole write.
    RemoveStrayTemporaryFiles(m_Path);
    plist_t root = nullptr;
    if (ReadPropertyListDictionary(m_Path, root, m_Error) == PropertyListReadResult::Broken)
    {
        // Kept for a person to look at; the next write starts a good file.
        // An earlier copy is kept too: the first name of the row that is free,
        // the last one replaced once all are taken.
        std::string aside = m_Path + ".broken";
        struct stat taken;
        for (int copy = 2; copy <= kMaxBrokenCopies && lstat(aside.c_str(), &taken) == 0; ++copy)
            aside = m_Path + ".broken-" + std::to_string(copy);
        if (std::rename(m_Path.c_str(), aside.c_str()) == 0)
            m_Error += "; moved to \"" + aside + "\"";
        std::fprintf(stderr, "NSUserDefaults: %s\n", m_Error.c_str());
    }
    m_Root = root;
}

NSUserDefaults::~NSUserDefaults()
{
    plist_free(Root(m_Root));
}

NSUserDefaults& NSUserDefaults::StandardUserDefaults()
{
    if (!gStandard)
        gStandard = std::make_unique<NSUserDefaults>(gStandardPath);
    return *gStandard;
}

void NSUserDefaults::SetStandardFilePath(const std::string& filePath)
{
    gStandardPath = filePath;
}

void NSUserDefaults::ResetStandardUserDefaults()
{
    gStandard.reset();
}

NSUserDefaults::Value NSUserDefaults::ValueForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Value value;
    plist_t node = plist_dict_get_item(Root(m_Root), key.c_str());
    if (node == nullptr)
        return value;
    switch (plist_get_node_type(node))
    {
        case PLIST_UINT:
        {
            // Integers are stored as 64-bit two's complement.
            uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            value.kind = Kind::Integer;
            value.integer = int64_t(bits);
            break;
        }
        case PLIST_REAL:
            value.kind = Kind::Real;
            plist_get_real_val(node, &value.real);
            break;
        case PLIST_BOOLEAN:
        {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            value.kind = Kind::Boolean;
            value.boolean = flag != 0;
            break;
        }
        case PLIST_STRING:
        {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            value.kind = Kind::String;
            value.text.assign(text != nullptr ? text : "", size_t(length));
            break;
        }
        default:
            value.kind = Kind::Other;
            break;
    }
    return value;
}

bool NSUserDefaults::HasKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return plist_dict_get_item(Root(m_Root), key.c_str()) != nullptr;
}

void NSUserDefaults::Set(const std::string& key, void* node)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    plist_dict_set_item(Root(m_Root), key.c_str(), static_cast<plist_t>(node));
    m_Dirty = true;
}

void NSUserDefaults::SetInteger(const std::string& key, int64_t value)
{
    Set(key, plist_new_uint(uint64_t(value)));
}

void NSUserDefaults::SetReal(const std::string& key, double value)
{
    Set(key, plist_new_real(value));
}

void NSUserDefaults::SetBool(const std::string& key, bool value)
{
    Set(key, plist_new_bool(value ? 1 : 0));
}

void NSUserDefaults::SetString(const std::string& key, const std::string& value)
{
    Set(key, plist_new_string(value.c_str()));
}

bool NSUserDefaults::Synchronize()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Path.empty() || !m_Dirty)
        return true;
    std::string error;
    if (!WritePropertyListAtomically(m_Path, Root(m_Root), error))
    {
        m_Error = error;
        return false;
    }
    m_Dirty = false;
    m_Error.clear();
    return true;
}

std::string NSUserDefaults::LastError() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Error;
}
