// Dynamic-font faces: the font system's FreeType library, the system font
// caches, the face chosen for a character and one glyph rendered into an
// 8-bit coverage bitmap.
#include "Runtime/TextRendering/FontFacesInternal.h"

#include <cmath>
#include <cstring>
#include <set>

#include FT_BITMAP_H

#include "Platform/FontLookup/FontLookup.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/TextRendering/FreeTypeSetup.h"

namespace TextRenderingPrivate
{
namespace
{
// Where one face of a system font is found. An entry with an empty path is a stored negative
// answer, so readers of the cache test the path before using the entry.
struct FontFileLocation
{
    core_string path; // empty: the platform has no such family
    int32_t faceIndex = 0;
};

// State shared by every font: GetFontSystem makes it on first use and CleanupFontSystem deletes
// it. Open faces are kept per font in its FaceMap; only file locations are cached here.
struct FontSystem
{
    FT_Library library = nullptr;
    // Set after the first attempt even if that failed, so a failure is logged once and not tried
    // again until the system is cleaned up.
    bool libraryCreated = false;
    // Reused for each glyph that needs conversion. GlyphBitmap::pixels may point into its buffer,
    // which the next conversion overwrites.
    FT_Bitmap conversionBitmap;
    bool conversionBitmapInitialized = false;
    Font::FontNames fallbackNames;
    bool fallbackNamesBuilt = false;
    // Holds found faces, aliases and missing families alike. Entries are added with emplace, so
    // the first answer for a key stays until clean-up.
    std::map<FaceKey, FontFileLocation, std::less<FaceKey>, stl_allocator<std::pair<const FaceKey, FontFileLocation>, kMemFont>> osFontCache;
    // Files whose faces are already in osFontCache. If a key is still absent after its file was
    // scanned, that file has no such face and need not be opened again.
    std::set<core_string, std::less<core_string>, stl_allocator<core_string, kMemFont>> scannedFontFiles;
    // The size and transform last set on a face: consecutive glyphs of one
    // text share them, and setting a size makes FreeType rescale the face.
    FT_Face sizedFace = nullptr;
    // In 26.6 fixed point, as passed to FT_Set_Char_Size; the two values below are 16.16 matrix
    // entries.
    FT_F26Dot6 sizedCharSize = 0;
    FT_Fixed sizedXX = 0;
    FT_Fixed sizedXY = 0;
};

FontSystem* s_FontSystem = nullptr;
int s_LibraryGeneration = 0;
BuiltinFontResolver s_BuiltinFontResolver = nullptr;

// A system first made here has a null library: only InitializeFontSystem creates that.
FontSystem& GetFontSystem()
{
    // Created by the class initialiser, or by the first lookup when faces are
    // used without it (tools, tests).
    if (s_FontSystem == nullptr)
        s_FontSystem = VELMO_NEW(FontSystem, kMemFont)();
    return *s_FontSystem;
}

Font* DefaultBuiltinFont()
{
    return GetBuiltinResource<Font>("Arial.ttf");
}

// Enters the scalable faces of a file into the cache under their own family name and style. Each
// face is closed again, since only its path and index are kept.
void RegisterFontFileFaces(FontSystem& system, const core_string& path)
{
    // The real count is known only once a face is open, so the loop starts with one and takes
    // num_faces from the face. If face 0 cannot be opened the loop ends and nothing is registered.
    FT_Long faceCount = 1;
    for (FT_Long i = 0; i < faceCount; ++i)
    {
        FT_Face face = nullptr;
        if (OpenFontFileFace(system.library, path.c_str(), i, &face) != 0)
            continue;
        faceCount = face->num_faces;
        if (face->family_name != nullptr && (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0)
        {
            FaceKey key{core_string(face->family_name), StyleOfFace(face)};
            system.osFontCache.emplace(key, FontFileLocation{path, static_cast<int32_t>(i)});
        }
        FT_Done_Face(face);
    }
}

// Records the key as a family the platform does not provide (first entry wins).
void RecordMissing(FontSystem& system, const FaceKey& key)
{
    system.osFontCache.emplace(key, FontFileLocation());
}

// Handles a platform answer that names another family than the one asked for. If "Foo" is answered
// with "Bar", the location of "Bar" is copied under "Foo", so the next request for "Foo" is a
// direct hit. The returned pointer refers to a map node and stays valid when more entries are
// added.
const FontFileLocation* ResolveFontAlias(FontSystem& system, const FaceKey& key, const SystemFontMatch& match)
{
    const FaceKey matched{core_string(match.familyName.c_str()), (match.bold ? 1 : 0) + (match.italic ? 2 : 0)};
    auto it = system.osFontCache.find(matched);
    if (it != system.osFontCache.end())
    {
        auto inserted = system.osFontCache.emplace(key, it->second);
        return inserted.first->second.path.empty() ? nullptr : &inserted.first->second;
    }
    // Both names are stored as missing, so a later request for either one is answered from the
    // cache without asking the platform.
    RecordMissing(system, matched);
    RecordMissing(system, key);
    return nullptr;
}

// Looks in the shared cache first, then asks the platform and scans the file it names. A face that
// is opened goes into the caller's map, which then owns it. A missing family leaves that map
// unchanged; the cache answers its next request.
FT_Face LoadOSFace(FaceMap& faces, const FaceKey& key)
{
    FontSystem& system = GetFontSystem();
    const FontFileLocation* location = nullptr;
    auto cached = system.osFontCache.find(key);
    if (cached != system.osFontCache.end())
        location = cached->second.path.empty() ? nullptr : &cached->second;
    else
    {
        const SystemFontMatch match = FindSystemFontFile(key.family.c_str(), (key.style & 1) != 0, (key.style & 2) != 0);
        if (match.path.empty())
            RecordMissing(system, key);
        else
        {
            const core_string path(match.path.c_str());
            const bool sameName = match.familyName == key.family.c_str();
            if (system.scannedFontFiles.count(path) == 0)
            {
                RegisterFontFileFaces(system, path);
                system.scannedFontFiles.insert(path);
                if (sameName)
                {
                    // The scan stores faces under the style they really have. If bold was asked
                    // for and the file holds only a regular face, the bold key is not found and is
                    // recorded as missing; GetFaceWithCharacter then tries style 0.
                    auto found = system.osFontCache.find(key);
                    if (found != system.osFontCache.end())
                        location = found->second.path.empty() ? nullptr : &found->second;
                    else
                        RecordMissing(system, key);
                }
                else
                    location = ResolveFontAlias(system, key, match);
            }
            else if (sameName)
                RecordMissing(system, key);
            else
                location = ResolveFontAlias(system, key, match);
        }
    }
    if (location == nullptr)
        return nullptr;
    FT_Face face = nullptr;
    if (OpenFontFileFace(system.library, location->path.c_str(), location->faceIndex, &face) != 0)
        face = nullptr;
    // A failure stays in the map: the file is not tried again for this font.
    faces[key] = face;
    return face;
}

// Tries the exact style, then the plain one, whose missing styles RenderGlyph makes up. The glyph
// index is written only on success, so a caller can try several keys with the same variable.
FT_Face GetFaceWithCharacter(FaceMap& faces, const FaceKey& key, const Font::FallbackFonts& fallbacks,
                             uint32_t character, FT_UInt* glyphIndex)
{
    FT_Face face = GetFaceForKey(faces, key, fallbacks);
    FT_UInt index = face != nullptr ? FT_Get_Char_Index(face, character) : 0;
    // FreeType returns index 0 for a character the face does not have, so 0 stands for both "no
    // face" and "no glyph".
    if (index == 0 && key.style != 0)
    {
        face = GetFaceForKey(faces, FaceKey{key.family, 0}, fallbacks);
        index = face != nullptr ? FT_Get_Char_Index(face, character) : 0;
    }
    if (index == 0)
        return nullptr;
    if (glyphIndex != nullptr)
        *glyphIndex = index;
    return face;
}

// Removes the first occurrence of the suffix; true when there was one.
bool RemoveFirst(core_string& name, const char* suffix)
{
    const size_t at = name.find(suffix);
    if (at == core_string::npos)
        return false;
    name.erase(at, std::strlen(suffix));
    return true;
}

// The flags also carry the render mode in bits 16 to 19, which RenderGlyph reads back;
// FT_LOAD_TARGET_MONO sets it to mono. An unknown mode logs an error at each call and renders
// without hinting.
FT_Int32 LoadFlagsForMode(int mode)
{
    switch (mode)
    {
        case 0: return FT_LOAD_NO_HINTING;
        case 1: return FT_LOAD_DEFAULT;
        case 2: return FT_LOAD_TARGET_MONO;
        case 3: return FT_LOAD_NO_HINTING;
        default:
            ErrorString("Unknown font rendering mode.");
            return FT_LOAD_NO_HINTING;
    }
}
}

FT_Library GetFontLibrary()
{
    return s_FontSystem != nullptr ? s_FontSystem->library : nullptr;
}

// Faces opened under an older number belong to a destroyed library and must not be passed to
// FreeType; CloseFaces compares the numbers.
int GetFontLibraryGeneration()
{
    return s_LibraryGeneration;
}

bool IsFreeTypeAvailable()
{
    return GetFontLibrary() != nullptr;
}

int StyleOfFace(FT_Face face)
{
    return ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? 2 : 0) + ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 1 : 0);
}

