#pragma once
// The font system's FreeType state and face lookup, shared by the font's
// files; not for other modules.
#include <ft2build.h>
#include FT_FREETYPE_H

#include "Runtime/TextRendering/Font.h"

namespace TextRenderingPrivate
{
// The library every face is opened in; null when FreeType could not start.
FT_Library GetFontLibrary();
// Bumped whenever the library is destroyed: faces of an older one are gone.
int GetFontLibraryGeneration();

// FreeType style bits of a face as font style bits (bit 0 bold, bit 1 italic).
int StyleOfFace(FT_Face face);

// The face for a character: the font's names in order (a name ending in
// " Bold" or " Italic" also as the plain family with that style), then the
// system's fallback families. Null when none has the character. The
// character's glyph index in the face found goes to glyphIndex when given.
FT_Face GetFaceForCharacter(FaceMap& faces, const Font::FontNames& names, const Font::FallbackFonts& fallbacks,
                            int style, uint32_t character, FT_UInt* glyphIndex = nullptr);
// The face of a key: the font's map (a remembered failure included), a
// fallback font's map, else the system's font files. Null when none.
FT_Face GetFaceForKey(FaceMap& faces, const FaceKey& key, const Font::FallbackFonts& fallbacks);

// Family names tried after a font's own, built once.
const Font::FontNames& GetOSFallbackFontNames();

// The font asked for characters no face of a font has: the built-in
// "Arial.ttf" resource. Tests replace it; null restores the default.
typedef Font* (*BuiltinFontResolver)();
void SetBuiltinFontResolver(BuiltinFontResolver resolver);
}
