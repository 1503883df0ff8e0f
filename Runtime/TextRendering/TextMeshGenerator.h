#pragma once
// Cached text meshes: one laid-out request (text, font and settings) with its
// mesh, bounds and cursor positions. Equal requests share a generator; the
// frame hook deletes those not requested for more than 5 frames. Main thread.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/UTF16String.h"

class Mesh;

namespace TextRenderingPrivate
{
class Font;

class TextMeshGenerator
{
public:
    // The generator of the request, made and laid out when none matches.
    // Null font: the built-in font; null when that is missing too. Anchor 9
    // matches any anchor and alignment; alignment 3 follows the anchor.
    static TextMeshGenerator* Get(const UTF16String& text, Font* font, int anchor, int alignment, bool richText,
                                  bool pixelSnapping, ColorRGBA32 colour, int size, float width, float tabSize,
                                  float lineSpacing, float gridScale, int style);

    // The cursor of a character (clamped to the text) in the rectangle.
    static Vector2f GetCursorPosition(const TextMeshGenerator& generator, const Rectf& rect, int index);
    // The character whose cursor cell holds the point, in the rectangle.
    static int GetCursorIndexAtPosition(const TextMeshGenerator& generator, const Rectf& rect, const Vector2f& point);

    ~TextMeshGenerator();

    Mesh* GetMesh() const { return m_Mesh; }
    void SetMesh(Mesh* mesh) { m_Mesh = mesh; }
    const Rectf& GetBounds() const { return m_Bounds; }
    int GetAnchor() const { return m_Anchor; }
    int GetAlignment() const { return m_Alignment; }
    bool GetPixelSnapping() const { return m_PixelSnapping != 0; }
    int GetSize() const { return m_Size; }
    int GetLastUsedFrame() const { return m_LastUsedFrame; }
    const UTF16String& GetText() const { return m_Text; }
    dynamic_array<Vector2f>& GetCursorPositions() { return m_CursorPositions; }
    const dynamic_array<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }

private:
    void Generate();

    Mesh* m_Mesh = nullptr;
    InstanceID m_Font = 0;
    Rectf m_Bounds = Rectf(0, 0, 0, 0);
    int32_t m_Anchor = 0;
    int32_t m_PixelSnapping = 0;
    float m_Width = 0.0f;
    float m_LineSpacing = 1.0f;
    int32_t m_Alignment = 0;
    float m_TabSize = 4.0f;
    uint8_t m_RichText = 0;
    int32_t m_Size = 0;
    float m_GridScale = 1.0f;
    int32_t m_Style = 0;
    ColorRGBA32 m_Colour = ColorRGBA32(255, 255, 255, 255);
    UTF16String m_Text;
    dynamic_array<Vector2f> m_CursorPositions;
    int32_t m_LastUsedFrame = 0;
};

// A hidden run-time mesh of the generators' form.
Mesh* CreateTextMesh();
// The built-in "Arial.ttf" font, looked up once and kept; null when missing.
Font* GetBuiltinTextFont();

// The origin of a generator's text in a rectangle by its anchor.
Vector2f GetTextPlacement(const TextMeshGenerator& generator, const Rectf& rect);

// The frame hook: deletes generators last used more than 5 frames ago.
void PurgeUnusedGenerators();
// Deletes every generator.
void DestroyAllCachedGenerators();
// Number of cached generators.
size_t GetCachedGeneratorCount();

// Creates the generator list (static start-up) and frees it (clean-up).
void InitializeTextMeshGeneratorList();
void CleanupTextMeshGeneratorList();
}
