#pragma once
// An app of the plug-in's tests: a bundle folder with an Info.plist of the
// given entries as the main bundle, user defaults in it, a fresh run loop and
// no analytics client; everything goes again with it.
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZMixpanel.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Player/Player.h"

class PluginTestApp
{
public:
    PluginTestApp(const std::string& name, const std::vector<std::pair<std::string, std::string>>& info)
        : m_Folder(std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid())))
    {
        RuntimeInitialize();
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        std::ofstream plist(m_Folder / "Info.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        for (const auto& entry : info)
            plist << "<key>" << entry.first << "</key><string>" << entry.second << "</string>";
        plist << "</dict></plist>\n";
        plist.close();
        NSBundle::MainBundle().SetBundlePath(m_Folder.string());
        NSUserDefaults::ResetStandardUserDefaults();
        NSUserDefaults::SetStandardFilePath((m_Folder / "defaults.plist").string());
        UIApplication::SharedApplication().Reset();
        KZMixpanel::ResetForTests();
    }
    ~PluginTestApp()
    {
        KZMixpanel::ResetForTests();
        UIApplication::SharedApplication().Reset();
        NSUserDefaults::ResetStandardUserDefaults();
        NSBundle::MainBundle().SetBundlePath("");
        std::filesystem::remove_all(m_Folder);
    }
    PluginTestApp(const PluginTestApp&) = delete;
    PluginTestApp& operator=(const PluginTestApp&) = delete;

    const std::filesystem::path& Folder() const { return m_Folder; }

private:
    std::filesystem::path m_Folder;
};
