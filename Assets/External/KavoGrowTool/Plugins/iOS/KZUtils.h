#pragma once
// The plug-in's JSON message texts and its resource bundle. JSON texts cross
// the script boundary as UTF-8 and become platform objects here (any top-level
// value is accepted, as the plug-in's messages carry bare texts and numbers).
#include <string>

#include "Platform/UIKit/PlatformObject.h"

class NSBundle;

namespace KZUtils
{
// The parsed value, or null when the text is no JSON (or nests too deeply).
PlatformObjectRef kz_deserializeMessageJSON(const std::string& text);
// Compact JSON of a dictionary or array of texts, numbers, bools and null.
std::string kz_serializeMessageJSON(const PlatformObject& object);
// "<main bundle>/KavoGrowTool.bundle", opened by the first call (once, even
// when threads race) and kept: null when the folder was missing then, on
// every later call too.
const NSBundle* frameworkBundle();
}
