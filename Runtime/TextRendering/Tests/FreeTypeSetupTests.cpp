/*
 * Creates a FreeType library on a memory record whose allocations are counted, opens and renders a
 * glyph with it, and checks separately that growing a block keeps its bytes. The counter is shared
 * static state, so the test that uses it resets it first.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/TextRendering/FreeTypeSetup.h"

using namespace TextRenderingPrivate;

namespace
{
int s_Allocations = 0;
void* CountingAlloc(FT_Memory memory, long size)
{
    ++s_Allocations;
    return FreeTypeAlloc(memory, size);
}

TEST(FreeTypeSetup, LibrariesLiveOnTheGivenMemoryRecord)
{
    // The record is copied: FreeType's allocations go through its callbacks.
    FT_MemoryRec_ counting = kFontMemoryTemplate;
    counting.alloc = &CountingAlloc;
    // Reset before the library is made, so the count taken afterwards covers creation alone and a
    // later rise must come from the face and its glyph.
    s_Allocations = 0;
    FT_Library library = nullptr;
    ASSERT_EQ(CreateFreeTypeLibrary(&library, counting), 0);
    ASSERT_NE(library, nullptr);
    const int afterCreate = s_Allocations;
    EXPECT_GT(afterCreate, 0);

    // The default modules are there: a TrueType file opens and renders.
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, VELMO_DEJAVU_DIR "/DejaVuSans.ttf", 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, 16);
    EXPECT_EQ(FT_Load_Char(face, 'g', FT_LOAD_RENDER), 0);
    EXPECT_GT(face->glyph->bitmap.rows, 0u);
    EXPECT_GT(s_Allocations, afterCreate);
    FT_Done_Face(face);

    EXPECT_EQ(DestroyFreeTypeLibrary(library), 0);
    // A null library is accepted and reported as success.
    EXPECT_EQ(DestroyFreeTypeLibrary(nullptr), 0);
}

TEST(FreeTypeSetup, ReallocationKeepsTheContent)
{
    char* block = static_cast<char*>(FreeTypeAlloc(nullptr, 8));
    ASSERT_NE(block, nullptr);
    // Seven characters and the terminator fill the 8 bytes exactly, so the string comparison after
    // growing to 4096 also checks that the terminator was kept.
    std::memcpy(block, "glyphs!", 8);
    block = static_cast<char*>(FreeTypeRealloc(nullptr, 8, 4096, block));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "glyphs!");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    FreeTypeFree(nullptr, block);
}
}
