#pragma once
// The maker's plug-in's resource bundle "KavoGrowTool.bundle" beside the data
// folder: the pictures its birth-year gate and tiles name (drawn here at fixed
// sizes), its "ParentalLock" string table in English, and its two font files
// (DejaVu faces, from fontFolder, under the names the plug-in registers).
#include "Runtime/Allocator/StlAllocator.h"

bool WritePluginBundle(const char* dataFolder, const char* fontFolder, core_string& error);
