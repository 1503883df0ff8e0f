#include "Platform/UIKit/PropertyListFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/UIKit/RegularFile.h"

namespace
{
bool StartsWith(const char* bytes, size_t size, size_t at, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return size - at >= length && std::memcmp(bytes + at, prefix, length) == 0;
}

// The nesting of XML text, counted over its tags only (comments, CDATA
// sections, declarations and processing instructions skipped): at most
// maxDepth dictionaries and arrays, and no more than the <plist> element and
// one leaf element besides. Text that ends inside a construct stops the count
// there: the parser refuses it.
bool XmlNestingWithin(const char* bytes, size_t size, int maxDepth)
{
    std::vector<bool> open; // per open element: a dictionary or array
    int containers = 0;
    size_t at = 0;
    const auto skipPast = [&](size_t from, const char* end) {
        const char* found = static_cast<const char*>(memmem(bytes + from, size - from, end, std::strlen(end)));
        if (found == nullptr)
            return false;
        at = size_t(found - bytes) + std::strlen(end);
        return true;
    };
    while (at < size)
    {
        const char* start = static_cast<const char*>(std::memchr(bytes + at, '<', size - at));
        if (start == nullptr)
            break;
        at = size_t(start - bytes);
        if (StartsWith(bytes, size, at, "<!--"))
        {
            if (!skipPast(at + 4, "-->"))
                break;
            continue;
        }
        if (StartsWith(bytes, size, at, "<![CDATA["))
        {
            if (!skipPast(at + 9, "]]>"))
                break;
            continue;
        }
        if (StartsWith(bytes, size, at, "<?") || StartsWith(bytes, size, at, "<!"))
        {
            if (!skipPast(at + 2, StartsWith(bytes, size, at, "<?") ? "?>" : ">"))
                break;
            continue;
        }
        if (size - at < 2)
            break;
        const char* close = static_cast<const char*>(std::memchr(bytes + at + 1, '>', size - at - 1));
        if (close == nullptr)
            break;
        const char* name = bytes + at + 1;
        at = size_t(close - bytes) + 1;
        if (*name == '/')
        {
            // A stray closing tag lends no room for more levels.
            if (!open.empty())
            {
                containers -= open.back() ? 1 : 0;
                open.pop_back();
            }
            continue;
        }
        if (close[-1] == '/')
            continue; // empty element
        size_t length = 0;
        while (name + length < close && name[length] != ' ' && name[length] != '\t' && name[length] != '\r' &&
               name[length] != '\n')
            ++length;
        const std::string tag(name, length);
        const bool container = tag == "dict" || tag == "array";
        open.push_back(container);
        containers += container ? 1 : 0;
        if (containers > maxDepth || open.size() > size_t(maxDepth) + 2)
            return false;
    }
    return true;
}

// A big-endian unsigned integer of width bytes (1 to 8).
uint64_t BigEndian(const uint8_t* bytes, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// The object table of a binary property list ("bplist00"): the trailer's
// sizes and counts, each checked against the bytes that hold them.
class BinaryObjects
{
public:
    bool Open(const uint8_t* bytes, size_t size)
    {
        if (size < 8 + 32)
            return false;
        const uint8_t* trailer = bytes + size - 32;
        m_Bytes = bytes;
        m_OffsetSize = trailer[6];
        m_RefSize = trailer[7];
        m_Count = BigEndian(trailer + 8, 8);
        m_Top = BigEndian(trailer + 16, 8);
        m_Table = BigEndian(trailer + 24, 8);
        return m_OffsetSize >= 1 && m_OffsetSize <= 8 && m_RefSize >= 1 && m_RefSize <= 8 && m_Table >= 8 &&
               m_Table <= size - 32 && m_Count > 0 && m_Count <= (size - 32 - m_Table) / m_OffsetSize && m_Top < m_Count;
    }
    uint64_t Count() const { return m_Count; }
    uint64_t Top() const { return m_Top; }

    // Whether the object is a dictionary, array or set, and the objects it
    // refers to (none for the other kinds); false when its bytes do not lie
    // inside the objects' bytes.
    bool Children(uint64_t object, bool& outContainer, std::vector<uint64_t>& outChildren) const
    {
        outChildren.clear();
        outContainer = false;
        const uint64_t offset = BigEndian(m_Bytes + m_Table + object * m_OffsetSize, m_OffsetSize);
        if (offset < 8 || offset >= m_Table)
            return false;
        const uint8_t marker = m_Bytes[offset];
        const int kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD)
            return true;
        outContainer = true;
        uint64_t at = offset + 1;
        uint64_t count = marker & 0x0F;
        if (count == 0x0F)
        {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (at >= m_Table || (m_Bytes[at] >> 4) != 0x1 || (m_Bytes[at] & 0x0F) > 3)
                return false;
            const uint64_t width = uint64_t(1) << (m_Bytes[at] & 0x0F);
            if (width > m_Table - at - 1)
                return false;
            count = BigEndian(m_Bytes + at + 1, size_t(width));
            at += 1 + width;
        }
        // A dictionary holds its key references, then its value references.
        const uint64_t room = (m_Table - at) / m_RefSize;
        if (count > room || (kind == 0xD && count > room / 2))
            return false;
        const uint64_t references = kind == 0xD ? count * 2 : count;
        outChildren.reserve(size_t(references));
        for (uint64_t i = 0; i < references; ++i)
        {
            const uint64_t child = BigEndian(m_Bytes + at + i * m_RefSize, m_RefSize);
            if (child >= m_Count)
                return false;
            outChildren.push_back(child);
        }
        return true;
    }

private:
    const uint8_t* m_Bytes = nullptr;
    size_t m_OffsetSize = 0;
    size_t m_RefSize = 0;
    uint64_t m_Count = 0;
    uint64_t m_Top = 0;
    uint64_t m_Table = 0;
};

// The container levels from the top object down, walked without recursion.
// Each object's height is kept once known, so an object shared by many
// containers is walked once, and one that contains itself is refused.
bool BinaryNestingWithin(const uint8_t* bytes, size_t size, int maxDepth)
{
    BinaryObjects objects;
    if (!objects.Open(bytes, size))
        return false;
    enum : uint8_t { kUnseen, kOpen, kDone };
    std::vector<uint8_t> state(size_t(objects.Count()), kUnseen);
    std::vector<int> height(size_t(objects.Count()), 0); // container levels at and below the object
    struct Level
    {
        uint64_t object;
        std::vector<uint64_t> children;
        size_t next;
    };
    std::vector<Level> path; // the open containers, the top object first
    const auto enter = [&](uint64_t object) {
        Level level{object, {}, 0};
        bool container = false;
        if (!objects.Children(object, container, level.children))
            return false;
        if (!container)
        {
            state[size_t(object)] = kDone;
            return true;
        }
        if (path.size() + 1 > size_t(maxDepth))
            return false;
        state[size_t(object)] = kOpen;
        path.push_back(std::move(level));
        return true;
    };
    if (!enter(objects.Top()))
        return false;
    while (!path.empty())
    {
        Level& level = path.back();
        if (level.next == level.children.size())
        {
            int below = 0;
            for (uint64_t child : level.children)
                below = std::max(below, height[size_t(child)]);
            height[size_t(level.object)] = below + 1;
            state[size_t(level.object)] = kDone;
            path.pop_back();
            continue;
        }
        const uint64_t child = level.children[level.next++];
        if (state[size_t(child)] == kOpen)
            return false;
        if (state[size_t(child)] == kDone)
        {
            if (path.size() + size_t(height[size_t(child)]) > size_t(maxDepth))
                return false;
            continue;
        }
        if (!enter(child))
            return false;
    }
    return true;
}

// Binary bytes start "bplist00"; anything else is taken for XML.
bool PropertyListNestingWithin(const char* bytes, size_t size, int maxDepth)
{
    if (StartsWith(bytes, size, 0, "bplist00"))
        return BinaryNestingWithin(reinterpret_cast<const uint8_t*>(bytes), size, maxDepth);
    return XmlNestingWithin(bytes, size, maxDepth);
}
}

