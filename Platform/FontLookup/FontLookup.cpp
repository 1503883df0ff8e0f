/*
 * Finds font files by family and style, keeps the fonts an app registers under several names, and
 * measures text, with FreeType reading the files. The first lookup walks the bundle folder and
 * then the system folders into a process-wide index, and lookups score that index in order.
 * Registered fonts sit apart from it, in a cache with its own FreeType library and open faces,
 * which measuring shares. Both sides open faces through OpenFontFileFace, which hands FreeType a
 * stream over a file descriptor. The shared state has no lock, so calls must not overlap.
 */
#include "Platform/FontLookup/FontLookup.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <system_error>

#include <cmath>
#include <map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Runtime/Base/RegularFileOpen.h"

namespace
{
struct LookupState
{
    // Kept apart from entries because a finished index can be empty; testing entries instead would
    // walk the folders again at each lookup.
    bool indexed = false;
    std::vector<SystemFontEntry> entries;
    std::string bundleFolder;
    int queries = 0;
};

LookupState& State()
{
    static LookupState state;
    return state;
}

// Only A to Z are folded; other bytes, UTF-8 ones included, must be equal.
bool EqualsIgnoringAsciiCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
    {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // Both strings must end together: "DejaVu Sans" against "DejaVu" stops at i = 6 with five
    // characters left in a, so a prefix does not match.
    return i == a.size() && b[i] == '\0';
}

bool IsStandardStyleName(const std::string& style)
{
    static const char* const kNames[] = {"Regular", "Book", "Normal", "Roman", "Bold", "Italic",
                                         "Oblique", "Bold Italic", "Bold Oblique"};
    for (const char* name : kNames)
        if (EqualsIgnoringAsciiCase(style, name))
            return true;
    return false;
}

bool IsFontFile(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension == ".ttf" || extension == ".otf" || extension == ".ttc" || extension == ".otc";
}

// FreeType's reads of a font file opened by OpenFontFileFace: a read of no
// bytes is a seek, answering 0 when it lands inside the file.
unsigned long ReadFontFile(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    // An offset equal to the size passes, so a seek to the very end succeeds.
    if (count == 0)
        return offset <= stream->size ? 0 : 1;
    const int fd = int(stream->descriptor.value);
    unsigned long total = 0;
    while (total < count)
    {
        // A short read goes on where it stopped: if 60 of 100 bytes arrive, the next call asks for
        // 40 at offset + 60. The position is passed in, so the descriptor's own offset plays no
        // part.
        const ssize_t got = pread(fd, buffer + total, count - total, off_t(offset + total));
        if (got < 0 && errno == EINTR)
            continue;
        // End of file or a real error ends the loop, and the short total tells FreeType that the
        // read failed.
        if (got <= 0)
            break;
        total += static_cast<unsigned long>(got);
    }
    return total;
}

// FreeType closes the stream once, when the face is done or its open failed.
void CloseFontFile(FT_Stream stream)
{
    close(int(stream->descriptor.value));
    delete stream;
}

// Every scalable face of the file; a file FreeType cannot open adds nothing.
void IndexFile(FT_Library library, const std::string& path, std::vector<SystemFontEntry>& out)
{
    // The count is unknown until a face is open, so the loop starts with one and takes the real
    // number from face 0; a collection of three then runs to index 2.
    FT_Long faceCount = 1;
    for (FT_Long i = 0; i < faceCount; ++i)
    {
        FT_Face face = nullptr;
        if (OpenFontFileFace(library, path, i, &face) != 0)
            return;
        faceCount = face->num_faces;
        // Bitmap-only and nameless faces get no entry, but they still reach FT_Done_Face below.
        if (face->family_name != nullptr && (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0)
        {
            SystemFontEntry entry;
            entry.familyName = face->family_name;
            entry.styleName = face->style_name != nullptr ? face->style_name : "";
            entry.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
            entry.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            entry.path = path;
            entry.faceIndex = int(i);
            out.push_back(std::move(entry));
        }
        FT_Done_Face(face);
    }
}

void IndexFolder(FT_Library library, const std::string& folder, bool recursive, std::vector<SystemFontEntry>& out)
{
    std::error_code error;
    // A folder that does not exist is normal, such as a home folder without fonts, and adds
    // nothing.
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return;
    std::vector<std::string> files;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    if (recursive)
    {
        // The error_code forms report file system errors without throwing: a failed step ends the
        // walk, and the files gathered so far are still indexed.
        for (std::filesystem::recursive_directory_iterator it(folder, options, error), end; !error && it != end;
             it.increment(error))
        {
            if (it->is_regular_file(error) && IsFontFile(it->path()))
                files.push_back(it->path().string());
        }
    }
    else
    {
        for (std::filesystem::directory_iterator it(folder, options, error), end; !error && it != end;
             it.increment(error))
        {
            if (it->is_regular_file(error) && IsFontFile(it->path()))
                files.push_back(it->path().string());
        }
    }
    // Directory order is the file system's: sort so the first face of a
    // family is the same on every machine.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        IndexFile(library, file, out);
}

void BuildIndex(LookupState& state)
{
    // Set before the work, so if FreeType cannot start the index counts as built and empty, and
    // later lookups do not retry until a reset.
    state.indexed = true;
    state.entries.clear();
    // The index uses its own library: the font system's lives under the
    // engine's allocator and may not exist yet.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return;
    // The bundle goes first because a lookup keeps the earlier of two equally scored entries, so a
    // bundled face beats a system face of the same family and style.
    IndexFolder(library, state.bundleFolder, false, state.entries);
    std::vector<std::string> folders;
    folders.push_back("/usr/share/fonts");
    folders.push_back("/usr/local/share/fonts");
    if (const char* home = std::getenv("HOME"))
    {
        folders.push_back(std::string(home) + "/.fonts");
        folders.push_back(std::string(home) + "/.local/share/fonts");
    }
    for (const std::string& folder : folders)
        IndexFolder(library, folder, true, state.entries);
    // The entries hold copied strings and no FreeType objects, so the library can go.
    FT_Done_FreeType(library);
}

const char* const kNoFallbackFontNames[] = {nullptr};
FallbackFontNamesSource s_FallbackSource = nullptr;
}

SystemFontMatch FindSystemFontFile(const char* familyName, bool bold, bool italic)
{
    LookupState& state = State();
    // Counted before the null check, so a lookup without a name counts too.
    ++state.queries;
    SystemFontMatch match;
    if (familyName == nullptr)
        return match;
    if (!state.indexed)
        BuildIndex(state);

    const SystemFontEntry* best = nullptr;
    // Below the lowest possible score of 0, so a face of the right family is chosen even when
    // nothing else about it fits.
    int bestScore = -1;
    for (const SystemFontEntry& entry : state.entries)
    {
        if (!EqualsIgnoringAsciiCase(entry.familyName, familyName))
            continue;
        // Boldness weighs more than slant: a bold request is better served
        // by the bold upright face than by the regular italic one.
        // Among equal flags a standard style wins over weights such as
        // "ExtraLight", which carry no bold flag either.
        const int score = (entry.bold == bold ? 4 : 0) + (entry.italic == italic ? 2 : 0) +
                          (IsStandardStyleName(entry.styleName) ? 1 : 0);
        // For a bold italic request, an upright "Bold" face scores 4 + 0 + 1 = 5 and a regular
        // "Italic" one 0 + 2 + 1 = 3. The comparison is strict, so the first of equal scores stays
        // and the sorted index order decides ties.
        if (score > bestScore)
        {
            best = &entry;
            bestScore = score;
        }
    }
    if (best == nullptr)
        return match;
    match.path = best->path;
    match.familyName = best->familyName;
    match.styleName = best->styleName;
    match.bold = best->bold;
    match.italic = best->italic;
    return match;
}

const char* const* GetFallbackFontNames()
{
    // The source is asked at each call and its answer is not kept. No source and a null answer
    // both give the empty list, so callers can walk the result without a null check.
    const char* const* names = s_FallbackSource != nullptr ? s_FallbackSource() : nullptr;
    return names != nullptr ? names : kNoFallbackFontNames;
}

void SetFallbackFontNamesSource(FallbackFontNamesSource source)
{
    s_FallbackSource = source;
}

void SetBundleFontFolder(const char* folder)
{
    State().bundleFolder = folder != nullptr ? folder : "";
}

void SetFontLookupTable(const std::vector<SystemFontEntry>& entries)
{
    State().entries = entries;
    // Without this the next lookup would rebuild the index over the injected entries.
    State().indexed = true;
}

void ResetFontLookupTable()
{
    // The bundle folder and the query count survive a reset.
    State().entries.clear();
    State().indexed = false;
}

int GetFontLookupQueryCount()
{
    return State().queries;
}

namespace
{
struct RegisteredFace
{
    SystemFontEntry entry;
    // Gathered at registration, so finding a font by name opens no file.
    std::vector<std::string> names;
};

// The library and faces of registration and measuring, opened once each and
// kept for the process (FreeType's own allocator: the engine's may be gone
// when labels are measured at shut-down).
struct FaceCache
{
    FT_Library library = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> faces;
    std::vector<RegisteredFace> registered;

