/*
 * Runs FreeType on memory from the engine's labelled allocator. Creation copies the callback
 * template into a heap record, opens a library on it and notes the pair in a fixed table;
 * destruction looks the library up there to free its record. Both functions share the table, which
 * has no lock.
 */
#include "Runtime/TextRendering/FreeTypeSetup.h"

#include <cstring>

#include FT_MODULE_H

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"

namespace TextRenderingPrivate
{
namespace
{
// FreeType keeps a library's memory record out of its public structures:
// remember which record each library was made on, to free it afterwards.
struct LibraryMemory
{
    FT_Library library;
    FT_Memory memory;
};
// The font system makes one library; tests and benchmarks a few more.
constexpr int kMaxLibraries = 8;
// A slot with a null library is free; creation takes the first such slot and destruction clears it
// for reuse.
LibraryMemory s_LibraryMemory[kMaxLibraries] = {};
}

void* FreeTypeAlloc(FT_Memory, long size)
{
    return MallocWithLabel(static_cast<size_t>(size), 16, kMemFont, kAllocateDefault, "", __LINE__);
}

void FreeTypeFree(FT_Memory, void* block)
{
    FreeWithLabel(block, kMemFont);
}

void* FreeTypeRealloc(FT_Memory, long, long newSize, void* block)
{
    return ReallocWithLabel(block, static_cast<size_t>(newSize), 16, kMemFont, kAllocateDefault, "", __LINE__);
}

const FT_MemoryRec_ kFontMemoryTemplate = {nullptr, &FreeTypeAlloc, &FreeTypeFree, &FreeTypeRealloc};

FT_Error CreateFreeTypeLibrary(FT_Library* library, const FT_MemoryRec_& memoryTemplate)
{
    *library = nullptr;
    FT_Memory memory = static_cast<FT_Memory>(
        MallocWithLabel(sizeof(FT_MemoryRec_), 16, kMemFont, kAllowNullResult, "", __LINE__));
    if (memory == nullptr)
    {
        ErrorString("CreateFreeTypeLibrary: cannot allocate memory manager");
        return FT_Err_Out_Of_Memory;
    }
    std::memcpy(memory, &memoryTemplate, sizeof(FT_MemoryRec_));
    const FT_Error error = FT_New_Library(memory, library);
    if (error != 0)
    {
        FreeWithLabel(memory, kMemFont);
        *library = nullptr;
        return error;
    }
    for (LibraryMemory& slot : s_LibraryMemory)
    {
        if (slot.library == nullptr)
        {
            // FT_New_Library registers no modules, so without this call the library could open no
            // font format.
            FT_Add_Default_Modules(*library);
            slot = {*library, memory};
            return 0;
        }
    }
    ErrorString("CreateFreeTypeLibrary: too many FreeType libraries");
    // The library goes first, because FreeType gives its own blocks back through the record.
    FT_Done_Library(*library);
    FreeWithLabel(memory, kMemFont);
    *library = nullptr;
    return FT_Err_Out_Of_Memory;
}

FT_Error DestroyFreeTypeLibrary(FT_Library library)
{
    if (library == nullptr)
        return 0;
    FT_Done_Library(library);
    for (LibraryMemory& slot : s_LibraryMemory)
    {
        // The library is already destroyed; its address serves only as the key to the record.
        if (slot.library == library)
        {
            FreeWithLabel(slot.memory, kMemFont);
            slot = {};
            break;
        }
    }
    return 0;
}
}
