// Writes the property-list fuzz target's seeds too large to keep in the tree:
// XML whose arrays open behind quoted "/>" (100000 levels, 2.2 MB; 380000
// levels with nameless quotes, 7.6 MB), a binary file whose arrays each
// list the next one 14 times (a few hundred bytes, 14^5 nodes if expanded)
// and XML with one string of 2 million "&lt;" (8 MB, minutes to read whole
// for the library's entity decoding).
//   PropertyListFuzzSeeds <folder>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "Platform/UIKit/Tests/PropertyListFixtures.h"

using plistfixtures::EntitiesXml;
using plistfixtures::QuotedXml;
using plistfixtures::SharedReferencesBinary;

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
        {"xml-entities-2000000.plist", EntitiesXml(2000000)},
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
