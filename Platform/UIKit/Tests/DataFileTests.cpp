// Damaged data folders: folders, pipes, devices and huge or deeply nested
// files where the layer's readers expect a file, and writes killed midway.
// Every reader refuses them without blocking, throwing or reading them whole.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSLocale.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/PlatformObject.h"
#include "Platform/UIKit/PropertyListFile.h"
#include "Platform/UIKit/RegularFile.h"
#include "Platform/UIKit/Tests/PropertyListFixtures.h"
#include "Platform/UIKit/UIImage.h"

using plistfixtures::EntitiesXml;
using plistfixtures::PutBigEndian;
using plistfixtures::QuotedXml;
using plistfixtures::SharedReferencesBinary;

namespace
{
class DataFolder
{
public:
    DataFolder()
    {
        char pattern[] = "/tmp/UIKitDataFiles.XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_Path = made != nullptr ? made : "/tmp";
    }
    ~DataFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// What sits where a file belongs.
enum class Intruder
{
    Folder,
    Pipe,
    Sparse, // a sparse file of the given size: no disk taken
};

void Place(Intruder intruder, const std::string& path, uint64_t size = 0)
{
    switch (intruder)
    {
        case Intruder::Folder: std::filesystem::create_directories(path); break;
        case Intruder::Pipe: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
        case Intruder::Sparse:
            std::ofstream(path).close();
            std::filesystem::resize_file(path, size);
            break;
    }
}

// An XML preferences file whose key "a" holds arrays nested levels deep
// (the top dictionary is one more level).
std::string NestedXml(int levels)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>";
    for (int i = 0; i < levels; ++i)
        text += "<array>";
    for (int i = 0; i < levels; ++i)
        text += "</array>";
    return text + "</dict></plist>\n";
}

// The same as a binary property list: object 0 the dictionary, 1 its key "a",
// 2.. the arrays, each holding the next; the last empty, or with cycle
// holding the first array again.
std::string NestedBinary(int levels, bool cycle = false)
{
    const uint64_t count = 2 + uint64_t(levels);
    std::string bytes = "bplist00";
    std::vector<uint64_t> offsets;
    offsets.push_back(bytes.size());
    bytes += char(0xD1);
    PutBigEndian(bytes, 1, 4);
    PutBigEndian(bytes, 2, 4);
    offsets.push_back(bytes.size());
    bytes += "\x51"
             "a";
    for (int i = 0; i < levels; ++i)
    {
        offsets.push_back(bytes.size());
        const bool last = i == levels - 1;
        if (last && !cycle)
            bytes += char(0xA0);
        else
        {
            bytes += char(0xA1);
            PutBigEndian(bytes, last ? 2 : uint64_t(3 + i), 4);
        }
    }
    const uint64_t table = bytes.size();
    for (uint64_t offset : offsets)
        PutBigEndian(bytes, offset, 4);
    bytes += std::string(6, '\0');
    bytes += char(4); // offset size
    bytes += char(4); // reference size
    PutBigEndian(bytes, count, 8);
    PutBigEndian(bytes, 0, 8);
    PutBigEndian(bytes, table, 8);
    return bytes;
}

TEST(RegularFile, OnlyRegularFilesWithinTheLimitAreRead)
{
    DataFolder folder;
    WriteText(folder / "ten", "0123456789");
    Place(Intruder::Folder, folder / "folder");
    Place(Intruder::Pipe, folder / "pipe");
    Place(Intruder::Sparse, folder / "huge", uint64_t(2) << 30);
    std::filesystem::create_symlink(folder / "pipe", folder / "link-to-pipe");
    struct Case
    {
        std::string path;
        size_t limit;
        RegularFileRead result;
    };
    const Case cases[] = {
        {folder / "ten", 10, RegularFileRead::Read},
        {folder / "ten", 9, RegularFileRead::TooLarge},
        {folder / "missing", 10, RegularFileRead::Missing},
        {folder / "folder", 10, RegularFileRead::Directory},
        {folder / "pipe", 10, RegularFileRead::NotRegular}, // no writer: opening it would wait for ever
        {folder / "link-to-pipe", 10, RegularFileRead::NotRegular},
        {"/dev/zero", 10, RegularFileRead::NotRegular}, // endless
        {folder / "huge", size_t(1) << 20, RegularFileRead::TooLarge},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string bytes = "stale";
        EXPECT_EQ(ReadRegularFile(c.path, c.limit, bytes), c.result);
        EXPECT_EQ(bytes, c.result == RegularFileRead::Read ? "0123456789" : "");
    }
    std::vector<uint8_t> binary;
    EXPECT_EQ(ReadRegularFile(folder / "ten", 10, binary), RegularFileRead::Read);
    EXPECT_EQ(binary.size(), 10u);
}

// Damaged property-list files, with what the reader's error says.
struct DamagedFile
{
    const char* name;
    Intruder intruder;
    uint64_t size;    // of a sparse file
    std::string text; // written as the file instead, when not empty
    const char* reason;

