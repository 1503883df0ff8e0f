// libFuzzer target: any bytes as a property-list file, read as a launch reads
// one: as the preferences (read, a value set, saved, and the save read again)
// and as a bundle file (as platform objects). A refused file is expected: it
// is set aside with a message. A crash, an assertion, a sanitizer report or a
// hang is a bug, and so is a refusal that says nothing, a refused file left
// in place, or a save the next launch cannot read. plist.dict holds the
// tokens of both forms (XML tags and binary markers).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSUserDefaults.h"

namespace
{
// One folder for the run, removed with it.
std::string gFolder;

void RemoveFolder()
{
    for (const char* name : {"/prefs.plist", "/prefs.plist.broken", "/bundle.plist"})
        std::remove((gFolder + name).c_str());
    rmdir(gFolder.c_str());
}

const std::string& Folder()
{
    if (gFolder.empty())
    {
        // In memory where it can be: each save flushes to the disk.
        char memory[] = "/dev/shm/PropertyListFuzz.XXXXXX";
        char disk[] = "/tmp/PropertyListFuzz.XXXXXX";
        const char* made = mkdtemp(memory);
        if (made == nullptr && (made = mkdtemp(disk)) == nullptr)
            std::abort();
        gFolder = made;
        std::atexit(&RemoveFolder);
    }
    return gFolder;
}

// The input as the file (plainly: no flush to the disk, for speed).
void Write(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string prefs = Folder() + "/prefs.plist";
    std::remove((prefs + ".broken").c_str());
    Write(prefs, data, size);
    {
        NSUserDefaults defaults(prefs);
        struct stat status;
        if (!defaults.LastError().empty() && stat(prefs.c_str(), &status) == 0)
            __builtin_trap(); // a refused file goes aside
        defaults.SetString("fuzz", "launch");
        if (defaults.Synchronize())
        {
            NSUserDefaults next(prefs);
            if (!next.LastError().empty() || next.ValueForKey("fuzz").text != "launch")
                __builtin_trap(); // what a launch saved, the next one reads
        }
        else if (defaults.LastError().empty())
            __builtin_trap(); // a failed save says why
        else if (defaults.LastError().find("nests deeper") != std::string::npos)
            __builtin_trap(); // one key more nests no deeper: the read undercounted the levels
    }

    const std::string bundleFile = Folder() + "/bundle.plist";
    Write(bundleFile, data, size);
    PropertyListWithContentsOfFile(bundleFile);
    return 0;
}
