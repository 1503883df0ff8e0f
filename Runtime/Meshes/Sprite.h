#pragma once
// Sprite (class 213): a rectangle cut out of a Texture2D with a ready-made 2D
// mesh for it. The mesh lives in a counted block (SharedSpriteRenderData)
// that render jobs share; the main thread writes only to a block it holds
// alone (UnshareRenderData first). Texture coordinates are not stored: the
// load step computes them from the vertex positions once the texture is there.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

class Texture2D;

// 20 bytes: position in units (pivot at the origin), texture coordinate.
struct SpriteVertex
{
    Vector3f pos;
    Vector2f uv;
};
static_assert(sizeof(SpriteVertex) == 20, "sprite vertices are 20 bytes");

class SharedSpriteRenderData : public ThreadSharedObject
{
public:
    SharedSpriteRenderData() = default;
    explicit SharedSpriteRenderData(const SharedSpriteRenderData& other);

    dynamic_array<SpriteVertex, kMemVertexData> vertices;
    dynamic_array<uint16_t, kMemVertexData> indices;
};

// Bits of settingsRaw the program reads.
enum : uint32_t
{
    kSpriteSettingPacked = 1u << 0,
    kSpriteSettingRectanglePacked = 1u << 1,
    kSpriteSettingRotationShift = 2,
    kSpriteSettingRotationMask = 0xFu << 2,
};

enum SpritePackingRotation
{
    kSpriteRotationNone = 0,
    kSpriteRotationFlipHorizontal = 1,
    kSpriteRotationFlipVertical = 2,
    kSpriteRotation180 = 3,
    kSpriteRotation90 = 4, // axes exchanged
};

struct SpriteRenderData
{
    SpriteRenderData();
    ~SpriteRenderData();
    SpriteRenderData(const SpriteRenderData&) = delete;
    SpriteRenderData& operator=(const SpriteRenderData&) = delete;

    PPtr<Texture2D> texture;
    PPtr<Texture2D> alphaTexture;
    Rectf textureRect = Rectf(0, 0, 0, 0);
    Vector2f textureRectOffset = Vector2f(0, 0);
    uint32_t settingsRaw = 0;
    Vector4f uvTransform = Vector4f(1, 0, 1, 0);
    bool uvsOutOfDate = true;
    SharedSpriteRenderData* shared; // never null; one counted reference

    int GetPackingRotation() const { return int((settingsRaw & kSpriteSettingRotationMask) >> kSpriteSettingRotationShift); }
};

class Sprite : public NamedObject
{
    VELMO_OBJECT_CLASS(Sprite, NamedObject, kClassSprite, false);

public:
    explicit Sprite(MemoryLabel label);
    ~Sprite() override;

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;

    // The shared mesh block (always present).
    SharedSpriteRenderData& GetRenderData() const { return *m_RD.shared; }
    // A new counted reference for a render job; null when the mesh has no
    // vertices or no indices, or failed its check at load.
    SharedSpriteRenderData* AcquireRenderData() const;
    bool HasDrawableMesh() const { return m_MeshValid && !m_RD.shared->vertices.empty() && !m_RD.shared->indices.empty(); }
    // Replaces a block others still hold by a private copy.
    void UnshareRenderData();
    // Writes the texture coordinates when out of date (or forced) and the
    // texture resolves.
    void GenerateUVs(bool force, const Vector2f& pivot, const Rectf& rect);
    // The pivot normalised to the texture rectangle.
    Vector2f GetNormalizedPivot() const;
    // Replaces the mesh (private block); checks the indices as loading does.
    void SetMesh(const SpriteVertex* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount);
    // False when an index of the mesh lies outside its vertices.
    bool IsMeshValid() const { return m_MeshValid; }

    // Local bounds: pivot at the origin, moved by offset and mirrored.
    AABB GetSpriteBounds(const Vector2f& offset, bool flipX, bool flipY) const;
    // Transparent margins left, bottom, right, top in pixels.
    Vector4f GetPadding() const;
    Vector4f GetOuterUV() const;
    Vector4f GetInnerUV() const;
    Vector2f GetMinSize() const { return Vector2f(m_Border.x + m_Border.z, m_Border.y + m_Border.w); }
    // The scripted textureRect: false, with the message, for a tightly
    // packed sprite whose rectangle means nothing.
    bool GetTextureRectChecked(Rectf& out, const char** error) const;

    const Rectf& GetRect() const { return m_Rect; }
    void SetRect(const Rectf& rect) { m_Rect = rect; }
    const Vector2f& GetOffset() const { return m_Offset; }
    void SetOffset(const Vector2f& offset) { m_Offset = offset; }
    const Vector4f& GetBorder() const { return m_Border; }
    void SetBorder(const Vector4f& border) { m_Border = border; }
    float GetPixelsToUnits() const { return m_PixelsToUnits; }
    void SetPixelsToUnits(float value) { m_PixelsToUnits = value; }
    SpriteRenderData& GetRD() { return m_RD; }
    const SpriteRenderData& GetRD() const { return m_RD; }
    Texture2D* GetTexture() const;
    Texture2D* GetAlphaTexture() const;
    void MarkUVsOutOfDate() { m_RD.uvsOutOfDate = true; }

private:
    void CheckMesh();

    Rectf m_Rect = Rectf(0, 0, 0, 0);
    Vector2f m_Offset = Vector2f(0, 0);
    Vector4f m_Border = Vector4f(0, 0, 0, 0);
    SpriteRenderData m_RD;
    float m_PixelsToUnits = 100.0f;
    uint32_t m_Extrude = 0;
    bool m_IsPolygon = false;
    bool m_MeshValid = true;
};

// Marks every loaded sprite's texture coordinates out of date (textures
// reloaded at another quality limit).
void MarkAllSpritesUVsDirty();

// Class 213, and the texture system's reload hook.
void RegisterSpriteClassCallbacks();