    void PlaceAt(const std::string& path) const
    {
        if (text.empty())
            Place(intruder, path, size);
        else
            WriteText(path, text);
    }
};

// A flat dictionary of entries integers: 1 + 2 * entries nodes.
std::string FlatXml(int entries)
{
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    for (int i = 0; i < entries; ++i)
        text += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
    return text + "</dict></plist>";
}

// A binary dictionary {key: true} with its key in UTF-16.
std::string BinaryWithUtf16Key(const std::u16string& key)
{
    std::string bytes = "bplist00";
    const uint64_t dict = bytes.size();
    bytes += std::string{char(0xD1), 1, 2};
    const uint64_t text = bytes.size();
    bytes += char(0x60 | key.size());
    for (char16_t unit : key)
        PutBigEndian(bytes, unit, 2);
    const uint64_t yes = bytes.size();
    bytes += char(0x09);
    const uint64_t table = bytes.size();
    for (uint64_t offset : {dict, text, yes})
        PutBigEndian(bytes, offset, 1);
    bytes += std::string(6, '\0');
    bytes += char(1);
    bytes += char(1);
    PutBigEndian(bytes, 3, 8);
    PutBigEndian(bytes, 0, 8);
    PutBigEndian(bytes, table, 8);
    return bytes;
}

std::vector<DamagedFile> DamagedPropertyLists()
{
    return {
        {"a folder", Intruder::Folder, 0, "", "is a directory"},
        {"a pipe", Intruder::Pipe, 0, "", "is not a regular file"},
        {"2 GB", Intruder::Sparse, uint64_t(2) << 30, "", "larger than"},
        {"one byte over the size limit", Intruder::Sparse, kPropertyListMaxBytes + 1, "", "larger than"},
        {"100000 nested arrays", Intruder::Sparse, 0, NestedXml(100000), "nests deeper than 64"},
        {"XML one level too deep", Intruder::Sparse, 0, NestedXml(kPropertyListMaxDepth), "nests deeper"},
        // More objects than the node limit: refused before the walk.
        {"binary, 100000 nested arrays", Intruder::Sparse, 0, NestedBinary(100000), "holds more than 65536 values"},
        {"binary one level too deep", Intruder::Sparse, 0, NestedBinary(kPropertyListMaxDepth), "nests deeper"},
        {"binary array holding itself", Intruder::Sparse, 0, NestedBinary(3, true), "nests deeper"},
        // The library skips quoted text in a tag: each of these opens an array.
        {"XML, 100 arrays opened as <array a=\"/>\">", Intruder::Sparse, 0, QuotedXml(100), "nests deeper than 64"},
        {"XML, 100000 arrays opened as <array a=\"/>\"", Intruder::Sparse, 0, QuotedXml(100000), "nests deeper"},
        {"XML, 380000 arrays opened as <array \"/>\"> (7.6 MB)", Intruder::Sparse, 0, QuotedXml(380000, "<array \"/>\">"),
         "nests deeper"},
        {"XML one level too deep behind quotes", Intruder::Sparse, 0, QuotedXml(kPropertyListMaxDepth), "nests deeper"},
        // Each object once in the file, built at every reference.
        {"binary, 22 levels of arrays shared twice (4 million nodes)", Intruder::Sparse, 0, SharedReferencesBinary(22, 2),
         "holds more than 65536 values"},
        {"binary, 40 levels of arrays shared twice (2^40 nodes)", Intruder::Sparse, 0, SharedReferencesBinary(40, 2),
         "holds more than 65536 values"},
        {"binary, 5 levels of arrays shared 14 times", Intruder::Sparse, 0, SharedReferencesBinary(5, 14), "holds more than"},
        {"XML one entry over the node limit", Intruder::Sparse, 0, FlatXml(32768), "holds more than 65536 values"},
        // Texts the library hands back only up to a NUL, and asserts on.
        {"binary UTF-16 key holding U+0000", Intruder::Sparse, 0, BinaryWithUtf16Key(std::u16string(u"Adjust\0Token", 12)),
         "holds a NUL character"},
        {"XML key holding a NUL byte", Intruder::Sparse, 0,
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a" + std::string(1, '\0') + "b</key><true/></dict></plist>",
         "holds a NUL character"},
        {"XML string holding a NUL byte", Intruder::Sparse, 0,
         "<plist version=\"1.0\"><dict><key>a</key><string>b" + std::string(1, '\0') + "</string></dict></plist>",
         "holds a NUL character"},
        {"XML, a NUL byte in a comment before the dictionary", Intruder::Sparse, 0,
         "<plist version=\"1.0\"><!-- " + std::string(1, '\0') + " --><dict><key>a</key><true/></dict></plist>",
         "holds a NUL character"},
    };
}

// Whatever is damaged goes aside as "<file>.broken", the defaults start empty
// and the next write makes a good file; the limits themselves still read.
TEST(NSUserDefaults, DamagedPreferencesOfEveryKindAreSetAside)
{
    for (const DamagedFile& c : DamagedPropertyLists())
    {
        SCOPED_TRACE(c.name);
        DataFolder folder;
        const std::string path = folder / "prefs.plist";
        c.PlaceAt(path);
        {
            NSUserDefaults defaults(path);
            EXPECT_NE(defaults.LastError().find(c.reason), std::string::npos) << defaults.LastError();
            EXPECT_FALSE(defaults.HasKey("a"));
            defaults.SetInteger("b", 7);
            EXPECT_TRUE(defaults.Synchronize()) << defaults.LastError();
        }
        struct stat aside;
        EXPECT_EQ(lstat((path + ".broken").c_str(), &aside), 0) << "the damaged file is kept beside";
        if (!c.text.empty())
        {
            EXPECT_TRUE(ReadText(path + ".broken") == c.text) << "and kept whole";
        }
        NSUserDefaults reopened(path);
        EXPECT_EQ(reopened.LastError(), "");
        EXPECT_EQ(reopened.ValueForKey("b").integer, 7);
    }

    for (const std::string& deepest : {NestedXml(kPropertyListMaxDepth - 1), NestedBinary(kPropertyListMaxDepth - 1)})
    {
        DataFolder folder;
        WriteText(folder / "prefs.plist", deepest);
        NSUserDefaults defaults(folder / "prefs.plist");
        EXPECT_EQ(defaults.LastError(), "");
        EXPECT_EQ(defaults.ValueForKey("a").kind, NSUserDefaults::Kind::Other);
        defaults.SetInteger("b", 1);
        EXPECT_TRUE(defaults.Synchronize()) << "the writer goes through the deepest readable file";
    }
}

// The arrays nested under the key "a", followed through each first element.
int NestedArrays(const PlatformObjectRef& root)
{
    int levels = 0;
    for (PlatformObjectRef at = root != nullptr ? root->ObjectForKey("a") : nullptr;
         at != nullptr && at->kind == PlatformObjectKind::Array; at = at->elements.empty() ? nullptr : at->elements[0])
        ++levels;
    return levels;
}

size_t Leaves(const PlatformObjectRef& object)
{
    if (object->kind == PlatformObjectKind::Array)
    {
        size_t count = 0;
        for (const PlatformObjectRef& element : object->elements)
            count += Leaves(element);
        return count;
    }
    return 1;
}

// Up to the bounds, files read as the library builds them: the check counts
// what the library makes of quoted tag text and of shared binary objects.
TEST(PropertyListFile, FilesWithinTheBoundsReadAsTheLibraryBuildsThem)
{
    struct Case
    {
        const char* name;
        std::string text;
        int arrays; // nested under "a"
    };
    const Case cases[] = {
        {"10 arrays opened as <array a=\"/>\">", QuotedXml(10), 10},
        {"the deepest, behind nameless quotes", QuotedXml(kPropertyListMaxDepth - 1, "<array \"/>\">"),
         kPropertyListMaxDepth - 1},
        {"a quoted \">\" in a tag", QuotedXml(3, "<array a=\"x>y\">"), 3},
        {"a comment, a document type and CDATA",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//x//DTD PLIST 1.0//EN\" \"y.dtd\">\n<plist version=\"1.0\">"
         "<!-- <array><array> --><dict><key>a</key><array><string><![CDATA[</array><array>]]></string></array></dict></plist>",
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataFolder folder;
        WriteText(folder / "p.plist", c.text);
        EXPECT_EQ(NestedArrays(PropertyListWithContentsOfFile(folder / "p.plist")), c.arrays);
    }

    DataFolder folder;
    WriteText(folder / "shared.plist", SharedReferencesBinary(12, 2));
    const PlatformObjectRef shared = PropertyListWithContentsOfFile(folder / "shared.plist");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(Leaves(shared->ObjectForKey("k")), size_t(1) << 12) << "every reference built";

    WriteText(folder / "flat.plist", FlatXml(32767));
    NSUserDefaults flat(folder / "flat.plist");
    EXPECT_EQ(flat.LastError(), "") << "the node limit itself reads";
    EXPECT_EQ(flat.ValueForKey("k32766").integer, 32766);
}

// The dictionary as the library reads the bytes itself, as XML text, or
// empty when it builds no dictionary.
std::string AsTheLibraryReadsIt(const std::string& bytes)
{
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    std::string xml;
    if (root != nullptr && plist_get_node_type(root) == PLIST_DICT)
    {
        char* text = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &text, &length);
        xml.assign(text, length);
        plist_to_xml_free(text);
    }
    if (root != nullptr)
        plist_free(root);
    return xml;
}

// The same through ReadPropertyListDictionary from a file.
std::string AsTheReaderReadsIt(const std::string& bytes, std::string& outError)
{
    DataFolder folder;
    WriteText(folder / "p.plist", bytes);
    plist_t root = nullptr;
    outError.clear();
    const PropertyListReadResult result = ReadPropertyListDictionary(folder / "p.plist", root, outError);
    std::string xml;
    if (result == PropertyListReadResult::Read)
    {
        char* text = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &text, &length);
        xml.assign(text, length);
        plist_to_xml_free(text);
    }
    plist_free(root);
    return xml;
}

