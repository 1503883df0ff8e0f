#include "Runtime/Meshes/SpriteRenderer.h"

#include <cstring>
#include <new>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/MeshDevice.h"
#include "Runtime/Meshes/RendererAnimationBinding.h"
#include "Runtime/Meshes/SpriteBatch.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
InstanceID s_DefaultSpriteMaterial = 0;
IAnimationBinding* s_SpriteBinding = nullptr;
SpriteRendererMaterialServices s_MaterialServices = {};

struct SpritePropertyNames
{
    int32_t mainTex, mainTexTexelSize, alphaTex;
};
const SpritePropertyNames& GetSpritePropertyNames()
{
    static const SpritePropertyNames names = {FastPropertyName::IndexOf("_MainTex"),
                                              FastPropertyName::IndexOf("_MainTex_TexelSize"),
                                              FastPropertyName::IndexOf("_AlphaTex")};
    return names;
}

void LoadDefaultSpriteMaterial()
{
    Object* material = GetBuiltinResource(kClassMaterial, "Sprites-Default.mat");
    s_DefaultSpriteMaterial = material != nullptr ? material->GetInstanceID() : 0;
}

void InitializeSpriteRendererClass()
{
    RegisterObjectClass<SpriteRenderer>();
    GetGlobalEventCallbacks().engineGraphicsInitialized.Register(&LoadDefaultSpriteMaterial);
    s_SpriteBinding = RegisterSpriteRendererAnimationBinding();
}

void CleanupSpriteRendererClass()
{
    GetGlobalEventCallbacks().engineGraphicsInitialized.Unregister(&LoadDefaultSpriteMaterial);
    s_SpriteBinding = nullptr;
    s_DefaultSpriteMaterial = 0;
}

// What a sprite draw reads of its renderer, written beside the node when it
// is queued: a run reads these packed records in node order instead of
// every renderer object.
struct SpriteNodeRecord
{
    InstanceID sprite;
    uint8_t flipX;
    uint8_t flipY;
    uint8_t padding[2];
    ColorRGBAf color;
};
static_assert(sizeof(SpriteNodeRecord) % 8 == 0, "keeps the side buffer 8-byte aligned");

const SpriteNodeRecord* FindSpriteNodeRecord(const RenderNodeQueue& queue, const RenderNode& node)
{
    return node.customDataOffset != 0xFFFFFFFFu ? queue.GetSideData<SpriteNodeRecord>(node.customDataOffset) : nullptr;
}

// The matrix times the flip scale: the flipped axes' columns negated.
void ApplySpriteFlips(Matrix4x4f& matrix, bool flipX, bool flipY)
{
    for (int row = 0; row < 4; ++row)
    {
        if (flipX)
            matrix.Get(row, 0) = -matrix.Get(row, 0);
        if (flipY)
            matrix.Get(row, 1) = -matrix.Get(row, 1);
    }
}

// One sprite of a fill job: the worker reads the node's matrix and record.
struct SpriteJobSprite
{
    SharedSpriteRenderData* data;
    const RenderNode* node;
    const SpriteNodeRecord* record; // null: read the renderer
    bool ownsReference; // the first sprite of a run of one block holds its reference
};

// Up to 64 sprites filled by one worker.
struct SpriteJobRecord
{
    SpriteJobSprite sprites[kSpritesPerJob];
    uint32_t count;
    uint32_t firstVertex; // where the record's vertices start in the draw
    uint32_t channelMask;
    GeometryJobOutput output;
};

