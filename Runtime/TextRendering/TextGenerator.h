#pragma once
// The native side of the script text generator: the result of the last
// generation (vertices, character and line records, the rectangle the text
// was placed in). Main thread.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/UI/UIVertex.h"

// The vertex new generator entries start as: normal (0, 0, -1), opaque
// white, tangent (1, 0, 0, -1), the rest 0.
inline UIVertex MakeDefaultUIVertex()
{
    UIVertex v;
    v.position = Vector3f(0.0f, 0.0f, 0.0f);
    v.normal = Vector3f(0.0f, 0.0f, -1.0f);
    v.color = ColorRGBA32(255, 255, 255, 255);
    v.uv0 = Vector2f(0.0f, 0.0f);
    v.uv1 = Vector2f(0.0f, 0.0f);
    v.tangent = Vector4f(1.0f, 0.0f, 0.0f, -1.0f);
    return v;
}

// One character of generated text: its cursor position (left end of its
// advance cell at the top of its line) and its advance.
struct UICharInfo
{
    Vector2f position = Vector2f(0.0f, 0.0f);
    float width = 0.0f;
};
static_assert(sizeof(UICharInfo) == 12, "UICharInfo is a script value type of 12 bytes");

// One line of generated text.
struct UILineInfo
{
    int32_t firstCharIndex = 0;
    int32_t height = 0;
    float top = 0.0f;
};
static_assert(sizeof(UILineInfo) == 12, "UILineInfo is a script value type of 12 bytes");

namespace TextRenderingPrivate
{
class Font;

// The settings of one generation, in the order the script passes them.
struct TextGenerationSettings
{
    const char* text = "";  // UTF-8
    Font* font = nullptr;
    ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255);
    int32_t fontSize = 0;
    float scaleFactor = 1.0f;
    float lineSpacing = 1.0f;
    int32_t fontStyle = 0;
    bool richText = false;
    bool bestFit = false;
    int32_t bestFitMinSize = 0;
    int32_t bestFitMaxSize = 0;
    int32_t verticalOverflow = 0;
    int32_t horizontalOverflow = 0;
    bool fitRectToText = false;
    int32_t anchor = 0;
    Vector2f extents = Vector2f(0.0f, 0.0f);
    Vector2f pivot = Vector2f(0.0f, 0.0f);
    bool layoutPastBounds = false;
    bool alignToGlyphs = false;
};

class TextGeneratorData
{
public:
    // Lays the text out (several times with best fit), moves it to the anchor
    // and pivot and flips it to y-up. False with a null font; a failed call
    // empties the three lists.
    bool Populate(const TextGenerationSettings& settings);

    Rectf GetRectExtents() const { return Rectf(0.0f, 0.0f, m_RectWidth, m_RectHeight); }
    int GetVertexCount() const { return m_Valid ? m_VertexCount : 0; }
    int GetCharacterCount() const { return m_Valid ? int(m_Characters.size()) : 0; }
    int GetLineCount() const { return m_Valid ? int(m_Lines.size()) : 0; }
    bool IsValid() const { return m_Valid; }

    const dynamic_array<UIVertex>& GetVertices() const { return m_Vertices; }
    const dynamic_array<UICharInfo>& GetCharacters() const { return m_Characters; }
    const dynamic_array<UILineInfo>& GetLines() const { return m_Lines; }

    // The sizes the last Populate laid out at, in order (best-fit tries).
    const dynamic_array<int32_t>& GetTriedSizes() const { return m_TriedSizes; }

private:
    dynamic_array<UIVertex> m_Vertices;
    dynamic_array<UICharInfo> m_Characters;
    dynamic_array<UILineInfo> m_Lines;
    dynamic_array<int32_t> m_TriedSizes;
    bool m_Valid = false;
    float m_RectWidth = 0.0f;
    float m_RectHeight = 0.0f;
    int32_t m_VertexCount = 0;
};

// The offset that puts a rectangle of the size with its pivot at the origin,
// the text placed by the anchor (free height: room left below the text).
Vector3f GetAnchorOffset(const Vector2f& size, int anchor, const Vector2f& pivot, bool snap, float freeHeight);
}
