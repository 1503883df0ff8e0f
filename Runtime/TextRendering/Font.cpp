/*
 * Holds the glyph records of a font, answers lookups on them, and converts stored fonts, old
 * layouts included, into the run-time form. Transfer fills m_CharacterRects; InitializeAfterLoad
 * then resolves old pixel scales, builds the lookup and, for a dynamic font, sets it up and resets
 * its texture. The lookup is derived data in two parts: a 256-entry table for glyphs of default
 * size and style, and the sorted m_CharacterSet for the rest. Queries normalize size and style,
 * turn the character code into an index and search that lookup. The functions at the end tell text
 * caches and scripts that glyphs have moved.
 */
#include "Runtime/TextRendering/Font.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/TextRendering/FontFacesInternal.h"
#include "Runtime/Textures/Texture.h"

namespace TextRenderingPrivate
{
namespace
{
// Meta flag of the fields that were hidden in the authoring tool's inspector.
const FieldMetaFlags kHideInEditorFlag = 1;
// Legacy grid fonts larger than this many cells on a side are corrupt data.
const int kMaxGridCount = 256;

bool SameKey(const CharacterInfo& info, uint32_t index, int size, int style)
{
    return info.index == index && info.size == size && info.style == style;
}

// Orders by index, then size, then style. m_CharacterSet is kept in this order, and each binary
// search on it relies on that, so a change here must reach inserts and searches alike.
bool KeyLess(const CharacterInfo& a, uint32_t index, int size, int style)
{
    if (a.index != index)
        return a.index < index;
    if (a.size != size)
        return a.size < size;
    return a.style < style;
}
}

// Without a time manager the frame is 0, so glyphs stamped and compared in that state all count as
// used in the current frame.
int CurrentFrameCount()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

template<class TransferFunction>
void CharacterInfo::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(index);
    TRANSFER(uv);
    TRANSFER(vert);
    TRANSFER(advance);
    TRANSFER(flipped);
    transfer.Align();
    // Records of the first layout kept the advance in the quad's width.
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        if (!transfer.IsCurrentVersion())
            advance = vert.width;
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Font)

Font::Font(MemoryLabel label) : TextRendering::Font(label), m_AsciiCharacterTable(256)
{
    // The same start as ResetPacker: the block's corner is the one free position and the cursor
    // stands on it.
    m_FreePositions.push_back(PackPoint{0, 0});
    m_FreePositionCursor = 0;
}

Font::~Font()
{
    CloseFaces();
}

void Font::ResetToDefaults()
{
    // Tracking is a factor on each advance, so 1 leaves widths unchanged.
    m_Tracking = 1.0f;
    m_LineSpacing = 0.1f;
    m_AsciiStartOffset = 0;
    m_ConvertCase = 0;
}