void FillSpriteJob(GeometryJobData* job)
{
    SpriteJobRecord* record = static_cast<SpriteJobRecord*>(job->userData);
    uint8_t* vertices = static_cast<uint8_t*>(job->output->vertices);
    uint16_t* indices = job->output->indices;
    uint32_t vertexIndex = record->firstVertex;
    // Runs of sprites mostly share one tint: convert it once per run.
    ColorRGBAf convertedColor;
    bool converted = false;
    uint32_t packed = 0;
    for (uint32_t i = 0; i < record->count; ++i)
    {
        SpriteJobSprite& sprite = record->sprites[i];
        const SharedSpriteRenderData& data = *sprite.data;
        const uint32_t vertexCount = uint32_t(data.vertices.size());
        if (i + kSpritePrefetchDistance < record->count)
        {
            // The matrix may straddle two cache lines.
            const char* ahead = reinterpret_cast<const char*>(&record->sprites[i + kSpritePrefetchDistance].node->worldMatrix);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + sizeof(Matrix4x4f) - 1);
        }
        if (vertices != nullptr && indices != nullptr)
        {
            ColorRGBAf color;
            bool flipX, flipY;
            if (sprite.record != nullptr)
            {
                color = sprite.record->color;
                flipX = sprite.record->flipX != 0;
                flipY = sprite.record->flipY != 0;
            }
            else
            {
                const SpriteRenderer* renderer = static_cast<const SpriteRenderer*>(sprite.node->renderer);
                color = renderer->GetColor();
                flipX = renderer->GetFlipX();
                flipY = renderer->GetFlipY();
            }
            if (!converted || std::memcmp(&convertedColor, &color, sizeof(ColorRGBAf)) != 0)
            {
                const ColorRGBA32 color32 = ConvertSpriteColor(color);
                std::memcpy(&packed, &color32, 4);
                convertedColor = color;
                converted = true;
            }
            Matrix4x4f matrix = sprite.node->worldMatrix;
            ApplySpriteFlips(matrix, flipX, flipY);
            AppendSpriteToBatch(vertices, indices, record->channelMask,
                                reinterpret_cast<const uint8_t*>(data.vertices.data()), matrix, packed, vertexCount,
                                data.indices.data(), uint32_t(data.indices.size()), uint16_t(vertexIndex));
        }
        vertexIndex += vertexCount;
    }
    // Released once every sprite of the record is written: later sprites of
    // a run use the block the first one holds.
    for (uint32_t i = 0; i < record->count; ++i)
        if (record->sprites[i].ownsReference)
            ThreadSharedObject::Release(record->sprites[i].data, kMemVertexData);
    record->~SpriteJobRecord();
    VELMO_FREE(kMemTempJobAlloc, record);
}

SpriteJobRecord* NewSpriteJobRecord(uint32_t firstVertex, uint32_t channelMask)
{
    void* memory = VELMO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(SpriteJobRecord), alignof(SpriteJobRecord));
    SpriteJobRecord* record = new (memory) SpriteJobRecord;
    record->count = 0;
    record->firstVertex = firstVertex;
    record->channelMask = channelMask;
    return record;
}

VertexDeclaration* GetSpriteVertexDeclaration(uint32_t mask, const ChannelAssigns& channels)
{
    return GetPackedVertexDeclaration(mask, channels.channelMask);
}
} // namespace

SpriteRendererMaterialServices& GetSpriteRendererMaterialServices()
{
    return s_MaterialServices;
}

uint32_t GetSpriteChannelMask(uint32_t requested)
{
    const uint32_t normal = 1u << 1, tangent = 1u << 7;
    uint32_t extra = requested & (normal | tangent);
    if ((extra & normal) == 0)
        extra = 0;
    return extra | (1u << 0) | (1u << 2) | (1u << 3);
}

ColorRGBA32 ConvertSpriteColor(const ColorRGBAf& color)
{
    if (!IsActiveColorSpaceLinear())
        return ColorRGBAfToColorRGBA32(color);
    return ColorRGBAfToColorRGBA32(
        ColorRGBAf(GammaToLinearSpace(color.r), GammaToLinearSpace(color.g), GammaToLinearSpace(color.b), color.a));
}

SpriteRenderer::SpriteRenderer(MemoryLabel label) : Renderer(label, kRendererTypeSprite)
{
    m_CastShadows = kShadowCastingOff;
    m_ReceiveShadows = 0;
    m_ReflectionProbeUsage = 0;
    m_LightProbeUsage = 0;
}

SpriteRenderer::~SpriteRenderer() = default;

template<class TransferFunction>
void SpriteRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Sprite, "m_Sprite");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_Color, "m_Color");
        transfer.Align();
        transfer.Transfer(m_FlipX, "m_FlipX");
        transfer.Transfer(m_FlipY, "m_FlipY");
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(SpriteRenderer)

InstanceID SpriteRenderer::GetDefaultSpriteMaterial()
{
    return s_DefaultSpriteMaterial;
}

void SpriteRenderer::SetDefaultSpriteMaterial(InstanceID material)
{
    s_DefaultSpriteMaterial = material;
}

