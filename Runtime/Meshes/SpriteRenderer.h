#pragma once
// SpriteRenderer (class 212): draws one Sprite in its game object's space,
// tinted and optionally mirrored. Geometry is generated every frame into the
// device's dynamic buffer: one draw per sprite alone, or one draw for a run
// of sprite nodes whose vertices worker jobs transform to world space. The
// sprite's texture reaches the material through the renderer's own
// properties as "_MainTex".
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/Sprite.h"

class IAnimationBinding;

// What sprite renderers need of materials; the player installs it (the
// material module lies above this one). Null: keywords stay as they are.
struct SpriteRendererMaterialServices
{
    void (*setKeyword)(InstanceID material, const char* keyword, bool enable);
};

VELMO_SERVICE_RECORD(SpriteRendererMaterialServices,
                     VELMO_SLOT(SpriteRendererMaterialServices, setKeyword, kSlotEngine));
SpriteRendererMaterialServices& GetSpriteRendererMaterialServices();

enum : uint32_t
{
    kSpriteMaxBatchVertices = 0x7FFF, // keeps every offset index below 65535
    kSpritesPerJob = 64,
    kSpriteJobsPerDraw = 128,
    kSpriteDrawsPerChunk = 4, // draws filled by one job group into one chunk
    kSpritePrefetchDistance = 8, // nodes fetched ahead by a run's gather and fill
};

// The channels a sprite draw writes for a pass asking for requested: always
// position, colour and first texture coordinate; normal and tangent when
// asked, the tangent only with the normal (the writer has no layout for a
// tangent alone).
uint32_t GetSpriteChannelMask(uint32_t requested);
// The colour a sprite draw writes: linear when the project renders linear.
ColorRGBA32 ConvertSpriteColor(const ColorRGBAf& color);

class SpriteRenderer : public Renderer
{
    VELMO_OBJECT_CLASS(SpriteRenderer, Renderer, kClassSpriteRenderer, false);

public:
    explicit SpriteRenderer(MemoryLabel label);
    ~SpriteRenderer() override;

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    void UpdateTransformInfo() override;
    void UpdateLocalAABB() override;

    // Also writes what a sprite draw reads of the renderer (sprite, tint,
    // flips) beside the node.
    int AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag) override;
    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    bool SupportsRenderMultiple() const override { return true; }
    void RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                        const ChannelAssigns& channels) override;

    void SetSprite(InstanceID sprite);
    InstanceID GetSpriteID() const { return m_Sprite.GetInstanceID(); }
    Sprite* GetSprite() const { return m_Sprite.Get(); }
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color) { m_Color = color; }
    bool GetFlipX() const { return m_FlipX; }
    bool GetFlipY() const { return m_FlipY; }
    void SetFlipX(bool flip);
    void SetFlipY(bool flip);

    // Puts the sprite's textures into the renderer's properties and its
    // external-alpha keyword on the materials.
    void UpdateSpriteProperties();
    // A counted reference to the sprite's mesh, or null when there is
    // nothing to draw; the caller releases it (kMemVertexData).
    SharedSpriteRenderData* AcquireRenderData() const;

    // The default sprite material (0 until the built-in resources load).
    static InstanceID GetDefaultSpriteMaterial();
    static void SetDefaultSpriteMaterial(InstanceID material);

private:
    PPtr<Sprite> m_Sprite;
    ColorRGBAf m_Color = ColorRGBAf(1, 1, 1, 1);
    bool m_FlipX = false;
    bool m_FlipY = false;
};

void RegisterSpriteRendererClassCallbacks();