void SetBuiltinFontResolver(BuiltinFontResolver resolver)
{
    s_BuiltinFontResolver = resolver;
}

void InitializeFontSystem()
{
    FontSystem& system = GetFontSystem();
    if (!system.libraryCreated)
    {
        if (CreateFreeTypeLibrary(&system.library, kFontMemoryTemplate) != 0)
            ErrorString("Could not initialize FreeType");
        system.libraryCreated = true;
    }
    RegisterFieldRename("CharacterInfo", "width", "advance");
}

void CleanupFontSystem()
{
    if (s_FontSystem == nullptr)
        return;
    FontSystem& system = *s_FontSystem;
    // The bitmap's buffer was allocated through the library, so it has to be released before the
    // library is destroyed.
    if (system.conversionBitmapInitialized && system.library != nullptr)
        FT_Bitmap_Done(system.library, &system.conversionBitmap);
    if (system.libraryCreated)
        DestroyFreeTypeLibrary(system.library);
    // The counter lives outside FontSystem so that it survives the deletion below, and fonts that
    // outlive the library can still notice the change.
    ++s_LibraryGeneration;
    VELMO_DELETE(s_FontSystem, kMemFont);
    s_FontSystem = nullptr;
}

// Built on first use and then kept. The order matters: GetFaceForCharacter takes the first name
// whose face has the character.
const Font::FontNames& GetOSFallbackFontNames()
{
    FontSystem& system = GetFontSystem();
    if (!system.fallbackNamesBuilt)
    {
        static const char* const kOwnNames[] = {"Arial", "Arial Unicode MS", "Microsoft Sans Serif", "Microsoft YaHei",
                                                "Gulim", "Malgun Gothic", "MS Gothic"};
        for (const char* name : kOwnNames)
            system.fallbackNames.push_back(name);
        for (const char* const* name = GetFallbackFontNames(); name != nullptr && *name != nullptr; ++name)
            system.fallbackNames.push_back(*name);
        system.fallbackNames.push_back("LastResort");
        system.fallbackNamesBuilt = true;
    }
    return system.fallbackNames;
}