IAnimationBinding* SpriteRenderer::GetAnimationBinding()
{
    return s_SpriteBinding;
}

void SpriteRenderer::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    SetDirty();
    UpdateSpriteProperties();
}

void SpriteRenderer::Reset()
{
    Super::Reset();
    SetMaterialCount(1);
    SetMaterialInstanceIDAt(0, s_DefaultSpriteMaterial);
}

void SpriteRenderer::SetSprite(InstanceID sprite)
{
    if (sprite == m_Sprite.GetInstanceID())
        return;
    m_Sprite.SetInstanceID(sprite);
    SetDirty();
    UpdateSpriteProperties();
}

void SpriteRenderer::SetFlipX(bool flip)
{
    m_FlipX = flip;
    SetDirty();
}

void SpriteRenderer::SetFlipY(bool flip)
{
    m_FlipY = flip;
    SetDirty();
}

void SpriteRenderer::UpdateSpriteProperties()
{
    Sprite* sprite = m_Sprite.Get();
    if (sprite == nullptr)
        return;
    const SpritePropertyNames& names = GetSpritePropertyNames();
    ShaderPropertySheet& sheet = GetWritablePropertySheet();
    sheet.Reserve(3);
    Texture2D* texture = sprite->GetTexture();
    sheet.AddTextureProperty(names.mainTex, texture != nullptr ? texture->GetTextureID() : 0, kTexDim2D);
    const Vector4f texelSize = texture != nullptr ? Vector4f(texture->GetTexelSizeX(), texture->GetTexelSizeY(),
                                                             float(texture->GetDataWidth()), float(texture->GetDataHeight()))
                                                  : Vector4f(0, 0, 0, 0);
    sheet.SetVector(names.mainTexTexelSize, texelSize, false);
    Texture2D* alpha = sprite->GetRD().alphaTexture.IsNull() ? nullptr : sprite->GetAlphaTexture();
    if (alpha != nullptr)
        sheet.AddTextureProperty(names.alphaTex, alpha->GetTextureID(), kTexDim2D);
    sheet.ComputeHash();

    // On the shared material itself: renderers sharing it with and without an
    // alpha texture disagree, and the last one updated wins.
    if (s_MaterialServices.setKeyword == nullptr)
        return;
    for (int i = 0; i < GetMaterialCount(); ++i)
    {
        const InstanceID material = GetMaterial(i);
        if (material != 0 && DereferenceInstanceID(material) != nullptr)
            s_MaterialServices.setKeyword(material, "ETC1_EXTERNAL_ALPHA", alpha != nullptr);
    }
}

SharedSpriteRenderData* SpriteRenderer::AcquireRenderData() const
{
    Sprite* sprite = m_Sprite.Get();
    return sprite != nullptr ? sprite->AcquireRenderData() : nullptr;
}

void SpriteRenderer::UpdateLocalAABB()
{
    Sprite* sprite = m_Sprite.Get();
    if (sprite == nullptr)
    {
        m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    m_LocalAABB = sprite->GetSpriteBounds(Vector2f(0, 0), m_FlipX, m_FlipY);
}

void SpriteRenderer::UpdateTransformInfo()
{
    Transform* transform = GetRenderTransform();
    if (m_TransformDirty)
    {
        uint32_t type = 0;
        if (transform != nullptr)
            type = uint32_t(transform->GetLocalToWorldMatrix(m_WorldMatrix));
        else
            m_WorldMatrix = Matrix4x4f::identity;
        // Sprites are drawn as if non-uniformly scaled and never mirrored.
        m_TransformType = (type & ~7u) | 2u;
    }
    if (m_BoundsDirty)
        UpdateLocalAABB();
    m_WorldAABB = TransformAABBSlow(m_LocalAABB, m_WorldMatrix);
}

int SpriteRenderer::AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag)
{
    const int index = Super::AddAsRenderNode(queue, sceneListIndex, indexInList, passTag);
    if (index < 0)
        return index;
    const uint32_t offset = queue.ReserveSideBytes(uint32_t(sizeof(SpriteNodeRecord)));
    *queue.GetSideData<SpriteNodeRecord>(offset) =
        SpriteNodeRecord{m_Sprite.GetInstanceID(), uint8_t(m_FlipX), uint8_t(m_FlipY), {0, 0}, m_Color};
    queue.GetNode(size_t(index)).customDataOffset = offset;
    return index;
}

