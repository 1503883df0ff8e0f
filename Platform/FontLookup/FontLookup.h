#pragma once
// The host's system-font service. FindSystemFontFile answers which font file
// holds a family at a boldness and slant; the index behind it is built once,
// with FreeType, from the bundle's font folder and the system's font folders.
// Main thread only.
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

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

// Fonts an app registers for its own process from files it carries: every
// scalable face of the file is then found by FindRegisteredFont under its
// PostScript name, its family name followed by its style, or the file's base
// name (the name the app ships it under). False, with FreeType's reason in
// *error, when the file holds no face; a file registered twice is kept once.
bool RegisterFontFile(const char* path, std::string* error);
// The registered face of that name, compared ignoring ASCII case; path empty
// when none.
SystemFontEntry FindRegisteredFont(const char* name);
// Forgets every registered font (tests).
void ResetRegisteredFonts();

// One line of UTF-8 text set in a face at pixelSize pixels an em: the sum of
// its advances with kerning, and the face's line height, both rounded up to
// whole pixels. False when the face cannot be opened. Invalid UTF-8 bytes
// count as U+FFFD.
struct FontTextExtent
{
    float width = 0.0f;
    float height = 0.0f;
};
bool MeasureFontText(const std::string& path, int faceIndex, float pixelSize, const std::string& text,
                     FontTextExtent& extent);

// Opens face faceIndex of the font file at path with a FreeType library, the
// file read through a descriptor opened as the data files are: a pipe or a
// device in the file's place is refused, never waited on. 0 with *outFace
// set, else FreeType's error (Cannot_Open_Resource for a file that is not
// regular) with the reason in *outWhy when given. Every opener of a font file
// of the bundle or the system uses it.
int OpenFontFileFace(FT_LibraryRec_* library, const std::string& path, long faceIndex, FT_FaceRec_** outFace,
                     std::string* outWhy = nullptr);

// Replaces the index with these entries (tests).
void SetFontLookupTable(const std::vector<SystemFontEntry>& entries);
// Drops the index; the next lookup indexes the folders again.
void ResetFontLookupTable();

// Lookups answered since the process started (tests check that callers cache).
int GetFontLookupQueryCount();
