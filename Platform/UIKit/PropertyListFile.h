#pragma once
// Property-list files through libplist: reading a dictionary (XML or binary)
// and writing one atomically. Private to the stand-in layer.
#include <plist/plist.h>
#include <string>

enum class PropertyListReadResult
{
    Read,    // outRoot is the dictionary (caller frees it)
    Missing, // no file: outRoot is a new empty dictionary
    Broken,  // unreadable or no dictionary: outRoot is a new empty dictionary, outError says why
};
PropertyListReadResult ReadPropertyListDictionary(const std::string& path, plist_t& outRoot, std::string& outError);

// XML into "<path>.XXXXXX" in the same folder, flushed with fsync, renamed over
// the path, then the folder flushed. On failure the temporary file is removed,
// the file at the path is untouched, and outError names the step and errno.
bool WritePropertyListAtomically(const std::string& path, plist_t root, std::string& outError);
