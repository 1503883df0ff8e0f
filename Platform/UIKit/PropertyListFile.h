#pragma once
// Property-list files through libplist: reading a dictionary (XML or binary)
// and writing one atomically. Private to the stand-in layer.
#include <cstddef>
#include <plist/plist.h>
#include <string>

// Bounds on what a property-list file may make the reader build and recurse
// through, checked on the bytes before the library parses them: its size,
// how deeply its dictionaries and arrays nest (the top-level dictionary is
// level 1) and the nodes the library builds (a dictionary's entry is two, a
// key and its value; a binary file's shared object is built at each
// reference to it). Info.plist files and preferences are far smaller and
// flatter; the library's binary reader and its writers recurse once per
// level, and 65536 nodes cost it some 10 MB. Within the bounds a read costs
// time linear in the file's bytes: the library's decoding of a text's
// entities, which is not, is given the text in short pieces.
const size_t kPropertyListMaxBytes = 8 * 1024 * 1024;
const int kPropertyListMaxDepth = 64;
const size_t kPropertyListMaxNodes = 65536;

enum class PropertyListReadResult
{
    Read,    // outRoot is the dictionary (caller frees it)
    Missing, // no file: outRoot is a new empty dictionary
    Broken,  // unreadable, no regular file, over the bounds, holding a text
             // with a NUL (the library asserts on one) or no dictionary:
             // outRoot is a new empty dictionary, outError says why
};
PropertyListReadResult ReadPropertyListDictionary(const std::string& path, plist_t& outRoot, std::string& outError);

// XML written through WriteFileAtomically (mode 0600), only when a read
// would take it back (within the bounds above). On failure the file at the
// path is untouched and outError names the step and errno.
bool WritePropertyListAtomically(const std::string& path, plist_t root, std::string& outError);