// The library moves the rest of a text over each entity it decodes; the
// reader hands it long texts in pieces, which must decode to the same
// dictionary, or be refused alike, whatever the entities and the text
// around them: texts of tokens drawn at random (the seed is fixed), with
// runs long enough to be cut many times.
TEST(PropertyListFile, TextsOfManyEntitiesReadAsTheLibraryReadsThem)
{
    // Entities of every kind the library decodes, the names it takes by
    // their start ("&ampersand;" is "&"), a span holding '&'s, and text
    // pieces of their own between comments and CDATA sections.
    const char* const tokens[] = {
        "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&#65;", "&#x263A;", "&#128512;", "&ampersand;", "&ltx;", "&amp&&x;",
        "a", "bc", ";", " ", "\n", "<![CDATA[&lt;&]]>", "<!-- &amp; -->", "\xC3\xA9",
    };
    const char* const refusing[] = {"&bogus;", "&#;", "& lt;", "&&lt;"};
    std::mt19937 random(194);
    std::uniform_int_distribution<size_t> token(0, std::size(tokens) - 1);
    int read = 0;
    for (int i = 0; i < 300; ++i)
    {
        const auto draw = [&](size_t count) {
            std::string text;
            for (; count > 0; --count)
                text += tokens[token(random)];
            return text;
        };
        const std::string key = draw(20 + random() % 30);
        std::string value = draw(40 + random() % 400);
        const std::string second = draw(40 + random() % 400);
        if (i % 10 == 9)
            value.insert(random() % value.size(), refusing[random() % std::size(refusing)]);
        // A '&' that ends a text is kept as it is.
        if (i % 7 == 3)
            value += "&";
        const std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>" + key + "</key><string>" + value +
                                 "</string><key>b</key><string>" + second + "</string></dict></plist>";
        SCOPED_TRACE(text);
        std::string error;
        const std::string xml = AsTheReaderReadsIt(text, error);
        EXPECT_EQ(xml, AsTheLibraryReadsIt(text)) << error;
        read += xml.empty() ? 0 : 1;
    }
    EXPECT_GE(read, 200) << "the texts the library refuses are the few made to be refused";

    // The finding's shape, one string of entities: read whole, with its value.
    for (size_t count : {size_t(17), size_t(200000)})
    {
        SCOPED_TRACE(count);
        DataFolder folder;
        WriteText(folder / "prefs.plist", EntitiesXml(count));
        NSUserDefaults defaults(folder / "prefs.plist");
        EXPECT_EQ(defaults.LastError(), "");
        EXPECT_TRUE(defaults.ValueForKey("Notes").text == std::string(count, '<'));
    }
}

