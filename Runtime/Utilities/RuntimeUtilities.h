#pragma once
// Small process-wide runtime services: application folders, unique temporary
// directories, the text copy buffer and yes/no player preferences.
#include "Runtime/Containers/StlAllocator.h"

// The file system's application contents path (the folder holding "Data").
core_string GetApplicationContentsPath();

// Tries up to `attempts` times to create basePath + a new GUID's text (no
// separator added); answers the new directory or "" when every attempt failed.
core_string CreateUniqueTempDirectory(const char* basePath, int attempts);

// The process-wide copy buffer; main thread only, never leaves the process.
core_string GetSystemCopyBuffer();
void SetSystemCopyBuffer(const char* text);

// Player preference texts. The host installs the store that keeps them (user
// defaults); until then they live in memory for this run. "" when absent.
struct PlayerPrefsStore
{
    bool (*getString)(const char* key, core_string& outValue); // false when the key is missing
    void (*setString)(const char* key, const char* value);
};
void SetPlayerPrefsStore(const PlayerPrefsStore* store); // null: back to the in-memory store
core_string GetPlayerPrefString(const char* key);
void SetPlayerPrefString(const char* key, const char* value);
// "yes" is true, "no" false, anything else (a missing key included) the default.
bool GetPlayerPrefBool(const char* key, bool defaultValue);
void SetPlayerPrefBool(const char* key, bool value);
