#include "Assets/External/KavoGrowTool/Plugins/iOS/KZFonts.h"

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"
#include "Platform/FontLookup/FontLookup.h"
#include "Platform/UIKit/NSBundle.h"

namespace KZFonts
{
bool registerCustomFontWithName(const std::string& fileName)
{
    const NSBundle* bundle = KZUtils::frameworkBundle();
    if (bundle == nullptr)
    {
        KZDebug::log("Failed to load font: the plug-in's resource bundle is missing (" + fileName + ")");
        return false;
    }
    std::string reason;
    const std::string path = bundle->BundlePath() + "/" + fileName;
    if (!RegisterFontFile(path.c_str(), &reason))
    {
        // The labels fall back to the system's fonts; the bundle was shipped
        // with this one, so its loss is named even without the debug log.
        if (KZDebug::isEnabled())
            KZDebug::log("Failed to load font: " + reason + " (" + fileName + ")");
        else
            ReportUnusableBundleFileOnce(path, "Failed to load font: " + reason + " (" + fileName + ")");
        return false;
    }
    return true;
}

void registerPluginFonts()
{
    static const bool registered = [] {
        registerCustomFontWithName("VAGRoundedStd-Black.otf");
        registerCustomFontWithName("VAGRoundedStd-Light.otf");
        return true;
    }();
    (void)registered;
}
}
