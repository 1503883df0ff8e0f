#include "Runtime/TextRendering/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/TextRendering/Font.h"

namespace TextRenderingPrivate
{
namespace
{
const UTF16Char kSpace = 32;

struct ImmediateDestructionGuard
{
    ImmediateDestructionGuard() : previous(IsImmediateDestructionDisallowed()) { SetImmediateDestructionDisallowed(1); }
    ~ImmediateDestructionGuard() { SetImmediateDestructionDisallowed(previous); }
    int previous;
};
}

TextLayout::TextLayout(const UTF16String& text, Font& font, ColorRGBA32 colour, int baseSize, float widthLimit,
                       float heightLimit, bool richText, int style, float scaleFactor, float lineSpacing,
                       float gridScale, float sizeRatio, int alignment, int tabSize, bool pixelSnapping,
                       bool layoutPastBounds, bool alignToGlyphs, VertexArray& vertices)
    : m_Font(font)
    , m_Colour(colour)
    , m_BaseSize(baseSize)
    , m_WidthLimit(widthLimit)
    , m_HeightLimit(heightLimit)
    , m_RichText(richText)
    , m_Style(style)
    , m_ScaleFactor(scaleFactor)
    , m_LineSpacingFactor(lineSpacing)
    , m_GridScale(gridScale)
    , m_SizeRatio(sizeRatio)
    , m_Alignment(alignment)
    , m_TabSize(tabSize)
    , m_PixelSnapping(pixelSnapping)
    , m_LayoutPastBounds(layoutPastBounds)
    , m_AlignToGlyphs(alignToGlyphs)
    , m_Vertices(vertices)
{
    // An owned copy: a script string may go away during the glyph requests.
    m_Text = text;
    const int base = baseSize != 0 ? baseSize : font.GetFontSize();
    m_EffectiveSize = int(std::floor(float(base) * sizeRatio + 0.5f));
    m_Formats.push_back(FormatState{style, colour, m_EffectiveSize, 0, 0.0f, 0.0f, 1.0f, 1.0f});
}

float TextLayout::Snap(float v) const
{
    return m_PixelSnapping ? std::floor(v * m_GridScale + 0.5f) / m_GridScale : v;
}

float TextLayout::LineHeightAtSize(int size) const
{
    const int fontSize = m_Font.GetFontSize();
    if (size != 0 && fontSize != 0)
        return float(std::min(size, int(kMaxFontRequestSize))) * m_Font.GetLineSpacing() / float(fontSize);
    return m_Font.GetLineSpacing();
}

bool TextLayout::Prepare()
{
    if (m_RichText)
        ParseRichTextTags(m_Text.GetText(), m_Text.GetLength(), m_Tags);

    m_MaterialCount = 1;
    for (TagRecord& record : m_Tags)
    {
        if ((record.flags & kTagSize) != 0)
        {
            if (record.size != 0)
                record.size = int32_t(float(record.size) * m_ScaleFactor * m_SizeRatio);
            else
                record.size = int32_t(float(m_EffectiveSize) * m_ScaleFactor);
        }
        if ((record.flags & (kTagMaterial | kTagQuad)) != 0)
        {
            if (uint32_t(record.material) >= uint32_t(kMaxTextMaterials))
            {
                WarningStringFormat("Only %d materials are allowed per TextMesh.", int(kMaxTextMaterials));
                record.material = 0;
            }
            m_MaterialCount = std::max(m_MaterialCount, record.material + 1);
        }
    }

    {
        ImmediateDestructionGuard guard;
        m_Font.RequestCharactersInTexture(&kSpace, 1, m_EffectiveSize, m_Style, nullptr, m_GridScale);
        TagRecordList tags(m_Tags);
        m_Font.RequestCharactersInTexture(m_Text.GetText(), m_Text.GetLength(), m_EffectiveSize, m_Style, &tags,
                                          m_GridScale);
    }

    const float spaceAdvance = m_Font.GetCharacterAdvance(kSpace, m_EffectiveSize, m_Style);
    m_TabWidth = float(int32_t(float(m_TabSize) * (spaceAdvance != 0.0f ? spaceAdvance : 4.0f)));

    m_DefaultLineHeight = m_CurrentLineHeight = LineHeightAtSize(m_EffectiveSize);
    m_Gap = m_DefaultLineHeight * (m_LineSpacingFactor - 1.0f);
    m_CharLineHeights.clear();
    m_PenX = m_PenY = 0.0f;

    m_CharacterLimit = std::min((int(m_Vertices.size()) - 4) / 4, m_Text.GetLength());
    if (4 * int64_t(m_CharacterLimit) + 4 >= 65536)
    {
        ErrorString("String too long for TextMeshGenerator. Cutting off characters.");
        m_CharacterLimit = kMaxTextCharacters;
    }
    // Entries stay zero for characters the layout never reaches.
    const size_t entries = size_t(std::max(m_CharacterLimit + 1, 0));
    m_CursorPositions.assign(entries, Vector2f(0.0f, 0.0f));
    m_Advances.assign(entries, 0.0f);
    m_CharLineHeights.assign(entries, 0.0f);
    m_WriteIndex = 0;

    m_Fits = Snap(m_DefaultLineHeight) <= m_HeightLimit;
    return m_Fits;
}

bool TextLayout::Layout()
{
    const UTF16Char* text = m_Text.GetText();
    for (int i = 0; i <= m_CharacterLimit; ++i)
    {
        if (!ApplyFormatChanges(i))
            return false;
        if (i > m_CharacterLimit)
            break;
        UTF16Char ch = 0;
        if (i < m_CharacterLimit)
        {
            ch = text[i];
            m_CursorPositions[i] = Vector2f(m_PenX, m_PenY);
            if (ch == 9)
            {
                if (!AddTab(i))
                    return false;
            }
            else if (ch == kSpace)
                AddSpace(i);
            else if (ch != 10)
            {
                if (!AddGlyph(i, ch))
                    return false;
            }
        }
        if (i == m_CharacterLimit || ch == 10)
        {
            if (i == m_CharacterLimit)
                m_CursorPositions[i] = Vector2f(m_PenX, m_PenY);
            if (!EndLine(i))
            {
                m_Fits = m_Fits && i == m_CharacterLimit;
                return m_Fits;
            }
        }
    }
    return m_Fits;
}

void TextLayout::ApplyFormatChange(const TagRecord& record)
{
    if ((record.flags & kTagClosing) != 0)
    {
        if (m_Formats.size() > 1)
            m_Formats.pop_back();
        return;
    }
    FormatState state = m_Formats.back();
    state.style |= record.flags & (kTagBold | kTagItalic);
    if ((record.flags & kTagColor) != 0)
        state.colour = record.colour;
    if ((record.flags & kTagSize) != 0)
        state.size = record.size;
    if ((record.flags & kTagMaterial) != 0)
        state.material = record.material;
    m_Formats.push_back(state);
}

void TextLayout::WriteEmptyQuad(const Vector2f& left, float right)
{
    UIVertex* v = &m_Vertices[m_WriteIndex];
    v[0].position = Vector3f(left.x, left.y, 0.0f);
    v[1].position = Vector3f(right, left.y, 0.0f);
    v[2].position = Vector3f(right, left.y, 0.0f);
    v[3].position = Vector3f(left.x, left.y, 0.0f);
    m_WriteIndex += 4;
}

void TextLayout::AppendQuadIndices(int i, int material)
{
    // Vertex indices wrap at 16384 characters; the count is capped below that.
    const uint16_t i4 = uint16_t((uint32_t(i) & 0x3FFF) * 4);
    IndexList& list = m_Indices[material];
    const uint16_t quad[6] = {uint16_t(i4 + 1), uint16_t(i4 + 2), i4, uint16_t(i4 + 2), uint16_t(i4 + 3), i4};
    list.insert(list.end(), quad, quad + 6);
}

bool TextLayout::ApplyFormatChanges(int& i)
{
    while (m_NextTag < m_Tags.size() && m_Tags[m_NextTag].start <= i)
    {
        const TagRecord& record = m_Tags[m_NextTag++];
        ApplyFormatChange(record);
        const int end = std::min(record.start + record.length, m_CharacterLimit);
        if ((record.flags & kTagQuad) != 0 && (record.flags & kTagClosing) == 0 && i < m_CharacterLimit)
        {
            const FormatState& top = m_Formats.back();
            const int fontSize = m_Font.GetFontSize();
            float s = Snap(float(top.size));
            if (s == 0.0f)
                s = fontSize != 0 ? Snap(float(fontSize)) : Snap(m_Font.GetAscent());
            const float d = Snap(float(fontSize) - m_Font.GetAscent());
            // A quad of no height is drawn with no width.
            const float w = record.quadHeight > 0.0f ? Snap(s * record.quadWidth / record.quadHeight) : 0.0f;

            m_CursorPositions[i] = Vector2f(m_PenX, m_PenY);
            UIVertex* v = &m_Vertices[m_WriteIndex];
            const float qx = record.quadX, qy = record.quadY, qw = record.quadWidth, qh = record.quadHeight;
            v[0].position = Vector3f(m_PenX, m_PenY + d - s, 0.0f);
            v[1].position = Vector3f(m_PenX + w, m_PenY + d - s, 0.0f);
            v[2].position = Vector3f(m_PenX + w, m_PenY + d, 0.0f);
            v[3].position = Vector3f(m_PenX, m_PenY + d, 0.0f);
            v[0].uv0 = Vector2f(qx, qy + qh);
            v[1].uv0 = Vector2f(qx + qw, qy + qh);
            v[2].uv0 = Vector2f(qx + qw, qy);
            v[3].uv0 = Vector2f(qx, qy);
            for (int k = 0; k < 4; ++k)
                v[k].color = top.colour;
            m_WriteIndex += 4;
            AppendQuadIndices(i, top.material);

            const float quadLineHeight = LineHeightAtSize(int32_t(s));
            if (quadLineHeight > m_CurrentLineHeight)
                m_CurrentLineHeight = s;
            m_CharLineHeights[i] = quadLineHeight;
            m_Advances[i] = w;
            if (m_WhitespaceRun >= 1)
            {
                m_WhitespaceRun = 0;
                m_BreakIndex = i;
                m_WordStartX = m_PenX;
            }
            if (m_WidthLimit > 0.0f && m_PenX + w > m_WidthLimit)
            {
                if (!WrapLine(i))
                    return false;
            }
            m_WordWidth += w;
            m_PenX += w;
            m_LineWidth += w;
            m_PreviousChar = 0;
            ++i;
        }
        for (; i < end; ++i)
        {
            m_CursorPositions[i] = Vector2f(m_PenX, m_PenY);
            WriteEmptyQuad(Vector2f(m_PenX, m_PenY), m_PenX);
            m_Advances[i] = 0.0f;
            m_CharLineHeights[i] = 0.0f;
        }
    }
    if (i <= m_CharacterLimit)
        m_CharLineHeights[i] = LineHeightAtSize(m_Formats.back().size);
    return true;
}

bool TextLayout::AddGlyph(int i, UTF16Char ch)
{
    const FormatState& top = m_Formats.back();
    Rectf vert, uv;
    bool flipped = false;
    m_Font.GetCharacterRenderInfo(ch, top.size, top.style, vert, uv, flipped);
    const float a = Snap(m_Font.GetCharacterAdvance(ch, top.size, top.style));
    m_Advances[i] = a;
    if (vert.width == 0.0f)
    {
        vert.width = a;
        vert.height = 0.0f;
    }
    const float left = Snap(vert.x);
    const float right = Snap(vert.x + vert.width);
    const float topEdge = Snap(-vert.y);
    const float bottom = Snap(-(vert.y + vert.height));

    if (!m_Font.GetKerningValues().empty() && m_PreviousChar != -1)
    {
        const uint16_t first = uint16_t(m_PreviousChar & 0xFFFF);
        for (const KerningEntry& entry : m_Font.GetKerningValues())
        {
            if (entry.first != first || entry.second != ch)
                continue;
            float k = entry.value;
            if (m_EffectiveSize != 0)
            {
                const int fontSize = m_Font.GetFontSize();
                k *= fontSize != 0 ? float(top.size) / float(fontSize) : 0.0f;
            }
            k = Snap(k);
            m_PenX += k;
            m_LineWidth += k;
            m_WordWidth += k;
            break;
        }
    }

    UIVertex* v = &m_Vertices[m_WriteIndex];
    v[0].position = Vector3f(m_PenX + left, m_PenY + topEdge, 0.0f);
    v[1].position = Vector3f(m_PenX + right, m_PenY + topEdge, 0.0f);
    v[2].position = Vector3f(m_PenX + right, m_PenY + bottom, 0.0f);
    v[3].position = Vector3f(m_PenX + left, m_PenY + bottom, 0.0f);
    if (!flipped)
    {
        v[0].uv0 = Vector2f(uv.x, uv.y + uv.height);
        v[1].uv0 = Vector2f(uv.x + uv.width, uv.y + uv.height);
        v[2].uv0 = Vector2f(uv.x + uv.width, uv.y);
        v[3].uv0 = Vector2f(uv.x, uv.y);
    }
    else
    {
        v[0].uv0 = Vector2f(uv.x + uv.width, uv.y);
        v[1].uv0 = Vector2f(uv.x + uv.width, uv.y + uv.height);
        v[2].uv0 = Vector2f(uv.x, uv.y + uv.height);
        v[3].uv0 = Vector2f(uv.x, uv.y);
    }
    for (int k = 0; k < 4; ++k)
        v[k].color = top.colour;
    m_WriteIndex += 4;
    AppendQuadIndices(i, top.material);

    m_CurrentLineHeight = std::max(m_CurrentLineHeight, m_CharLineHeights[i]);
    if (m_WhitespaceRun >= 1)
    {
        m_WhitespaceRun = 0;
        m_BreakIndex = i;
        m_WordStartX = m_PenX;
    }
    if (m_WidthLimit > 0.0f && m_PenX + a > m_WidthLimit)
    {
        if (!WrapLine(i))
            return false;
    }
    m_WordWidth += a;
    m_PenX += a;
    m_LineWidth += a;
    m_PreviousChar = ch;
    return true;
}

void TextLayout::AddSpace(int i)
{
    const FormatState& top = m_Formats.back();
    const float a = Snap(m_Font.GetCharacterAdvance(kSpace, top.size, top.style));
    WriteEmptyQuad(Vector2f(m_PenX, m_PenY), m_PenX + a);
    m_Advances[i] = a;
    if (m_WhitespaceRun++ == 0)
        m_LineEnd = i - 1;
    m_LineWidth += a;
    m_PenX += a;
    m_WordWidth = 0.0f;
}

bool TextLayout::AddTab(int i)
{
    if (m_WhitespaceRun++ == 0)
        m_LineEnd = i;
    const float before = m_PenX;
    // A tab width of 0 or less has no stops: the pen goes back to the start.
    float stop = 0.0f;
    if (m_TabWidth > 0.0f)
        stop = (std::floor(m_PenX / m_TabWidth) + 1.0f) * m_TabWidth;
    m_PenX = m_LineWidth = Snap(stop);
    WriteEmptyQuad(Vector2f(m_PenX, m_PenY), m_PenX);
    m_Advances[i] = m_PenX - before;
    m_WordWidth = 0.0f;
    if (m_WidthLimit > 0.0f && m_WidthLimit < stop)
        return WrapLine(i);
    return true;
}

bool TextLayout::WrapLine(int i)
{
    if (m_BreakIndex == m_LineStart)
    {
        m_BreakIndex = i;
        m_WordWidth = 0.0f;
        m_WordStartX = m_PenX;
        m_LineEnd = i - 1;
        m_Fits = false;
    }
    float h = m_CharLineHeights[m_LineStart];
    for (int k = m_LineStart + 1; k < m_BreakIndex; ++k)
        h = std::max(h, m_CharLineHeights[k]);
    float nextHeight = m_DefaultLineHeight;
    for (int k = m_BreakIndex; k <= i; ++k)
        nextHeight = std::max(nextHeight, m_CharLineHeights[k]);

    const float ascent = m_Font.GetLineSpacing() != 0.0f ? Snap(h / m_Font.GetLineSpacing() * m_Font.GetAscent()) : 0.0f;
    for (size_t k = size_t(m_LineStart) * 4; k < size_t(m_BreakIndex) * 4; ++k)
        m_Vertices[k].position.y += ascent;

    m_Lines.push_back(UILineInfo{m_LineStart, int32_t(h), m_PenY});
    AlignLine(m_LineStart, m_LineEnd, m_BreakIndex - 1);
    m_WidestLine = std::max(m_WidestLine, m_WordStartX);

    const float advance = Snap(h) + Snap(m_Gap);
    m_PenY += advance;
    m_CurrentLineHeight = nextHeight;

    if (m_PenY + Snap(nextHeight) > m_HeightLimit)
    {
        m_Fits = false;
        if (!m_LayoutPastBounds)
        {
            CutAt(m_BreakIndex);
            return false;
        }
    }

    OffsetGlyphs(m_BreakIndex, i, -m_WordStartX, advance);
    m_PenX -= m_WordStartX;
    m_LineWidth = m_WordWidth;
    m_LineStart = m_LineEnd = m_BreakIndex;
    m_WordStartX = 0.0f;
    return true;
}

bool TextLayout::EndLine(int i)
{
    WriteEmptyQuad(Vector2f(m_PenX, m_PenY), m_PenX);
    m_Advances[i] = 0.0f;
    AlignLine(m_LineStart, i - 1, i);
    const float ascent = m_Font.GetLineSpacing() != 0.0f
                             ? Snap(m_CurrentLineHeight / m_Font.GetLineSpacing() * m_Font.GetAscent())
                             : 0.0f;
    for (size_t k = size_t(m_LineStart) * 4; k < size_t(i + 1) * 4; ++k)
        m_Vertices[k].position.y += ascent;
    m_Lines.push_back(UILineInfo{m_LineStart, int32_t(m_CurrentLineHeight), m_PenY});
    m_WidestLine = std::max(m_WidestLine, m_LineWidth);

    if (m_PenY + Snap(m_CurrentLineHeight) > m_HeightLimit && !m_LayoutPastBounds)
    {
        CutAt(m_LineStart);
        return false;
    }
    m_PenX = 0.0f;
    m_LineWidth = 0.0f;
    m_WhitespaceRun = 0;
    m_PenY += Snap(m_CurrentLineHeight) + Snap(m_Gap);
    m_CurrentLineHeight = m_DefaultLineHeight;
    m_LineStart = m_LineEnd = m_BreakIndex = i + 1;
    return true;
}

void TextLayout::CutAt(int index)
{
    m_WriteIndex = size_t(index) * 4;
    m_CursorPositions.resize(size_t(index));
    m_Advances.resize(size_t(index));
    m_CharLineHeights.resize(size_t(index));
}

void TextLayout::AlignLine(int first, int last, int end)
{
    if (last < first)
        return;
    const float right = m_AlignToGlyphs ? m_Vertices[size_t(last) * 4 + 1].position.x
                                        : m_CursorPositions[last].x + m_Advances[last];
    const float left = m_AlignToGlyphs ? m_Vertices[size_t(first) * 4].position.x : m_CursorPositions[first].x;
    float offset;
    switch (m_Alignment)
    {
        case 0: offset = -Snap(left); break;
        case 1: offset = -Snap((left + right) / 2.0f); break;
        case 2: offset = -Snap(right); break;
        default: return;
    }
    OffsetGlyphs(first, end, offset, 0.0f);
}

void TextLayout::OffsetGlyphs(int first, int end, float dx, float dy)
{
    if (end < first || (dx == 0.0f && dy == 0.0f))
        return;
    for (size_t k = size_t(first) * 4; k < size_t(end + 1) * 4; ++k)
    {
        m_Vertices[k].position.x += dx;
        m_Vertices[k].position.y += dy;
    }
    for (int k = first; k <= end; ++k)
    {
        m_CursorPositions[k].x += dx;
        m_CursorPositions[k].y += dy;
    }
}

Rectf TextLayout::GetBounds() const
{
    const float height = m_PenY - Snap(m_Gap);
    const float w = Snap(m_WidestLine);
    switch (m_Alignment)
    {
        case 0: return Rectf(0.0f, 0.0f, w, height);
        case 1: return Rectf(-Snap(m_WidestLine / 2.0f), 0.0f, w, height);
        case 2: return Rectf(-w, 0.0f, std::fabs(w), height);
        default: return Rectf(0.0f, 0.0f, 0.0f, height);
    }
}
}
