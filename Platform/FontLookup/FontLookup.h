#pragma once
// The host's system-font service. FindSystemFontFile answers which font file
// holds a family at a boldness and slant; the index behind it is built once,
// with FreeType, from the bundle's font folder and the system's font folders.
// Main thread only.
#include <string>
#include <vector>

struct SystemFontMatch
{
    std::string path;       // empty when no face of the family exists
    std::string familyName; // the face's own family name
    std::string styleName;
    bool bold = false;
    bool italic = false;
};

// One indexed face.
struct SystemFontEntry
{
    std::string familyName;
    std::string styleName;
    bool bold = false;
    bool italic = false;
    std::string path;
    int faceIndex = 0;
};

// The family compared ignoring ASCII case; of its faces the one whose bold
// and italic flags both match, else the one matching the requested boldness,
// else the first indexed. All fields empty when the family is unknown.
SystemFontMatch FindSystemFontFile(const char* familyName, bool bold, bool italic);

// Family names tried after a font's own names: a null-terminated array, the
// host shell's built-in list (empty until the shell installs it).
const char* const* GetFallbackFontNames();
typedef const char* const* (*FallbackFontNamesSource)();
void SetFallbackFontNamesSource(FallbackFontNamesSource source);

// The app bundle's folder, whose font files (not its subfolders) are indexed
// before the system's; takes effect at the next index build (call before the
// first lookup or after a table reset).
void SetBundleFontFolder(const char* folder);

// Replaces the index with these entries (tests).
void SetFontLookupTable(const std::vector<SystemFontEntry>& entries);
// Drops the index; the next lookup indexes the folders again.
void ResetFontLookupTable();

// Lookups answered since the process started (tests check that callers cache).
int GetFontLookupQueryCount();