template<class TransferFunction>
void Font::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(4);
    TRANSFER(m_AsciiStartOffset);
    TRANSFER(m_Tracking);
    TRANSFER(m_LineSpacing);
    TRANSFER(m_CharacterSpacing);
    TRANSFER(m_CharacterPadding);
    // Must come before the character records: the value just read decides whether they are kept or
    // dropped.
    TRANSFER(m_ConvertCase);
    TRANSFER(m_DefaultMaterial);
    // The glyphs of a dynamic font exist only at run time: an empty array is
    // written, and stored records are read and dropped.
    if (m_ConvertCase == kDynamicFontConvertCase)
    {
        CharacterInfos none;
        transfer.Transfer(none, "m_CharacterRects");
    }
    else
        TRANSFER(m_CharacterRects);
    transfer.Transfer(m_Texture, "m_Texture", kHideInEditorFlag);

    // Kerning pairs hold no object references, so a pass that only remaps references skips them.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        // Stored as a map sorted by (first, second); kept as a sorted array.
        typedef std::map<std::pair<uint16_t, uint16_t>, float> KerningMap;
        KerningMap kerning;
        if constexpr (TransferFunction::IsWriting())
        {
            // The map takes one value per pair; if the array held a pair twice, the later entry
            // would win.
            for (const KerningEntry& entry : m_KerningValues)
                kerning[std::make_pair(entry.first, entry.second)] = entry.value;
        }
        transfer.Transfer(kerning, "m_KerningValues", kHideInEditorFlag);
        if constexpr (TransferFunction::IsReading())
        {
            // The map iterates in ascending key order, so the array comes out sorted and free of
            // duplicates without a separate sort.
            m_KerningValues.clear();
            m_KerningValues.reserve(kerning.size());
            for (const auto& entry : kerning)
                m_KerningValues.push_back(KerningEntry{entry.first.first, entry.first.second, entry.second});
        }

        // The first layout measured line spacing one pixel short.
        if constexpr (TransferFunction::IsSafeReadTransfer())
        {
            if (transfer.IsOldVersion(1))
                m_LineSpacing += 1.0f;
        }
    }

    transfer.Transfer(m_PixelScale, "m_PixelScale", kHideInEditorFlag);
    transfer.Align();

    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Has to follow m_PixelScale and m_CharacterRects, because a grid font overwrites the
        // first and appends to the second.
        if (transfer.IsVersionSmallerOrEqual(3))
            TransferLegacyGrid(transfer);
    }

    transfer.Transfer(m_FontData, "m_FontData", kHideInEditorFlag);
    transfer.Align();
    // Stored as a float but kept as an integer: 13.7 is read as 13, and NaN or infinity as 0. The
    // range test precedes the cast because converting a float outside the int32 range is
    // undefined.
    float fontSize = static_cast<float>(m_FontSize);
    transfer.Transfer(fontSize, "m_FontSize", kHideInEditorFlag);
    if constexpr (TransferFunction::IsReading())
    {
        // Truncated toward zero; a value no int32 holds is corrupt data.
        m_FontSize = std::isfinite(fontSize) && std::fabs(fontSize) < 2147483520.0f ? static_cast<int32_t>(fontSize) : 0;
    }
    transfer.Transfer(m_Ascent, "m_Ascent", kHideInEditorFlag);
    transfer.Transfer(m_DefaultStyle, "m_DefaultStyle", kHideInEditorFlag);
    transfer.Transfer(m_FontNames, "m_FontNames", kHideInEditorFlag);
    transfer.Transfer(m_FallbackFonts, "m_FallbackFonts", kHideInEditorFlag);
    transfer.Align();
    TRANSFER(m_FontRenderingMode);
}

// Fonts of the oldest layouts were a grid of equal cells over the texture.
template<class TransferFunction>
void Font::TransferLegacyGrid(TransferFunction& transfer)
{
    bool gridFont = false;
    transfer.Transfer(gridFont, "m_GridFont");
    if (!gridFont)
        return;
    int32_t countX = 0;
    int32_t countY = 0;
    transfer.Transfer(countX, "m_FontCountX");
    transfer.Transfer(countY, "m_FontCountY");
    std::vector<std::pair<int32_t, float>, stl_allocator<std::pair<int32_t, float>, kMemTempAlloc>> kerning;
    transfer.Transfer(kerning, "m_PerCharacterKerning");
    // Checked before the counts are used: at most 256 x 256 = 65536 cells follow, so the product
    // cannot overflow and column and row fit in 16 bits.
    if (countX < 1 || countX > kMaxGridCount || countY < 1 || countY > kMaxGridCount)
    {
        ErrorStringObjectFormat(GetInstanceID(), "Font '%s': grid of %d x %d cells is outside 1..%d; no characters read",
                                GetName(), countX, countY, kMaxGridCount);
        return;
    }
    // A negative scale means "not resolved yet". It carries the column count until
    // ApplyLegacyPixelScale can divide it by the texture width.
    m_PixelScale = -static_cast<float>(countX);
    const float cellWidth = 1.0f / static_cast<float>(countX);
    const float cellHeight = 1.0f / static_cast<float>(countY);
    const int count = countX * countY;
    m_CharacterRects.reserve(m_CharacterRects.size() + size_t(count));
    // Cells run left to right, top row first, while v grows upwards. In a 16 x 16 grid, cell 33 is
    // column 1, row 2: x = 0.0625, top = 1 - 0.125 = 0.875, y = 0.8125, and the cell is 0.0625
    // wide and high.
    for (int i = 0; i < count; ++i)
    {
        const int16_t column = static_cast<int16_t>(i % countX);
        const int16_t row = static_cast<int16_t>(i / countX);
        CharacterInfo info;
        info.index = static_cast<uint32_t>(i);
        const float x = static_cast<float>(column) / static_cast<float>(countX);
        const float top = 1.0f - static_cast<float>(row) / static_cast<float>(countY);
        const float y = top - cellHeight;
        info.uv = Rectf(x, y, (x + cellWidth) - x, top - y);
        info.vert = Rectf(0.0f, 0.0f, 1.0f, -1.0f);
        info.advance = 1.0f;
        // The pairs are keyed by character code, not by cell: with a start offset of 32, code 65
        // sets the advance of cell 33. Cells without a pair keep an advance of 1, and the last of
        // several matches wins.
        for (const auto& pair : kerning)
        {
            if (pair.first - m_AsciiStartOffset == i)
                info.advance = pair.second;
        }
        m_CharacterRects.push_back(info);
    }
}

