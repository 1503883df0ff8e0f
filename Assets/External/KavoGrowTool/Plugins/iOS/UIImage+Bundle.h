#pragma once
// The plug-in's pictures: the app's own image of the name wins, else the
// plug-in's resource bundle's file of that name (its own extension, else PNG).
#include <string>

#include "Platform/UIKit/UIImage.h"

namespace UIImageBundle
{
UIImageRef bundleImageNamed(const std::string& name);
}
