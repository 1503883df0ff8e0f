/*
 * Measures and draws GUI styles, and runs the toggle, button and label controls built on them.
 * Drawing snaps the rectangle, picks one of the style's states, paints its background and then
 * places image and text inside the padding. Measuring and cursor lookup go through the same text
 * generator helper as drawing, so wrapping agrees between them when they get the same rectangle.
 * The drawing steps share the global GUI clip rect, which each sets for the next, so their order
 * matters. The controls read the current event, claim the mouse through the shared hot control and
 * draw on repaint.
 */
#include "Runtime/ImmediateGUI/GUIStyle.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/ImmediateGUI/GUIClipStack.h"
#include "Runtime/ImmediateGUI/GUIDrawing.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"
#include "Runtime/Textures/Texture.h"

namespace
{
const ColorRGBAf kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, so positions snap the same way on
// both sides of 0.
float Round(float value)
{
    return std::floor(value + 0.5f);
}

float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

Texture* ResolveTexture(InstanceID id)
{
    return id != 0 ? ObjectCast<Texture>(DereferenceInstanceID(id)) : nullptr;
}

// The image of the content unless the style shows text only.
Texture* ContentImage(const GUIStyle& style, const GUIContentRecord& content)
{
    return style.m_ImagePosition != kGUITextOnly ? ResolveTexture(content.image) : nullptr;
}

// Rectangles that do not meet give size 0, never a negative one: spans 0 to 10 and 20 to 30 give
// x0 = 20, x1 = 10 and width 0.
Rectf Intersect(const Rectf& a, const Rectf& b)
{
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.GetXMax(), b.GetXMax()), y1 = std::min(a.GetYMax(), b.GetYMax());
    return Rectf(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
}

// The size after the fixed-size overrides, snapped to whole points.
Rectf SnapDrawRect(const GUIStyle& style, const Rectf& rect)
{
    // A fixed size of 0 means not fixed.
    const float width = style.m_FixedWidth != 0.0f ? style.m_FixedWidth : rect.width;
    const float height = style.m_FixedHeight != 0.0f ? style.m_FixedHeight : rect.height;
    // Rounds the edges and not the size, so neighbours that share an edge still meet after
    // snapping. At x = 0.4 with width 10.3 the edges become 0 and 11, which makes the width 11.
    const float x0 = Round(rect.x), y0 = Round(rect.y);
    const float x1 = Round(rect.x + width), y1 = Round(rect.y + height);
    return Rectf(x0, y0, x1 - x0, y1 - y0);
}

// The font the generator was asked with goes to usedFont when given.
TextRenderingPrivate::TextMeshGenerator* Generator(const GUIStyle& style, const GUIState& state, const Rectf& rect,
                                                   const GUIContentRecord& content, const ColorRGBAf& color, bool wrap,
                                                   TextRendering::Font** usedFont = nullptr)
{
    TextRendering::ITextRendering* module = GetTextRenderingModule();
    if (module == nullptr)
        return nullptr;
    const Rectf padded = style.m_Padding.Remove(rect);
    float wrapWidth = 0.0f;
    if (wrap && style.m_WordWrap != 0)
    {
        if (style.m_ImagePosition == kGUIImageOnly)
            return nullptr;
        wrapWidth = padded.width;
        // Sets aside the width the image will take beside the text. In a padded area of 100 by 20,
        // an image of 40 by 40 is scaled by min(2.5, 0.5) = 0.5 to 20 wide, which leaves 80 for
        // wrapping.
        if (style.m_ImagePosition == kGUIImageLeft)
            if (Texture* image = ResolveTexture(content.image))
            {
                const float iw = float(image->GetDataWidth()), ih = float(image->GetDataHeight());
                if (iw > 0.0f && ih > 0.0f)
                    wrapWidth -= Round(iw * Clamp01(std::min(padded.width / iw, padded.height / ih)));
            }
        // Nothing left to wrap in: no wrapping rather than a negative width.
        wrapWidth = std::max(wrapWidth, 0.0f);
    }
    TextRendering::Font* font = style.GetFont();
    // Written only past the early returns, so a caller that passes usedFont should initialise it.
    if (usedFont != nullptr)
        *usedFont = font;
    return module->GetGenerator(content.text, font, style.m_Alignment, 3, style.m_RichText != 0, true,
                                GUIColorTo32(color), style.m_FontSize, wrapWidth, 16.0f, 1.0f, state.pixelsPerPoint,
                                style.m_FontStyle);
}

// The generator's extents, (0, 0) without one.
Vector2f TextExtents(const TextRenderingPrivate::TextMeshGenerator* generator)
{
    if (generator == nullptr)
        return Vector2f(0.0f, 0.0f);
    return Vector2f(generator->GetBounds().width, generator->GetBounds().height);
}

// Total content size and the two rectangles; false for an unknown image position.
bool PlaceContent(const GUIStyle& style, const Rectf& c, float iw, float ih, float tw, float th, Rectf& imageRect,
                  Rectf& textRect, Vector2f& total)
{
    // A part that is absent keeps width 0, which DrawContent tests before it draws.
    imageRect = textRect = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    // Changes the local iw and ih, so the totals and rectangles below use the scaled image size.
    auto scaleImage = [&](float s) {
        iw = Round(iw * s);
        ih = Round(ih * s);
    };
    switch (style.m_ImagePosition)
    {
        // The text keeps its width and the image shrinks into the rest, but never grows. With c
        // 100 by 20, an image of 40 by 40 and text 50 wide, the factor is min(1.25, 0.5) = 0.5 and
        // the total width 20 + 50 = 70. Text wider than c makes the quotient negative, and the
        // clamp turns that into an image of size 0.
        case kGUIImageLeft:
            if (iw > 0.0f)
                scaleImage(std::clamp(std::min((c.width - tw) / iw, c.height / ih), 0.0f, 1.0f));
            total = Vector2f(iw + tw, std::max(ih, th));
            break;
        // The same with the axes swapped: the text keeps its height and the image gets what is
        // left.
        case kGUIImageAbove:
            if (iw > 0.0f)
                scaleImage(std::clamp(std::min((c.height - th) / ih, c.width / iw), 0.0f, 1.0f));
            total = Vector2f(std::max(iw, tw), ih + th);
            break;
        case kGUIImageOnly:
            if (iw > 0.0f)
                scaleImage(std::min(std::min(c.width / iw, c.height / ih), 1.0f));
            total = Vector2f(iw, ih);
            break;
        case kGUITextOnly: total = Vector2f(tw, th); break;
        default: total = Vector2f(0.0f, 0.0f); return false;
    }
    // The factors share out the free space: with c.width 100, total.x 70 and factor 0.5 the
    // content starts 15 in. Content larger than c makes the free space negative, so centred
    // content sticks out equally on both sides.
    const Vector2f factors = GetAlignmentFactors(style.m_Alignment);
    const float ox = Round(style.m_ContentOffset.x + c.x + factors.x * (c.width - total.x));
    const float oy = Round(style.m_ContentOffset.y + c.y + factors.y * (c.height - total.y));
    switch (style.m_ImagePosition)
    {
        case kGUIImageLeft:
            if (iw > 0.0f)
                imageRect = Rectf(ox, oy + (total.y - ih) * 0.5f, iw, ih);
            // Text stands 1 point clear of the image, and starts at ox when there is no image.
            if (tw > 0.0f)
                textRect = Rectf(ox + (iw > 0.0f ? iw + 1.0f : 0.0f), oy + (total.y - th) * 0.5f, tw, th);
            break;
        case kGUIImageAbove:
            if (iw > 0.0f)
                imageRect = Rectf(Round(ox + (total.x - iw) * 0.5f), oy, iw, ih);
            if (tw > 0.0f)
                textRect = Rectf(Round(ox + (total.x - tw) * 0.5f), oy + ih, tw, th);
            break;
        case kGUIImageOnly:
            if (iw > 0.0f)
                imageRect = Rectf(Round(ox + (total.x - iw) * 0.5f), oy, iw, ih);
            break;
        default:
            if (tw > 0.0f)
                textRect = Rectf(ox, oy, tw, th);
            break;
    }
    return true;
}
}

