#pragma once
// Application folders built on the file system's application contents path,
// and unique temporary directories.
#include "Runtime/Allocator/StlAllocator.h"

// The file system's application contents path (the folder holding "Data").
core_string GetApplicationContentsPath();
core_string GetAppDataPath();           // <contents>/Data
core_string GetStreamingAssetsPath();   // <contents>/Data/Raw
const char* GetSharedCacheFolderName(); // "Shared"

// Tries up to `attempts` times to create basePath + a new GUID's text (no
// separator added); answers the new directory or "" when every attempt failed.
core_string CreateUniqueTempDirectory(const char* basePath, int attempts);