// An entry in the font's own map ends the search even when it is null, as that records a face that
// could not be opened. Fallback fonts are asked only for faces they already have open; such a face
// stays owned by the fallback font. Anything else is loaded into the given map.
FT_Face GetFaceForKey(FaceMap& faces, const FaceKey& key, const Font::FallbackFonts& fallbacks)
{
    auto own = faces.find(key);
    if (own != faces.end())
        return own->second;
    for (const PPtr<Font>& fallback : fallbacks)
    {
        Font* font = fallback.Get();
        if (font == nullptr)
            continue;
        auto found = font->GetFaceMap().find(key);
        if (found != font->GetFaceMap().end())
            return found->second;
    }
    return LoadOSFace(faces, key);
}

// Goes through the font's names in order, then the system-wide fallback names, and returns the
// first face that has the character, or null.
FT_Face GetFaceForCharacter(FaceMap& faces, const Font::FontNames& names, const Font::FallbackFonts& fallbacks,
                            int style, uint32_t character, FT_UInt* glyphIndex)
{
    for (const core_string& name : names)
    {
        if (FT_Face face = GetFaceWithCharacter(faces, FaceKey{name, style}, fallbacks, character, glyphIndex))
            return face;
        // Most names carry no style words: no second key to build.
        if (name.find(" Bold") == core_string::npos && name.find(" Italic") == core_string::npos)
            continue;
        // Turns style words in the name into style bits. "Foo Bold Italic" with style 0 becomes
        // "Foo" with style 3, which finds families registered under their plain name.
        FaceKey plain{name, style};
        if (RemoveFirst(plain.family, " Bold"))
            plain.style |= kFontStyleBold;
        if (RemoveFirst(plain.family, " Italic"))
            plain.style |= kFontStyleItalic;
        if (plain.family == name)
            continue; // the same key again would give the same answer
        if (FT_Face face = GetFaceWithCharacter(faces, plain, fallbacks, character, glyphIndex))
            return face;
    }
    for (const core_string& name : GetOSFallbackFontNames())
    {
        if (FT_Face face = GetFaceWithCharacter(faces, FaceKey{name, style}, fallbacks, character, glyphIndex))
            return face;
    }
    return nullptr;
}

