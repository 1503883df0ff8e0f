/*
 * Holds the copy buffer's text and passes player preferences to one replaceable store. The string
 * helpers call through g_Store, which starts at the in-memory store, and the bool helpers are
 * built on them. An installed store is kept by pointer, so it must stay alive while it is in use.
 */
#include "Runtime/Utilities/RuntimeUtilities.h"

#include "Runtime/Base/Mutex.h"

namespace
{
core_string& CopyBuffer()
{
    // Built on first use, so it is ready even for a call made during static initialisation.
    static core_string buffer;
    return buffer;
}

// Stand-in store for runs without a host: preferences last for this process.
struct MemoryPrefs
{
    Mutex mutex;
    core_map<core_string, core_string, kMemString> values;
};
MemoryPrefs& GetMemoryPrefs()
{
    static MemoryPrefs prefs;
    return prefs;
}

bool MemoryGetString(const char* key, core_string& outValue)
{
    MemoryPrefs& prefs = GetMemoryPrefs();
    // Held until the text has been copied out, as another thread could change the entry meanwhile.
    Mutex::AutoLock lock(prefs.mutex);
    auto it = prefs.values.find(core_string(key));
    if (it == prefs.values.end())
        return false;
    outValue = it->second;
    return true;
}

void MemorySetString(const char* key, const char* value)
{
    MemoryPrefs& prefs = GetMemoryPrefs();
    Mutex::AutoLock lock(prefs.mutex);
    prefs.values[core_string(key)] = value;
}

const PlayerPrefsStore kMemoryStore = {&MemoryGetString, &MemorySetString};
const PlayerPrefsStore* g_Store = &kMemoryStore;
}

core_string GetSystemCopyBuffer()
{
    return CopyBuffer();
}

void SetSystemCopyBuffer(const char* text)
{
    CopyBuffer() = text != nullptr ? text : "";
}

void SetPlayerPrefsStore(const PlayerPrefsStore* store)
{
    // Keeps g_Store non-null, which the callers below rely on.
    g_Store = store != nullptr ? store : &kMemoryStore;
}

const PlayerPrefsStore& GetPlayerPrefsStore()
{
    return *g_Store;
}

core_string GetPlayerPrefString(const char* key)
{
    core_string value;
    // Returning a new text drops anything the store wrote to value before it failed.
    if (key == nullptr || !g_Store->getString(key, value))
        return core_string();
    return value;
}

void SetPlayerPrefString(const char* key, const char* value)
{
    // A null value is stored as "", which GetPlayerPrefBool then reads as the default.
    if (key != nullptr)
        g_Store->setString(key, value != nullptr ? value : "");
}

bool GetPlayerPrefBool(const char* key, bool defaultValue)
{
    const core_string value = GetPlayerPrefString(key);
    if (value == "yes")
        return true;
    if (value == "no")
        return false;
    return defaultValue;
}

void SetPlayerPrefBool(const char* key, bool value)
{
    SetPlayerPrefString(key, value ? "yes" : "no");
}
