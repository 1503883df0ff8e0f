/*
 * Starts crash reporting and install attribution once the application has finished launching. The
 * shared object is registered at program load and observes the launch notification from its
 * constructor, so it must exist before that notification is posted. Attribution records come back
 * through the client's delegate and go on to the analytics client as super-properties.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZAnalytics.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZMixpanel.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Files/ApplicationFolders.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
StaticObjectHolder<KZAnalytics> g_SharedAnalytics(kMemDefault);

void RegisterSharedAnalytics()
{
    RegisterStaticObject(g_SharedAnalytics, "KavoGrowTool", "KZAnalytics", StaticObjectHolderBase::kCreateOnInitialize, 1);
}

// Made while the program loads: its initialiser runs with the registry's others.
const int s_Registered = (RegisterSharedAnalytics(), 0);
}

KZAnalytics* KZAnalytics::sharedInstance()
{
    (void)s_Registered;
    return g_SharedAnalytics.Get();
}

KZAnalytics::KZAnalytics()
{
    NSNotificationCenter::DefaultCenter().AddObserver(this, UIApplicationDidFinishLaunchingNotification,
                                                      [this](const NSNotification&) { applicationDidFinishLaunching(); });
}

KZAnalytics::~KZAnalytics()
{
    // The observer's lambda holds a raw this, so it has to be removed before the object goes.
    NSNotificationCenter::DefaultCenter().RemoveObserver(this);
}

void KZAnalytics::applicationDidFinishLaunching()
{
    LogString("KZAnalytics -> applicationDidFinishLaunching");
    const char* library = VelmoGetLibraryPath();
    // Without a library path the folder stays empty, and the crash reporter is then given an empty
    // path instead of "/crash-log.txt" at the file system's root.
    const std::string folder = library != nullptr ? std::string(library) + "/Analytics" : std::string();
    SetAnalyticsFolder(folder);
    CrashReporter::Shared().Start(folder.empty() ? std::string() : folder + "/crash-log.txt");

    AttributionConfig config;
    bool debug = false;
    // Read by its path, not looked up: a folder or a damaged file there is
    // named (once) instead of taken for no file.
    const std::string& bundle = NSBundle::MainBundle().BundlePath();
    const std::string configPath = bundle + "/AdjustConfig.plist";
    struct stat status;
    // errno is read right after lstat, before another call can change it. lstat does not follow a
    // symbolic link, so a dangling link does not count as missing here.
    if (!bundle.empty() && lstat(configPath.c_str(), &status) != 0 && errno == ENOENT)
        ReportMissingBundleFileOnce(configPath);
    if (const PlatformObjectRef plist = bundle.empty() ? nullptr : PropertyListWithContentsOfFile(configPath))
    {
        if (const PlatformObjectRef token = plist->ObjectForKey("AdjustToken"); token && token->kind == PlatformObjectKind::String)
            config.appToken = token->text;
        if (const PlatformObjectRef flag = plist->ObjectForKey("AdjustDebug"); flag && flag->kind == PlatformObjectKind::Number)
            debug = PlatformNumberBool(*flag);
    }
    // Production unless "AdjustDebug" is a number that reads as true: a missing list, a missing
    // flag or a text flag all leave debug false.
    config.environment = debug ? "sandbox" : "production";
    // Set before Start, so that a change reported during start-up already finds its handler.
    AttributionClient::Shared().SetDelegate([this](const AttributionRecord& record) { adjustAttributionChanged(record); });
    AttributionClient::Shared().Start(config);
}

void KZAnalytics::adjustAttributionChanged(const AttributionRecord& attribution)
{
    std::vector<std::pair<std::string, PlatformObjectRef>> entries;
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {{"[Adjust]-Adgroup", &attribution.adgroup},
                                                                                {"[Adjust]-Campaign", &attribution.campaign},
                                                                                {"[Adjust]-Creative", &attribution.creative},
                                                                                {"[Adjust]-Network", &attribution.network}};
    // Absent fields are left out: with only a network set, the dictionary holds just
    // "[Adjust]-Network". With none set, an empty dictionary is still passed on.
    for (const auto& field : fields)
        if (field.second->has_value())
            entries.emplace_back(field.first, PlatformString(**field.second));
    // A change that comes before the scripts made the analytics client is kept for it.
    KZMixpanel::registerSuperPropertiesWhenInitialized(PlatformDictionaryWithTextKeys(std::move(entries)));
}
