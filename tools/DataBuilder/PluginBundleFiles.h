#pragma once
// The maker's plug-in's resource bundle "KavoGrowTool.bundle" beside the data
// folder: the pictures its birth-year gate and tiles name (drawn here at fixed
// sizes), its "ParentalLock" string table in English, and its two font files
// (DejaVu faces, from fontFolder, under the names the plug-in registers),
// and the page side of its web view's script bridge, "WebViewBridge.js".
#include "Runtime/Allocator/StlAllocator.h"

bool WritePluginBundle(const char* dataFolder, const char* fontFolder, core_string& error);

// The sample's promotion picture, "Raw/SamplePromo.png" in the data folder
// (96 x 48 pixels), which a test's services server answers the promotion's
// picture request with.
bool WriteSamplePromoPicture(const char* dataFolder, core_string& error);

// The sample's parents' area page, "Raw/parents.html" in the data folder,
// which the plug-in's web view opens once the birth-year gate is passed.
bool WriteParentsAreaPage(const char* dataFolder, core_string& error);

// The game's intro movies in "Raw" of the data folder, one per name the
// loader picks by screen size ("Intro Tall.mp4", "Intro Large.mp4", "Intro
// Medium.mp4", "Intro Small.mp4"): one second of grey frames each, the same
// bytes every build; the loader has the plug-in play one.
bool WriteIntroMovies(const char* dataFolder, core_string& error);
