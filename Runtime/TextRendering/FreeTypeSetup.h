#pragma once
// The font system's one FreeType library, created on a memory record whose
// callbacks allocate from the engine's labelled allocator under the font
// label, so FreeType's memory is counted with the fonts. The entry points
// have engine names: under FreeType's own names they would replace the
// library's exports for every user in the process.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H

namespace TextRenderingPrivate
{
// FreeType's memory callbacks on the font label (alignment 16).
void* FreeTypeAlloc(FT_Memory memory, long size);
void FreeTypeFree(FT_Memory memory, void* block);
void* FreeTypeRealloc(FT_Memory memory, long currentSize, long newSize, void* block);

// The record the font system passes: null user pointer and the three callbacks.
extern const FT_MemoryRec_ kFontMemoryTemplate;

// Copies the template into a record of its own (font label), makes the
// library on it and adds FreeType's default modules. 0 on success; FreeType's
// error otherwise (out of memory when the record cannot be allocated), and
// *library stays null.
FT_Error CreateFreeTypeLibrary(FT_Library* library, const FT_MemoryRec_& memoryTemplate);
// Destroys the library and frees its record; null is ignored. Always 0.
FT_Error DestroyFreeTypeLibrary(FT_Library library);
}