void SpriteRenderer::Render(int subsetIndex, const ChannelAssigns& channels)
{
    if (subsetIndex != 0)
    {
        GameObject* gameObject = GetGameObjectPtr();
        WarningStringObjectFormat(GetInstanceID(),
                                  "%s has more than 1 material attached to its SpriteRenderer. Use Debug Inspector to "
                                  "reset the SpriteRenderer's material list.",
                                  gameObject != nullptr ? gameObject->GetName() : "");
        return;
    }
    SharedSpriteRenderData* data = AcquireRenderData();
    if (data == nullptr)
        return;
    if (!HasMainThreadGfxDevice())
    {
        ThreadSharedObject::Release(data, kMemVertexData);
        return;
    }
    GfxDevice& device = GraphicsDeviceForMainThread();
    const uint32_t mask = GetSpriteChannelMask(channels.channelMask);
    const uint32_t stride = SpriteBatchVertexSize(mask);
    const uint32_t vertexCount = uint32_t(data->vertices.size());
    const uint32_t indexCount = uint32_t(data->indices.size());
    DynamicVBO& vbo = device.GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    if (!vbo.GetChunk(stride, vertexCount, indexCount, kPrimitiveTriangles, chunk))
    {
        ThreadSharedObject::Release(data, kMemVertexData);
        return;
    }
    Matrix4x4f matrix = Matrix4x4f::identity;
    ApplySpriteFlips(matrix, m_FlipX, m_FlipY);
    const ColorRGBA32 color = ConvertSpriteColor(m_Color);
    uint32_t packed;
    std::memcpy(&packed, &color, 4);
    uint8_t* vertices = static_cast<uint8_t*>(chunk.vbPtr);
    uint16_t* indices = static_cast<uint16_t*>(chunk.ibPtr);
    AppendSpriteToBatch(vertices, indices, mask, reinterpret_cast<const uint8_t*>(data->vertices.data()), matrix, packed,
                        vertexCount, data->indices.data(), indexCount, 0);
    vbo.ReleaseChunk(chunk, vertexCount, indexCount);
    if (m_CustomProperties != nullptr)
        ApplyRendererPropertiesShared(*m_CustomProperties);
    vbo.DrawChunk(chunk, channels, mask, GetSpriteVertexDeclaration(mask, channels), nullptr);
    ThreadSharedObject::Release(data, kMemVertexData);
}