// ---------------------------------------------------------------- queries

uint32_t Font::ConvertCharacterIndex(uint32_t code) const
{
    // Case folding comes before the offset is taken off. In mode 2 with an offset of 32, 'A' (65)
    // becomes 'a' (97) and then index 65; in mode 1, 'a' becomes 'A' and then index 33.
    if (m_ConvertCase == 1 || m_ConvertCase == 2)
    {
        int32_t c = static_cast<int8_t>(code & 0xFF);
        if (m_ConvertCase == 2 && c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        else if (m_ConvertCase == 1 && c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        return static_cast<uint32_t>(c - m_AsciiStartOffset);
    }
    // The subtraction is unsigned, so a code below the offset wraps: 10 with an offset of 32 gives
    // 4294967274, which is far outside the 256-entry table.
    return code - static_cast<uint32_t>(m_AsciiStartOffset);
}

// Gives each glyph a single key: the font's own size is always looked up as 0, so in a 16 pixel
// font sizes 16 and 0 find the same record. A static font therefore accepts its own size without
// an error; other overrides are reported and then ignored.
void Font::NormalizeQuery(int& size, int& style) const
{
    if (size == m_FontSize)
        size = 0;
    if (size > kMaxFontRequestSize)
        size = kMaxFontRequestSize;
    if (!IsDynamic() && (size != 0 || style != 0))
    {
        ErrorStringObject("Font size and style overrides are only supported for dynamic fonts.", GetInstanceID());
        size = 0;
        style = 0;
    }
}

// For default size and style with an index below 256 the table slot is returned even when it is
// empty, so null comes only from the sorted set. Callers that must tell an empty slot from a glyph
// have to look at the record.
const CharacterInfo* Font::FindCharacter(uint32_t index, int size, int style) const
{
    if (index < 256 && size == 0 && style == 0)
        return &m_AsciiCharacterTable[index];
    // The 0 is a placeholder for the value lower_bound demands; the lambda ignores it and compares
    // with the captured key.
    auto it = std::lower_bound(m_CharacterSet.begin(), m_CharacterSet.end(), 0, [&](const CharacterInfo& a, int) {
        return KeyLess(a, index, size, style);
    });
    return it != m_CharacterSet.end() && SameKey(*it, index, size, style) ? &*it : nullptr;
}

// Searches only the sorted set, never the table, and returns a writable record so that
// HasCharacterInTexture can stamp it.
CharacterInfo* Font::FindInSet(uint32_t index, int size, int style)
{
    auto it = std::lower_bound(m_CharacterSet.begin(), m_CharacterSet.end(), 0, [&](const CharacterInfo& a, int) {
        return KeyLess(a, index, size, style);
    });
    return it != m_CharacterSet.end() && SameKey(*it, index, size, style) ? &*it : nullptr;
}

// Duplicates are treated differently in the two parts: in the table the last record replaces the
// earlier one, in the set the first one stays.
void Font::InsertIntoLookup(const CharacterInfo& info)
{
    if (info.index < 256 && info.size == 0 && info.style == 0)
    {
        m_AsciiCharacterTable[info.index] = info;
        return;
    }
    auto it = std::lower_bound(m_CharacterSet.begin(), m_CharacterSet.end(), 0, [&](const CharacterInfo& a, int) {
        return KeyLess(a, info.index, info.size, info.style);
    });
    if (it != m_CharacterSet.end() && SameKey(*it, info.index, info.size, info.style))
        return; // the record already present stays
    // Inserting at the lower bound keeps the set sorted.
    m_CharacterSet.insert(it, info);
}

void Font::GetCharacterRenderInfo(uint32_t code, int size, int style, Rectf& vert, Rectf& uv, bool& flipped) const
{
    NormalizeQuery(size, style);
    const CharacterInfo* info = FindCharacter(ConvertCharacterIndex(code), size, style);
    if (info == nullptr)
    {
        vert = Rectf(0, 0, 0, 0);
        uv = Rectf(0, 0, 0, 0);
        flipped = false;
        return;
    }
    vert = info->vert;
    uv = info->uv;
    flipped = info->flipped;
}

float Font::GetCharacterAdvance(uint32_t code, int size, int style) const
{
    NormalizeQuery(size, style);
    const CharacterInfo* info = FindCharacter(ConvertCharacterIndex(code), size, style);
    // Tracking is applied on lookup and the stored advance stays unscaled: an advance of 10 with a
    // tracking of 1.2 returns 12.
    return info != nullptr ? info->advance * m_Tracking : 0.0f;
}

// More than a query: a hit marks the glyph as used in this frame. When the texture overflows,
// CollectCharactersUsedThisFrame carries over just the glyphs with the current stamp.
bool Font::HasCharacterInTexture(uint32_t code, int size, int style)
{
    NormalizeQuery(size, style);
    const uint32_t index = ConvertCharacterIndex(code);
    CharacterInfo* info = nullptr;
    // A table entry without advance is an empty slot; the set never holds
    // that key, so such a glyph counts as missing.
    if (index < 256 && size == 0 && style == 0 && m_AsciiCharacterTable[index].advance != 0.0f)
        info = &m_AsciiCharacterTable[index];
    else
        info = FindInSet(index, size, style);
    if (info == nullptr)
        return false;
    // The stamp goes on the lookup's copy, which is the one the collecting step reads; the record
    // in m_CharacterRects keeps its older frame.
    info->lastUsedFrame = CurrentFrameCount();
    return true;
}

bool Font::HasCharacter(uint32_t code)
{
    // A dynamic font claims every code from 32 up without asking its faces.
    // RequestCharactersInTexture skips the codes below 32 in the same way.
    if (IsDynamic())
        return code > 31;
    return HasCharacterInTexture(code, 0, 0);
}

// The font's own texture takes precedence over the main texture of the default material; 0 means
// there is neither.
InstanceID Font::GetTexture() const
{
    if (Object* texture = m_Texture.GetObjectUnchecked())
        return texture->GetInstanceID();
    if (Material* material = m_DefaultMaterial.Get())
    {
        static const int32_t kMainTex = FastPropertyName::IndexOf("_MainTex");
        Object* texture = material->GetTexture(kMainTex);
        return texture != nullptr ? texture->GetInstanceID() : 0;
    }
    return 0;
}

void Font::AddCharacterInfo(const Rectf& uv, const Rectf& vert, uint32_t code, bool flipped, int size, int style,
                            float advance)
{
    CharacterInfo info;
    // Takes off the same offset as ConvertCharacterIndex, so that a later query for this code
    // arrives at this index.
    info.index = code - static_cast<uint32_t>(m_AsciiStartOffset);
    info.uv = uv;
    info.vert = vert;
    info.advance = advance;
    // Mirrors NormalizeQuery. Stored under its real size, a glyph of the font's own size would not
    // be found again and would be added on each request.
    info.size = size == m_FontSize ? 0 : size;
    info.style = style;
    info.lastUsedFrame = CurrentFrameCount();
    info.flipped = flipped;
    // The record list and the lookup hold separate copies, and both must be filled:
    // RebuildCharacterLookup recreates the lookup from the list alone.
    m_CharacterRects.push_back(info);
    InsertIntoLookup(info);
}

void Font::RebuildCharacterLookup()
{
    m_AsciiCharacterTable.assign(256, CharacterInfo());
    m_CharacterSet.clear();
    for (size_t i = 0; i < m_CharacterRects.size(); ++i)
    {
        CharacterInfo& info = m_CharacterRects[i];
        // A record without an index takes its position in the array, so the third one gets 2. The
        // value is written back to the record before it is copied into the lookup.
        if (info.index == 0xFFFFFFFF)
            info.index = static_cast<uint32_t>(i);
        InsertIntoLookup(info);
    }
}

// ---------------------------------------------------------------- loading

void Font::ApplyLegacyPixelScale()
{
    // Zero or a positive value is already resolved, and the scale written below is positive, so a
    // second load does not convert again.
    if (m_PixelScale >= 0.0f)
        return;
    // Without a texture, or with one of zero width, the scale stays 1 and quads and advances
    // remain one unit.
    float scale = 1.0f;
    if (Texture* texture = ObjectCast<Texture>(DereferenceInstanceID(GetTexture())))
    {
        if (texture->GetDataWidth() > 0)
            scale = -m_PixelScale / static_cast<float>(texture->GetDataWidth());
    }
    m_PixelScale = scale;
    // Turns units of one cell into texture pixels. With 16 columns on a texture 256 wide the scale
    // is 16 / 256 = 0.0625, so each quad becomes 16 x 16, an advance of 1 becomes 16 and a line
    // spacing of 1.1 becomes 17.6.
    for (CharacterInfo& info : m_CharacterRects)
    {
        info.vert = Rectf(0.0f, 0.0f, 1.0f / scale, -1.0f / scale);
        info.advance /= scale;
    }
    m_LineSpacing /= scale;
}

void Font::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Must run before the lookup is built, since the lookup copies the records and would otherwise
    // keep the unscaled quads.
    ApplyLegacyPixelScale();
    RebuildCharacterLookup();
    if (IsDynamic())
    {
        if (m_FontNames.empty())
        {
            ErrorStringObject("Font does not contain font names!", GetInstanceID());
            m_FontNames.push_back("Arial");
        }
        SetupDynamicFont();
        // Empties the records and the lookup again: a dynamic font starts without glyphs and gets
        // them through requests.
        ResetCachedTexture();
        if (mode == kAwakeDefault || (mode & 1) != 0)
            InvokeFontTextureRebuilt(*this);
    }
    // Applies to static fonts as well; modes with the lowest bit set skip the refresh.
    if ((mode & 1) == 0)
        RefreshAllText();
}

// ---------------------------------------------------------------- module-wide

TextCacheCallbacks& GetTextCacheCallbacks()
{
    // Created on first use, so callers do not depend on the order in which static objects are
    // initialized.
    static TextCacheCallbacks callbacks;
    return callbacks;
}

// Covers the text of all fonts, as neither callback is given one. Generators go before meshes.
// Handlers may request characters and so cause another rebuild, which RequestCharactersInTexture
// tracks with its nesting counter.
void RefreshAllText()
{
    GetTextCacheCallbacks().destroyAllCachedGenerators.Invoke();
    GetTextCacheCallbacks().rebuildTextMeshes.Invoke();
}

void RebuildAllDynamicFonts()
{
    dynamic_array<Object*> fonts;
    FindObjectsOfClassID(Font::kClassID, fonts, false);
    // All textures are reset before the single refresh, so text is rebuilt once and not once per
    // font.
    for (Object* object : fonts)
        static_cast<Font*>(object)->ResetCachedTexture();
    RefreshAllText();
}

// Native listeners are called first and in any case; scripts hear of it only if the font has a
// script object and the script host is running.
void InvokeFontTextureRebuilt(Font& font)
{
    GetTextCacheCallbacks().fontTextureRebuilt.Invoke(font);
    ScriptingObject* wrapper = font.GetScriptObject();
    if (wrapper == nullptr || !IsScriptHostRunning())
        return;
    ScriptingMethod* method =
        scripting::GetMethodByName(scripting::GetObjectClass(wrapper), "InvokeTextureRebuilt_Internal", 1);
    // A script class without this one-argument method is passed over silently.
    if (method != nullptr)
        InvokeStaticWithEngineObject(method, &font);
}

namespace
{
// The class is registered before the font system starts; CleanupFontSystem is handed over beside
// this function as its counterpart.
void InitializeFontClass()
{
    RegisterObjectClass<Font>();
    InitializeFontSystem();
}
}

void RegisterFontClassCallbacks()
{
    RegisterClassCallbacks(Font::kClassID, &InitializeFontClass, nullptr, nullptr, &CleanupFontSystem);
}
}
