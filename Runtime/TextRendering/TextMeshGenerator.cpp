/*
 * Lays text out into meshes and keeps the results in one list, so that an equal request costs a
 * search instead of a layout. Get normalises the request, searches the list and on a miss builds a
 * generator, whose Generate runs TextLayout and lets FillMesh copy vertices, indices and cursor
 * positions out. The cursor functions work on those stored positions, shifted by GetTextPlacement.
 * The list owns its generators and each generator owns its mesh, so a pointer from Get dies with a
 * purge or a full clear.
 */
#include "Runtime/TextRendering/TextMeshGenerator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextLayout.h"

namespace TextRenderingPrivate
{
namespace
{
typedef dynamic_array<TextMeshGenerator*, kMemUtility> GeneratorList;
GeneratorList* s_Generators = nullptr;
InstanceID s_BuiltinFont = 0;

GeneratorList& Generators()
{
    // Code that runs before the start-up initialisers still finds a list.
    if (s_Generators == nullptr)
        InitializeTextMeshGeneratorList();
    return *s_Generators;
}

Font* BuiltinFont()
{
    // Kept by ID, so a font destroyed meanwhile is noticed and looked up again. A failed lookup
    // leaves 0 and the next call retries.
    Font* font = s_BuiltinFont != 0 ? dynamic_cast<Font*>(FindObjectInMap(s_BuiltinFont)) : nullptr;
    if (font == nullptr)
    {
        font = GetBuiltinResource<Font>("Arial.ttf");
        s_BuiltinFont = font != nullptr ? font->GetInstanceID() : 0;
    }
    return font;
}

bool SameText(const UTF16String& a, const UTF16String& b)
{
    return a.GetLength() == b.GetLength() &&
           (a.GetLength() == 0 || std::memcmp(a.GetText(), b.GetText(), size_t(a.GetLength()) * sizeof(UTF16Char)) == 0);
}

// With a font size of 16 and a line spacing of 18, size 32 gives 32 * 18 / 16 = 36. A size of 0
// stands for the font's own size and gives 18.
float LineHeightAtSize(const Font& font, int size)
{
    if (size != 0 && font.GetFontSize() != 0)
        return float(std::min(size, int(kMaxFontRequestSize))) * font.GetLineSpacing() / float(font.GetFontSize());
    return font.GetLineSpacing();
}

void DeleteGenerator(TextMeshGenerator* generator)
{
    // The label must match the one Get allocates with. The destructor destroys the generator's
    // mesh as well.
    VELMO_DELETE(generator, kMemFont);
}

void InitializeList(void*)
{
    InitializeTextMeshGeneratorList();
}
void CleanupList(void*)
{
    CleanupTextMeshGeneratorList();
}
[[maybe_unused]] const int s_ListRegistered = (RegisterStaticInitCleanup(&InitializeList, &CleanupList, 0), 0);
}

Font* GetBuiltinTextFont()
{
    return BuiltinFont();
}

// The caller owns the mesh and ends it with DestroySingleObject, as the generator's destructor and
// TextMesh do.
Mesh* CreateTextMesh()
{
    Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->ResetToDefaults();
    mesh->InitializeAfterLoad(kAwakeCreated);
    mesh->SetHideFlags(kHideAndDontSave);
    // Refilled whenever its text changes: device buffers for frequent
    // updates. Whether colours go out in the device's byte order follows the
    // graphics capabilities as the colours are written.
    mesh->MarkDynamic();
    return mesh;
}

void InitializeTextMeshGeneratorList()
{
    if (s_Generators == nullptr)
        s_Generators = VELMO_NEW(GeneratorList, kMemUtility)();
}

void CleanupTextMeshGeneratorList()
{
    if (s_Generators == nullptr)
        return;
    // The list holds bare pointers, so the generators must go before it does.
    DestroyAllCachedGenerators();
    VELMO_DELETE(s_Generators, kMemUtility);
    s_Generators = nullptr;
    s_BuiltinFont = 0;
}

TextMeshGenerator::~TextMeshGenerator()
{
    if (m_Mesh != nullptr)
        DestroySingleObject(m_Mesh);
}

TextMeshGenerator* TextMeshGenerator::Get(const UTF16String& text, Font* font, int anchor, int alignment,
                                          bool richText, bool pixelSnapping, ColorRGBA32 colour, int size,
                                          float width, float tabSize, float lineSpacing, float gridScale, int style)
{
    if (font == nullptr)
        font = BuiltinFont();
    if (font == nullptr)
        return nullptr;
    bool overridden = false;
    if (!font->IsDynamic())
    {
        // Remembered before the values are cleared, because the warning is given only when a new
        // generator is made, not on a cache hit. With both at 0, requests that differ just in size
        // or style share one entry.
        overridden = size != 0 || style != 0;
        size = 0;
        style = 0;
    }
    // Anchors run in rows of three, so the remainder is the column: anchor 5 gives alignment 2.
    if (anchor >= 0 && anchor <= 8 && alignment == 3)
        alignment = anchor % 3;
    size = std::min(size, int(kMaxFontRequestSize));

    const InstanceID fontID = font->GetInstanceID();
    for (TextMeshGenerator* g : Generators())
    {
        if (g->m_Font != fontID)
            continue;
        // Anchor 9 takes the first entry that matches otherwise, so the returned generator may
        // carry another anchor and is then placed by that one.
        if (anchor != 9 && (g->m_Anchor != anchor || g->m_Alignment != alignment))
            continue;
        if (g->m_Width != width || g->m_TabSize != tabSize || g->m_LineSpacing != lineSpacing)
            continue;
        if (!SameText(g->m_Text, text) || g->m_Size != size || g->m_GridScale != gridScale || g->m_Style != style)
            continue;
        if ((g->m_RichText != 0) != richText || (g->m_PixelSnapping != 0) != pixelSnapping)
            continue;
        // Colours are baked into the vertices, so another colour needs another mesh.
        if (g->m_Colour.GetUInt32() != colour.GetUInt32())
            continue;
        g->m_LastUsedFrame = CurrentFrameCount();
        return g;
    }

    if (overridden)
        WarningString("Font size and style overrides are only supported for dynamic fonts.");
    TextMeshGenerator* g = VELMO_NEW(TextMeshGenerator, kMemFont)();
    g->m_Font = fontID;
    g->m_Anchor = anchor == 9 ? 0 : anchor;
    g->m_PixelSnapping = pixelSnapping ? 1 : 0;
    g->m_Width = width;
    g->m_LineSpacing = lineSpacing;
    g->m_Alignment = alignment;
    g->m_TabSize = tabSize;
    g->m_RichText = richText ? 1 : 0;
    g->m_Size = size;
    g->m_GridScale = gridScale;
    g->m_Style = style;
    g->m_Colour = colour;
    g->m_Text = text;
    g->Generate();
    g->m_LastUsedFrame = CurrentFrameCount();
    Generators().push_back(g);
    return g;
}

void TextMeshGenerator::Generate()
{
    Font* font = dynamic_cast<Font*>(FindObjectInMap(m_Font));
    if (font == nullptr)
        return;
    TextLayout::VertexArray layoutVertices(size_t(m_Text.GetLength()) * 4 + 4);
    TextLayout layout(m_Text, *font, m_Colour, m_Size, m_Width, FLT_MAX, m_RichText != 0, m_Style, 1.0f,
                      m_LineSpacing, m_GridScale, 1.0f, m_Alignment, int(m_TabSize), m_PixelSnapping != 0, false,
                      false, layoutVertices);
    layout.Prepare();
    // Six indices make the two triangles of a character's quad. The clamp keeps a negative limit
    // from becoming a huge unsigned size.
    layout.ReserveIndices(0, size_t(std::max(layout.GetCharacterLimit(), 0)) * 6);
    layout.Layout();
    // FillMesh reads the bounds back from the generator, so they must be stored first.
    m_Bounds = layout.GetBounds();
    layout.FillMesh(*this);
}

void TextLayout::FillMesh(TextMeshGenerator& generator) const
{
    Mesh* mesh = generator.GetMesh();
    if (mesh != nullptr)
        mesh->Clear(true);
    else
    {
        mesh = CreateTextMesh();
        generator.SetMesh(mesh);
    }
    // 65532 is the largest multiple of four that fits in 16 bits, so a cut falls between quads and
    // leaves 16383 whole ones.
    const uint32_t n = uint32_t(std::min<size_t>(m_Vertices.size(), 65532));
    dynamic_array<Vector3f, kMemTempAlloc> positions(n);
    dynamic_array<ColorRGBA32, kMemTempAlloc> colours(n);
    dynamic_array<Vector2f, kMemTempAlloc> uvs(n);
    for (uint32_t k = 0; k < n; ++k)
    {
        positions[k] = m_Vertices[k].position;
        colours[k] = m_Vertices[k].color;
        uvs[k] = m_Vertices[k].uv0;
    }
    mesh->SetVertices(positions.data(), n);
    mesh->SetColors32(colours.data(), n);
    mesh->SetUVs(0, &uvs.data()->x, 2, n);
    mesh->SetSubMeshCount(uint32_t(m_MaterialCount), false);
    for (int m = 0; m < m_MaterialCount; ++m)
    {
        // An empty list still keeps its submesh, so later submesh numbers go on matching their
        // materials.
        if (!m_Indices[m].empty())
            mesh->SetIndices(m_Indices[m].data(), uint32_t(m_Indices[m].size()), uint32_t(m), 0, true);
    }
    // The box takes a centre and half sizes: x 0, y 0, width 10 and height 4 give centre (5, 2)
    // and extents (5, 2).
    const Rectf& b = generator.GetBounds();
    mesh->SetBounds(AABB(Vector3f(b.x + b.width / 2.0f, b.y + b.height / 2.0f, 0.0f),
                         Vector3f(b.width / 2.0f, b.height / 2.0f, 0.0f)));
    generator.GetCursorPositions().assign(m_CursorPositions.begin(), m_CursorPositions.end());
}

Vector2f GetTextPlacement(const TextMeshGenerator& generator, const Rectf& rect)
{
    // The quotient by 3 is the row and the remainder the column. In a rectangle at 0, 0 of 100 by
    // 40, anchor 5 with a text height of 10 gives x 100 and y (40 - 10) / 2 = 15. The text's width
    // is not subtracted.
    const int anchor = generator.GetAnchor();
    if (anchor < 0 || anchor > 8)
        return Vector2f(0.0f, 0.0f);
    const float textHeight = generator.GetBounds().height;
    float x = rect.x;
    if (anchor % 3 == 1)
        x = rect.x + rect.width / 2.0f;
    else if (anchor % 3 == 2)
        x = rect.x + rect.width;
    float y = rect.y;
    if (anchor / 3 == 1)
        y = rect.y + (rect.height - textHeight) / 2.0f;
    else if (anchor / 3 == 2)
        y = rect.y + rect.height - textHeight;
    if (generator.GetPixelSnapping())
    {
        x = std::floor(x + 0.5f);
        y = std::floor(y + 0.5f);
    }
    return Vector2f(x, y);
}

Vector2f TextMeshGenerator::GetCursorPosition(const TextMeshGenerator& generator, const Rectf& rect, int index)
{
    int n = 0;
    if (index > 0)
    {
        n = std::min(index, generator.m_Text.GetLength());
        // The 64-bit product keeps a very long text from overflowing the test.
        if (4 * int64_t(n) + 4 > 65535)
            n = kMaxTextCharacters;
    }
    const dynamic_array<Vector2f>& cursors = generator.m_CursorPositions;
    // A cut text has fewer cursors than characters.
    if (cursors.empty())
        return GetTextPlacement(generator, rect);
    n = std::min(n, int(cursors.size()) - 1);
    const Vector2f placement = GetTextPlacement(generator, rect);
    return Vector2f(cursors[size_t(n)].x + placement.x, cursors[size_t(n)].y + placement.y);
}

int TextMeshGenerator::GetCursorIndexAtPosition(const TextMeshGenerator& generator, const Rectf& rect,
                                                const Vector2f& point)
{
    const Vector2f o = GetTextPlacement(generator, rect);
    const float px = point.x - o.x;
    const float py = point.y - o.y;
    const Font* font = dynamic_cast<Font*>(FindObjectInMap(generator.m_Font));
    float h = font != nullptr ? LineHeightAtSize(*font, generator.m_Size) : 0.0f;
    if (generator.GetPixelSnapping())
        h = std::floor(h + 0.5f);

    const dynamic_array<Vector2f>& p = generator.m_CursorPositions;
    const int count = int(p.size());
    int low = 0;
    int high = count - 1;
    // The search relies on cursors sorted by line and, within a line, by x. A line covers y from
    // cy up to, but not including, cy + h.
    while (low <= high)
    {
        const int m = (low + high) / 2;
        const float cx = p[size_t(m)].x;
        const float cy = p[size_t(m)].y;
        if (cy <= py - h)
        {
            low = m + 1;
            continue;
        }
        if (cy > py)
        {
            high = m - 1;
            continue;
        }
        const Vector2f& next = p[size_t(m + 1 < count ? m + 1 : m)];
        // A cell reaches halfway to its neighbours: cursors at x 0, 10 and 22 give the middle one
        // 5 to 16. A neighbour on another line is replaced by a far value, so the ends of a line
        // also take points well beyond the text.
        const float right = (cx + (next.y == cy ? next.x : 10000.0f)) / 2.0f;
        if (right < px)
        {
            low = m + 1;
            continue;
        }
        const Vector2f& previous = p[size_t(m > 0 ? m - 1 : 0)];
        const float left = (cx + (previous.y == cy ? previous.x : -10000.0f)) / 2.0f;
        if (left > px)
        {
            high = m - 1;
            continue;
        }
        return m;
    }
    // No cell held the point. The result is the last cursor before it; high is -1 when the point
    // lies before the first cursor or there are none, which gives 0.
    return high >= 0 ? high : 0;
}

void PurgeUnusedGenerators()
{
    if (s_Generators == nullptr)
        return;
    const int frame = CurrentFrameCount();
    GeneratorList& list = *s_Generators;
    // Going backwards, an erase shifts only entries already visited.
    for (size_t k = list.size(); k-- > 0;)
    {
        // A generator last used in frame 100 survives frame 105, as 100 < 100 is false, and goes
        // in frame 106, as 100 < 101.
        if (list[k]->GetLastUsedFrame() < frame - 5)
        {
            DeleteGenerator(list[k]);
            list.erase(list.begin() + std::ptrdiff_t(k));
        }
    }
}

void DestroyAllCachedGenerators()
{
    if (s_Generators == nullptr)
        return;
    GeneratorList& list = *s_Generators;
    while (!list.empty())
    {
        DeleteGenerator(list.back());
        list.pop_back();
    }
}

size_t GetCachedGeneratorCount()
{
    return s_Generators != nullptr ? s_Generators->size() : 0;
}
}
