#pragma once
// Small process-wide runtime services: the text copy buffer and yes/no player
// preferences. The application folders are Files' (ApplicationPaths.h).
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/ServiceSlots.h"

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
VELMO_SERVICE_RECORD(PlayerPrefsStore,
                     VELMO_SLOT(PlayerPrefsStore, getString, kSlotHost),
                     VELMO_SLOT(PlayerPrefsStore, setString, kSlotHost));
void SetPlayerPrefsStore(const PlayerPrefsStore* store); // null: back to the in-memory store
const PlayerPrefsStore& GetPlayerPrefsStore(); // the host's, or the in-memory one
core_string GetPlayerPrefString(const char* key);
void SetPlayerPrefString(const char* key, const char* value);
// "yes" is true, "no" false, anything else (a missing key included) the default.
bool GetPlayerPrefBool(const char* key, bool defaultValue);
void SetPlayerPrefBool(const char* key, bool value);
