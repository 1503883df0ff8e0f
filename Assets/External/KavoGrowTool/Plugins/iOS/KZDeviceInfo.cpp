/*
 * Gathers app, locale, device and screen facts by asking the platform classes afresh on each call;
 * nothing is cached here. The app-list function parses JSON, tests each entry's scheme and
 * serialises a new list. The safe-area functions build on one another: the rectangle takes the
 * root view's insets in points and converts them to pixels.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDeviceInfo.h"

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSLocale.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"
#include "Platform/UIKit/UIImagePickerController.h"
#include "Classes/VelmoAppController.h"

#include <cstdio>

namespace
{
// value starts empty, so a key that yields nothing reads as the empty text.
std::string InfoText(const char* key)
{
    std::string value;
    NSBundle::MainBundle().StringForInfoKey(key, value);
    return value;
}

UIView* RootView()
{
    UIViewController* controller = VelmoGetRootViewController();
    return controller != nullptr ? controller->View() : nullptr;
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
    // The comma goes before each entry but the first: "en" and "de" give "en,de".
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
    return UIImagePickerController::IsSourceTypeAvailable(UIImagePickerController::kSourceCamera);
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
    // A dictionary is told apart only for the log line; both wrong shapes get the same fallback.
    // An empty list is valid input and gives an empty list back.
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
        // Null elements and those without "bundle_id" are dropped, so the answer can be shorter
        // than the input and must be matched by "bundle_id", not by position.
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
        // Written as text, not as a JSON boolean, so readers must compare it with "true".
        entries.emplace_back("installed", PlatformString(installed ? "true" : "false"));
        if (scheme)
            entries.emplace_back("url_scheme", scheme);
        if (PlatformObjectRef company = element->ObjectForKey("company_name"))
            entries.emplace_back("company_name", company);
        apps.push_back(PlatformDictionaryWithTextKeys(std::move(entries)));
    }
    return KZUtils::kz_serializeMessageJSON(*PlatformArray(std::move(apps)));
}

UIEdgeInsets safeAreaInsets()
{
    const UIView* view = RootView();
    const UIEdgeInsets insets = view != nullptr ? view->SafeAreaInsets() : UIEdgeInsets{0, 0, 0, 0};
    char text[96];
    std::snprintf(text, sizeof(text), "{%g, %g, %g, %g}", insets.top, insets.left, insets.bottom, insets.right);
    KZDebug::log(std::string("Safe area insets: '") + text + "'");
    return insets;
}

CGRect safeAreaRectOfView(const UIView& view, const UIEdgeInsets& insets)
{
    const CGRect bounds = view.Bounds();
    const float scale = view.ContentScaleFactor();
    // y is the bottom inset because the origin is at the bottom left. A 400 x 800 view at scale 2
    // with insets top 40, bottom 20 and no sides gives x 0, y 40, width 800 and height (800 - 20 -
    // 40) * 2 = 1480.
    return CGRect{insets.left * scale, insets.bottom * scale, (bounds.width - insets.left - insets.right) * scale,
                  (bounds.height - insets.bottom - insets.top) * scale};
}

CGRect safeAreaRect()
{
    const UIView* view = RootView();
    // Without a root view the insets are not asked for; with one, safeAreaInsets writes its own
    // debug line before the one below.
    const CGRect rect = view != nullptr ? safeAreaRectOfView(*view, safeAreaInsets()) : CGRect{0, 0, 0, 0};
    char text[128];
    std::snprintf(text, sizeof(text), "{{%g, %g}, {%g, %g}}", rect.x, rect.y, rect.width, rect.height);
    KZDebug::log(std::string("Safe area rect: '") + text + "'");
    return rect;
}
}
