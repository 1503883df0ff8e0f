// Property lists made to break a reader, shared by the UIKit tests and the
// property-list fuzz target's seed writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plistfixtures
{
inline void PutBigEndian(std::string& bytes, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

// XML whose key "a" holds levels arrays, each opened by a tag like
// <array a="/>">: the reader skips the quoted text, so each one opens.
inline std::string QuotedXml(int levels, const std::string& open = "<array a=\"/>\">")
{
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>";
    text.reserve(text.size() + size_t(levels) * (open.size() + 8) + 32);
    for (int i = 0; i < levels; ++i)
        text += open;
    for (int i = 0; i < levels; ++i)
        text += "</array>";
    return text + "</dict></plist>";
}

// A binary property list of a few hundred bytes: {"k": a1}, each array a1..aL
// listing the next one fanout times, the last holding false. Each object is
// in the file once; the library builds every reference: about fanout^L nodes.
inline std::string SharedReferencesBinary(int levels, int fanout)
{
    std::vector<std::string> objects;
    objects.push_back(std::string{char(0xD1), 1, 2});
    objects.push_back("\x51k");
    for (int i = 0; i < levels; ++i)
        objects.push_back(char(0xA0 | fanout) + std::string(size_t(fanout), char(i < levels - 1 ? 3 + i : levels + 2)));
    objects.push_back("\x08");
    std::string bytes = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& object : objects)
    {
        offsets.push_back(bytes.size());
        bytes += object;
    }
    const uint64_t table = bytes.size();
    for (uint64_t offset : offsets)
        PutBigEndian(bytes, offset, 2);
    bytes += std::string(6, '\0');
    bytes += char(2); // offset size
    bytes += char(1); // reference size
    PutBigEndian(bytes, objects.size(), 8);
    PutBigEndian(bytes, 0, 8);
    PutBigEndian(bytes, table, 8);
    return bytes;
}

// An XML dictionary whose string "Notes" holds count entities (4 bytes each
// for "&lt;"), then plain bytes of 'a': the reader decodes a text's entities
// in time of their count times the text's length.
inline std::string EntitiesXml(size_t count, const std::string& entity = "&lt;", size_t plain = 0)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>Notes</key>\n\t<string>";
    text.reserve(text.size() + count * entity.size() + plain + 32);
    for (size_t i = 0; i < count; ++i)
        text += entity;
    text.append(plain, 'a');
    return text + "</string>\n</dict>\n</plist>\n";
}
} // namespace plistfixtures