// What follows the root dictionary the library never reads: a file it reads
// is read the same, kept, and not set aside (a valid file followed by a NUL
// byte, as the fuzzing found); within the root a NUL is still refused.
TEST(NSUserDefaults, BytesPastTheDictionaryDoNotCostThePreferences)
{
    const std::string dictionary = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>"
                                   "<string>b</string></dict>";
    const std::string nul(1, '\0');
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"a NUL byte after the file", dictionary + "</plist>\n" + nul},
        {"a NUL byte before </plist>", dictionary + nul + "</plist>"},
        {"NUL bytes and tags after the file", dictionary + "</plist>" + nul + "<dict>" + nul + nul},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::string read = AsTheReaderReadsIt(c.text, error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(read, AsTheLibraryReadsIt(c.text));
        EXPECT_NE(read, "");

        DataFolder folder;
        WriteText(folder / "prefs.plist", c.text);
        {
            NSUserDefaults defaults(folder / "prefs.plist");
            EXPECT_EQ(defaults.LastError(), "");
            EXPECT_EQ(defaults.ValueForKey("a").text, "b");
        }
        EXPECT_FALSE(std::filesystem::exists(folder / "prefs.plist.broken"));
        EXPECT_TRUE(ReadText(folder / "prefs.plist") == c.text) << "left as it was";
    }
}

