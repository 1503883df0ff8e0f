/*
 * Converts the plug-in's messages between JSON text and platform objects, and opens its resource
 * bundle on first use.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"

#include <memory>
#include <mutex>

#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSJSONSerialization.h"

namespace KZUtils
{
PlatformObjectRef kz_deserializeMessageJSON(const std::string& text)
{
    return NSJSONSerialization::JSONObjectWithData(text.data(), text.size(), true);
}

std::string kz_serializeMessageJSON(const PlatformObject& object)
{
    std::string text;
    NSJSONSerialization::DataWithJSONObject(object, text);
    return text;
}

const NSBundle* frameworkBundle()
{
    static std::once_flag once;
    static std::unique_ptr<NSBundle> bundle;
    // The pointer is written only inside call_once, so later calls can read it without a lock.
    std::call_once(once, [] { bundle = NSBundle::BundleWithPath(NSBundle::MainBundle().BundlePath() + "/KavoGrowTool.bundle"); });
    return bundle.get();
}
}
