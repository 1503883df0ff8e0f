/*
 * Stores a sprite's mesh and texture placement, and derives UVs, bounds and border data from them.
 * Vertices and indices live in a reference-counted block that render jobs can hold through
 * AcquireRenderData, so code that changes it calls UnshareRenderData first and fetches the block
 * afterwards. After loading, the indices are checked and the UVs are computed if marked out of
 * date. A texture hook can mark the sprites again, leaving the work to a later GenerateUVs call.
 */
#include "Runtime/Meshes/Sprite.h"

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
constexpr FieldMetaFlags kVectorFlags = 0x200000;

// The stored vertex: "pos" only; version 1 files also held "uv".
struct StoredSpriteVertex
{
    Vector3f pos;
    Vector2f uv;
    static const char* GetTypeString() { return "SpriteVertex"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(pos, "pos");
        if constexpr (TransferFunction::IsSafeReadTransfer())
        {
            // Version 2 data has no uv; GenerateUVs derives it from the position.
            if (transfer.StoredVersionEquals(1))
                transfer.Transfer(uv, "uv");
        }
    }
};

// The stored form of the render data around the sprite's private block.
struct SpriteRenderDataTransfer
{
    SpriteRenderData& rd;
    static const char* GetTypeString() { return "SpriteRenderData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rd.texture, "texture");
        transfer.Transfer(rd.alphaTexture, "alphaTexture");
        // Reference remapping visits just the two textures and leaves the shared block alone,
        // which is why Sprite::Transfer need not unshare it in that case.
        if constexpr (TransferFunction::IsRemapPPtrTransfer())
            return;
        else
        {
            SharedSpriteRenderData& mesh = *rd.shared;
            // The arrays start with the current mesh, so the same calls serve writing, where they
            // are the source, and reading, where they are replaced and copied back below.
            std::vector<StoredSpriteVertex> vertices(mesh.vertices.size());
            for (size_t i = 0; i < vertices.size(); ++i)
                vertices[i] = StoredSpriteVertex{mesh.vertices[i].pos, mesh.vertices[i].uv};
            std::vector<uint16_t> indices(mesh.indices.begin(), mesh.indices.end());
            transfer.Transfer(vertices, "vertices");
            transfer.Transfer(indices, "indices");
            transfer.Align();
            if constexpr (TransferFunction::IsReading())
            {
                mesh.vertices.resize(vertices.size());
                for (size_t i = 0; i < vertices.size(); ++i)
                    mesh.vertices[i] = SpriteVertex{vertices[i].pos, vertices[i].uv};
                mesh.indices.assign(indices.begin(), indices.end());
            }
            transfer.Transfer(rd.textureRect, "textureRect");
            transfer.Transfer(rd.textureRectOffset, "textureRectOffset", kVectorFlags);
            transfer.Transfer(rd.settingsRaw, "settingsRaw");
            transfer.Transfer(rd.uvTransform, "uvTransform", kVectorFlags);
        }
    }
};

void InitializeSpriteClass()
{
    RegisterObjectClass<Sprite>();
    Texture::SetSpritesUVsDirtyHook(&MarkAllSpritesUVsDirty);
}

void CleanupSpriteClass()
{
    // Keeps textures from calling into the sprite class after its cleanup.
    Texture::SetSpritesUVsDirtyHook(nullptr);
}
} // namespace

// The base is default-constructed so that the copy starts its own reference count instead of
// taking over the source's.
SharedSpriteRenderData::SharedSpriteRenderData(const SharedSpriteRenderData& other)
    : ThreadSharedObject(), vertices(other.vertices), indices(other.indices)
{
}

SpriteRenderData::SpriteRenderData() : shared(VELMO_NEW(SharedSpriteRenderData, kMemVertexData)()) {}

SpriteRenderData::~SpriteRenderData()
{
    ThreadSharedObject::Release(shared, kMemVertexData);
}

Sprite::Sprite(MemoryLabel label) : NamedObject(label) {}

Sprite::~Sprite() = default;

template<class TransferFunction>
void Sprite::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_Rect, "m_Rect");
        transfer.Transfer(m_Offset, "m_Offset", kVectorFlags);
        transfer.Transfer(m_Border, "m_Border", kVectorFlags);
        transfer.Transfer(m_PixelsToUnits, "m_PixelsToUnits");
        transfer.Transfer(m_Extrude, "m_Extrude");
        transfer.Transfer(m_IsPolygon, "m_IsPolygon");
        transfer.Align();
        // A render job may still hold the block: never read into it.
        UnshareRenderData();
    }
    SpriteRenderDataTransfer rd{m_RD};
    transfer.Transfer(rd, "m_RD");
    transfer.Align();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Sprite)