    ~FaceCache()
    {
        // Faces go before their library: FT_Done_FreeType frees the faces it still has, and
        // closing one after that would touch freed memory.
        for (auto& face : faces)
            FT_Done_Face(face.second);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    FT_Library Library()
    {
        if (library == nullptr && FT_Init_FreeType(&library) != 0)
            library = nullptr;
        return library;
    }

    // The cache owns the face it returns, so callers must not close it. Failures are not stored,
    // so a file that appears later can still be opened.
    FT_Face Face(const std::string& path, int index)
    {
        const auto key = std::make_pair(path, index);
        const auto found = faces.find(key);
        if (found != faces.end())
            return found->second;
        FT_Face face = nullptr;
        if (Library() == nullptr || OpenFontFileFace(library, path, index, &face) != 0)
            return nullptr;
        faces[key] = face;
        return face;
    }
};

FaceCache& Faces()
{
    static FaceCache cache;
    return cache;
}

std::string FreeTypeReason(FT_Error error)
{
    // FreeType built without its error texts answers null here, and the number stands in.
    const char* text = FT_Error_String(error);
    return text != nullptr ? text : "FreeType error " + std::to_string(int(error));
}

// The next code point of UTF-8 text at i; a malformed sequence reads as one
// replacement character and skips one byte.
uint32_t NextCodePoint(const std::string& text, size_t& i)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte or 0xFF fits no pattern and gets 0.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // The second test also stops a sequence cut off by the end of the text from being read past
    // it.
    if (length == 0 || i + length > text.size())
    {
        ++i;
        return 0xFFFD;
    }
    // The mask drops the length bits. For C3 A9 it is 0x1F, leaving 3; the loop then makes (3 <<
    // 6) | 0x29 = 0xE9.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
    {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
        {
            // Skipping just the lead byte keeps what follows: C3 then "A" reads as U+FFFD and then
            // "A".
            ++i;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    i += length;
    return code;
}
}

int OpenFontFileFace(FT_LibraryRec_* library, const std::string& path, long faceIndex, FT_FaceRec_** outFace, std::string* outWhy)
{
    *outFace = nullptr;
    int error = 0;
    int fd = -1;
    const RegularFileOpen opened = OpenRegularFile(path.c_str(), O_RDONLY, fd, &error);
    struct stat status;
    if (opened == RegularFileOpen::Opened && fstat(fd, &status) != 0)
    {
        // No stream owns the descriptor yet, so it is closed by hand.
        close(fd);
        return FT_Err_Cannot_Open_Resource;
    }
    if (opened != RegularFileOpen::Opened)
    {
        if (outWhy != nullptr)
            *outWhy = path + " " + DescribeRegularFileOpen(opened, error);
        return FT_Err_Cannot_Open_Resource;
    }
    // On the heap because FreeType uses the stream for as long as the face is open; CloseFontFile
    // deletes it.
    FT_Stream stream = new FT_StreamRec();
    stream->descriptor.value = fd;
    stream->size = static_cast<unsigned long>(status.st_size);
    stream->read = ReadFontFile;
    stream->close = CloseFontFile;
    FT_Open_Args arguments = {};
    arguments.flags = FT_OPEN_STREAM;
    arguments.stream = stream;
    // From here FreeType owns the stream and closes it, failed or not.
    const FT_Error failure = FT_Open_Face(library, &arguments, faceIndex, outFace);
    // Nothing is closed here: CloseFontFile has already run for a failed open, and a second close
    // could hit a descriptor reused elsewhere.
    if (failure != 0)
    {
        *outFace = nullptr;
        if (outWhy != nullptr)
            *outWhy = FreeTypeReason(failure);
    }
    return failure;
}

bool RegisterFontFile(const char* path, std::string* error)
{
    FaceCache& cache = Faces();
    const std::string file = path != nullptr ? path : "";
    // Paths are compared as written, so two spellings of one file register twice.
    for (const RegisteredFace& face : cache.registered)
        if (face.entry.path == file)
            return true;
    FT_Library library = cache.Library();
    FT_Face first = nullptr;
    std::string why = "no FreeType library";
    // Face 0 is opened once just for its failure reason, since IndexFile drops errors silently.
    // With no library the preset text stays.
    const FT_Error failure = library != nullptr ? OpenFontFileFace(library, file, 0, &first, &why) : FT_Err_Cannot_Open_Resource;
    if (failure != 0)
    {
        if (error != nullptr)
            *error = why;
        return false;
    }
    FT_Done_Face(first);
    std::vector<SystemFontEntry> entries;
    IndexFile(library, file, entries);
    if (entries.empty())
    {
        if (error != nullptr)
            *error = "no scalable face in " + file;
        return false;
    }
    const std::string baseName = std::filesystem::path(file).stem().string();
    for (SystemFontEntry& entry : entries)
    {
        RegisteredFace face;
        face.entry = entry;
        // The PostScript name needs an open face, and the cache keeps that face for later
        // measuring. A face without such a name is still found by the two names below.
        if (FT_Face opened = cache.Face(file, entry.faceIndex))
            if (const char* postScript = FT_Get_Postscript_Name(opened))
                face.names.push_back(postScript);
        face.names.push_back(entry.familyName + " " + entry.styleName);
        // The faces of a collection share this name, and FindRegisteredFont then answers the first
        // of them.
        face.names.push_back(baseName);
        cache.registered.push_back(std::move(face));
    }
    return true;
}

SystemFontEntry FindRegisteredFont(const char* name)
{
    if (name != nullptr)
        for (const RegisteredFace& face : Faces().registered)
            for (const std::string& known : face.names)
                if (EqualsIgnoringAsciiCase(known, name))
                    return face.entry;
    return SystemFontEntry();
}

void ResetRegisteredFonts()
{
    // Only the names are forgotten; faces already opened stay in the cache for measuring.
    Faces().registered.clear();
}

bool MeasureFontText(const std::string& path, int faceIndex, float pixelSize, const std::string& text,
                     FontTextExtent& extent)
{
    // The face is shared between calls of different sizes, so the size has to be set again each
    // time.
    FT_Face face = Faces().Face(path, faceIndex);
    if (face == nullptr || pixelSize <= 0.0f)
        return false;
    // 26.6 fixed point at 72 dots an inch: one point is one pixel.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(pixelSize * 64.0f)), 72, 72) != 0)
        return false;
    FT_Pos width = 0;
    // Glyph 0 stands for a missing character, so neither the first glyph nor one next to a missing
    // character is kerned.
    FT_UInt previous = 0;
    for (size_t i = 0; i < text.size();)
    {
        // NextCodePoint moves i on by at least one byte even for malformed text, which is what
        // ends this loop.
        const FT_UInt glyph = FT_Get_Char_Index(face, NextCodePoint(text, i));
        if (previous != 0 && glyph != 0 && FT_HAS_KERNING(face))
        {
            FT_Vector kerning;
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kerning) == 0)
                width += kerning.x;
        }
        // Without hinting, advances are not fitted to the pixel grid. A missing character adds the
        // width of the face's glyph 0; a glyph that fails to load adds nothing.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
            width += face->glyph->advance.x;
        previous = glyph;
    }
    // Rounded once, after the sum, so errors do not pile up per glyph: 700 units / 64 = 10.94
    // gives 11 pixels.
    extent.width = std::ceil(float(width) / 64.0f);
    extent.height = std::ceil(float(face->size->metrics.height) / 64.0f);
    return true;
}