// Resolves the ID again on each call, so no texture pointer is kept between draws.
Texture* GUIStyleState::GetBackground() const
{
    return ResolveTexture(background);
}

// Reads the alignment as a cell of a 3 by 3 grid, row by row: 5 is column 2, row 1 and gives (1.0,
// 0.5). Values outside 0 to 8 count as the top left.
Vector2f GetAlignmentFactors(int alignment)
{
    if (alignment < 0 || alignment > 8)
        return Vector2f(0.0f, 0.0f);
    return Vector2f(float(alignment % 3) * 0.5f, float(alignment / 3) * 0.5f);
}

// Clamps before the cast, since a float outside the range of uint8_t has no defined conversion.
// Adding 0.5 rounds to nearest: 0.5 becomes 128, 1.0 becomes 255.
ColorRGBA32 GUIColorTo32(const ColorRGBAf& color)
{
    auto channel = [](float v) { return uint8_t(Clamp01(v) * 255.0f + 0.5f); };
    return ColorRGBA32(channel(color.r), channel(color.g), channel(color.b), channel(color.a));
}

// Indices 0 to 3 are the off states and i + 4 is the on state of the same kind. The pointer leads
// into this style, so it must not outlive the style.
GUIStyleState* GUIStyle::GetState(int index)
{
    GUIStyleState* states[kGUIStyleStateCount] = {&m_Normal,   &m_Hover,   &m_Active,   &m_Focused,
                                                  &m_OnNormal, &m_OnHover, &m_OnActive, &m_OnFocused};
    return index >= 0 && index < kGUIStyleStateCount ? states[index] : nullptr;
}

