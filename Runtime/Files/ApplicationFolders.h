#pragma once
// The application's folders and the backup exclusion, as the platform layer
// hands them to the engine. Each path is computed at first use and kept; the
// returned pointers stay valid for the life of the process (until the bundle
// path is set again).
//
// Here the bundle is a configurable folder (default: the folder of the running
// executable); the library and caches folders are the user's data and cache
// folders' "velmo3d" ($XDG_DATA_HOME and $XDG_CACHE_HOME when they are
// absolute paths, else ~/.local/share and ~/.cache), created on first use.

// The application bundle: the folder that holds "Data". Null when unknown.
const char* VelmoGetBundlePath();
// Sets the bundle folder (the app shell, tools and tests point it at their
// data). Null or empty returns to the default.
void VelmoSetBundlePath(const char* path);
// Persistent per-user data (the download cache lives below it).
const char* VelmoGetLibraryPath();
// Data the system may purge.
const char* VelmoGetCachesPath();
// Marks (flag true) or unmarks a file as excluded from device backups: a
// "user." extended attribute where the file system supports it, otherwise
// recorded in memory for this process. True exactly when the change was made:
// false for a missing file and when removing a mark that is not set.
bool VelmoSetExcludeFromBackup(const char* path, bool flag);
// Whether the path carries the mark.
bool VelmoIsExcludedFromBackup(const char* path);