// A save the next read would refuse is not made: the last good file stays.
TEST(NSUserDefaults, ASaveOverTheReadBoundsKeepsTheLastGoodFile)
{
    DataFolder folder;
    const std::string path = folder / "prefs.plist";
    NSUserDefaults defaults(path);
    defaults.SetInteger("kept", 1);
    ASSERT_TRUE(defaults.Synchronize());
    const std::string good = ReadText(path);
    for (int i = 0; i < 32768; ++i)
        defaults.SetInteger("k" + std::to_string(i), i);
    EXPECT_FALSE(defaults.Synchronize());
    EXPECT_NE(defaults.LastError().find("holds more than 65536 values"), std::string::npos) << defaults.LastError();
    EXPECT_NE(defaults.LastError().find("not written"), std::string::npos) << defaults.LastError();
    EXPECT_EQ(ReadText(path), good);
    NSUserDefaults reopened(path);
    EXPECT_EQ(reopened.ValueForKey("kept").integer, 1);
}

// A child is killed by the file-size limit while it writes the temporary
// file: the old preferences stay whole, and the next start removes the part.
TEST(NSUserDefaults, TheTemporaryFileOfAKilledWriteIsRemovedAtTheNextStart)
{
    DataFolder folder;
    const std::string path = folder / "prefs.plist";
    {
        NSUserDefaults defaults(path);
        defaults.SetString("key", "old");
        ASSERT_TRUE(defaults.Synchronize());
    }
    const std::string before = ReadText(path);
    WriteText(folder / "prefs.plist.broken", "kept");
    WriteText(folder / ".other.plist.velmo-write-abc123", "another file's");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const struct rlimit limit = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        NSUserDefaults defaults(path);
        defaults.SetString("key", std::string(8192, 'n'));
        defaults.Synchronize(); // SIGXFSZ ends the child inside the write
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGXFSZ);

    std::vector<std::string> strays;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.path().filename().string().rfind(".prefs.plist.velmo-write-", 0) == 0)
            strays.push_back(entry.path().string());
    ASSERT_EQ(strays.size(), 1u) << "the kill left the temporary file";
    EXPECT_EQ(std::filesystem::file_size(strays[0]), 1024u);
    EXPECT_EQ(ReadText(path), before);

    // A writer in another process holds its temporary file locked: it stays.
    const std::string live = folder / ".prefs.plist.velmo-write-Live01";
    WriteText(live, "being written");
    const int held = open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    {
        NSUserDefaults reopened(path);
        EXPECT_EQ(reopened.ValueForKey("key").text, "old");
    }
    EXPECT_FALSE(std::filesystem::exists(strays[0]));
    EXPECT_EQ(ReadText(live), "being written") << "a live writer's file";
    EXPECT_EQ(ReadText(folder / "prefs.plist.broken"), "kept") << "only temporary files go";
    EXPECT_EQ(ReadText(folder / ".other.plist.velmo-write-abc123"), "another file's");
    close(held);
    NSUserDefaults later(path);
    EXPECT_FALSE(std::filesystem::exists(live)) << "its writer is gone";
}

