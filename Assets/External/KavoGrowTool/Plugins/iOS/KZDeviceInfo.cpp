#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDeviceInfo.h"

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSLocale.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"

namespace
{
std::string InfoText(const char* key)
{
    std::string value;
    NSBundle::MainBundle().StringForInfoKey(key, value);
    return value;
}

const char kInstalledAppsFallback[] = "[{ \"bundle_id\": \"invalid\", \"installed\": false }]";
}

namespace KZDeviceInfo
{
std::string bundleId()
{
    return InfoText("CFBundleIdentifier");
}

std::string bundleVersion()
{
    return InfoText("CFBundleShortVersionString");
}

std::string bundleVersionCode()
{
    return InfoText("CFBundleVersion");
}

std::string appName()
{
    return InfoText("CFBundleDisplayName");
}

std::string language()
{
    return NSLocale::PreferredLanguages().front();
}

std::string languageCode()
{
    return NSLocale::LanguageCode();
}

std::string countryCode()
{
    return NSLocale::CountryCode();
}

std::string preferredLanguages()
{
    std::string joined;
    for (const std::string& language : NSLocale::PreferredLanguages())
        joined += (joined.empty() ? "" : ",") + language;
    return joined;
}

std::string operatingSystem()
{
    return UIDevice::CurrentDevice().SystemName();
}

std::string operatingSystemVersion()
{
    return UIDevice::CurrentDevice().SystemVersion();
}

bool hasCamera()
{
    return false;
}

std::string timeZone()
{
    return NSTimeZoneLocalAbbreviation();
}

std::string urlScheme()
{
    return bundleId() + "://";
}

std::string vendorId()
{
    return UIDevice::CurrentDevice().IdentifierForVendor();
}

std::string getInstalledAppsWithUrlSchemesJSON(const std::string& json)
{
    const PlatformObjectRef parsed = KZUtils::kz_deserializeMessageJSON(json);
    if (parsed && parsed->kind == PlatformObjectKind::Dictionary)
    {
        KZDebug::log("Received a dictionary, but expected a json array.");
        return kInstalledAppsFallback;
    }
    if (!parsed || parsed->kind != PlatformObjectKind::Array)
    {
        KZDebug::log("Received string or invalid data");
        return kInstalledAppsFallback;
    }
    std::vector<PlatformObjectRef> apps;
    for (const PlatformObjectRef& element : parsed->elements)
    {
        const PlatformObjectRef bundle = element ? element->ObjectForKey("bundle_id") : nullptr;
        if (!bundle)
            continue;
        const PlatformObjectRef scheme = element->ObjectForKey("url_scheme");
        const std::string address = (scheme && scheme->kind == PlatformObjectKind::String ? scheme->text : "") + "://";
        const bool installed = UIApplication::SharedApplication().CanOpenURL(address);
        // Keys one by one: an absent value leaves out that key only.
        std::vector<std::pair<std::string, PlatformObjectRef>> entries;
        entries.emplace_back("bundle_id", bundle);
        if (PlatformObjectRef name = element->ObjectForKey("name"))
            entries.emplace_back("name", name);
        entries.emplace_back("installed", PlatformString(installed ? "true" : "false"));
        if (scheme)
            entries.emplace_back("url_scheme", scheme);
        if (PlatformObjectRef company = element->ObjectForKey("company_name"))
            entries.emplace_back("company_name", company);
        apps.push_back(PlatformDictionaryWithTextKeys(std::move(entries)));
    }
    return KZUtils::kz_serializeMessageJSON(*PlatformArray(std::move(apps)));
}
}