// ---------------------------------------------------------------- per font

void Font::CloseFaces()
{
    // Faces of a library already destroyed went with it.
    const bool libraryAlive = IsFreeTypeAvailable() && m_FaceLibraryGeneration == GetFontLibraryGeneration();
    // Each non-null entry owns its own face, so no pointer may be stored under two keys, or it
    // would be released twice here.
    for (auto& entry : m_FaceMap)
    {
        if (s_FontSystem != nullptr && s_FontSystem->sizedFace == entry.second)
            s_FontSystem->sizedFace = nullptr; // the address may come back as another face
        if (entry.second != nullptr && libraryAlive)
            FT_Done_Face(entry.second);
    }
    m_FaceMap.clear();
}

void Font::SetupDynamicFont()
{
    FontSystem& system = GetFontSystem();
    if (m_FaceMap.empty())
        m_FaceLibraryGeneration = GetFontLibraryGeneration();
    // The embedded face is opened only into an empty map, so a repeated call does not replace, and
    // thereby leak, faces already open.
    if (!m_FontData.empty() && m_FaceMap.empty())
    {
        // FreeType reads from this memory for as long as the face is open and makes no copy.
        // m_FontData must not be changed or freed before CloseFaces.
        const FT_Byte* data = reinterpret_cast<const FT_Byte*>(m_FontData.data());
        const FT_Long size = static_cast<FT_Long>(m_FontData.size());
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(system.library, data, size, 0, &face) != 0)
            ErrorStringObject("Failed to load font from memory", GetInstanceID());
        else
        {
            const core_string family = face->family_name != nullptr ? face->family_name : "Unreadeable font name.";
            // The embedded family goes to the front so that GetFaceForCharacter tries it before
            // the other names. The test keeps a repeated set-up from inserting it again.
            if (m_FontNames.empty() || m_FontNames.front() != family)
                m_FontNames.insert(m_FontNames.begin(), family);
            const int style = StyleOfFace(face);
            m_FaceMap[FaceKey{family, style}] = face;
            // Requests for the plain family find the embedded face too.
            if (style != 0)
            {
                // A second face is opened from the same data, rather than the first pointer stored
                // twice, because CloseFaces releases each entry.
                FT_Face plain = nullptr;
                if (FT_New_Memory_Face(system.library, data, size, 0, &plain) != 0)
                    plain = nullptr;
                m_FaceMap[FaceKey{family, 0}] = plain;
            }
        }
    }

    // A non-zero ascent keeps the line spacing too: the two are computed together or not at all.
    if (m_Ascent != 0.0f)
        return;
    FT_Face metricsFace = nullptr;
    for (const core_string& name : m_FontNames)
    {
        if ((metricsFace = GetFaceForKey(m_FaceMap, FaceKey{name, 0}, m_FallbackFonts)) != nullptr)
            break;
    }
    if (metricsFace == nullptr)
    {
        for (const core_string& name : GetOSFallbackFontNames())
        {
            if ((metricsFace = GetFaceForKey(m_FaceMap, FaceKey{name, 0}, m_FallbackFonts)) != nullptr)
                break;
        }
    }
    // Faces that are not scalable can have no units per EM, which would be a division by zero
    // below.
    if (metricsFace == nullptr || metricsFace->units_per_EM == 0)
        return;
    FT_Set_Pixel_Sizes(metricsFace, static_cast<FT_UInt>(m_FontSize), 0);
    // The call above changed the face's size without updating the record RenderGlyph compares
    // with. Forgetting the face makes the next glyph set its size again.
    system.sizedFace = nullptr;
    const float pixelsPerEM = static_cast<float>(metricsFace->size->metrics.y_ppem);
    const float unitsPerEM = static_cast<float>(metricsFace->units_per_EM);
    // Converts font units to pixels: an ascender of 1536 in a 2048-unit EM at 16 pixels gives 1536
    // * 16 / 2048 = 12.
    m_Ascent = static_cast<float>(metricsFace->ascender) * pixelsPerEM / unitsPerEM;
    m_LineSpacing = static_cast<float>(metricsFace->height) * pixelsPerEM / unitsPerEM;
}