// The index order here is part of the interface: callers select an offset by its number. Null for
// an index out of range.
GUIRectOffset* GUIStyle::GetRectOffset(int index)
{
    GUIRectOffset* offsets[kGUIRectOffsetCount] = {&m_Border, &m_Margin, &m_Padding, &m_Overflow};
    return index >= 0 && index < kGUIRectOffsetCount ? offsets[index] : nullptr;
}

// Later tests override earlier ones: hover, then keyboard focus, then active. A press without
// hover has no effect, so a control held with the mouse dragged off it does not look pressed.
const GUIStyleState& GUIStyle::GetStateToDraw(bool hover, bool active, bool on, bool keyboardFocus) const
{
    // Off, without hover or focus: the normal state whatever the backgrounds.
    if (!on && !hover && !keyboardFocus)
        return m_Normal;
    const GUIStyleState& hoverState = on ? m_OnHover : m_Hover;
    const GUIStyleState& focusState = on ? m_OnFocused : m_Focused;
    const GUIStyleState& activeState = on ? m_OnActive : m_Active;
    // A state takes part only when it has a background texture; a text colour alone does not get
    // it chosen.
    auto counts = [](const GUIStyleState& s) { return s.GetBackground() != nullptr; };
    const GUIStyleState* candidate = nullptr;
    if (hover && counts(hoverState))
        candidate = &hoverState;
    // Without a focus background the hover look stands in for focus, even when the mouse is
    // elsewhere.
    if (keyboardFocus)
    {
        if (counts(focusState))
            candidate = &focusState;
        else if (counts(hoverState))
            candidate = &hoverState;
    }
    if (hover && active && counts(activeState))
        candidate = &activeState;
    if (candidate != nullptr)
        return *candidate;
    // Switched on but with no better candidate: the on look if it has a background, else the plain
    // normal state.
    if (on && counts(m_OnNormal))
        return m_OnNormal;
    return m_Normal;
}

// Tries the style's own font, then the default set by script, then the built-in default.
TextRendering::Font* GUIStyle::GetFont() const
{
    // A stored ID naming another class counts as none.
    if (m_Font != 0)
        if (auto* font = ObjectCast<TextRenderingPrivate::Font>(DereferenceInstanceID(m_Font)))
            return font;
    if (const InstanceID script = GetScriptDefaultGUIFont(); script != 0)
        if (auto* font = ObjectCast<TextRenderingPrivate::Font>(DereferenceInstanceID(script)))
            return font;
    return GetDefaultGUIFont();
}

TextRenderingPrivate::TextMeshGenerator* GUIStyle::GetTextGenerator(const GUIState& state, const Rectf& rect,
                                                                    const GUIContentRecord& content,
                                                                    const ColorRGBAf& color) const
{
    return Generator(*this, state, rect, content, color, true);
}

// Here c is the area inside the padding. For an unknown image position both rectangles come back
// empty.
void GUIStyle::CalcContentRects(const Rectf& c, float iw, float ih, float tw, float th, Rectf& imageRect,
                                Rectf& textRect) const
{
    Vector2f total;
    PlaceContent(*this, c, iw, ih, tw, th, imageRect, textRect, total);
}

void GUIStyle::Draw(GUIState& state, const Rectf& rect, const GUIContentRecord& content, bool hover, bool active,
                    bool on, bool keyboardFocus) const
{
    const Rectf r = SnapDrawRect(*this, rect);
    const Rectf& visible = state.clip.GetVisibleRect();
    // Tests the vertical range only; a rectangle off to the side goes on and is cut by the clip
    // rect. The early return leaves the clip rect as it was.
    if (r.GetYMax() < visible.y || r.y > visible.GetYMax())
        return;
    const GUIStyleState& drawn = GetStateToDraw(hover, active, on, keyboardFocus);
    DrawBackground(r, drawn, visible, state.backgroundColor);
    DrawContent(state, r, content, drawn);
}

