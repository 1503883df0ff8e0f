#include "Assets/External/KavoGrowTool/Plugins/iOS/UIImage+Bundle.h"

#include <sys/stat.h>

#include <string>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"
#include "Platform/UIKit/NSBundle.h"

namespace UIImageBundle
{
UIImageRef bundleImageNamed(const std::string& name)
{
    if (UIImageRef image = UIImage::ImageNamed(name))
        return image;
    const NSBundle* bundle = KZUtils::frameworkBundle();
    if (bundle == nullptr || name.empty())
        return nullptr;
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0 && name.find('/', dot) == std::string::npos;
    std::string path = hasExtension ? bundle->PathForResource(name.substr(0, dot), name.substr(dot + 1))
                                    : bundle->PathForResource(name, "");
    if (path.empty())
        path = bundle->PathForResource(name, "png");
    // The plug-in asks only for pictures its bundle ships: one that is not
    // there is named, once.
    if (path.empty())
    {
        // The bundle lists regular files only: something else in the
        // picture's place is named for what it is.
        const std::string expected = bundle->BundlePath() + "/" + (hasExtension ? name : name + ".png");
        struct stat status;
        if (stat(expected.c_str(), &status) == 0)
            ReportUnusableBundleFileOnce(expected, "the picture \"" + expected + "\" is not a regular file");
        else
            ReportMissingBundleFileOnce(expected);
        return nullptr;
    }
    UIImageRef image = UIImage::ImageWithContentsOfFile(path);
    if (image == nullptr)
        ReportUnusableBundleFileOnce(path, "the picture \"" + path + "\" cannot be read");
    return image;
}
}
