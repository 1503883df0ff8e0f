#pragma once
// The plug-in's own fonts, "VAGRoundedStd-Black.otf" and
// "VAGRoundedStd-Light.otf" in its resource bundle, registered for the process
// so labels find them by name. Main thread.
#include <string>

namespace KZFonts
{
// Registers the bundle's file of that name; on failure the debug line
// "Failed to load font: <reason>". True when registered.
bool registerCustomFontWithName(const std::string& fileName);
// Both fonts, on the first call only; each is tried even when the other fails.
void registerPluginFonts();
}
