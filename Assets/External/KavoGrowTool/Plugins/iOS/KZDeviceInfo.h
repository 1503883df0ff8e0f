#pragma once
// Facts about the app and the device for analytics, the parents' area and the
// game's layout. Texts may be empty where the system gives none. Main thread.
#include <string>

#include "Platform/UIKit/UIView.h"

namespace KZDeviceInfo
{
std::string bundleId();
std::string bundleVersion();     // "CFBundleShortVersionString"
std::string bundleVersionCode(); // "CFBundleVersion"
std::string appName();           // "CFBundleDisplayName"
std::string language();          // the first preferred language
std::string languageCode();
std::string countryCode();
std::string preferredLanguages(); // joined with ","
std::string operatingSystem();
std::string operatingSystemVersion();
bool hasCamera(); // whether the picker offers a camera
std::string timeZone();
std::string urlScheme(); // bundleId + "://"
std::string vendorId();
// A JSON list of {"bundle_id", "url_scheme", ...} objects into the list of
// those with a "bundle_id", each with "installed" "true" or "false" by the
// scheme; anything but a list answers one "invalid" entry.
std::string getInstalledAppsWithUrlSchemesJSON(const std::string& json);
// The root view's safe-area insets in points (zero before the views exist).
UIEdgeInsets safeAreaInsets();
// The root view's safe area in pixels, origin at the screen's bottom left.
CGRect safeAreaRect();
// The same for a view with the given insets.
CGRect safeAreaRectOfView(const UIView& view, const UIEdgeInsets& insets);
}
