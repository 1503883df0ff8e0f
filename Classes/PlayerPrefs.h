#pragma once
// Player preferences: the game's small persistent key-value store of integers
// and texts, kept in the user defaults (a property-list file under the
// application's Library folder, written atomically). Every "@" of a key is
// stored as "_". Nothing is cached here: every call goes to the user defaults.
#include "Runtime/Allocator/StlAllocator.h"

// True: the value is set in the user defaults (written by the next save).
bool PlayerPrefsSetInt(const char* key, int value);
bool PlayerPrefsSetString(const char* key, const char* value);
// The stored integer (a boolean reads as 0 or 1, a 64-bit one is cut to 32
// bits); the default for a missing key and for any other kind, floating-point
// numbers included.
int PlayerPrefsGetInt(const char* key, int defaultValue);
// The stored text; the default for a missing key and for any other kind.
core_string PlayerPrefsGetString(const char* key, const char* defaultValue);
bool PlayerPrefsHasKey(const char* key);
// Writes the preferences to their file. False, after an error naming the file
// and the cause, when the write failed (full disk, unwritable folder): the
// previous file is kept and the values stay pending for the next save.
bool PlayerPrefsSave();

// The preferences file: "<Library>/Preferences/<identifier>.plist".
core_string PlayerPrefsFilePath(const char* libraryPath, const char* bundleIdentifier);
// Points the user defaults at a file (before first use; tests use their own
// folder) and makes them the engine's preference store.
void InstallPlayerPrefs(const char* filePath);