void GUIStyle::DrawBackground(const Rectf& r, const GUIStyleState& drawn, const Rectf& visible,
                              const ColorRGBAf& backgroundColor) const
{
    // Set before the null test, because DrawContent relies on the clip rect also when the state
    // has no background.
    SetGUIClipRect(visible);
    Texture* background = drawn.GetBackground();
    if (background == nullptr)
        return;
    // The texture covers the rectangle grown by the overflow, so it can reach past the area that
    // layout reserved.
    DrawGUITextureWithBorders(m_Overflow.Add(r), background, backgroundColor, m_Border.left, m_Border.right,
                              m_Border.top, m_Border.bottom);
}

void GUIStyle::DrawContent(GUIState& state, const Rectf& r, const GUIContentRecord& content,
                           const GUIStyleState& drawn) const
{
    const ColorRGBAf& textColor = drawn.textColor;
    TextRendering::Font* font = nullptr; // looked up once, for the generator and the text draw
    // No generator is asked for when there is no text to show; font then stays null and the text
    // draw below is skipped.
    TextRenderingPrivate::TextMeshGenerator* generator =
        m_ImagePosition != kGUIImageOnly && content.HasText()
            ? Generator(*this, state, r, content, textColor, true, &font)
            : nullptr;
    const Vector2f text = TextExtents(generator);
    Texture* image = ContentImage(*this, content);
    const float iw = image != nullptr ? float(image->GetDataWidth()) : 0.0f;
    const float ih = image != nullptr ? float(image->GetDataHeight()) : 0.0f;

    const Rectf c = m_Padding.Remove(r);
    Rectf imageRect, textRect;
    Vector2f total;
    PlaceContent(*this, c, iw, ih, text.x, text.y, imageRect, textRect, total);

    const Rectf& visible = state.clip.GetVisibleRect();
    bool clipped = false;
    // Clips to the content area only when the content does not fit it, which spares a clip change
    // for the usual fitting label.
    if (m_TextClipping != 0 && (c.width < total.x || c.height < total.y))
    {
        // The clip window moves along with the content offset, so scrolled text is cut at the
        // place where it is shown.
        const Rectf moved(c.x + m_ContentOffset.x + m_ClipOffset.x, c.y + m_ContentOffset.y + m_ClipOffset.y, c.width,
                          c.height);
        const Rectf cut = Intersect(moved, visible);
        // Nothing of the content would show. The clip rect has not been changed yet at this point,
        // so there is nothing to put back.
        if (cut.IsEmpty())
            return;
        SetGUIClipRect(cut);
        clipped = true;
    }
    else if (GetGUIClipRect() != visible) // the background has usually set it already
        SetGUIClipRect(visible);

    if (textRect.width != 0.0f && generator != nullptr)
        DrawGUIText(font, textRect, *generator, textColor);
    if (imageRect.width != 0.0f && image != nullptr)
        DrawGUITextureWithBorders(imageRect, image, kWhite, 0, 0, 0, 0);
    // Puts back the wider clip, or whatever is drawn next would be cut to this style's content
    // area.
    if (clipped)
        SetGUIClipRect(visible);
}

// Draws background, then selection or composition, then content, so the text lies on top of the
// highlight. Cursor and selection appear only with keyboard focus.
void GUIStyle::DrawWithTextSelection(GUIState& state, const Rectf& rect, const GUIContentRecord& content, bool hover,
                                     bool active, bool on, bool keyboardFocus, bool drawComposition, int firstIndex,
                                     int lastIndex, const ColorRGBAf& cursorColor,
                                     const ColorRGBAf& selectionColor) const
{
    const float width = m_FixedWidth != 0.0f ? m_FixedWidth : rect.width;
    const float height = m_FixedHeight != 0.0f ? m_FixedHeight : rect.height;
    // Rounds the size by itself instead of the edges: width 10.3 at x = 0.4 becomes 10 here, while
    // SnapDrawRect makes it 11.
    const Rectf r(Round(rect.x), Round(rect.y), Round(width), Round(height));
    const GUIStyleState& drawn = GetStateToDraw(hover, active, on, keyboardFocus);
    DrawBackground(r, drawn, state.clip.GetVisibleRect(), state.backgroundColor);
    if (keyboardFocus)
    {
        if (drawComposition)
        {
            DrawComposition(state, r, content, firstIndex, lastIndex, drawn.textColor);
            // Passing the same index twice asks for a plain cursor at the end of the composition
            // instead of a selection.
            DrawCursorAndSelection(state, r, content, lastIndex, lastIndex, cursorColor, selectionColor);
        }
        else
            DrawCursorAndSelection(state, r, content, firstIndex, lastIndex, cursorColor, selectionColor);
    }
    DrawContent(state, r, content, drawn);
}

