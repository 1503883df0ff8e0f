#pragma once
// Rich-text markup: inline tags "b", "i", "color", "size", "material" and
// "quad" found in a UTF-16 text before layout. The parser never changes the
// text; the tags stay in it and are laid out as empty quads. Main thread.
#include <cstdint>
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Utilities/UTF16String.h"

namespace TextRenderingPrivate
{
// Bits of TagRecord::flags.
enum : int32_t
{
    kTagBold = 1 << 0,
    kTagItalic = 1 << 1,
    kTagColor = 1 << 2,
    kTagSize = 1 << 3,
    kTagMaterial = 1 << 4,
    kTagQuad = 1 << 5,
    kTagClosing = 1 << 15,
};

// One markup tag, in text order.
struct TagRecord
{
    int32_t start = 0;    // index of the tag's '<'
    int32_t length = 0;   // '<' to '>' inclusive; 0 for the automatic closing record of a quad
    int32_t reserved = 0;
    ColorRGBA32 colour = ColorRGBA32(255, 255, 255, 255); // opaque white when absent or unreadable
    int32_t size = 0;
    int32_t material = 0;
    float quadX = 0.0f;
    float quadY = 0.0f;
    float quadWidth = 1.0f;
    float quadHeight = 1.0f;
    int32_t flags = 0;
};

typedef std::vector<TagRecord, stl_allocator<TagRecord, kMemFont>> TagRecordList;

// Fills the records of the text's tags. Unbalanced markup (a tag left open,
// closed out of order or never opened, a written closing "quad", a lone
// "x", "y", "width" or "height") leaves the list empty: the text is then laid
// out with its tags as ordinary characters.
void ParseRichTextTags(const UTF16Char* text, int length, TagRecordList& out);

// True when every closing record closes the innermost open one and none is
// left open.
bool ValidateTagNesting(const TagRecordList& records);
}