// The start-up clean-up takes only what a writer of this program names: a
// user's own files beside the preferences stay, however much they look like
// a copy of them (the fuzzing found ".<name>.backup" and ".<name>.v2copy"
// removed), while the leftovers of killed writes go.
TEST(NSUserDefaults, TheStartUpCleanUpLeavesTheUsersLookAlikeFiles)
{
    DataFolder folder;
    const std::string path = folder / "com.velmo.salon.sample.plist";
    const std::vector<std::string> leftovers = {
        ".com.velmo.salon.sample.plist.velmo-write-a1B2c3",
        ".com.velmo.salon.sample.plist.velmo-write-000000",
    };
    const std::vector<std::string> kept = {
        ".com.velmo.salon.sample.plist.backup",            // a dot and six letters
        ".com.velmo.salon.sample.plist.v2copy",            // six letters and digits
        ".com.velmo.salon.sample.plist.a1B2c3",            // the old temporary name: it cannot be told from a user's
        ".com.velmo.salon.sample.plist.velmo-write-abc12", // one character short
        ".com.velmo.salon.sample.plist.velmo-write-abc1234",
        ".com.velmo.salon.sample.plist.velmo-write-ab-123",
        "com.velmo.salon.sample.plist.velmo-write-abc123", // not hidden
        ".com.velmo.salon.sample.plist.velmo-write-abc123.old",
        ".sample.plist.velmo-write-abc123",                // another file's
        "com.velmo.salon.sample.plist.broken",
    };
    for (const std::string& name : leftovers)
        WriteText(folder / name, "left by a killed write");
    for (const std::string& name : kept)
        WriteText(folder / name, "the user's " + name);
    std::filesystem::create_directory(folder / ".com.velmo.salon.sample.plist.velmo-write-FOLDER");
    NSUserDefaults defaults(path);
    EXPECT_EQ(defaults.LastError(), "");
    for (const std::string& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const std::string& name : kept)
        EXPECT_EQ(ReadText(folder / name), "the user's " + name) << name;
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".com.velmo.salon.sample.plist.velmo-write-FOLDER"));

    // The album's clean-up asks which file a temporary name is for.
    EXPECT_EQ(TemporaryFileTarget(leftovers[0]), "com.velmo.salon.sample.plist");
    for (const std::string& name : kept)
        EXPECT_EQ(TemporaryFileTarget(name), name == ".sample.plist.velmo-write-abc123" ? "sample.plist" : "") << name;
}