// Returns the area whose left and right edges bound the line rectangles. The clip rect stays
// changed on return; in DrawWithTextSelection the DrawContent call that follows sets its own.
Rectf GUIStyle::BeginTextOverlay(const GUIState& state, const Rectf& rect) const
{
    Rectf c = m_Padding.Remove(rect);
    const Rectf& visible = state.clip.GetVisibleRect();
    if (m_TextClipping != 0)
    {
        c = Intersect(c, visible);
        c.x += m_ContentOffset.x + m_ClipOffset.x;
        c.y += m_ContentOffset.y + m_ClipOffset.y;
        SetGUIClipRect(c);
    }
    else
        SetGUIClipRect(visible);
    return c;
}

void GUIStyle::DrawCursorAndSelection(GUIState& state, const Rectf& rect, const GUIContentRecord& content, int cursor,
                                      int selectionEnd, const ColorRGBAf& cursorColor,
                                      const ColorRGBAf& selectionColor) const
{
    const Rectf c = BeginTextOverlay(state, rect);
    const float lineHeight = GetLineHeight();
    if (cursor == selectionEnd)
    {
        // GetCursorPixelPosition includes the clip offset, which is taken off again here.
        Vector2f p = GetCursorPixelPosition(state, rect, content, cursor) - m_ClipOffset;
        // Behind the last character on the right edge, the 1 point wide bar would fall just
        // outside the area, so it steps back by one point.
        if (cursor >= content.text.GetLength() && p.x >= c.x + c.width)
            p.x -= 1.0f;
        DrawGUIRectangle(Rectf(p.x, p.y, 1.0f, lineHeight), cursorColor);
        return;
    }
    // The cursor may stand before or after the selection's other end; min and max put p1 first in
    // the text either way.
    const Vector2f p1 = GetCursorPixelPosition(state, rect, content, std::min(cursor, selectionEnd)) - m_ClipOffset;
    const Vector2f p2 = GetCursorPixelPosition(state, rect, content, std::max(cursor, selectionEnd)) - m_ClipOffset;
    // Equal y means both ends are on one line, so one rectangle will do. From x = 10 to x = 30 it
    // is 21 wide.
    if (p1.y == p2.y)
    {
        DrawGUIRectangle(Rectf(p1.x, p1.y, p2.x - p1.x + 1.0f, lineHeight), selectionColor);
        return;
    }
    // A selection over several lines takes up to three rectangles: from p1 to the right edge, the
    // full lines between, and the last line up to p2. With line height 10, p1.y = 0 and p2.y = 30,
    // the middle one starts at 10 and is 20 high; for adjacent lines its height is 0.
    DrawGUIRectangle(Rectf(p1.x, p1.y, c.x + c.width - p1.x, lineHeight), selectionColor);
    DrawGUIRectangle(Rectf(c.x, p1.y + lineHeight, c.width, p2.y - p1.y - lineHeight), selectionColor);
    // A selection that ends at the very start of a line marks nothing on that line.
    if (p2.x != c.x)
        DrawGUIRectangle(Rectf(c.x, p2.y, p2.x - c.x + 1.0f, lineHeight), selectionColor);
}

// Underlines the text from one index to the other, in either order, with one bar for each line it
// touches.
void GUIStyle::DrawComposition(GUIState& state, const Rectf& rect, const GUIContentRecord& content, int from, int to,
                               const ColorRGBAf& color) const
{
    const Rectf c = BeginTextOverlay(state, rect);
    const float lineHeight = GetLineHeight();
    // The bar is 3% of the line height but at least 1 point, and its lower edge sits at 95% of the
    // line. For a line height of 20 the thickness is 1 and the bar starts 18 below the line's top.
    const float thickness = std::max(lineHeight * 0.03f, 1.0f);
    const float below = lineHeight * 0.95f - thickness;
    Vector2f at = GetCursorPixelPosition(state, rect, content, std::min(from, to));
    const Vector2f end = GetCursorPixelPosition(state, rect, content, std::max(from, to));
    // Bounded: a line height of 0 would never reach a later line.
    for (int line = 0; end.y - 0.01f > at.y && line < 4096; ++line)
    {
        DrawGUIRectangle(Rectf(at.x, at.y + below, c.x + c.width - at.x + 1.0f, thickness), color);
        at.y += std::ceil(lineHeight);
        at.x = c.x;
        if (lineHeight <= 0.0f)
            break;
    }
    // The last line, or the only one when both ends share a line; the loop above has then drawn
    // nothing.
    DrawGUIRectangle(Rectf(at.x, at.y + below, end.x - at.x + 1.0f, thickness), color);
}

