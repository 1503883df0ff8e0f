#include "Platform/UIKit/PropertyListFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/UIKit/RegularFile.h"

namespace
{
// The entities of one text piece the reader is given: each costs a move of
// the rest of the piece (see XmlPlistWalk).
const size_t kXmlEntitiesPerPiece = 16;

bool StartsWith(const char* bytes, size_t size, size_t at, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return size - at >= length && std::memcmp(bytes + at, prefix, length) == 0;
}

// What the library would build from the bytes, found without building it.
enum class Verdict
{
    Within,
    TooDeep,
    TooManyNodes,
    NulInText, // a text the library hands back only up to its first NUL
    Refused,   // the library's reader refuses the bytes (or this count cannot follow them)
};

// A walk of XML text by the library's own reader's rules (libplist 2.2's
// xplist.c), counting the containers it opens and the nodes it makes instead
// of making them. The rules are followed to the letter because they differ
// from XML's: a tag's name ends at white space, '<' or '>', and the rest of a
// tag skips double-quoted text, so <array a="/>"> opens an array. Where the
// library would refuse the text the walk stops; it may refuse more than the
// library (entities, numbers and dates are not checked) but never less.
//
// The reader decodes the entities of a text piece (the run between two
// comments or CDATA sections) by moving the rest of the piece back over each
// one, so a piece of n entities costs n times its length: two million "&lt;"
// in one string take minutes. The walk notes where an empty comment would cut
// a string's or a key's piece after every kXmlEntitiesPerPiece entities;
// the reader joins the pieces into the same text, and the decoding costs at
// most that many moves of each byte.
class XmlPlistWalk
{
public:
    XmlPlistWalk(const char* bytes, size_t size, int maxDepth, size_t maxNodes, std::vector<size_t>* outCuts)
        : m_Begin(bytes), m_Pos(bytes), m_End(bytes + size), m_MaxDepth(maxDepth), m_MaxNodes(maxNodes),
          m_Cuts(outCuts)
    {
    }

    // How far the reader reads the text: where the walk stopped.
    size_t Read() const { return size_t(m_Pos - m_Begin); }