void Sprite::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    CheckMesh();
    GenerateUVs(false, GetNormalizedPivot(), m_Rect);
}

void Sprite::CheckMesh()
{
    const SharedSpriteRenderData& mesh = *m_RD.shared;
    const size_t vertexCount = mesh.vertices.size();
    m_MeshValid = true;
    for (uint16_t index : mesh.indices)
    {
        // With 4 vertices the valid indices are 0 to 3. One bad index rejects the whole mesh; an
        // empty index list passes.
        if (index >= vertexCount)
        {
            m_MeshValid = false;
            ErrorStringObjectFormat(GetInstanceID(), "Sprite \"%s\" has index %u past its %u vertices; it is not drawn.",
                                    GetName(), unsigned(index), unsigned(vertexCount));
            return;
        }
    }
}

void Sprite::SetMesh(const SpriteVertex* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount)
{
    UnshareRenderData();
    SharedSpriteRenderData& mesh = *m_RD.shared;
    mesh.vertices.assign(vertices, vertices + vertexCount);
    mesh.indices.assign(indices, indices + indexCount);
    // Until this runs, the valid flag still describes the old indices.
    CheckMesh();
}

// The caller gets its own reference and must release it with kMemVertexData; null means there is
// nothing to draw.
SharedSpriteRenderData* Sprite::AcquireRenderData() const
{
    if (!HasDrawableMesh())
        return nullptr;
    m_RD.shared->Retain();
    return m_RD.shared;
}

// A count of 1 means the sprite is the sole holder and may write in place. Otherwise it moves to a
// private copy while the other holders keep the old data, so a pointer to m_RD.shared taken before
// the call may refer to the block left behind.
void Sprite::UnshareRenderData()
{
    if (m_RD.shared->GetRefCount() == 1)
        return;
    SharedSpriteRenderData* copy = VELMO_NEW(SharedSpriteRenderData, kMemVertexData)(*m_RD.shared);
    ThreadSharedObject::Release(m_RD.shared, kMemVertexData);
    m_RD.shared = copy;
}

Texture2D* Sprite::GetTexture() const
{
    return m_RD.texture.Get();
}

Texture2D* Sprite::GetAlphaTexture() const
{
    return m_RD.alphaTexture.Get();
}

// The rect position cancels out, leaving 0.5 + offset / size: width 100 with offset -50 gives 0,
// the left edge.
Vector2f Sprite::GetNormalizedPivot() const
{
    const Rectf& tr = m_RD.textureRect;
    const float px = ((tr.x + tr.width * 0.5f + m_Offset.x) - tr.x) / tr.width;
    const float py = ((tr.y + tr.height * 0.5f + m_Offset.y) - tr.y) / tr.height;
    return Vector2f(px, py);
}

void Sprite::GenerateUVs(bool force, const Vector2f& pivot, const Rectf& rect)
{
    if (!m_RD.uvsOutOfDate && !force)
        return;
    Texture2D* texture = GetTexture();
    // The flag stays set, so a later call can try again once the texture is there.
    if (texture == nullptr)
        return;
    UnshareRenderData();
    const float W = float(texture->GetGLWidth());
    const float H = float(texture->GetGLHeight());
    const float sx = m_RD.uvTransform.x, ox = m_RD.uvTransform.y;
    const float sy = m_RD.uvTransform.z, oy = m_RD.uvTransform.w;
    const Rectf& tr = m_RD.textureRect;
    const Vector2f& to = m_RD.textureRectOffset;
    // A and B are the right and top edges of the texture rect in texture pixels. With ox 70, both
    // rects 100 wide, pivot 0.5 and no rect offset, A is 0 + 100 + (70 - 50) = 120.
    const float A = to.x + tr.width + (ox - rect.width * pivot.x);
    const float B = to.y + tr.height + (oy - rect.height * pivot.y);
    const int rotation = m_RD.GetPackingRotation();
    for (SpriteVertex& vertex : m_RD.shared->vertices)
    {
        const float x = vertex.pos.x, y = vertex.pos.y;
        const float u = (x * sx + ox) / W;
        const float v = (y * sy + oy) / H;
        // Left edge plus right edge minus u mirrors within the texture rect. With A 120 and W 200
        // the edges are 0.1 and 0.6, so u 0.1 becomes 0.6.
        const float mirroredU = (A - tr.width) / W + (A / W - u);
        const float mirroredV = (B - tr.height) / H + (B / H - v);
        switch (rotation)
        {
            case kSpriteRotationNone: vertex.uv = Vector2f(u, v); break;
            case kSpriteRotationFlipHorizontal: vertex.uv = Vector2f(mirroredU, v); break;
            case kSpriteRotationFlipVertical: vertex.uv = Vector2f(u, mirroredV); break;
            case kSpriteRotation180: vertex.uv = Vector2f(mirroredU, mirroredV); break;
            // A quarter turn swaps the position's axes before scaling, so y drives u and x drives
            // v.
            case kSpriteRotation90: vertex.uv = Vector2f((y * sx + ox) / W, (x * sy + oy) / H); break;
            default: break; // unknown rotations keep what they have
        }
    }
    m_RD.uvsOutOfDate = false;
}