// Sets no clip rect of its own, so the one in force applies. The clip offset is taken off as in
// DrawCursorAndSelection.
void GUIStyle::DrawCursor(GUIState& state, const Rectf& rect, const GUIContentRecord& content, int index,
                          const ColorRGBAf& cursorColor) const
{
    const Vector2f p = GetCursorPixelPosition(state, rect, content, index);
    DrawGUIRectangle(Rectf(p.x - m_ClipOffset.x, p.y - m_ClipOffset.y, 1.0f, GetLineHeight()), cursorColor);
}

float GUIStyle::GetLineHeight() const
{
    // The cast requires that every font GetFont returns is a TextRenderingPrivate::Font.
    const auto* font = static_cast<const TextRenderingPrivate::Font*>(GetFont());
    if (font == nullptr)
        return 0.0f;
    // Scales the font's spacing to the style's size: spacing 18 at font size 16 gives 36 for size
    // 32. A size of 0 on either side means no scaling, which also avoids dividing by 0.
    if (m_FontSize != 0 && font->GetFontSize() != 0)
        return font->GetLineSpacing() * float(std::min(m_FontSize, int(kGUIMaxFontSize))) / float(font->GetFontSize());
    return font->GetLineSpacing();
}

Vector2f GUIStyle::CalcSize(const GUIState& state, const GUIContentRecord& content, Vector2f constraint) const
{
    // Both sizes are fixed, so nothing has to be measured.
    if (m_FixedWidth != 0.0f && m_FixedHeight != 0.0f)
        return Vector2f(m_FixedWidth, m_FixedHeight);
    Vector2f text(0.0f, 0.0f);
    // With a rectangle of no width and padding of 0 or more, the wrap width ends at 0, so the text
    // is measured unwrapped.
    if (content.HasText() && m_ImagePosition != kGUIImageOnly)
        text = TextExtents(GetTextGenerator(state, Rectf(0.0f, 0.0f, 0.0f, 0.0f), content, m_Normal.textColor));
    Texture* image = ContentImage(*this, content);
    float iw = image != nullptr ? float(image->GetDataWidth()) : 0.0f;
    float ih = image != nullptr ? float(image->GetDataHeight()) : 0.0f;
    // A constraint of 0 or less in a direction means no limit there.
    const float tw = text.x, th = text.y, cw = constraint.x, ch = constraint.y;

    // A limit narrower than what the other part needs stops the image at 0.
    auto heightLimit = [&](float height) {
        // Keeps the proportions: an image of 40 by 20 limited to height 10 becomes 20 by 10. The
        // width must be computed first, as it needs the old height.
        height = std::max(height, 0.0f);
        iw = iw * height / ih;
        ih = height;
    };
    auto widthLimit = [&](float width) {
        width = std::max(width, 0.0f);
        ih = ih * width / iw;
        iw = width;
    };
    Vector2f size(0.0f, 0.0f);
    switch (m_ImagePosition)
    {
        case kGUIImageLeft:
            if (iw > 0.0f)
            {
                // When both limits are exceeded, the smaller ratio decides. With limits 100 by 20,
                // an image of 80 by 40 and text 50 wide, 20 / 40 is below 100 / 80, so the height
                // limit makes the image 40 by 20 and the content 90 wide.
                if (ch > 0.0f && ih > ch)
                {
                    if (cw > 0.0f && tw + iw > cw && !(ch / ih < cw / iw))
                        widthLimit(cw - tw);
                    else
                        heightLimit(ch);
                }
                else if (cw > 0.0f && tw + iw > cw)
                    widthLimit(cw - tw);
            }
            size = Vector2f(tw + iw, std::max(th, ih));
            break;
        case kGUIImageAbove:
            if (ih > 0.0f)
            {
                // The image gets the height the text leaves. With limits 100 by 60, text 20 high
                // and an image of 80 by 80, the image becomes 40 by 40 and the total height 60.
                if (ch > 0.0f && th + ih > ch)
                {
                    if (cw > 0.0f && iw > cw && !(ch / ih < cw / iw))
                        widthLimit(cw);
                    else
                        heightLimit(ch - th);
                }
                else if (cw > 0.0f && tw > cw)
                    widthLimit(cw);
            }
            size = Vector2f(std::max(tw, iw), th + ih);
            break;
        case kGUIImageOnly: size = Vector2f(iw, ih); break;
        case kGUITextOnly: size = Vector2f(tw, th); break;
        default: break;
    }
    // Empty content still takes one line of height, so an empty text field does not collapse to
    // its padding.
    if (m_ImagePosition != kGUIImageOnly && !content.HasText() && image == nullptr)
        size.y = GetLineHeight();
    // Padding is added to measured sizes only; a fixed size is the outer size and already covers
    // it.
    return Vector2f(m_FixedWidth != 0.0f ? m_FixedWidth : size.x + float(m_Padding.Horizontal()),
                    m_FixedHeight != 0.0f ? m_FixedHeight : size.y + float(m_Padding.Vertical()));
}