    Verdict Run()
    {
        enum Open : uint8_t { kPlist, kDict, kArray };
        std::vector<Open> path;     // the open elements the reader matches closing tags against
        std::vector<bool> parents;  // the containers from the root to the current parent: a dictionary?
        bool haveRoot = false;
        bool haveKey = false;
        bool hasContent = false;
        size_t nodes = 0;
        while (m_Pos < m_End)
        {
            SkipWhiteSpace();
            if (m_Pos >= m_End)
                break;
            if (*m_Pos != '<' || ++m_Pos >= m_End)
                return Verdict::Refused;
            if (*m_Pos == '?')
            {
                if (!FindText("?>", true) || Left() < 2 || std::memcmp(m_Pos, "?>", 2) != 0)
                    return Verdict::Refused;
                m_Pos += 2;
                continue;
            }
            if (*m_Pos == '!')
            {
                if (Left() > 3 && std::memcmp(m_Pos, "!--", 3) == 0)
                {
                    m_Pos += 3;
                    if (!FindText("-->", false) || Left() < 3 || std::memcmp(m_Pos, "-->", 3) != 0)
                        return Verdict::Refused;
                    m_Pos += 3;
                }
                else if (Left() > 8 && std::memcmp(m_Pos, "!DOCTYPE", 8) == 0)
                {
                    bool embedded = false;
                    m_Pos += 8;
                    while (m_Pos < m_End)
                    {
                        if (!FindAny(" \t\r\n[>", true) || m_Pos >= m_End)
                            return Verdict::Refused;
                        if (*m_Pos == '[')
                        {
                            embedded = true;
                            break;
                        }
                        if (*m_Pos == '>')
                        {
                            ++m_Pos;
                            break;
                        }
                        SkipWhiteSpace();
                    }
                    if (embedded)
                    {
                        if (!FindText("]>", true) || Left() < 2 || std::memcmp(m_Pos, "]>", 2) != 0)
                            return Verdict::Refused;
                        m_Pos += 2;
                    }
                }
                else
                    return Verdict::Refused;
                continue;
            }

            // An element's tag.
            const char* name = m_Pos;
            if (!FindAny(" \r\n\t<>", false) || m_Pos >= m_End)
                return Verdict::Refused;
            const size_t nameLength = size_t(m_Pos - name);
            std::string tag(name, nameLength);
            if (*m_Pos != '>' && !FindAny("<>", true))
                return Verdict::Refused;
            if (m_Pos >= m_End || *m_Pos != '>')
                return Verdict::Refused;
            bool empty = false;
            if (m_Pos[-1] == '/')
            {
                const size_t slash = size_t(m_Pos - name) - 1;
                if (slash < nameLength)
                    tag.resize(slash);
                empty = true;
            }
            ++m_Pos;
            if (tag == "plist")
            {
                hasContent = false;
                if (path.empty() && haveRoot)
                    break; // a second top-level <plist> ends the text
                if (empty)
                    return Verdict::Refused;
                path.push_back(kPlist);
                if (path.size() > size_t(m_MaxDepth) + 1)
                    return Verdict::TooDeep; // <plist> in <plist>: each held open by the reader
                continue;
            }
            if (tag == "/plist")
            {
                if (!hasContent || path.empty() || path.back() != kPlist)
                    return Verdict::Refused;
                path.pop_back();
                continue;
            }
            hasContent = true;
            const bool dict = tag == "dict";
            const bool container = dict || tag == "array";
            const bool closing = tag[0] == '/';
            if (!container && !closing)
            {
                const bool text = tag == "string" || tag == "key";
                if (!text && tag != "integer" && tag != "real" && tag != "true" && tag != "false" && tag != "data" &&
                    tag != "date")
                    return Verdict::Refused;
                if (!empty && !SkipContent(tag, !text, text))
                    return Verdict::Refused;
                // The first key in a dictionary names the next value; it is no node of its own until then.
                if (text && !empty && tag == "key" && !haveKey && !parents.empty() && parents.back())
                {
                    haveKey = true;
                    continue;
                }
            }
            if (closing)
            {
                const char* open = path.empty() ? "" : path.back() == kPlist ? "plist" : path.back() == kDict ? "dict" : "array";
                if (path.empty() || tag.compare(1, std::string::npos, open) != 0)
                    return Verdict::Refused;
                path.pop_back();
                parents.pop_back();
                if (parents.empty())
                    return Verdict::Within; // the root is closed: the reader stops here
            }
            else if (!haveRoot)
            {
                haveRoot = true;
                nodes = 1;
                if (!container)
                    return Verdict::Within; // a lone value: the reader stops here
                parents.push_back(dict); // an empty root still takes what follows
                if (!empty)
                    path.push_back(dict ? kDict : kArray);
            }
            else
            {
                if (parents.empty() || (parents.back() && !haveKey))
                    return Verdict::Refused;
                nodes += parents.back() ? 2 : 1; // a dictionary's entry is a key node and its value
                if (container && parents.size() + 1 > size_t(m_MaxDepth))
                    return Verdict::TooDeep;
                if (container && !empty)
                {
                    path.push_back(dict ? kDict : kArray);
                    parents.push_back(dict);
                }
            }
            haveKey = false;
            if (nodes > m_MaxNodes)
                return Verdict::TooManyNodes;
        }
        return path.empty() ? Verdict::Within : Verdict::Refused;
    }

private:
    size_t Left() const { return size_t(m_End - m_Pos); }

    void SkipWhiteSpace()
    {
        while (m_Pos < m_End && (*m_Pos == ' ' || *m_Pos == '\t' || *m_Pos == '\r' || *m_Pos == '\n'))
            ++m_Pos;
    }

    // Past double-quoted text at the position (on its opening quote); false
    // when it is not closed.
    bool SkipQuoted()
    {
        ++m_Pos;
        while (m_Pos < m_End && *m_Pos != '"')
            ++m_Pos;
        return m_Pos < m_End;
    }

    // To the next of the characters (or the end); false on an unclosed quote.
    bool FindAny(const char* characters, bool skipQuotes)
    {
        while (m_Pos < m_End)
        {
            if (skipQuotes && *m_Pos == '"' && !SkipQuoted())
                return false;
            // (strchr would find a NUL byte: the terminator.)
            if (*m_Pos != '\0' && std::strchr(characters, *m_Pos) != nullptr)
                return true;
            ++m_Pos;
        }
        return true;
    }

