#pragma once
// The font asset (class 128, "Font"): a glyph table, kerning pairs, a font
// texture and, for dynamic fonts (m_ConvertCase -2), the font file whose
// glyphs FreeType renders into the texture on request. Main thread only:
// loading integration, text layout and the GUI call it without locks.
//
// Glyph queries take a UTF-16 code unit, a pixel size and style bits (bit 0
// bold, bit 1 italic); size 0 and style 0 are the font's defaults, a size
// equal to m_FontSize counts as 0 and sizes above 500 as 500.
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/CallbackArray.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/TextRendering/RichText.h"
#include "Runtime/Utilities/UTF16String.h"

class Material;
class Texture;
struct FT_FaceRec_;

namespace TextRendering
{
// The public face of the font class; the private class below holds the data.
class Font : public NamedObject
{
public:
    explicit Font(MemoryLabel label) : NamedObject(label) {}
};
}

namespace TextRenderingPrivate
{
enum : int32_t
{
    kDynamicFontConvertCase = -2,
    kMaxFontRequestSize = 500,
    kFontStyleBold = 1,
    kFontStyleItalic = 2,
};

// One glyph. Only index, uv, vert, advance and flipped are stored in files.
struct CharacterInfo
{
    uint32_t index = 0xFFFFFFFF; // character code minus the ASCII start offset; 0xFFFFFFFF: not numbered yet
    Rectf uv = Rectf(0, 0, 0, 0);   // texture rectangle (0-1); a negative height runs down the texture
    Rectf vert = Rectf(0, 0, 0, 0); // quad relative to the pen in pixels: left bearing, top (up positive), width, negative height
    float advance = 0.0f;
    int32_t size = 0;  // 0: the font's size
    int32_t style = 0;
    int32_t lastUsedFrame = 0;
    bool flipped = false; // pixels stored rotated in the texture

    static constexpr bool kMightContainPPtr = false;
    DECLARE_SERIALIZE(CharacterInfo)
};

// (first character, second character) -> extra advance.
struct KerningEntry
{
    uint16_t first;
    uint16_t second;
    float value;
};

// A family name and style bits; ordered by the name's bytes, then style.
struct FaceKey
{
    core_string family;
    int32_t style = 0;
    bool operator<(const FaceKey& other) const
    {
        const int order = family.compare(other.family);
        return order != 0 ? order < 0 : style < other.style;
    }
};
typedef std::map<FaceKey, FT_FaceRec_*, std::less<FaceKey>, stl_allocator<std::pair<const FaceKey, FT_FaceRec_*>, kMemFont>> FaceMap;

// A rectangle of the packer in block coordinates.
struct PackRect
{
    int32_t x, y, width, height;
};
struct PackPoint
{
    int32_t x, y;
};
// Candidate corners by x + y, ties by the smaller x.
struct PackPointOrder
{
    bool operator()(const PackPoint& a, const PackPoint& b) const
    {
        const int64_t sa = int64_t(a.x) + a.y;
        const int64_t sb = int64_t(b.x) + b.y;
        return sa != sb ? sa < sb : a.x != b.x ? a.x < b.x : a.y < b.y;
    }
};

// A rendered glyph: the 8-bit coverage bitmap (null for an empty glyph, valid
// until the next glyph is rendered) and its metrics at the requested size.
struct GlyphBitmap
{
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    Rectf vert = Rectf(0, 0, 0, 0);
    float advance = 0.0f;
};

class Font : public TextRendering::Font
{
    VELMO_OBJECT_CLASS(Font, TextRendering::Font, kClassFont, false);

public:
    typedef std::vector<CharacterInfo, stl_allocator<CharacterInfo, kMemFont>> CharacterInfos;
    typedef std::vector<KerningEntry, stl_allocator<KerningEntry, kMemFont>> KerningValues;
    typedef std::vector<char, stl_allocator<char, kMemFont>> FontData;
    typedef std::vector<core_string, stl_allocator<core_string, kMemFont>> FontNames;
    typedef std::vector<PPtr<Font>, stl_allocator<PPtr<Font>, kMemFont>> FallbackFonts;

    explicit Font(MemoryLabel label);
    ~Font() override;

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void ResetToDefaults() override;

    // --- Glyph queries (Algorithms of the font: size and style as above).
    // The table index of a code after case conversion.
    uint32_t ConvertCharacterIndex(uint32_t code) const;
    // vert and uv of the glyph and its flipped flag; two zero rectangles and
    // false when missing.
    void GetCharacterRenderInfo(uint32_t code, int size, int style, Rectf& vert, Rectf& uv, bool& flipped) const;
    // The advance times m_Tracking; 0 when missing.
    float GetCharacterAdvance(uint32_t code, int size, int style) const;
    // Present (and then stamped as used this frame).
    bool HasCharacterInTexture(uint32_t code, int size, int style);
    // A dynamic font has every code above 31.
    bool HasCharacter(uint32_t code);
    // The instance ID of the glyph texture, else of the material's "_MainTex", else 0.
    InstanceID GetTexture() const;
    // Appends a record and enters it into the lookup.
    void AddCharacterInfo(const Rectf& uv, const Rectf& vert, uint32_t code, bool flipped, int size, int style,
                          float advance);
    // Rebuilds the ASCII table and the sorted set from m_CharacterRects.
    void RebuildCharacterLookup();