// Here width is the outer width; the generator removes the padding before it wraps. The image
// counts with its full data height, without the scaling that drawing may apply.
float GUIStyle::CalcHeight(const GUIState& state, const GUIContentRecord& content, float width) const
{
    if (m_FixedHeight != 0.0f)
        return m_FixedHeight;
    // The height of 1000 matters only for an image on the left, where Generator fits the image
    // into the rectangle to find the remaining wrap width.
    const float th =
        content.HasText()
            ? TextExtents(GetTextGenerator(state, Rectf(0.0f, 0.0f, width, 1000.0f), content, m_Normal.textColor)).y
            : 0.0f;
    Texture* image = ResolveTexture(content.image);
    const float ih = image != nullptr ? float(image->GetDataHeight()) : 0.0f;
    float height = 0.0f;
    switch (m_ImagePosition)
    {
        case kGUIImageLeft: height = std::max(th, ih); break;
        case kGUIImageAbove: height = ih + th; break;
        case kGUIImageOnly: height = ih; break;
        case kGUITextOnly: height = th; break;
        default: break;
    }
    return height + float(m_Padding.Vertical());
}

// The minimum is the width the style can be squeezed to, the maximum the width it takes with its
// text unwrapped.
void GUIStyle::CalcMinMaxWidth(const GUIState& state, const GUIContentRecord& content, float& minWidth,
                               float& maxWidth) const
{
    if (m_FixedWidth != 0.0f)
    {
        minWidth = maxWidth = m_FixedWidth;
        return;
    }
    // Leaves both outputs untouched, so the caller has to initialise them.
    if (GetTextRenderingModule() == nullptr)
        return;
    // Passes wrap as false to get the full length of the text even when the style wraps words.
    const float tw =
        content.HasText()
            ? TextExtents(Generator(*this, state, Rectf(0.0f, 0.0f, 0.0f, 0.0f), content, kWhite, false)).x
            : 0.0f;
    float maxW = tw;
    // Text that wraps can be narrowed, so its minimum is capped at 32: a text 200 wide gives 32
    // and 200, one 20 wide gives 20 and 20.
    float minW = m_WordWrap != 0 ? std::min(tw, 32.0f) : tw;
    if (Texture* image = ResolveTexture(content.image))
    {
        const float iw = float(image->GetDataWidth());
        switch (m_ImagePosition)
        {
            case kGUIImageOnly: minW = maxW = iw; break;
            // Stacked parts need the wider of the two, parts side by side need the sum. For text
            // 50 and image 30 without wrapping that is 50 above and 80 beside.
            case kGUIImageAbove:
                minW = std::max(minW, iw);
                maxW = std::max(maxW, iw);
                break;
            case kGUIImageLeft:
                minW += iw;
                maxW += iw;
                break;
            default: break;
        }
    }
    minWidth = minW + float(m_Padding.Horizontal());
    maxWidth = maxW + float(m_Padding.Horizontal());
}

// The result includes both the content offset and the clip offset. Pass the rectangle the text is
// drawn in, since its width decides where lines break. Without a generator the answer is (0, 0).
Vector2f GUIStyle::GetCursorPixelPosition(const GUIState& state, const Rectf& rect, const GUIContentRecord& content,
                                          int index) const
{
    TextRenderingPrivate::TextMeshGenerator* generator = GetTextGenerator(state, rect, content, m_Normal.textColor);
    TextRendering::ITextRendering* module = GetTextRenderingModule();
    if (generator == nullptr || module == nullptr)
        return Vector2f(0.0f, 0.0f);
    return module->GetCursorPosition(*generator, m_Padding.Remove(rect), index) + m_ContentOffset + m_ClipOffset;
}

