/*
 * Maps the preference calls onto the standard user defaults, with keys passing through one
 * rewriting step on the way in. Setters write a value and read it back to form their answer;
 * getters check the stored kind before using the value. The engine's own preference store is a
 * pair of function pointers over the same path, registered during installation.
 */
#include "Classes/PlayerPrefs.h"

#include <climits>

#include "Platform/UIKit/NSUserDefaults.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/RuntimeUtilities.h"

namespace
{
NSUserDefaults& Defaults()
{
    return NSUserDefaults::StandardUserDefaults();
}

// Both reads and writes must use this, or a rewritten key would not be found again. "a@b" and
// "a_b" name the same entry, and a null key becomes the empty key.
std::string Key(const char* key)
{
    std::string result(key != nullptr ? key : "");
    for (char& c : result)
    {
        if (c == '@')
            c = '_';
    }
    return result;
}

// The engine's yes/no preferences go through the same texts.
bool StoreGetString(const char* key, core_string& outValue)
{
    // outValue is left untouched unless a text is stored, so the caller can tell a missing entry
    // from an empty one.
    const NSUserDefaults::Value value = Defaults().ValueForKey(Key(key));
    if (value.kind != NSUserDefaults::Kind::String)
        return false;
    outValue.assign(value.text.data(), value.text.size());
    return true;
}

void StoreSetString(const char* key, const char* value)
{
    PlayerPrefsSetString(key, value);
}

const PlayerPrefsStore kUserDefaultsStore = {&StoreGetString, &StoreSetString};
}

// The answer is what the store now holds, not an unconditional yes.
bool PlayerPrefsSetInt(const char* key, int value)
{
    Defaults().SetInteger(Key(key), value);
    const NSUserDefaults::Value stored = Defaults().ValueForKey(Key(key));
    // The kind must match too: a stored text "5" does not count as the integer 5.
    return stored.kind == NSUserDefaults::Kind::Integer && stored.integer == value;
}

bool PlayerPrefsSetString(const char* key, const char* value)
{
    // A null value is stored as an empty text; the key is not removed.
    const std::string text = value != nullptr ? value : "";
    Defaults().SetString(Key(key), text);
    const NSUserDefaults::Value stored = Defaults().ValueForKey(Key(key));
    return stored.kind == NSUserDefaults::Kind::String && stored.text == text;
}

int PlayerPrefsGetInt(const char* key, int defaultValue)
{
    const NSUserDefaults::Value value = Defaults().ValueForKey(Key(key));
    switch (value.kind)
    {
        case NSUserDefaults::Kind::Integer:
            // Going through unsigned types keeps the low 32 bits: 4294967301 reads as 5.
            return int(uint32_t(uint64_t(value.integer))); // cut to 32 bits
        case NSUserDefaults::Kind::Boolean:
            return value.boolean ? 1 : 0;
        default:
            return defaultValue;
    }
}

core_string PlayerPrefsGetString(const char* key, const char* defaultValue)
{
    const NSUserDefaults::Value value = Defaults().ValueForKey(Key(key));
    if (value.kind == NSUserDefaults::Kind::String)
        return core_string(value.text.data(), value.text.size());
    return core_string(defaultValue != nullptr ? defaultValue : "");
}

bool PlayerPrefsHasKey(const char* key)
{
    return Defaults().HasKey(Key(key));
}

bool PlayerPrefsSave()
{
    NSUserDefaults& defaults = Defaults();
    if (defaults.Synchronize())
        return true;
    ErrorStringFormat("PlayerPrefsSave: the preferences were not saved: %s", defaults.LastError().c_str());
    return false;
}

core_string PlayerPrefsFilePath(const char* libraryPath, const char* bundleIdentifier)
{
    core_string path(libraryPath != nullptr ? libraryPath : "");
    path += "/Preferences/";
    // A null or empty identifier falls back to a fixed name, so "/Library" gives
    // "/Library/Preferences/VelmoPlayer.plist".
    path += bundleIdentifier != nullptr && bundleIdentifier[0] != '\0' ? bundleIdentifier : "VelmoPlayer";
    path += ".plist";
    return path;
}

void InstallPlayerPrefs(const char* filePath)
{
    NSUserDefaults::ResetStandardUserDefaults();
    NSUserDefaults::SetStandardFilePath(filePath != nullptr ? filePath : "");
    // Registered last, so the engine's first call through the store already finds the file path
    // set.
    SetPlayerPrefsStore(&kUserDefaultsStore);
}