    // --- Dynamic texture (glyph requests).
    // Renders and packs every character the text needs that the texture lacks;
    // format changes (rich-text tags, may be null) switch size and style.
    // False when the texture cannot hold them or is missing.
    bool RequestCharactersInTexture(const UTF16Char* characters, int count, int size, int style,
                                    const TagRecordList* formatChanges, float scale);
    // Empties the texture and the packing state; false when the texture is
    // missing, cannot be made, or has grown past the maximum size.
    bool ResetCachedTexture();
    bool AddCharacterToTexture(uint32_t character, int size, int style, float scale);
    // Finds the place of a cell of the cell's size (search, slide, candidate
    // corners), moving on to the next block when this one is full; the cell
    // gets its corner in block coordinates. False when no block has room.
    bool PlaceCell(PackRect& cell);
    void GrowTexture(int largestSize);
    void ResetPacker();
    bool IsRectFree(const PackRect& rect) const;

    // --- Faces.
    // Opens the embedded face and fills missing ascent and line spacing.
    void SetupDynamicFont();
    // Renders one glyph at size x scale with FreeType; false when no face
    // renders it (the outputs are then left at zero).
    bool RenderGlyph(uint32_t character, int size, int style, float scale, GlyphBitmap& out);

    // --- Data.
    bool IsDynamic() const { return m_ConvertCase == kDynamicFontConvertCase; }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    int GetFontSize() const { return m_FontSize; }
    void SetFontSize(int size) { m_FontSize = size; }
    float GetAscent() const { return m_Ascent; }
    void SetAscent(float ascent) { m_Ascent = ascent; }
    int GetConvertCase() const { return m_ConvertCase; }
    void SetConvertCase(int convertCase) { m_ConvertCase = convertCase; }
    void SetTracking(float tracking) { m_Tracking = tracking; }
    void SetCharacterSpacing(int spacing) { m_CharacterSpacing = spacing; }
    void SetCharacterPadding(int padding) { m_CharacterPadding = padding; }
    float GetPixelScale() const { return m_PixelScale; }
    void SetPixelScale(float scale) { m_PixelScale = scale; }
    uint32_t GetDefaultStyle() const { return m_DefaultStyle; }
    void SetDefaultStyle(uint32_t style) { m_DefaultStyle = style; }
    int GetFontRenderingMode() const { return m_FontRenderingMode; }
    void SetFontRenderingMode(int mode) { m_FontRenderingMode = mode; }
    PPtr<Material> GetDefaultMaterial() const { return m_DefaultMaterial; }
    void SetDefaultMaterial(PPtr<Material> material) { m_DefaultMaterial = material; }
    PPtr<Texture> GetTexturePPtr() const { return m_Texture; }
    void SetTexturePPtr(PPtr<Texture> texture) { m_Texture = texture; }

    CharacterInfos& GetCharacterRects() { return m_CharacterRects; }
    const CharacterInfos& GetCharacterRects() const { return m_CharacterRects; }
    KerningValues& GetKerningValues() { return m_KerningValues; }
    FontData& GetFontData() { return m_FontData; }
    FontNames& GetFontNames() { return m_FontNames; }
    const FontNames& GetFontNames() const { return m_FontNames; }
    FallbackFonts& GetFallbackFonts() { return m_FallbackFonts; }
    FaceMap& GetFaceMap() { return m_FaceMap; }

