#include "Runtime/TextRendering/TextGenerator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextLayout.h"

namespace TextRenderingPrivate
{
namespace
{
int HorizontalAlignmentOfAnchor(int anchor)
{
    switch (anchor)
    {
        case 1: case 4: case 7: return 1;
        case 2: case 5: case 8: return 2;
        default: return 0;
    }
}

int ScaledSize(float size, float scaleFactor)
{
    return std::min(int(std::floor(size * scaleFactor)), int(kMaxFontRequestSize));
}
}

Vector3f GetAnchorOffset(const Vector2f& size, int anchor, const Vector2f& pivot, bool snap, float freeHeight)
{
    float column = 0.0f;
    switch (anchor)
    {
        case 1: case 4: case 7: column = size.x / 2.0f; break;
        case 2: case 5: case 8: column = size.x; break;
        default: break;
    }
    float row = 0.0f;
    switch (anchor)
    {
        case 3: case 4: case 5: row = freeHeight / 2.0f; break;
        case 6: case 7: case 8: row = freeHeight; break;
        default: break;
    }
    if (snap)
    {
        column = std::floor(column + 0.5f);
        row = std::floor(row + 0.5f);
    }
    return Vector3f(column - pivot.x * size.x, row - (1.0f - pivot.y) * size.y, 0.0f);
}

bool TextGeneratorData::Populate(const TextGenerationSettings& s)
{
    m_Valid = false;
    m_TriedSizes.clear();
    if (s.font == nullptr)
    {
        // The copy-outs must not hand out a previous result after a failure.
        m_Vertices.clear();
        m_Characters.clear();
        m_Lines.clear();
        m_VertexCount = 0;
        return false;
    }

    const int alignment = HorizontalAlignmentOfAnchor(s.anchor);
    const float widthLimit = s.horizontalOverflow == 1 ? FLT_MAX : s.extents.x * s.scaleFactor + 0.0001f;
    const float heightLimit = s.verticalOverflow == 1 ? FLT_MAX : s.extents.y * s.scaleFactor + 0.0001f;
    const bool bestFit = s.bestFit && !(s.verticalOverflow == 1 && s.horizontalOverflow == 1);

    int start = ScaledSize(float(s.fontSize), s.scaleFactor);
    int low = ScaledSize(float(s.bestFitMinSize), s.scaleFactor);
    int high = ScaledSize(float(std::max(s.bestFitMinSize, s.bestFitMaxSize)), s.scaleFactor);
    if (bestFit)
    {
        if (start < low)
            start = low;
        else if (start > high)
            start = high;
    }

    const UTF16String text(s.text != nullptr ? s.text : "");
    const size_t byteLength = s.text != nullptr ? std::strlen(s.text) : 0;
    int tryingSize = start;
    for (;;)
    {
        m_Vertices.resize(byteLength * 4 + 4, MakeDefaultUIVertex());
        const float ratio = start != 0 ? float(tryingSize) / float(start) : 1.0f;
        TextLayout layout(text, *s.font, s.color, start, widthLimit, heightLimit, s.richText, s.fontStyle,
                          s.scaleFactor, s.lineSpacing, 1.0f, ratio, alignment, 4, true, s.layoutPastBounds,
                          s.alignToGlyphs, m_Vertices);
        m_TriedSizes.push_back(tryingSize);
        const bool fits = layout.Prepare() && layout.Layout();
        if (bestFit && low < high)
        {
            if (fits)
                low = tryingSize;
            else
                high = tryingSize - 1;
            // Single precision on purpose: an integral half-range of 1 or
            // more steps one further than the rounding suggests.
            const volatile float h = float(high - low) * 0.5f;
            if (h >= 0.0f)
            {
                const volatile float sum = h + 0.99999994f;
                tryingSize = low + int32_t(sum);
            }
            else
                tryingSize = low + int32_t(h);
            continue;
        }

        int anchor = s.anchor;
        if (layout.GetCurrentLineHeight() > heightLimit && anchor >= 3 && anchor <= 8)
            anchor %= 3;
        const Rectf bounds = layout.GetBounds();
        m_RectWidth = s.horizontalOverflow == 1 && s.fitRectToText ? bounds.width
                                                                   : s.extents.x * s.scaleFactor + 0.0001f;
        m_RectHeight = s.verticalOverflow == 1 && s.fitRectToText ? bounds.height
                                                                  : s.extents.y * s.scaleFactor + 0.0001f;
        const Vector3f offset = GetAnchorOffset(Vector2f(m_RectWidth, m_RectHeight), anchor, s.pivot, true,
                                                m_RectHeight - bounds.height);
        for (UIVertex& v : m_Vertices)
        {
            v.position.x += offset.x;
            v.position.y = -(v.position.y + offset.y);
            v.position.z += offset.z;
        }

        const dynamic_array<Vector2f>& cursors = layout.GetCursorPositions();
        const dynamic_array<float>& advances = layout.GetAdvances();
        m_Characters.resize(cursors.size());
        for (size_t k = 0; k < cursors.size(); ++k)
        {
            m_Characters[k].position = Vector2f(cursors[k].x + offset.x, -(cursors[k].y + offset.y));
            m_Characters[k].width = advances[k];
        }
        const dynamic_array<UILineInfo>& lines = layout.GetLines();
        m_Lines.resize(lines.size());
        for (size_t k = 0; k < lines.size(); ++k)
        {
            m_Lines[k] = lines[k];
            m_Lines[k].top = -(lines[k].top + offset.y);
        }

        m_VertexCount = layout.GetVertexCount();
        m_Vertices.resize(size_t(m_VertexCount));
        m_Valid = true;
        return true;
    }
}
}
