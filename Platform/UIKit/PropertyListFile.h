#pragma once
// Property-list files through libplist: reading a dictionary (XML or binary)
// and writing one atomically. Private to the stand-in layer.
#include <cstddef>
#include <plist/plist.h>
#include <string>

// Bounds on what a property-list file may make the reader hold and recurse
// through: its size, and how deeply its dictionaries and arrays nest (the
// top-level dictionary is level 1). Info.plist files and preferences are far
// smaller and flatter; the library's binary reader and its writers recurse
// once per level.
const size_t kPropertyListMaxBytes = 8 * 1024 * 1024;
const int kPropertyListMaxDepth = 64;

enum class PropertyListReadResult
{
    Read,    // outRoot is the dictionary (caller frees it)
    Missing, // no file: outRoot is a new empty dictionary
    Broken,  // unreadable, no regular file, over the bounds or no dictionary:
             // outRoot is a new empty dictionary, outError says why
};
PropertyListReadResult ReadPropertyListDictionary(const std::string& path, plist_t& outRoot, std::string& outError);

// XML written through WriteFileAtomically (mode 0600). On failure the file at
// the path is untouched and outError names the step and errno.
bool WritePropertyListAtomically(const std::string& path, plist_t root, std::string& outError);