// Replacing, or keeping a file another writer put there first.
TEST(RegularFile, AtomicWritesReplaceOrKeepTheExistingFile)
{
    DataFolder folder;
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(folder / "photo", "first", 5, 0644, error)) << error;
    ASSERT_TRUE(WriteFileAtomically(folder / "photo", "second", 6, 0644, error)) << error;
    EXPECT_EQ(ReadText(folder / "photo"), "second");
    int errorNumber = 0;
    EXPECT_FALSE(WriteFileAtomically(folder / "photo", "third", 5, 0644, error, true, &errorNumber));
    EXPECT_EQ(errorNumber, EEXIST);
    EXPECT_NE(error.find("photo"), std::string::npos) << error;
    EXPECT_EQ(ReadText(folder / "photo"), "second");
    struct stat status;
    ASSERT_EQ(stat((folder / "photo").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

// The bundle is the app's own: a damaged Info.plist is reported and left.
TEST(NSBundle, ADamagedInfoPlistIsRefusedAndLeftWhereItIs)
{
    for (const DamagedFile& c : DamagedPropertyLists())
    {
        SCOPED_TRACE(c.name);
        DataFolder folder;
        const std::string path = folder / "Info.plist";
        c.PlaceAt(path);
        NSBundle bundle;
        EXPECT_FALSE(bundle.SetBundlePath(folder.Path()));
        EXPECT_NE(bundle.InfoPlistError().find(c.reason), std::string::npos) << bundle.InfoPlistError();
        std::string value;
        EXPECT_FALSE(bundle.StringForInfoKey("a", value));
        EXPECT_EQ(PropertyListWithContentsOfFile(path), nullptr);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
        EXPECT_FALSE(std::filesystem::exists(path + ".broken"));
    }
}

// A string table that is no regular file, or too large, holds nothing: the
// English table answers instead.
TEST(NSBundle, StringTablesThatAreNoRegularFileFallBackToEnglish)
{
    const struct
    {
        const char* name;
        Intruder intruder;
        uint64_t size;
    } cases[] = {
        {"a folder", Intruder::Folder, 0},
        {"a pipe", Intruder::Pipe, 0},
        {"over the limit", Intruder::Sparse, kStringsTableMaxBytes + 1},
    };
    NSLocale::SetPreferredLanguagesOverride({"de-DE"});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataFolder folder;
        std::filesystem::create_directories(folder / "en.lproj");
        std::filesystem::create_directories(folder / "de.lproj");
        WriteText(folder / "en.lproj/ParentalLock.strings", "\"Ask\" = \"Ask a parent\";\n");
        Place(c.intruder, folder / "de.lproj/ParentalLock.strings", c.size);
        std::unique_ptr<NSBundle> bundle = NSBundle::BundleWithPath(folder.Path());
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->LocalizedString("Ask", "ParentalLock"), "Ask a parent");
    }
    NSLocale::SetPreferredLanguagesOverride({});
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A string table is looked up at every text and a bundle's property list may
// be read more than once: an unusable one is named once a run, with why.
TEST(NSBundle, AnUnusableBundleFileIsNamedOnceARun)
{
    DataFolder folder;
    std::filesystem::create_directories(folder / "en.lproj/Lock.strings");
    std::filesystem::create_directories(folder / "Config.plist");
    WriteText(folder / "Deep.plist", QuotedXml(100));
    std::unique_ptr<NSBundle> bundle = NSBundle::BundleWithPath(folder.Path());
    ASSERT_TRUE(bundle);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(bundle->LocalizedString("Ask", "Lock"), "Ask");
        EXPECT_EQ(PropertyListWithContentsOfFile(folder / "Config.plist"), nullptr);
        EXPECT_EQ(PropertyListWithContentsOfFile(folder / "Deep.plist"), nullptr);
        EXPECT_EQ(PropertyListWithContentsOfFile(folder / "Missing.plist"), nullptr);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(said, "Lock.strings\" is a directory; going on without it"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "Config.plist\" is a directory; going on without it"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "Deep.plist\" nests deeper than 64 levels; going on without it"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "Missing.plist"), 0u) << "an optional file that is not there is no fault";
}