PropertyListReadResult ReadPropertyListDictionary(const std::string& path, plist_t& outRoot, std::string& outError)
{
    outRoot = nullptr;
    std::string bytes;
    int error = 0;
    const RegularFileRead read = ReadRegularFile(path, kPropertyListMaxBytes, bytes, &error);
    if (read == RegularFileRead::Missing)
    {
        outRoot = plist_new_dict();
        return PropertyListReadResult::Missing;
    }
    outRoot = plist_new_dict();
    if (read != RegularFileRead::Read)
    {
        outError = "\"" + path + "\" " + DescribeRegularFileRead(read, kPropertyListMaxBytes, error);
        return PropertyListReadResult::Broken;
    }
    if (!PropertyListNestingWithin(bytes.data(), bytes.size(), kPropertyListMaxDepth))
    {
        const bool binary = StartsWith(bytes.data(), bytes.size(), 0, "bplist00");
        outError = "\"" + path + "\" nests deeper than " + std::to_string(kPropertyListMaxDepth) + " levels" +
                   (binary ? " or its object table is damaged" : "");
        return PropertyListReadResult::Broken;
    }
    plist_t root = nullptr;
    if (!bytes.empty())
        plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
    {
        if (root != nullptr)
            plist_free(root);
        outError = "\"" + path + "\" is no property-list dictionary";
        return PropertyListReadResult::Broken;
    }
    plist_free(outRoot);
    outRoot = root;
    return PropertyListReadResult::Read;
}

bool WritePropertyListAtomically(const std::string& path, plist_t root, std::string& outError)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (xml == nullptr)
    {
        outError = "cannot encode the property list for \"" + path + "\"";
        return false;
    }
    const bool written = WriteFileAtomically(path, xml, length, 0600, outError);
    plist_to_xml_free(xml);
    return written;
}