// Converts pixels to units: width 100, m_Offset.x -50 and 100 pixels per unit give left 0 and
// right 1 before the offset.
AABB Sprite::GetSpriteBounds(const Vector2f& offset, bool flipX, bool flipY) const
{
    const float ppu = m_PixelsToUnits;
    const float w = m_Rect.width / ppu, h = m_Rect.height / ppu;
    const float cx = m_Offset.x / ppu, cy = m_Offset.y / ppu;
    float left = -w / 2 - cx + offset.x, right = w / 2 - cx + offset.x;
    float bottom = -h / 2 - cy + offset.y, top = h / 2 - cy + offset.y;
    // Mirrors about x = 0, so 0..1 becomes -1..0. The edges trade places to keep left below right.
    if (flipX)
    {
        const float l = left;
        left = -right;
        right = -l;
    }
    if (flipY)
    {
        const float b = bottom;
        bottom = -top;
        top = -b;
    }
    return AABB(Vector3f((left + right) / 2, (bottom + top) / 2, 0.0f),
                Vector3f((right - left) / 2, (top - bottom) / 2, 0.1f));
}

// Left, bottom, right and top margins in pixels: rect width 100, offset 10 and texture rect width
// 80 leave 10 on both sides.
Vector4f Sprite::GetPadding() const
{
    const Rectf& tr = m_RD.textureRect;
    const Vector2f& to = m_RD.textureRectOffset;
    return Vector4f(to.x, to.y, m_Rect.width - (to.x + tr.width), m_Rect.height - (to.y + tr.height));
}

// Order is min x, min y, max x, max y: x 20 and width 100 in a texture 200 wide give 0.1 and 0.6.
Vector4f Sprite::GetOuterUV() const
{
    Texture2D* texture = GetTexture();
    if (texture == nullptr)
        return Vector4f(0, 0, 1, 1);
    const float W = float(texture->GetGLWidth()), H = float(texture->GetGLHeight());
    const Rectf& tr = m_RD.textureRect;
    return Vector4f(tr.x / W, tr.y / H, (tr.x + tr.width) / W, (tr.y + tr.height) / H);
}

Vector4f Sprite::GetInnerUV() const
{
    Texture2D* texture = GetTexture();
    if (texture == nullptr)
        return Vector4f(0, 0, 1, 1);
    const float W = float(texture->GetGLWidth()), H = float(texture->GetGLHeight());
    const Rectf& tr = m_RD.textureRect;
    const Vector4f padding = GetPadding();
    // Borders are measured from the full rect, so the trimmed margin comes off first: border 15
    // with padding 10 insets by 5, and x 20 in width 200 gives 0.125.
    return Vector4f((tr.x + m_Border.x - padding.x) / W, (tr.y + m_Border.y - padding.y) / H,
                    (tr.x + tr.width - (m_Border.z - padding.z)) / W, (tr.y + tr.height - (m_Border.w - padding.w)) / H);
}

bool Sprite::GetTextureRectChecked(Rectf& out, const char** error) const
{
    // Fails when the packed bit is set without the rectangle bit; unpacked sprites pass. On
    // failure out is left untouched.
    if ((m_RD.settingsRaw & (kSpriteSettingPacked | kSpriteSettingRectanglePacked)) == kSpriteSettingPacked)
    {
        if (error != nullptr)
            *error = "Sprite is not rectangle-packed. TextureRect is invalid.";
        return false;
    }
    out = m_RD.textureRect;
    return true;
}

void MarkAllSpritesUVsDirty()
{
    InstanceIDMap* map = GetInstanceIDMap();
    if (map == nullptr)
        return;
    map->ForEach([](InstanceID, Object* object) {
        if (Sprite* sprite = ObjectCast<Sprite>(object))
            sprite->MarkUVsOutOfDate();
    });
}

void RegisterSpriteClassCallbacks()
{
    RegisterClassCallbacks(Sprite::kClassID, &InitializeSpriteClass, nullptr, nullptr, &CleanupSpriteClass);
}