    // Packing state.
    uint32_t GetTexWidth() const { return m_TexWidth; }
    uint32_t GetTexHeight() const { return m_TexHeight; }
    void SetTexSize(uint32_t width, uint32_t height)
    {
        m_TexWidth = width;
        m_TexHeight = height;
    }
    uint32_t GetBlockSize() const { return m_BlockSize; }
    uint32_t GetBlockIndex() const { return m_BlockIndex; }

private:
    // Size and style of a query after the font's rules; logs overrides asked
    // of a font that is not dynamic.
    void NormalizeQuery(int& size, int& style) const;
    // The record of an index at a normalized size and style, or null.
    const CharacterInfo* FindCharacter(uint32_t index, int size, int style) const;
    CharacterInfo* FindInSet(uint32_t index, int size, int style);
    void InsertIntoLookup(const CharacterInfo& info);
    // The characters of records used this frame after the n requested ones.
    void CollectCharactersUsedThisFrame(std::vector<UTF16Char, stl_allocator<UTF16Char, kMemFont>>& characters,
                                        std::vector<int32_t, stl_allocator<int32_t, kMemFont>>& sizes,
                                        std::vector<int32_t, stl_allocator<int32_t, kMemFont>>& styles) const;
    template<class TransferFunction>
    void TransferLegacyGrid(TransferFunction& transfer);
    void ApplyLegacyPixelScale();
    void CloseFaces();
    void SlideLeftThenUp(PackRect& cell) const;
    // Adds a candidate corner unless present, keeping the cursor on its element.
    void InsertFreePosition(const PackPoint& point);
    // The occupancy maps answer for this cell (built for a fresh block).
    bool OccupancyCovers(const PackRect& cell);
    bool IsRectFreeInOccupancy(const PackRect& rect) const;
    void SlideLeftThenUpInOccupancy(PackRect& cell) const;
    void MarkOccupied(const PackRect& cell);
    // Writes a glyph's bitmap into the texture at (x, y).
    void WriteGlyphPixels(const uint8_t* pixels, int x, int y, int width, int height);
    // Uploads the rows of the CPU image written since the last upload.
    void UploadUnsentRows();

    // Serialized.
    float m_LineSpacing = 0.1f;
    int32_t m_FontSize = 0;
    PPtr<Material> m_DefaultMaterial;
    PPtr<Texture> m_Texture;
    KerningValues m_KerningValues;
    float m_Tracking = 1.0f;
    int32_t m_CharacterSpacing = 1;
    int32_t m_CharacterPadding = 0;
    int32_t m_AsciiStartOffset = 0;
    int32_t m_ConvertCase = 0;
    float m_PixelScale = 0.1f;
    CharacterInfos m_CharacterRects;
    FontData m_FontData;
    FontNames m_FontNames;
    FallbackFonts m_FallbackFonts;
    uint32_t m_DefaultStyle = 0;
    float m_Ascent = 0.0f;
    int32_t m_FontRenderingMode = 0;

    // Lookup: indices below 256 at default size and style, and the rest sorted
    // by (index, size, style).
    CharacterInfos m_CharacterSet;
    CharacterInfos m_AsciiCharacterTable;

    // Packing state of the dynamic texture (not serialized).
    uint32_t m_TexWidth = 256;
    uint32_t m_TexHeight = 256;
    uint32_t m_BlockSize = 1;
    uint32_t m_BlockIndex = 0;
    std::vector<PackRect, stl_allocator<PackRect, kMemFont>> m_PlacedRects;
    // An ordered set as a sorted array: placing a glyph allocates nothing
    // once the array has grown. The cursor is an index into it.
    std::vector<PackPoint, stl_allocator<PackPoint, kMemFont>> m_FreePositions;
    size_t m_FreePositionCursor = 0;
    // The current block's texels one bit each, by rows and by columns, while
    // the block is small and holds only cells of some area: placement tests
    // then read a few words instead of every placed cell. Side 0: not kept.
    std::vector<uint64_t, stl_allocator<uint64_t, kMemFont>> m_RowBits;
    std::vector<uint64_t, stl_allocator<uint64_t, kMemFont>> m_ColumnBits;
    uint32_t m_OccupancySide = 0;
    // Rows of the texture's CPU image written since its last upload (glyphs
    // written on the CPU); empty when top >= bottom.
    int32_t m_UnsentTop = 0;
    int32_t m_UnsentBottom = 0;

    FaceMap m_FaceMap;
    int m_FaceLibraryGeneration = 0; // library the faces were opened in
};

// The font system's set-up (FreeType on the font label, the fallback list,
// the field rename of CharacterInfo) and clean-up; the font class's static
// initialiser and clean-up.
void InitializeFontSystem();
void CleanupFontSystem();
bool IsFreeTypeAvailable();

// Deletes every cached text mesh and has text components rebuild theirs.
void RefreshAllText();
// Resets the texture of every loaded font, then refreshes all text.
void RebuildAllDynamicFonts();
// Tells the font's script object that its texture was rebuilt.
void InvokeFontTextureRebuilt(Font& font);

// Lists the text caches register in: RefreshAllText runs the first two
// (cached text meshes are dropped, then text components rebuild theirs), the
// module's ClearGeneratorCache the first; InvokeFontTextureRebuilt tells
// native listeners before the font's script object.
struct TextCacheCallbacks
{
    CallbackArray<void()> destroyAllCachedGenerators;
    CallbackArray<void()> rebuildTextMeshes;
    CallbackArray<void(Font& font)> fontTextureRebuilt;
};
TextCacheCallbacks& GetTextCacheCallbacks();

// Registers the font class (128) with its static set-up and clean-up; run
// before the classes are initialised.
void RegisterFontClassCallbacks();
// The time manager's frame count, 0 without one.
int CurrentFrameCount();
}
