/*
 * Turns flat C calls from scripts into calls on the plug-in's C++ objects: arguments become
 * strings, parsed JSON or bools on the way in, and texts leave as copies the caller owns. The
 * rotation setting is kept here, and the shell reads it through a function pointer installed by
 * the static initialisers. So is the parental gate's flag, raised when the gate is shown and
 * lowered by whichever answer comes. The image picker and the gate give their outcome by message
 * or callback, not by return value.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZEntryPoints.h"

#include "Platform/UIKit/UIColor.h"

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDeviceInfo.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZImagePickerViewController.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZMixpanel.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZParentalLock.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KavoGrowTool.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZVelmo.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZStrings.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"
#include "Platform/Analytics/Analytics.h"
#include "Platform/AssetsLibrary/AssetsLibrary.h"
#include "Runtime/Files/ApplicationFolders.h"
#include "Runtime/Logging/LogAssert.h"
#include "Classes/UI/VelmoViewControllerBaseiOS.h"
#include <memory>
#include <string>
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Allocator/StaticInitCleanup.h"

namespace
{
int g_RotationAnimationsEnabled = 0;

// The shell reads the rotation setting before each rotation, and its view
// controllers defer the system gestures of every screen edge.
void InstallShellSettings(void*)
{
    // The shell gets the function, not the value, so a later KZSetRotationAnimationsEnabled counts
    // at its next read without another install.
    SetRotationAnimationsSetting(&KZGetRotationAnimationsEnabled);
    // One bit for each edge, 15 together; the 0 in RemoveShellSettings defers none.
    SetDeferredScreenEdges(1 | 2 | 4 | 8);
}

void RemoveShellSettings(void*)
{
    SetRotationAnimationsSetting(nullptr);
    SetDeferredScreenEdges(0);
}

// The comma expression runs the registration for its side effect while the program loads and
// leaves 0 in the constant.
const int s_ShellSettingsRegistered = (RegisterStaticInitCleanup(&InstallShellSettings, &RemoveShellSettings, 1), 0);

// Text that could not be parsed arrives here as null, which must not be dereferenced.
std::string DescribeParsed(const PlatformObjectRef& value)
{
    return value ? KZUtils::kz_serializeMessageJSON(*value) : "(null)";
}
}

extern "C" {
void KZEnableDebug()
{
    KZDebug::setEnabled(true);
}

void KZDisableDebug()
{
    KZDebug::setEnabled(false);
}

int KZIsDebugEnabled()
{
    return KZDebug::isEnabled() ? 1 : 0;
}

void KZLogToCrashReporter(const char* line)
{
    CrashReporter::Shared().Log(KZMakeNSString(line));
}

void KZMixpanelInitialize(const char* token)
{
    KZDebug::log("Initialize mixpanel with token was called externall");
    KZMixpanel::initializeMixpanelWithToken(KZMakeNSString(token));
}

void KZMixpanelTrack(const char* event)
{
    const std::string name = KZMakeNSString(event);
    KZDebug::log("Track mixpanel was called externally: " + name);
    KZMixpanel::trackEvent(name);
}

void KZMixpanelTrackWithProperties(const char* event, const char* propertiesJSON)
{
    const PlatformObjectRef properties = KZUtils::kz_deserializeMessageJSON(KZMakeNSString(propertiesJSON));
    // The properties must be a JSON object: for "[1]" or broken text the whole event is dropped,
    // not tracked without its properties. The reason shows only while the debug log is on.
    if (!properties || properties->kind != PlatformObjectKind::Dictionary)
    {
        KZDebug::log("Received invalid json data for Mixpanel: " + DescribeParsed(properties));
        return;
    }
    KZMixpanel::trackEvent(KZMakeNSString(event), properties);
}

void KZMixpanelTimeEvent(const char* event)
{
    KZMixpanel::timeEvent(KZMakeNSString(event));
}

char* KZMixpanelGetDistinctId()
{
    const std::string id = KZMixpanel::getDistinctID();
    KZDebug::log("Getting mixpanel distinct id: " + id);
    return KZCopyUTF8String(id);
}

void KZMixpanelSetDistinctId(const char* distinctId)
{
    const std::string id = KZMakeNSString(distinctId);
    KZDebug::log("Set mixpanel distinct id externally: " + id);
    KZMixpanel::setDistinctID(id);
}

void KZMixpanelRegisterSuperProperties(const char* propertiesJSON)
{
    KZDebug::log("Register mixpanel superproperties was called externally.");
    const PlatformObjectRef properties = KZUtils::kz_deserializeMessageJSON(KZMakeNSString(propertiesJSON));
    // As with tracking, only an object is accepted; a refused text leaves the registered
    // super-properties as they were.
    if (!properties || properties->kind != PlatformObjectKind::Dictionary)
    {
        KZDebug::log("Received invalid json data for Mixpanel super properties: " + DescribeParsed(properties));
        return;
    }
    KZMixpanel::registerSuperProperties(properties);
}

// The std::string in each of these text getters is a temporary that is gone when the statement
// ends, so a pointer into it would dangle; hence the copy.
char* KZGetBundleId() { return KZCopyUTF8String(KZDeviceInfo::bundleId()); }
char* KZGetBundleVersion() { return KZCopyUTF8String(KZDeviceInfo::bundleVersion()); }
char* KZGetBundleVersionCode() { return KZCopyUTF8String(KZDeviceInfo::bundleVersionCode()); }
char* KZGetAppName() { return KZCopyUTF8String(KZDeviceInfo::appName()); }
char* KZGetLanguage() { return KZCopyUTF8String(KZDeviceInfo::language()); }
char* KZGetLanguageCode() { return KZCopyUTF8String(KZDeviceInfo::languageCode()); }
char* KZGetCountryCode() { return KZCopyUTF8String(KZDeviceInfo::countryCode()); }
char* KZGetPreferredLanguages() { return KZCopyUTF8String(KZDeviceInfo::preferredLanguages()); }
char* KZGetOperatingSystem() { return KZCopyUTF8String(KZDeviceInfo::operatingSystem()); }
char* KZGetOperatingSystemVersion() { return KZCopyUTF8String(KZDeviceInfo::operatingSystemVersion()); }
int KZHasCamera() { return KZDeviceInfo::hasCamera() ? 1 : 0; }
char* KZGetTimeZone() { return KZCopyUTF8String(KZDeviceInfo::timeZone()); }
char* KZGetUrlScheme() { return KZCopyUTF8String(KZDeviceInfo::urlScheme()); }
char* KZGetVendorId() { return KZCopyUTF8String(KZDeviceInfo::vendorId()); }

char* KZGetInstalledAppsWithUrlSchemesJSON(const char* json)
{
    return KZCopyUTF8String(KZDeviceInfo::getInstalledAppsWithUrlSchemesJSON(KZMakeNSString(json)));
}

void KZGetSafeAreaRect(float* x, float* y, float* width, float* height)
{
    const CGRect rect = KZDeviceInfo::safeAreaRect();
    *x = rect.x, *y = rect.y, *width = rect.width, *height = rect.height;
}

void KZGetSafeAreaInsets(float* top, float* left, float* bottom, float* right)
{
    const UIEdgeInsets insets = KZDeviceInfo::safeAreaInsets();
    *top = insets.top, *left = insets.left, *bottom = insets.bottom, *right = insets.right;
}

int KZSaveImageToPhotoAlbum(const void* bytes, int length)
{
    // The folder is set only while it is still empty. If the library path is null it stays unset,
    // and the write below is attempted all the same.
    if (ALAssetsLibrary::SavedPhotosFolder().empty())
        if (const char* library = VelmoGetLibraryPath())
            ALAssetsLibrary::SetLibraryFolder(library);
    std::vector<uint8_t> data;
    // Null bytes, or a length of zero or less, leave the data empty and skip the pointer
    // arithmetic; the album call is still made.
    if (bytes != nullptr && length > 0)
        data.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    ALAssetsLibrary library;
    // The callback captures nothing, so it depends neither on the local library object nor on the
    // caller's buffer. An empty error text means success.
    library.WriteImageDataToSavedPhotosAlbum(std::move(data), [](const std::string& url, const std::string& error) {
        if (error.empty())
            LogStringFormat("Screenshot taken - %s", url.c_str());
        else
            LogStringFormat("Screenshot error - %s", error.c_str());
    });
    return 1;
}

int KZOpenImagePicker(const char* objectName, const char* methodName)
{
    return KZImagePickerViewController::sharedImagePickerViewController().openSelectPictureWithNamedGameObjectCallback(
               KZMakeNSString(objectName), KZMakeNSString(methodName))
               ? 1
               : 0;
}

int KZCopyPickedImage(void* buffer, int size)
{
    return KZImagePickerViewController::sharedImagePickerViewController().copyRawImageDataToBuffer(buffer, size);
}

namespace
{
bool gParentalGateShowing = false;

// Both outcomes share one event name and differ only in "unlocks"; the fixed JSON is parsed afresh
// on each call.
void TrackGateImpression(bool unlocked)
{
    KZMixpanel::trackEvent("Lock Screen - Impression",
                           KZUtils::kz_deserializeMessageJSON(unlocked ? R"({"unlocks":"yes","context":"for parents"})"
                                                                       : R"({"unlocks":"no","context":"for parents"})"));
}
}

void KZShowParentsTile(int animated)
{
    // Scripts pass booleans as int, so any non-zero value animates.
    KavoGrowTool::sharedInstance().showParentsTileAnimated(animated != 0);
}

void KZHideParentsTile(int animated)
{
    KavoGrowTool::sharedInstance().hideParentsTileAnimated(animated != 0);
}

void KZShowPromoTile(const char* address)
{
    KavoGrowTool::sharedInstance().showPromoTileWithURL(KZMakeNSString(address));
}

void KZHidePromoTile(int animated)
{
    KavoGrowTool::sharedInstance().hidePromoTileAnimated(animated != 0);
}

void KZOpenPromoURL(const char* address, int modal)
{
    KavoGrowTool::sharedInstance().openURL(KZMakeNSString(address), modal != 0, "Promo");
}

void KZCloseWebView()
{
    KavoGrowTool::sharedInstance().closeWebView();
}

void KZPlayIntroMovie(const char* name)
{
    KavoGrowTool::sharedInstance().playIntroMovie(KZMakeNSString(name));
}

void KZPlayMovie(const char* path, int aspectFit, float red, float green, float blue, float alpha, float startTime)
{
    KavoGrowTool::sharedInstance().playMovie(KZMakeNSString(path), UIColor::ColorWithRed(red, green, blue, alpha),
                                             static_cast<double>(startTime), aspectFit != 0);
}

void KZShowParentalGate(const char* address, int deferred)
{
    // Copied out of the caller's buffer because the answer can come after this function has
    // returned, when address need not be valid any more. The lambda takes its own copy of the
    // text.
    const std::string url = KZMakeNSString(address);
    const bool defer = deferred != 0;
    // Raised before the gate is displayed: set afterwards, it could overwrite the false of an
    // answer that came at once and stay up.
    gParentalGateShowing = true;
    // The shared object registers the fonts the gate's labels are set in.
    KavoGrowTool::sharedInstance();
    KZParentalLock::view()->displayWithCompletion(
        [url, defer] {
            TrackGateImpression(true);
            // Lowered before the address is opened or the message sent, so a script that reacts to
            // either no longer sees the gate as showing.
            gParentalGateShowing = false;
            // With deferred 1 the script object receives the address and the web view is not
            // opened here; with 0 it is opened directly, not modal.
            if (defer)
                KZVelmo::sendMessageToGameObject("KavoGrowTool", "OnParentsDeferred", url);
            else
                KavoGrowTool::sharedInstance().openURL(url, false, "Parents");
        },
        [] {
            // A fail opens nothing and sends no message from here; scripts can learn of it by
            // polling KZIsParentalGateShowing.
            gParentalGateShowing = false;
            TrackGateImpression(false);
        });
}

int KZIsParentalGateShowing()
{
    return gParentalGateShowing ? 1 : 0;
}

void KZOpenURLExternally(const char* address)
{
    UIApplication::SharedApplication().OpenURL(KZMakeNSString(address));
}

void KZSetRotationAnimationsEnabled(int enabled)
{
    (void)s_ShellSettingsRegistered;
    // Kept as given, not reduced to 0 or 1: after a call with 2 the getter returns 2.
    g_RotationAnimationsEnabled = enabled;
}

int KZGetRotationAnimationsEnabled()
{
    return g_RotationAnimationsEnabled;
}
}