// The reverse of GetCursorPixelPosition: it subtracts the same two offsets from the point before
// asking, so the two must change together.
int GUIStyle::GetCursorStringIndex(const GUIState& state, const Rectf& rect, const GUIContentRecord& content,
                                   const Vector2f& point) const
{
    TextRenderingPrivate::TextMeshGenerator* generator = GetTextGenerator(state, rect, content, m_Normal.textColor);
    TextRendering::ITextRendering* module = GetTextRenderingModule();
    if (generator == nullptr || module == nullptr)
        return 0;
    return module->GetCursorIndexAtPosition(*generator, m_Padding.Remove(rect), point - (m_ContentOffset + m_ClipOffset));
}

int GUIStyle::GetNumCharactersThatFitWithinWidth(const UTF16String& text, float width) const
{
    TextRendering::ITextRendering* module = GetTextRenderingModule();
    if (module == nullptr)
        return 0;
    // The width is the outer one: 100 with 4 of padding on each side leaves 92 for the characters.
    return int(module->GetCharacterCountThatFits(GetFont(), text.GetText(), text.GetLength(), m_FontSize, m_FontStyle,
                                                 width - float(m_Padding.Horizontal())));
}

// --- Controls

bool DoToggleControl(GUIState& state, const Rectf& rect, int id, bool value, const GUIContentRecord& content,
                     const GUIStyle& style)
{
    InputEvent& event = state.CurrentEvent();
    SharedGUIState& shared = *state.shared;
    // A click takes two events: the press makes the control hot, the release flips the value.
    // While it is hot, GetEventTypeForControl passes it drags and the release even from outside
    // the clip. The return value is the new value, and the caller has to store it.
    switch (GetEventTypeForControl(state, event, id))
    {
        case kGUIEventMouseDown:
            if (GUIRectContains(rect, event.mousePosition))
            {
                shared.hotControl = id;
                event.type = kGUIEventUsed;
            }
            break;
        case kGUIEventMouseUp:
            if (shared.hotControl == id)
            {
                // Gives up the mouse wherever the release happens; otherwise other controls would
                // stay locked out. Releasing outside the rectangle cancels the click and leaves
                // the value alone.
                shared.hotControl = 0;
                event.type = kGUIEventUsed;
                if (GUIRectContains(rect, event.mousePosition))
                {
                    state.changed = 1;
                    return !value;
                }
            }
            break;
        case kGUIEventMouseDrag:
            // Uses up drags during the press so that no later control acts on them.
            if (shared.hotControl == id)
                event.type = kGUIEventUsed;
            break;
        case kGUIEventKeyDown:
            // Character 32 is the space character: it flips the focused control at once, without a
            // press and release.
            if (event.character == 32 && state.keyboardControl == id)
            {
                event.type = kGUIEventUsed;
                state.changed = 1;
                return !value;
            }
            break;
        case kGUIEventRepaint: DrawStyleForControl(state, style, rect, content, id, value); break;
        default: break;
    }
    return value;
}

// Returns true just for the event that completes a click or the space key, and false on all
// others. It asks for its ID on every event, which keeps the control list in step.
bool DoButtonControl(GUIState& state, const Rectf& rect, const GUIContentRecord& content, const GUIStyle& style)
{
    const int id = state.GetControlID(kGUIButtonHint, 0, &rect);
    // A button is a toggle that is always off: a click turns it on.
    return DoToggleControl(state, rect, id, false, content, style);
}

// Takes no control ID, so adding or removing a label does not shift the IDs of other controls.
void DoLabelControl(GUIState& state, const Rectf& rect, const GUIContentRecord& content, const GUIStyle& style)
{
    if (state.CurrentEvent().type == kGUIEventRepaint)
        style.Draw(state, rect, content, false, false, false, false);
}

void DrawStyleForControl(GUIState& state, const GUIStyle& style, const Rectf& rect, const GUIContentRecord& content,
                         int id, bool on)
{
    const InputEvent& event = state.CurrentEvent();
    const int hot = state.shared->hotControl;
    const bool inside = GUIRectContains(rect, event.mousePosition);
    bool hover = false;
    if (inside && state.clip.IsMouseInsideClip())
    {
        // Records that the mouse is over a control, even while another control is hot.
        state.mouseUsed = 1;
        // While one control is held, others under the mouse get no hover look: with control 5 hot,
        // control 6 draws as if the mouse were away.
        hover = hot == id || hot == 0;
    }
    const bool active = hot == id && inside;
    style.Draw(state, rect, content, hover, active, on, state.keyboardControl == id);
}