// A bundle ships its English tables; one of the user's language may be
// missing. Only a table missing in English too is named, once.
TEST(NSBundle, AStringTableMissingInEnglishIsNamedOnceARun)
{
    DataFolder folder;
    std::filesystem::create_directories(folder / "en.lproj");
    WriteText(folder / "en.lproj/Shipped.strings", "\"Ask\" = \"Ask a parent\";\n");
    std::unique_ptr<NSBundle> bundle = NSBundle::BundleWithPath(folder.Path());
    ASSERT_TRUE(bundle);
    NSLocale::SetPreferredLanguagesOverride({"de-DE"});
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(bundle->LocalizedString("Ask", "Shipped"), "Ask a parent");
        EXPECT_EQ(bundle->LocalizedString("Other", "Shipped"), "Other");
        EXPECT_EQ(bundle->LocalizedString("Ask", "Gone"), "Ask");
    }
    const std::string said = testing::internal::GetCapturedStderr();
    NSLocale::SetPreferredLanguagesOverride({});
    EXPECT_EQ(Occurrences(said, "NSBundle: \"" + (folder / "en.lproj/Gone.strings") + "\" is missing; going on without it"), 1u)
        << said;
    EXPECT_EQ(Occurrences(said, "Shipped"), 0u) << "the German table is not shipped, the English one holds the texts";
}

bool g_DecoderCalled = false;
bool RecordingDecoder(const uint8_t*, size_t, int, UIImageDecoded&)
{
    g_DecoderCalled = true;
    return false;
}

TEST(UIImage, PictureFilesThatAreNoRegularFileOrTooLargeAreNotRead)
{
    SetUIImageDecoder(&RecordingDecoder);
    DataFolder folder;
    Place(Intruder::Folder, folder / "folder.png");
    Place(Intruder::Pipe, folder / "pipe.png");
    Place(Intruder::Sparse, folder / "huge.png", kUIImageMaxBytes + 1);
    for (const char* name : {"folder.png", "pipe.png", "huge.png", "missing.png"})
    {
        SCOPED_TRACE(name);
        g_DecoderCalled = false;
        EXPECT_EQ(UIImage::ImageWithContentsOfFile(folder / name), nullptr);
        EXPECT_FALSE(g_DecoderCalled);
    }
    SetUIImageDecoder(nullptr);
}
}