// Picks a face, sets its size and transform, renders, converts the result to 8-bit coverage if
// needed and scales the metrics back. Returns true for an empty glyph such as a space, which has
// an advance but no pixels.
bool Font::RenderGlyph(uint32_t character, int size, int style, float scale, GlyphBitmap& out)
{
    out = GlyphBitmap();
    if (size == 0)
        size = m_FontSize;
    FT_UInt glyphIndex = 0;
    FT_Face face = GetFaceForCharacter(m_FaceMap, m_FontNames, m_FallbackFonts, style, character, &glyphIndex);
    if (face == nullptr)
    {
        // Last attempt, with the names and fallbacks of the built-in font. Faces opened here go
        // into that font's map, not into this one's.
        Font* builtin = s_BuiltinFontResolver != nullptr ? s_BuiltinFontResolver() : DefaultBuiltinFont();
        if (builtin != nullptr)
            face = GetFaceForCharacter(builtin->GetFaceMap(), builtin->GetFontNames(), builtin->GetFallbackFonts(),
                                       style, character, &glyphIndex);
        if (face == nullptr)
            return false;
    }

    // Styles the face lacks are made up: bold by widening, italic by shearing.
    const int faceStyle = StyleOfFace(face);
    FT_Matrix matrix;
    // The matrix is 16.16 fixed point: 0x14000 widens x by 1.25, and 0x4000 below moves a point
    // right by a quarter of its height, so one 20 pixels up moves 5.
    matrix.xx = (style & kFontStyleBold) != 0 && (faceStyle & kFontStyleBold) == 0 ? 0x14000 : 0x10000;
    matrix.xy = (style & kFontStyleItalic) != 0 && (faceStyle & kFontStyleItalic) == 0 ? 0x4000 : 0;
    matrix.yx = 0;
    matrix.yy = 0x10000;
    // In 26.6 fixed point: size 16 at scale 2 gives 16 * 2 * 64 = 2048, that is 32 pixels, because
    // one point is one pixel at 72 dpi.
    const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(static_cast<float>(size) * scale * 64.0f);
    FontSystem& system = GetFontSystem();
    // All four values must match. The transform belongs to the face, so a plain glyph after a
    // made-up bold one would otherwise come out widened.
    if (system.sizedFace != face || system.sizedCharSize != charSize || system.sizedXX != matrix.xx ||
        system.sizedXY != matrix.xy)
    {
        FT_Set_Transform(face, &matrix, nullptr);
        FT_Set_Char_Size(face, 0, charSize, 72, 72);
        system.sizedFace = face;
        system.sizedCharSize = charSize;
        system.sizedXX = matrix.xx;
        system.sizedXY = matrix.xy;
    }

    const FT_Int32 loadFlags = LoadFlagsForMode(m_FontRenderingMode);
    // Rendered by the load itself in the mode of those flags: a load that
    // leaves an outline has FreeType measure the bitmap it would make, which
    // the render then measures again.
    if (FT_Load_Glyph(face, glyphIndex, loadFlags | FT_LOAD_RENDER) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    // Covers a slot that still holds an outline after the load; the render mode is taken from bits
    // 16 to 19 of the load flags.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, static_cast<FT_Render_Mode>((loadFlags >> 16) & 15)) != 0)
        return false;

    const FT_Bitmap* bitmap = &slot->bitmap;
    // One-bit and other formats are expanded to one byte per pixel, with rows padded to multiples
    // of 4 bytes.
    if (bitmap->pixel_mode != FT_PIXEL_MODE_GRAY)
    {
        if (!system.conversionBitmapInitialized)
        {
            FT_Bitmap_Init(&system.conversionBitmap);
            system.conversionBitmapInitialized = true;
        }
        if (FT_Bitmap_Convert(system.library, bitmap, &system.conversionBitmap, 4) != 0)
            return false;
        FT_Bitmap& converted = system.conversionBitmap;
        // The pitch is negative for bitmaps stored bottom-up, so its absolute value gives the
        // bytes per row.
        const size_t bytes = size_t(converted.rows) * size_t(std::abs(converted.pitch));
        if (converted.num_grays != 256 && bytes != 0 && converted.num_grays > 1)
        {
            // Conversion leaves values from 0 to num_grays - 1. They are stretched to 0-255: a
            // one-bit pixel of 1 becomes 255, and 2 out of 4 levels becomes 2 * 255 / 3 = 170.
            const unsigned levels = converted.num_grays - 1;
            for (size_t i = 0; i < bytes; ++i)
                converted.buffer[i] = static_cast<uint8_t>(converted.buffer[i] * 255u / levels);
        }
        bitmap = &converted;
    }

    // These sizes are in bitmap pixels, while vert is divided by the scale: a bitmap 24 pixels
    // wide rendered at scale 2 has width 24 here and 12 in vert.
    out.width = bitmap->width;
    out.height = bitmap->rows;
    out.pitch = static_cast<uint32_t>(std::abs(bitmap->pitch));
    out.vert = Rectf(static_cast<float>(slot->bitmap_left) / scale, static_cast<float>(slot->bitmap_top) / scale,
                     static_cast<float>(bitmap->width) / scale, -(static_cast<float>(bitmap->rows) / scale));
    // The advance comes in 26.6 fixed point at the scaled size and is rounded to a whole pixel:
    // 1000 at scale 2 is 1000 / 64 / 2 = 7.8, giving 8.
    out.advance = std::floor(static_cast<float>(slot->advance.x) / 64.0f / scale + 0.5f);
    // Points into the glyph slot or the shared conversion bitmap, so the caller must copy the
    // pixels before rendering another glyph and must not free them.
    out.pixels = bitmap->rows * bitmap->width != 0 ? bitmap->buffer : nullptr;
    return true;
}
}
