// Writes the property-list fuzz target's seeds too large to keep in the tree:
// XML whose arrays open behind quoted "/>" (100000 levels, 2.2 MB; 380000
// levels with nameless quotes, 7.6 MB) and a binary file whose arrays each
// list the next one 14 times (a few hundred bytes, 14^5 nodes if expanded).
//   PropertyListFuzzSeeds <folder>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::string QuotedXml(int levels, const std::string& open)
{
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
    for (int i = 0; i < levels; ++i)
        text += open;
    for (int i = 0; i < levels; ++i)
        text += "</array>";
    return text + "</dict></plist>";
}

void PutBigEndian(std::string& bytes, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

// {"k": a1}, each array a1..aL listing the next fanout times, the last false.
std::string SharedReferencesBinary(int levels, int fanout)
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
    bytes += char(2);
    bytes += char(1);
    PutBigEndian(bytes, objects.size(), 8);
    PutBigEndian(bytes, 0, 8);
    PutBigEndian(bytes, table, 8);
    return bytes;
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: PropertyListFuzzSeeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::pair<const char*, std::string> seeds[] = {
        {"xml-quoted-100000levels.plist", QuotedXml(100000, "<array a=\"/>\">")},
        {"xml-nameless-quoted-380000levels.plist", QuotedXml(380000, "<array \"/>\">")},
        {"bplist-shared-refs-14x5.plist", SharedReferencesBinary(5, 14)},
    };
    for (const auto& [name, bytes] : seeds)
    {
        std::ofstream file(folder + "/" + name, std::ios::binary);
        file << bytes;
        if (!file.flush())
        {
            std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