    // To the text, stopping short of the last length bytes as the reader
    // does; false on an unclosed quote.
    bool FindText(const char* text, bool skipQuotes)
    {
        const size_t length = std::strlen(text);
        while (Left() > length)
        {
            if (std::memcmp(m_Pos, text, length) == 0)
                break;
            if (skipQuotes && *m_Pos == '"' && !SkipQuoted())
                return false;
            ++m_Pos;
        }
        return true;
    }

    // A value's text up to and past its closing tag: text, comments and
    // CDATA sections, as the reader takes them. The entities of a text's
    // pieces are counted (decoded) to note the cuts that keep them cheap.
    bool SkipContent(const std::string& tag, bool skipWhiteSpace, bool decoded)
    {
        if (skipWhiteSpace)
            SkipWhiteSpace();
        for (;;)
        {
            const char* piece = m_Pos;
            while (m_Pos < m_End && *m_Pos != '<')
                ++m_Pos;
            if (decoded && m_Cuts != nullptr)
                NoteCuts(piece, m_Pos);
            if (m_Pos >= m_End || ++m_Pos >= m_End)
                return false;
            if (*m_Pos == '/')
                break;
            if (*m_Pos != '!' || ++m_Pos >= m_End - 1)
                return false;
            if (m_Pos[0] == '-' && m_Pos[1] == '-')
            {
                m_Pos += 2;
                if (!FindText("-->", false) || Left() < 3 || std::memcmp(m_Pos, "-->", 3) != 0)
                    return false;
                m_Pos += 3;
            }
            else if (*m_Pos == '[')
            {
                ++m_Pos;
                if (Left() <= 8 || std::memcmp(m_Pos, "CDATA[", 6) != 0)
                    return false;
                m_Pos += 6;
                if (!FindText("]]>", false) || Left() < 3 || std::memcmp(m_Pos, "]]>", 3) != 0)
                    return false;
                m_Pos += 3;
            }
            else
                return false;
        }
        ++m_Pos;
        if (Left() <= tag.size() || std::memcmp(m_Pos, tag.data(), tag.size()) != 0)
            return false;
        m_Pos += tag.size();
        SkipWhiteSpace();
        if (m_Pos >= m_End || *m_Pos != '>')
            return false;
        ++m_Pos;
        return true;
    }

    // The reader's entities in the piece [begin, end): an '&' up to the
    // next ';' of the piece, whatever lies between (an '&' that is the
    // piece's last byte is left as it is; one with no ';' after it makes the
    // reader refuse the text). A cut goes before the entity that would
    // exceed the count, so no entity is ever split.
    void NoteCuts(const char* begin, const char* end)
    {
        size_t entities = 0;
        for (const char* at = begin; end - at > 1;)
        {
            at = static_cast<const char*>(std::memchr(at, '&', size_t(end - at - 1)));
            if (at == nullptr)
                return;
            const char* semicolon = static_cast<const char*>(std::memchr(at + 1, ';', size_t(end - at - 1)));
            if (semicolon == nullptr)
                return;
            if (entities == kXmlEntitiesPerPiece)
            {
                m_Cuts->push_back(size_t(at - m_Begin));
                entities = 0;
            }
            ++entities;
            at = semicolon + 1;
        }
    }