void SpriteRenderer::RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                                    const ChannelAssigns& channels)
{
    if (count <= 0 || !HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GraphicsDeviceForMainThread();
    device.SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    const uint32_t mask = GetSpriteChannelMask(channels.channelMask);
    const uint32_t stride = SpriteBatchVertexSize(mask);
    VertexDeclaration* declaration = GetSpriteVertexDeclaration(mask, channels);
    GeometryJobData* jobs =
        static_cast<GeometryJobData*>(VELMO_MALLOC(kMemTempAlloc, sizeof(GeometryJobData) * kSpriteJobsPerDraw));

    InstanceID lastSpriteID = 0;
    Sprite* lastSprite = nullptr; // null too when the sprite has nothing to draw
    SharedSpriteRenderData* lastData = nullptr;
    uint32_t vertexCount = 0, indexCount = 0;
    int next = 0;
    while (next < count)
    {
        const GeometryJobHandle handle = device.AllocateGeometryJobHandle();
        const int firstNode = next;
        uint32_t vertexTotal = 0, indexTotal = 0;
        int jobCount = 0;
        SpriteJobRecord* record = nullptr;
        uint32_t recordVertices = 0, recordIndices = 0;
        auto closeRecord = [&]() {
            GeometryJobData& job = *new (&jobs[jobCount++]) GeometryJobData();
            job.handle = handle;
            job.output = &record->output;
            job.userData = record;
            job.vertexStride = stride;
            job.vertexCount = recordVertices;
            job.indexCount = recordIndices;
            record = nullptr;
            recordVertices = recordIndices = 0;
        };
        bool drawFull = false;
        for (; next < count && !drawFull; ++next)
        {
            // The nodes and their records are read in order; fetch a few ahead
            // for runs whose nodes are not adjacent.
            if (next + int(kSpritePrefetchDistance) < count)
                __builtin_prefetch(&queue.GetNode(nodeIndices[next + kSpritePrefetchDistance]).customDataOffset);
            const RenderNode& node = queue.GetNode(nodeIndices[next]);
            const SpriteNodeRecord* nodeRecord = FindSpriteNodeRecord(queue, node);
            // Runs often repeat one sprite: resolve each ID once (nothing is
            // destroyed while the run is drawn).
            const InstanceID spriteID = nodeRecord != nullptr
                                            ? nodeRecord->sprite
                                            : static_cast<SpriteRenderer*>(node.renderer)->m_Sprite.GetInstanceID();
            if (spriteID != lastSpriteID)
            {
                lastSpriteID = spriteID;
                lastSprite = ObjectCast<Sprite>(DereferenceInstanceID(spriteID));
                if (lastSprite != nullptr && !lastSprite->HasDrawableMesh())
                    lastSprite = nullptr;
                lastData = lastSprite != nullptr ? &lastSprite->GetRenderData() : nullptr;
                vertexCount = lastData != nullptr ? uint32_t(lastData->vertices.size()) : 0;
                indexCount = lastData != nullptr ? uint32_t(lastData->indices.size()) : 0;
            }
            if (lastSprite == nullptr)
                continue;
            SharedSpriteRenderData* data = lastData;
            if (vertexCount > kSpriteMaxBatchVertices)
            {
                // It can never share a draw: waiting for an empty one would
                // start every draw with it again.
                const SpriteRenderer* renderer = static_cast<const SpriteRenderer*>(node.renderer);
                GameObject* gameObject = renderer->GetGameObjectPtr();
                WarningStringObjectFormat(renderer->GetInstanceID(),
                                          "%s: its sprite has %u vertices, more than a sprite batch holds (%u); it is "
                                          "not drawn in a batch.",
                                          gameObject != nullptr ? gameObject->GetName() : "", vertexCount,
                                          unsigned(kSpriteMaxBatchVertices));
                continue;
            }
            if (vertexTotal + vertexCount > kSpriteMaxBatchVertices)
                break; // this node starts the next draw
            // One reference per run of a block within a record keeps it alive
            // for the job, without every sprite touching the shared count.
            const bool sameBlock = record != nullptr && record->sprites[record->count - 1].data == data;
            if (!sameBlock)
                data = lastSprite->AcquireRenderData();
            if (record == nullptr)
                record = NewSpriteJobRecord(vertexTotal, mask);
            SpriteJobSprite& sprite = record->sprites[record->count++];
            sprite.data = data;
            sprite.node = &node;
            sprite.record = nodeRecord;
            sprite.ownsReference = !sameBlock;
            recordVertices += vertexCount;
            recordIndices += indexCount;
            vertexTotal += vertexCount;
            indexTotal += indexCount;
            if (record->count == kSpritesPerJob)
            {
                closeRecord();
                drawFull = jobCount == kSpriteJobsPerDraw;
            }
        }
        if (record != nullptr)
            closeRecord();
        if (jobCount == 0)
        {
            device.EndGeometryJob(handle); // hand the unused handle back
            continue;
        }
        DynamicVBOChunkHandle chunk;
        device.ScheduleDynamicVBOGeometryJobs(&FillSpriteJob, jobs, jobCount, kPrimitiveTriangles, &chunk);
        device.EndGeometryJob(handle);
        const BaseRenderer* first = queue.GetNode(nodeIndices[firstNode]).renderer;
        if (ShaderPropertySheet* properties = first->GetCustomProperties())
            ApplyRendererPropertiesShared(*properties);
        const DynamicVBODrawRange range = {stride, 0, vertexTotal, 0, indexTotal};
        device.GetDynamicVBO().DrawChunk(chunk, channels, mask, declaration, &range);
    }
    VELMO_FREE(kMemTempAlloc, jobs);
}

void RegisterSpriteRendererClassCallbacks()
{
    RegisterSpriteClassCallbacks();
    RegisterClassCallbacks(SpriteRenderer::kClassID, &InitializeSpriteRendererClass, nullptr, nullptr,
                           &CleanupSpriteRendererClass);
}
