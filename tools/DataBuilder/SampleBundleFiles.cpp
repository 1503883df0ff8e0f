/*
 * Assembles small XML property lists from string pieces and writes them into the folder that
 * contains the data folder. Both public functions take that folder from the data folder's parent
 * path and go through WriteInfo, which shares WriteText with the attribution file. On failure they
 * return false and error names the path that could not be written.
 */
#include "tools/DataBuilder/SampleBundleFiles.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "Runtime/Utilities/StringUtilities.h"
#include "tools/DataBuilder/PluginConfigSet.h"

namespace
{
const char kPlistHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n";
const char kPlistTail[] = "</dict>\n</plist>\n";

bool WriteText(const std::filesystem::path& path, const std::string& text, core_string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check because buffered text may reach the disk only here; the one test
    // then covers failures to open, write and close.
    out.close();
    if (!out)
    {
        error = FormatString("cannot write %s", path.string().c_str());
        return false;
    }
    return true;
}

// Key and value are inserted unescaped, so they must not contain characters such as & or <.
std::string StringEntry(const char* key, const char* value)
{
    return std::string("\t<key>") + key + "</key>\n\t<string>" + value + "</string>\n";
}

bool WriteInfo(const std::filesystem::path& bundle, const char* identifier, core_string& error)
{
    const std::string info = std::string(kPlistHead) + StringEntry("CFBundleIdentifier", identifier) +
                             StringEntry("CFBundleName", "Velmo Salon") + StringEntry("CFBundleDisplayName", "Velmo Salon") +
                             StringEntry("CFBundleShortVersionString", "1.0") + StringEntry("CFBundleVersion", "1") + kPlistTail;
    return WriteText(bundle / "Info.plist", info, error);
}
} // namespace

bool WriteSampleBundleFiles(const char* dataFolder, core_string& error)
{
    // Expects no trailing separator: "App/Data" gives "App", but "App/Data/" would give
    // "App/Data".
    const std::filesystem::path bundle = std::filesystem::path(dataFolder).parent_path();
    // A made-up token: without a service address nothing leaves the machine.
    const std::string attribution = std::string(kPlistHead) + StringEntry("AdjustToken", "velmosample00") +
                                    "\t<key>AdjustDebug</key>\n\t<true/>\n" + kPlistTail;
    // The attribution file is attempted only once Info.plist has been written.
    return WriteInfo(bundle, kSampleBundleIdentifier, error) && WriteText(bundle / "AdjustConfig.plist", attribution, error);
}

bool WriteGameBundleFiles(const char* dataFolder, core_string& error)
{
    return WriteInfo(std::filesystem::path(dataFolder).parent_path(), kGameBundleIdentifier, error);
}
