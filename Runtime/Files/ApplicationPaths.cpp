/*
 * Derives the data folders by appending fixed names to the file system's contents path, computed
 * anew at each call, so the file system must have been created first. Temporary directories are
 * separate from these and get their unique names from GUIDs.
 */
#include "Runtime/Files/ApplicationPaths.h"

#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileSystemEntry.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

core_string GetApplicationContentsPath()
{
    return GetFileSystem().GetApplicationContentsPath();
}

core_string GetAppDataPath()
{
    return AppendPathName(GetApplicationContentsPath(), "Data");
}

core_string GetStreamingAssetsPath()
{
    return AppendPathName(GetAppDataPath(), "Raw");
}

const char* GetSharedCacheFolderName()
{
    return "Shared";
}

// A name that already exists uses up an attempt just as a failed creation does, and each attempt
// draws a new GUID. With attempts of 0 or less nothing is tried and the answer is empty.
core_string CreateUniqueTempDirectory(const char* basePath, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        // The GUID follows basePath directly: "/tmp/x-" gives "/tmp/x-<guid>", so a parent folder
        // must be passed with its trailing slash.
        core_string candidate(basePath != nullptr ? basePath : "");
        candidate += GUIDToString(CreateGUID());
        FileSystemEntry entry(candidate.c_str());
        if (entry.Exists())
        {
            WarningString(FormatString("Temporary cache directory '%s' exists", candidate.c_str()).c_str());
            continue;
        }
        if (entry.CreateDirectory())
            return candidate;
        WarningString(FormatString("Failed to create temporary cache directory '%s'", candidate.c_str()).c_str());
    }
    return core_string();
}
