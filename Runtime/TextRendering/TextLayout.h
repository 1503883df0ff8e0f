#pragma once
// One text laid out as glyph quads: four vertices per character in the
// caller's vertex array, six 16-bit indices per drawn glyph in one of up to
// eight per-material lists, a cursor position and advance per character and
// one record per line. Markup, kerning, word wrapping, alignment, the height
// limit and pixel snapping. Lives for one generation on the caller's stack;
// main thread.
//
// Layout coordinates: x to the right from the line's left end, y downwards
// from the first line's top; the pen's y is the top of the current line.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/TextRendering/RichText.h"
#include "Runtime/TextRendering/TextGenerator.h"
#include "Runtime/UI/UIVertex.h"
#include "Runtime/Utilities/UTF16String.h"

namespace TextRenderingPrivate
{
class Font;
class TextMeshGenerator;

enum : int32_t
{
    kMaxTextMaterials = 8,
    kMaxTextCharacters = 16382, // 65532 vertices: the most 16-bit indices address
};

class TextLayout
{
public:
    typedef dynamic_array<UIVertex> VertexArray;
    typedef dynamic_array<uint16_t> IndexList;

    // The vertex array's size on entry bounds the character count: character i
    // owns vertices 4i to 4i + 3, the end of the text included.
    TextLayout(const UTF16String& text, Font& font, ColorRGBA32 colour, int baseSize, float widthLimit,
               float heightLimit, bool richText, int style, float scaleFactor, float lineSpacing, float gridScale,
               float sizeRatio, int alignment, int tabSize, bool pixelSnapping, bool layoutPastBounds,
               bool alignToGlyphs, VertexArray& vertices);

    // Markup, glyph requests, metrics and output sizing; true when one line
    // fits the height limit.
    bool Prepare();
    // Lays out every character; true when the text fits.
    bool Layout();
    Rectf GetBounds() const;
    // Puts the result into the generator's mesh (made at first use) and copies
    // the cursor positions.
    void FillMesh(TextMeshGenerator& generator) const;

    int GetVertexCount() const { return int(m_WriteIndex); }
    int GetCharacterLimit() const { return m_CharacterLimit; }
    const dynamic_array<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    const dynamic_array<float>& GetAdvances() const { return m_Advances; }
    const dynamic_array<UILineInfo>& GetLines() const { return m_Lines; }
    const IndexList& GetIndices(int material) const { return m_Indices[material]; }
    int GetMaterialCount() const { return m_MaterialCount; }
    float GetCurrentLineHeight() const { return m_CurrentLineHeight; }
    // Room for the indices of material 0 before the layout (the cached text
    // meshes reserve it for the whole text).
    void ReserveIndices(int material, size_t count) { m_Indices[material].reserve(count); }

private:
    struct FormatState
    {
        int32_t style;
        ColorRGBA32 colour;
        int32_t size;
        int32_t material;
        float quadX, quadY, quadWidth, quadHeight;
    };

    float Snap(float v) const;
    float LineHeightAtSize(int size) const;
    void ApplyFormatChange(const TagRecord& record);
    bool ApplyFormatChanges(int& i);
    bool AddGlyph(int i, UTF16Char ch);
    void AddSpace(int i);
    bool AddTab(int i);
    bool WrapLine(int i);
    bool EndLine(int i);
    void AlignLine(int first, int last, int end);
    void OffsetGlyphs(int first, int end, float dx, float dy);
    void WriteEmptyQuad(const Vector2f& left, float right);
    void AppendQuadIndices(int i, int material);
    void CutAt(int index);

    // Settings.
    UTF16String m_Text;
    Font& m_Font;
    ColorRGBA32 m_Colour;
    int m_BaseSize;
    float m_WidthLimit;
    float m_HeightLimit;
    bool m_RichText;
    int m_Style;
    float m_ScaleFactor;
    float m_LineSpacingFactor;
    float m_GridScale;
    float m_SizeRatio;
    int m_Alignment;
    int m_TabSize;
    bool m_PixelSnapping;
    bool m_LayoutPastBounds;
    bool m_AlignToGlyphs;
    VertexArray& m_Vertices;
    int m_EffectiveSize;

    // Working state.
    TagRecordList m_Tags;
    size_t m_NextTag = 0;
    dynamic_array<FormatState> m_Formats;
    IndexList m_Indices[kMaxTextMaterials];
    int m_MaterialCount = 1;
    float m_PenX = 0.0f;
    float m_PenY = 0.0f;
    size_t m_WriteIndex = 0;
    int32_t m_PreviousChar = -1;
    int m_CharacterLimit = 0;
    int m_LineStart = 0;
    int m_LineEnd = 0;
    int m_BreakIndex = 0;
    float m_WordStartX = 0.0f;
    float m_LineWidth = 0.0f;
    float m_WordWidth = 0.0f;
    int m_WhitespaceRun = 0;
    float m_WidestLine = 0.0f;
    float m_DefaultLineHeight = 0.0f;
    float m_CurrentLineHeight = 0.0f;
    float m_Gap = 0.0f;
    float m_TabWidth = 0.0f;
    dynamic_array<Vector2f> m_CursorPositions;
    dynamic_array<float> m_Advances;
    dynamic_array<float> m_CharLineHeights;
    dynamic_array<UILineInfo> m_Lines;
    bool m_Fits = false;
};
}
