#pragma once
// The native GUI style: how a control looks in each of its eight states and
// how its content (text and image) is placed, drawn and measured; the text
// cursor, selection and composition underline; the three controls whose
// logic runs natively (button, toggle, label). Everything acts on the current
// GUIState and draws through the GUI's clip materials. Main thread only.
//
// The record's field order is the one the script side's wrappers point into
// (state records, rect offsets): keep it.
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Utilities/UTF16String.h"

class GUIState;
class Texture;
namespace TextRendering
{
class Font;
}
namespace TextRenderingPrivate
{
class TextMeshGenerator;
}

struct GUIStyleState
{
    InstanceID background = 0; // texture; 0 or another class: none
    ColorRGBAf textColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);

    // The background texture when the ID resolves to one, else null.
    Texture* GetBackground() const;
};

struct GUIRectOffset
{
    int32_t left = 0, right = 0, top = 0, bottom = 0;

    int Horizontal() const { return left + right; }
    int Vertical() const { return top + bottom; }
    // The rectangle shrunk by the offsets (Remove) or grown by them (Add).
    Rectf Remove(const Rectf& r) const
    {
        return Rectf(r.x + float(left), r.y + float(top), r.width - float(left + right), r.height - float(top + bottom));
    }
    Rectf Add(const Rectf& r) const
    {
        return Rectf(r.x - float(left), r.y - float(top), r.width + float(left + right), r.height + float(top + bottom));
    }
};

// The module's copy of a script GUIContent: text, tooltip, image.
struct GUIContentRecord
{
    UTF16String text;
    UTF16String tooltip;
    InstanceID image = 0;

    bool HasText() const { return text.GetLength() > 0; }
};

enum GUIImagePosition
{
    kGUIImageLeft = 0,
    kGUIImageAbove = 1,
    kGUIImageOnly = 2,
    kGUITextOnly = 3,
};

enum
{
    kGUIStyleStateCount = 8,
    kGUIRectOffsetCount = 4,
    kGUIButtonHint = 2001146706,
    kGUIMaxFontSize = 500,
};

class GUIStyle
{
public:
    GUIStyle() = default;

    core_string m_Name;
    GUIStyleState m_Normal, m_Hover, m_Active, m_Focused, m_OnNormal, m_OnHover, m_OnActive, m_OnFocused;
    GUIRectOffset m_Border, m_Margin, m_Padding, m_Overflow;
    InstanceID m_Font = 0;
    int32_t m_Alignment = 0;
    uint8_t m_WordWrap = 0;
    uint8_t m_RichText = 1;
    int32_t m_TextClipping = 0;
    int32_t m_ImagePosition = kGUIImageLeft;
    Vector2f m_ContentOffset = Vector2f(0.0f, 0.0f);
    Vector2f m_ClipOffset = Vector2f(0.0f, 0.0f);
    float m_FixedWidth = 0.0f;
    float m_FixedHeight = 0.0f;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    uint8_t m_StretchWidth = 1;
    uint8_t m_StretchHeight = 0;

    // State 0-7 (normal, hover, active, focused, then the four "on" ones)
    // and offset 0-3 (border, margin, padding, overflow); null outside.
    GUIStyleState* GetState(int index);
    GUIRectOffset* GetRectOffset(int index);

    // The state drawn for the flags: hover, focus and active states count
    // only with a background.
    const GUIStyleState& GetStateToDraw(bool hover, bool active, bool on, bool keyboardFocus) const;

    void Draw(GUIState& state, const Rectf& rect, const GUIContentRecord& content, bool hover, bool active, bool on,
              bool keyboardFocus) const;
    void DrawWithTextSelection(GUIState& state, const Rectf& rect, const GUIContentRecord& content, bool hover,
                               bool active, bool on, bool keyboardFocus, bool drawComposition, int firstIndex,
                               int lastIndex, const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const;
    void DrawCursor(GUIState& state, const Rectf& rect, const GUIContentRecord& content, int index,
                    const ColorRGBAf& cursorColor) const;

    // Measuring; (0, 0) constraint: none.
    Vector2f CalcSize(const GUIState& state, const GUIContentRecord& content,
                      Vector2f constraint = Vector2f(0.0f, 0.0f)) const;
    float CalcHeight(const GUIState& state, const GUIContentRecord& content, float width) const;
    // Leaves both as they were without a text module.
    void CalcMinMaxWidth(const GUIState& state, const GUIContentRecord& content, float& minWidth, float& maxWidth) const;
    float GetLineHeight() const;

    Vector2f GetCursorPixelPosition(const GUIState& state, const Rectf& rect, const GUIContentRecord& content,
                                    int index) const;
    int GetCursorStringIndex(const GUIState& state, const Rectf& rect, const GUIContentRecord& content,
                             const Vector2f& point) const;
    int GetNumCharactersThatFitWithinWidth(const UTF16String& text, float width) const;

    // The image and text rectangles for the content rect C with the image
    // (iw, ih) and text (tw, th) sizes; a width of 0 means none.
    void CalcContentRects(const Rectf& c, float iw, float ih, float tw, float th, Rectf& imageRect,
                          Rectf& textRect) const;
    // The text module's cached generator for the content in the rectangle,
    // or null (no text module, image only with word wrap).
    TextRenderingPrivate::TextMeshGenerator* GetTextGenerator(const GUIState& state, const Rectf& rect,
                                                              const GUIContentRecord& content,
                                                              const ColorRGBAf& color) const;
    // The style's font, else the script default, else the built-in one.
    TextRendering::Font* GetFont() const;

private:
    void DrawBackground(const Rectf& rect, const GUIStyleState& drawn, const Rectf& visible,
                        const ColorRGBAf& backgroundColor) const;
    void DrawContent(GUIState& state, const Rectf& rect, const GUIContentRecord& content,
                     const GUIStyleState& drawn) const;
    void DrawCursorAndSelection(GUIState& state, const Rectf& rect, const GUIContentRecord& content, int cursor,
                                int selectionEnd, const ColorRGBAf& cursorColor,
                                const ColorRGBAf& selectionColor) const;
    void DrawComposition(GUIState& state, const Rectf& rect, const GUIContentRecord& content, int from, int to,
                         const ColorRGBAf& color) const;
    // The padded rect of the cursor and selection, clip rect set to it.
    Rectf BeginTextOverlay(const GUIState& state, const Rectf& rect) const;
};

// Alignment 0-8, row by row from upper-left: horizontal and vertical factors
// 0, 0.5, 1; both 0 outside.
Vector2f GetAlignmentFactors(int alignment);

// Colour channels clamped to 0-1, times 255, plus 0.5, truncated.
ColorRGBA32 GUIColorTo32(const ColorRGBAf& color);

// Left and top edges inside, right and bottom not.
inline bool GUIRectContains(const Rectf& r, const Vector2f& p)
{
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// The controls that run natively, on the current state.
bool DoButtonControl(GUIState& state, const Rectf& rect, const GUIContentRecord& content, const GUIStyle& style);
bool DoToggleControl(GUIState& state, const Rectf& rect, int id, bool value, const GUIContentRecord& content,
                     const GUIStyle& style);
void DoLabelControl(GUIState& state, const Rectf& rect, const GUIContentRecord& content, const GUIStyle& style);
// A control's repaint: hover, active and focus from the control ID.
void DrawStyleForControl(GUIState& state, const GUIStyle& style, const Rectf& rect, const GUIContentRecord& content,
                         int id, bool on);