    const char* m_Begin;
    const char* m_Pos;
    const char* m_End;
    int m_MaxDepth;
    size_t m_MaxNodes;
    std::vector<size_t>* m_Cuts;
};

// Where the reader reads a NUL byte it cuts the name or the text at it, and
// its accessors assert on such a text; bytes past the end of the root value,
// which the reader never looks at, may hold anything.
Verdict XmlWithin(const char* bytes, size_t size, int maxDepth, size_t maxNodes, std::vector<size_t>* outCuts)
{
    XmlPlistWalk walk(bytes, size, maxDepth, maxNodes, outCuts);
    const Verdict verdict = walk.Run();
    // A walk that stopped short stopped at the byte it could not take.
    const size_t read = verdict == Verdict::Within ? walk.Read() : std::min(walk.Read() + 1, size);
    if (std::memchr(bytes, '\0', read) != nullptr)
        return Verdict::NulInText;
    return verdict;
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

    enum class Kind
    {
        Damaged, // its bytes do not lie inside the objects' bytes
        Value,
        TextWithNul,
        Container, // a dictionary, array or set
    };
    // The object's kind, and for a container the objects it refers to.
    Kind Inspect(uint64_t object, std::vector<uint64_t>& outChildren) const
    {
        outChildren.clear();
        const uint64_t offset = BigEndian(m_Bytes + m_Table + object * m_OffsetSize, m_OffsetSize);
        if (offset < 8 || offset >= m_Table)
            return Kind::Damaged;
        const uint8_t marker = m_Bytes[offset];
        const int kind = marker >> 4;
        const bool container = kind == 0xA || kind == 0xC || kind == 0xD;
        if (!container && kind != 0x6)
            return Kind::Value;
        uint64_t at = offset + 1;
        uint64_t count = marker & 0x0F;
        if (count == 0x0F)
        {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (at >= m_Table || (m_Bytes[at] >> 4) != 0x1 || (m_Bytes[at] & 0x0F) > 3)
                return Kind::Damaged;
            const uint64_t width = uint64_t(1) << (m_Bytes[at] & 0x0F);
            if (width > m_Table - at - 1)
                return Kind::Damaged;
            count = BigEndian(m_Bytes + at + 1, size_t(width));
            at += 1 + width;
        }
        if (kind == 0x6)
        {
            // UTF-16 text: a NUL unit would end the library's copy of it short
            // of the length it records, which its accessors assert on.
            if (count > (m_Table - at) / 2)
                return Kind::Damaged;
            for (uint64_t i = 0; i < count; ++i)
                if (m_Bytes[at + 2 * i] == 0 && m_Bytes[at + 2 * i + 1] == 0)
                    return Kind::TextWithNul;
            return Kind::Value;
        }
        // A dictionary holds its key references, then its value references.
        const uint64_t room = (m_Table - at) / m_RefSize;
        if (count > room || (kind == 0xD && count > room / 2))
            return Kind::Damaged;
        const uint64_t references = kind == 0xD ? count * 2 : count;
        outChildren.reserve(size_t(references));
        for (uint64_t i = 0; i < references; ++i)
        {
            const uint64_t child = BigEndian(m_Bytes + at + i * m_RefSize, m_RefSize);
            if (child >= m_Count)
                return Kind::Damaged;
            outChildren.push_back(child);
        }
        return Kind::Container;
    }

private:
    const uint8_t* m_Bytes = nullptr;
    size_t m_OffsetSize = 0;
    size_t m_RefSize = 0;
    uint64_t m_Count = 0;
    uint64_t m_Top = 0;
    uint64_t m_Table = 0;
};

// The library builds a node for every reference it follows: an object that
// several containers (or one container several times) refer to is built once
// for each. Each object's height and node count, counted that way, are found
// once, walking without recursion; an object that contains itself is refused
// (the library refuses it too).
Verdict BinaryWithin(const uint8_t* bytes, size_t size, int maxDepth, size_t maxNodes)
{
    BinaryObjects objects;
    if (!objects.Open(bytes, size))
        return Verdict::Refused;
    // Each object a writer puts in the file is built at least once, so a
    // table of more objects than nodes holds junk; refused, it also bounds
    // what this walk keeps per object.
    if (objects.Count() > maxNodes)
        return Verdict::TooManyNodes;
    enum : uint8_t { kUnseen, kOpen, kDone };
    std::vector<uint8_t> state(size_t(objects.Count()), kUnseen);
    std::vector<int> height(size_t(objects.Count()), 0);    // container levels at and below the object
    std::vector<uint64_t> nodes(size_t(objects.Count()), 0); // what the library builds for one reference, at most maxNodes + 1
    struct Level
    {
        uint64_t object;
        std::vector<uint64_t> children;
        size_t next;
    };
    std::vector<Level> path; // the open containers, the top object first
    Verdict verdict = Verdict::Within;
    const auto enter = [&](uint64_t object) {
        Level level{object, {}, 0};
        switch (objects.Inspect(object, level.children))
        {
            case BinaryObjects::Kind::Damaged: verdict = Verdict::Refused; return false;
            case BinaryObjects::Kind::TextWithNul: verdict = Verdict::NulInText; return false;
            case BinaryObjects::Kind::Value:
                state[size_t(object)] = kDone;
                nodes[size_t(object)] = 1;
                return true;
            case BinaryObjects::Kind::Container: break;
        }
        if (path.size() + 1 > size_t(maxDepth))
        {
            verdict = Verdict::TooDeep;
            return false;
        }
        state[size_t(object)] = kOpen;
        path.push_back(std::move(level));
        return true;
    };
    if (!enter(objects.Top()))
        return verdict;
    while (!path.empty())
    {
        Level& level = path.back();
        if (level.next == level.children.size())
        {
            int below = 0;
            uint64_t built = 1;
            for (uint64_t child : level.children)
            {
                below = std::max(below, height[size_t(child)]);
                built = std::min<uint64_t>(built + nodes[size_t(child)], uint64_t(maxNodes) + 1);
            }
            if (built > maxNodes)
                return Verdict::TooManyNodes;
            height[size_t(level.object)] = below + 1;
            nodes[size_t(level.object)] = built;
            state[size_t(level.object)] = kDone;
            path.pop_back();
            continue;
        }
        const uint64_t child = level.children[level.next++];
        if (state[size_t(child)] == kOpen)
            return Verdict::TooDeep;
        if (state[size_t(child)] == kDone)
        {
            if (path.size() + size_t(height[size_t(child)]) > size_t(maxDepth))
                return Verdict::TooDeep;
            continue;
        }
        if (!enter(child))
            return verdict;
    }
    return Verdict::Within;
}

// outCuts (when given) gets where an XML text's pieces are cut, in order.
Verdict PropertyListWithin(const char* bytes, size_t size, std::vector<size_t>* outCuts = nullptr)
{
    // Binary bytes start "bplist00"; anything else is taken for XML.
    if (StartsWith(bytes, size, 0, "bplist00"))
        return BinaryWithin(reinterpret_cast<const uint8_t*>(bytes), size, kPropertyListMaxDepth, kPropertyListMaxNodes);
    return XmlWithin(bytes, size, kPropertyListMaxDepth, kPropertyListMaxNodes, outCuts);
}

// The bytes with an empty comment at each cut: the same property list to
// the reader, read in time linear in its length.
std::string WithCuts(const std::string& bytes, const std::vector<size_t>& cuts)
{
    static const char kCut[] = "<!---->";
    std::string cut;
    cut.reserve(bytes.size() + cuts.size() * (sizeof(kCut) - 1));
    size_t from = 0;
    for (size_t at : cuts)
    {
        cut.append(bytes, from, at - from);
        cut += kCut;
        from = at;
    }
    cut.append(bytes, from, std::string::npos);
    return cut;
}
}

namespace
{
std::string DescribeVerdict(Verdict verdict, bool binary)
{
    switch (verdict)
    {
        case Verdict::TooDeep:
            return "nests deeper than " + std::to_string(kPropertyListMaxDepth) + " levels" +
                   (binary ? " or its object table is damaged" : "");
        case Verdict::TooManyNodes:
            return "holds more than " + std::to_string(kPropertyListMaxNodes) + " values (a shared value counted at each use)";
        case Verdict::NulInText: return "holds a NUL character";
        default: return "is no property-list dictionary";
    }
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
    std::vector<size_t> cuts;
    const Verdict verdict = PropertyListWithin(bytes.data(), bytes.size(), &cuts);
    if (verdict != Verdict::Within)
    {
        outError = "\"" + path + "\" " + DescribeVerdict(verdict, StartsWith(bytes.data(), bytes.size(), 0, "bplist00"));
        return PropertyListReadResult::Broken;
    }
    if (!cuts.empty())
        bytes = WithCuts(bytes, cuts);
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
    // What the next read would refuse is not written: the file there stays.
    if (length > kPropertyListMaxBytes)
    {
        plist_to_xml_free(xml);
        outError = "the property list for \"" + path + "\" is larger than " + std::to_string(kPropertyListMaxBytes) +
                   " bytes: not written (a read would refuse it)";
        return false;
    }
    const Verdict verdict = PropertyListWithin(xml, length);
    if (verdict != Verdict::Within)
    {
        plist_to_xml_free(xml);
        outError = "the property list for \"" + path + "\" " + DescribeVerdict(verdict, false) +
                   ": not written (a read would refuse it)";
        return false;
    }
    const bool written = WriteFileAtomically(path, xml, length, 0600, outError);
    plist_to_xml_free(xml);
    return written;
}
