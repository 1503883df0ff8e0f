/*
 * Draws sprites singly or in batches. Queueing a renderer copies its sprite ID, flips and colour
 * into a record beside the node; the batch path then groups neighbouring nodes of one sprite into
 * runs, cuts them into fill jobs and the jobs into draws, and lanes of threads write the
 * transformed vertices into one chunk. Each mesh block is held by a counted reference while it is
 * read. The texture and its texel size reach the shader through the renderer's property sheet,
 * which is rebuilt on load and when another sprite is set.
 */
#include "Runtime/Meshes/SpriteRenderer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GeometryJobLanes.h"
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
// Stays 0 until the graphics are initialised or an ID is set by hand; Reset puts whatever is here
// into the renderer's single material slot.
InstanceID s_DefaultSpriteMaterial = 0;
IAnimationBinding* s_SpriteBinding = nullptr;
// All null until filled in through GetSpriteRendererMaterialServices, so a use has to test the
// function pointer first.
SpriteRendererMaterialServices s_MaterialServices = {};

struct SpritePropertyNames
{
    int32_t mainTex, mainTexTexelSize, alphaTex;
};
const SpritePropertyNames& GetSpritePropertyNames()
{
    // Looked up on the first call and kept, so later sheet updates compare integers and do no
    // string lookup.
    static const SpritePropertyNames names = {FastPropertyName::IndexOf("_MainTex"),
                                              FastPropertyName::IndexOf("_MainTex_TexelSize"),
                                              FastPropertyName::IndexOf("_AlphaTex")};
    return names;
}

void LoadDefaultSpriteMaterial()
{
    Object* material = GetBuiltinResource(kClassMaterial, "Sprites-Default.mat");
    // A built-in material that is not found leaves the ID at 0, which the keyword loop in
    // UpdateSpriteProperties passes over.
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
    // Takes back the same function pointer that initialisation registered, so the event no longer
    // calls into a class that has been cleaned up.
    GetGlobalEventCallbacks().engineGraphicsInitialized.Unregister(&LoadDefaultSpriteMaterial);
    s_SpriteBinding = nullptr;
    s_DefaultSpriteMaterial = 0;
}

// What a sprite draw reads of its renderer, written beside the node when it
// is queued: a run reads these packed records in node order instead of
// every renderer object.
struct SpriteNodeRecord
{
    // The ID is enough to find where a run ends by plain comparison; it is resolved to an object
    // once per run.
    InstanceID sprite;
    uint8_t flipX;
    uint8_t flipY;
    uint8_t padding[2];
    ColorRGBAf color;
};
static_assert(sizeof(SpriteNodeRecord) % 8 == 0, "keeps the side buffer 8-byte aligned");

const SpriteNodeRecord* FindSpriteNodeRecord(const RenderNodeQueue& queue, const RenderNode& node)
{
    // An offset of 0xFFFFFFFF marks a node without a record; the callers then ask the renderer
    // itself.
    return node.customDataOffset != 0xFFFFFFFFu ? queue.GetSideData<SpriteNodeRecord>(node.customDataOffset) : nullptr;
}

// The matrix times the flip scale: the flipped axes' columns negated.
void ApplySpriteFlips(Matrix4x4f& matrix, bool flipX, bool flipY)
{
    // Negating a whole column mirrors the mesh about its pivot before the rest of the matrix acts:
    // with flipX a vertex at x 0.5 lands where one at -0.5 would have. Column 3, the translation,
    // is left alone, so the sprite stays in place.
    for (int row = 0; row < 4; ++row)
    {
        if (flipX)
            matrix.Get(row, 0) = -matrix.Get(row, 0);
        if (flipY)
            matrix.Get(row, 1) = -matrix.Get(row, 1);
    }
}

// Consecutive nodes of one sprite: one counted reference for all of them,
// released once every draw of the call has been filled. Null data: the
// nodes are skipped.
struct SpriteRun
{
    SharedSpriteRenderData* data;
    uint32_t firstNode; // into the call's node indices
    uint32_t vertexCount;
    uint32_t indexCount;
};

// Up to 64 drawn sprites of consecutive nodes, filled in one go by one
// thread, which reads each node's matrix and record itself.
struct SpriteFillJob
{
    const RenderNodeQueue* queue;
    const uint32_t* nodeIndices;
    const uint32_t* recordOffsets; // each node's customDataOffset, copied densely by the gather
    const SpriteRun* runs;
    uint32_t run;     // the run of beginNode
    uint32_t lastRun; // the last run the job reaches (later ones may still be written)
    uint32_t beginNode, endNode;
    uint32_t firstVertex; // where the job's vertices start in the draw
    uint32_t channelMask;
    // Sums over the job's drawn sprites, set when the job is closed; the lane offsets are laid out
    // from them.
    uint32_t vertexCount, indexCount;
    // Where the job's vertices and indices start in its lane's memory.
    uint32_t laneVertexByte, laneIndex;
};

// Walks nodes and runs in step. Both are in node order, so the run pointer only moves forward, and
// the two output cursors advance with each sprite drawn. The queue, the runs and the mesh blocks
// are only read, as other lanes read them too.
void FillSprites(const SpriteFillJob& fill, uint8_t* vertices, uint16_t* indices)
{
    const RenderNodeQueue& queue = *fill.queue;
    const SpriteRun* run = fill.runs + fill.run;
    const SpriteRun* lastRun = fill.runs + fill.lastRun;
    // Indices count from the start of the draw, not of the job. If the draw's earlier jobs hold
    // 256 vertices, this job's first sprite gets base 256.
    uint32_t vertexIndex = fill.firstVertex;
    // Runs of sprites mostly share one tint: convert it once per run.
    ColorRGBAf convertedColor;
    bool converted = false;
    uint32_t packed = 0;
    // Small sprites are prepared once per run; each node then costs its matrix.
    PreparedSprite prepared;
    const SpriteRun* preparedRun = nullptr;
    bool usePrepared = false;
    for (uint32_t n = fill.beginNode; n < fill.endNode; ++n)
    {
        // lastRun is tested first because run[1] may be read only below it. With runs starting at
        // nodes 0, 5 and 9, node 5 moves on to the second.
        while (run != lastRun && n >= run[1].firstNode)
            ++run;
        // A skipped node moves neither the cursors nor vertexIndex, which agrees with
        // RenderMultiple counting no vertices for it.
        if (run->data == nullptr)
            continue;
        // Looks ahead only inside the job: recordOffsets beyond endNode need not have been written
        // yet.
        if (n + kSpritePrefetchDistance < fill.endNode)
        {
            // The matrix may straddle two cache lines. The record's offset is
            // in the gather's dense copy, so the rest of the node is not read.
            const char* matrix =
                reinterpret_cast<const char*>(&queue.GetNode(fill.nodeIndices[n + kSpritePrefetchDistance]).worldMatrix);
            __builtin_prefetch(matrix);
            __builtin_prefetch(matrix + sizeof(Matrix4x4f) - 1);
            const uint32_t aheadOffset = fill.recordOffsets[n + kSpritePrefetchDistance];
            if (aheadOffset != 0xFFFFFFFFu)
                __builtin_prefetch(queue.GetSideData<SpriteNodeRecord>(aheadOffset));
        }
        const SharedSpriteRenderData& data = *run->data;
        const RenderNode& node = queue.GetNode(fill.nodeIndices[n]);
        const uint32_t recordOffset = fill.recordOffsets[n];
        ColorRGBAf color;
        bool flipX, flipY;
        // The record holds the values from when the node was queued; without one the renderer's
        // current values are used.
        if (recordOffset != 0xFFFFFFFFu)
        {
            const SpriteNodeRecord* record = queue.GetSideData<SpriteNodeRecord>(recordOffset);
            color = record->color;
            flipX = record->flipX != 0;
            flipY = record->flipY != 0;
        }
        else
        {
            const SpriteRenderer* renderer = static_cast<const SpriteRenderer*>(node.renderer);
            color = renderer->GetColor();
            flipX = renderer->GetFlipX();
            flipY = renderer->GetFlipY();
        }
        // Compares the bytes, so 0 and -0 count as different, which costs one more conversion and
        // nothing else. The flag covers the first drawn node, when convertedColor holds no value
        // yet.
        if (!converted || std::memcmp(&convertedColor, &color, sizeof(ColorRGBAf)) != 0)
        {
            const ColorRGBA32 color32 = ConvertSpriteColor(color);
            // The four colour bytes are taken as they lie in memory, because a batch vertex stores
            // them as one 32-bit word.
            std::memcpy(&packed, &color32, 4);
            convertedColor = color;
            converted = true;
        }
        // A refusal is remembered for the run as well, so a sprite too large to prepare is not
        // tried again at each of its nodes.
        if (run != preparedRun)
        {
            preparedRun = run;
            usePrepared = PrepareSpriteForBatch(prepared, fill.channelMask,
                                                reinterpret_cast<const uint8_t*>(data.vertices.data()), run->vertexCount,
                                                data.indices.data(), run->indexCount);
        }
        // The 16-bit base relies on RenderMultiple keeping a draw within kSpriteMaxBatchVertices;
        // raising that limit past what 16-bit indices can address would make the bases wrap.
        if (usePrepared)
            AppendPreparedSpriteToBatch(vertices, indices, prepared, node.worldMatrix, flipX, flipY, packed,
                                        uint16_t(vertexIndex));
        else
        {
            // The flips go into a copy, since the node's own matrix is shared and must stay as
            // queued. The prepared path gets the same result by toggling sign bits.
            Matrix4x4f matrix = node.worldMatrix;
            ApplySpriteFlips(matrix, flipX, flipY);
            AppendSpriteToBatch(vertices, indices, fill.channelMask,
                                reinterpret_cast<const uint8_t*>(data.vertices.data()), matrix, packed,
                                run->vertexCount, data.indices.data(), run->indexCount, uint16_t(vertexIndex));
        }
        vertexIndex += run->vertexCount;
    }
}

// Job entry point. Each fill carries its own offsets into the lane's memory, so a fill's place
// does not depend on when it is taken.
void FillSpriteLanes(GeometryJobData* job)
{
    RunGeometryJobLanes(job, [](const GeometryJobLane& lane, uint32_t taken) {
        uint8_t* vertices = static_cast<uint8_t*>(lane.output.vertices);
        uint16_t* indices = lane.output.indices;
        const SpriteFillJob& fill = static_cast<const SpriteFillJob*>(lane.userData)[taken];
        // With no output memory the fill is still taken but writes nothing.
        if (vertices != nullptr && indices != nullptr)
            FillSprites(fill, vertices + fill.laneVertexByte, indices + fill.laneIndex);
    });
}

// One draw of a shared chunk.
struct SpriteDraw
{
    // A position in the caller's nodeIndices, not a node index itself.
    int firstNode;
    uint32_t vertexTotal, indexTotal;
};

VertexDeclaration* GetSpriteVertexDeclaration(uint32_t mask, const ChannelAssigns& channels)
{
    // The first mask describes the vertices as written, the second what the pass reads.
    return GetPackedVertexDeclaration(mask, channels.channelMask);
}
} // namespace

SpriteRendererMaterialServices& GetSpriteRendererMaterialServices()
{
    return s_MaterialServices;
}

// Bits 0, 2 and 3 are set whatever is asked, as every batch vertex holds those channels. Tangents
// are kept only together with normals: a request of 0x82 gives 0x8F, but 0x80 gives just 0x0D.
// Bits 1 and 7 are also the batch flags, so the result can be passed straight to
// SpriteBatchVertexSize.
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
    // Converted as floats, before the rounding to 8 bits, so dark tints lose less. Alpha is a
    // blend weight and not a light value, so it is passed through unchanged.
    return ColorRGBAfToColorRGBA32(
        ColorRGBAf(GammaToLinearSpace(color.r), GammaToLinearSpace(color.g), GammaToLinearSpace(color.b), color.a));
}

SpriteRenderer::SpriteRenderer(MemoryLabel label) : Renderer(label, kRendererTypeSprite)
{
    // These are base class members, which a derived initializer list cannot set, hence the
    // assignments in the body.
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
    // A pass that remaps object references has no use for plain values, so the colour and flips
    // are compiled out for it.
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

void SpriteRenderer::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    // Loading writes m_Sprite directly and not through SetSprite, so the dirty mark and the
    // property sheet are brought up to date here.
    Super::InitializeAfterLoad(mode);
    SetDirty();
    UpdateSpriteProperties();
}

void SpriteRenderer::Reset()
{
    Super::Reset();
    // One slot, because Render draws subset 0 and answers any other with a warning.
    SetMaterialCount(1);
    SetMaterialInstanceIDAt(0, s_DefaultSpriteMaterial);
}

void SpriteRenderer::SetSprite(InstanceID sprite)
{
    // Compares IDs, not contents: setting the same sprite again does not refresh the sheet, even
    // if its texture has changed meanwhile. UpdateSpriteProperties has to be called for that.
    if (sprite == m_Sprite.GetInstanceID())
        return;
    m_Sprite.SetInstanceID(sprite);
    SetDirty();
    UpdateSpriteProperties();
}

void SpriteRenderer::SetFlipX(bool flip)
{
    // A flip changes the drawn matrix and the bounds but nothing in the property sheet, so unlike
    // SetSprite this needs no sheet update.
    m_FlipX = flip;
    SetDirty();
}

void SpriteRenderer::SetFlipY(bool flip)
{
    m_FlipY = flip;
    SetDirty();
}

// Copies what the shader needs from the sprite into the sheet, then switches the alpha keyword on
// the materials. When the sprite does not resolve, nothing will be drawn and the sheet is left as
// it was.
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
    // Texel size in x and y, data size in z and w. Without a texture both the ID and this vector
    // are zero, so nothing of the previous sprite's main texture remains.
    const Vector4f texelSize = texture != nullptr ? Vector4f(texture->GetTexelSizeX(), texture->GetTexelSizeY(),
                                                             float(texture->GetDataWidth()), float(texture->GetDataHeight()))
                                                  : Vector4f(0, 0, 0, 0);
    sheet.SetVector(names.mainTexTexelSize, texelSize, false);
    Texture2D* alpha = sprite->GetRD().alphaTexture.IsNull() ? nullptr : sprite->GetAlphaTexture();
    if (alpha != nullptr)
        sheet.AddTextureProperty(names.alphaTex, alpha->GetTextureID(), kTexDim2D);
    // Comes after the last change to the sheet, as a property added later would not be in the
    // hash.
    sheet.ComputeHash();

    // On the shared material itself: renderers sharing it with and without an
    // alpha texture disagree, and the last one updated wins.
    if (s_MaterialServices.setKeyword == nullptr)
        return;
    // The keyword is written in both directions: a sprite without an alpha texture also turns off
    // what an earlier sprite turned on. Empty slots and materials that no longer resolve are
    // passed over.
    for (int i = 0; i < GetMaterialCount(); ++i)
    {
        const InstanceID material = GetMaterial(i);
        if (material != 0 && DereferenceInstanceID(material) != nullptr)
            s_MaterialServices.setKeyword(material, "ETC1_EXTERNAL_ALPHA", alpha != nullptr);
    }
}

// The caller owns the returned reference and gives it back with ThreadSharedObject::Release and
// kMemVertexData. Null stands for a sprite that does not resolve as well as for one without a
// drawable mesh.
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
        // An empty box at the origin, which the world matrix turns into the point where the
        // transform stands.
        m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    // Takes the same flips as the draw, since a sprite whose pivot is off centre covers a
    // different area once mirrored.
    m_LocalAABB = sprite->GetSpriteBounds(Vector2f(0, 0), m_FlipX, m_FlipY);
}

void SpriteRenderer::UpdateTransformInfo()
{
    UpdateMatrixAndLocalBounds();
    // Sprites are drawn as if non-uniformly scaled and never mirrored.
    if (m_TransformDirty)
        m_TransformType = (m_TransformType & ~7u) | 2u;
    // Needs the matrix and the local box that the first call has just refreshed, and is computed
    // whether or not the transform was dirty.
    m_WorldAABB = TransformAABBSlow(m_LocalAABB, m_WorldMatrix);
}

int SpriteRenderer::AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag)
{
    const int index = Super::AddAsRenderNode(queue, sceneListIndex, indexInList, passTag);
    // A negative index means no node was queued, so no side bytes are spent on it.
    if (index < 0)
        return index;
    // The node keeps the offset and not the address, so the record is still found if the side
    // buffer moves. What the renderer changes after this point does not reach a batched draw of
    // the node.
    const uint32_t offset = queue.ReserveSideBytes(uint32_t(sizeof(SpriteNodeRecord)));
    *queue.GetSideData<SpriteNodeRecord>(offset) =
        SpriteNodeRecord{m_Sprite.GetInstanceID(), uint8_t(m_FlipX), uint8_t(m_FlipY), {0, 0}, m_Color};
    queue.GetNode(size_t(index)).customDataOffset = offset;
    return index;
}

// Draws one sprite through a chunk of its own. Only the flips are applied here and the vertices
// stay in local space, so the caller must have set the renderer's world matrix on the device;
// RenderMultiple, by contrast, writes world-space vertices.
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
    // From here on every return has to give this reference back, or the block would never be
    // freed.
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
    // Local copies, because the append advances its cursors and the chunk's own pointers must stay
    // at the start.
    uint8_t* vertices = static_cast<uint8_t*>(chunk.vbPtr);
    uint16_t* indices = static_cast<uint16_t*>(chunk.ibPtr);
    // The sprite is alone in its chunk, so base 0 lets its indices be copied unchanged.
    AppendSpriteToBatch(vertices, indices, mask, reinterpret_cast<const uint8_t*>(data->vertices.data()), matrix, packed,
                        vertexCount, data->indices.data(), indexCount, 0);
    // The chunk is closed with the counts actually written before the draw reads it, and the
    // properties are applied in between so that this draw sees them.
    vbo.ReleaseChunk(chunk, vertexCount, indexCount);
    if (m_CustomProperties != nullptr)
        ApplyRendererPropertiesShared(*m_CustomProperties);
    vbo.DrawChunk(chunk, channels, mask, GetSpriteVertexDeclaration(mask, channels), nullptr);
    ThreadSharedObject::Release(data, kMemVertexData);
}

// Works in rounds. Each gathers up to kSpriteDrawsPerChunk draws in node order, hands their fill
// jobs to the lanes, and issues the draws from the shared chunk before the next round begins. A
// run may span several jobs, draws and rounds, so runs, their references and the record offsets
// live for the whole call, while draws and fills are cleared each round.
void SpriteRenderer::RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                                    const ChannelAssigns& channels)
{
    if (count <= 0 || !HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GraphicsDeviceForMainThread();
    // The fills already multiply each vertex by its node's world matrix; any other matrix here
    // would transform the sprites twice.
    device.SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    const uint32_t mask = GetSpriteChannelMask(channels.channelMask);
    const uint32_t stride = SpriteBatchVertexSize(mask);
    VertexDeclaration* declaration = GetSpriteVertexDeclaration(mask, channels);
    // Several draws share one chunk and one job group: the workers are woken
    // once for all of them, and the calling thread fills beside them instead
    // of waiting between draws. The chunk holds at most kSpriteDrawsPerChunk
    // draws, so its size stays bounded.
    dynamic_array<SpriteDraw, kMemTempAlloc> draws;
    dynamic_array<SpriteFillJob, kMemTempAlloc> fills;
    draws.reserve(kSpriteDrawsPerChunk);
    // Lanes for the calling thread and each worker.
    const uint32_t threads = GetGeometryJobLaneThreads();
    dynamic_array<GeometryJobLane, kMemTempAlloc> lanes(threads);
    dynamic_array<GeometryJobData, kMemTempAlloc> laneJobs(threads);
    // At most a run per node; the array never moves while jobs read it.
    SpriteRun* runs = static_cast<SpriteRun*>(VELMO_MALLOC(kMemTempAlloc, sizeof(SpriteRun) * (size_t(count) + 1)));
    // Filled for skipped nodes too, so one position serves both nodeIndices and this array.
    uint32_t* recordOffsets = static_cast<uint32_t*>(VELMO_MALLOC(kMemTempAlloc, sizeof(uint32_t) * size_t(count)));
    runs[0] = SpriteRun{nullptr, 0, 0, 0}; // the nodes without a sprite before any other
    uint32_t runCount = 1;
    // Matches runs[0], so leading nodes with sprite ID 0 join that null run without a lookup.
    InstanceID lastSpriteID = 0;

    auto nodeSpriteID = [&](const RenderNode& node) {
        const SpriteNodeRecord* record = FindSpriteNodeRecord(queue, node);
        return record != nullptr ? record->sprite
                                 : static_cast<SpriteRenderer*>(node.renderer)->m_Sprite.GetInstanceID();
    };
    // Inlined by force: out of line, a function that only loads and
    // prefetches reads as pure to the compiler, and its calls are dropped.
    auto prefetchAhead = [&](int at) __attribute__((always_inline)) {
        // Both look-aheads must stay inside nodeIndices; the last nodes simply go without a
        // prefetch.
        if (at + int(2 * kSpritePrefetchDistance) < count)
        {
            // The offset first, the record once the offset has arrived.
            __builtin_prefetch(&queue.GetNode(nodeIndices[at + 2 * kSpritePrefetchDistance]).customDataOffset);
            const uint32_t aheadOffset = queue.GetNode(nodeIndices[at + kSpritePrefetchDistance]).customDataOffset;
            if (aheadOffset != 0xFFFFFFFFu)
                __builtin_prefetch(queue.GetSideData<SpriteNodeRecord>(aheadOffset));
        }
    };

    int next = 0;
    while (next < count)
    {
        draws.clear();
        fills.clear();
        while (next < count && draws.size() < kSpriteDrawsPerChunk)
        {
            SpriteDraw draw = {next, 0, 0};
            int drawJobs = 0;
            // Points into fills, which may move when it grows. It is null again before each new
            // entry is added, so it is never used across a growth.
            SpriteFillJob* fill = nullptr;
            uint32_t jobSprites = 0, jobVertices = 0, jobIndices = 0;
            // Completes the open job. The newest run may belong to a node that did not fit and
            // starts the next draw; its firstNode then equals endNode, so FillSprites never
            // reaches it.
            auto closeJob = [&](int endNode) {
                fill->endNode = uint32_t(endNode);
                fill->lastRun = runCount - 1;
                fill->vertexCount = jobVertices;
                fill->indexCount = jobIndices;
                ++drawJobs;
                fill = nullptr;
                jobSprites = jobVertices = jobIndices = 0;
            };
            bool drawFull = false;
            for (; next < count && !drawFull; ++next)
            {
                prefetchAhead(next);
                const RenderNode& node = queue.GetNode(nodeIndices[next]);
                recordOffsets[next] = node.customDataOffset;
                const InstanceID spriteID = nodeSpriteID(node);
                if (spriteID != lastSpriteID)
                {
                    // Nothing is destroyed while the call draws: each ID is
                    // resolved once per run.
                    lastSpriteID = spriteID;
                    SpriteRun& run = runs[runCount++];
                    run = SpriteRun{nullptr, uint32_t(next), 0, 0};
                    Sprite* sprite = ObjectCast<Sprite>(DereferenceInstanceID(spriteID));
                    if (sprite != nullptr && sprite->HasDrawableMesh())
                    {
                        const SharedSpriteRenderData& data = sprite->GetRenderData();
                        run.vertexCount = uint32_t(data.vertices.size());
                        run.indexCount = uint32_t(data.indices.size());
                        // The counts are stored before this test, so an oversized sprite is left
                        // with null data but a large vertexCount. That is how the warning below
                        // tells it from a missing sprite, whose count is 0.
                        if (run.vertexCount <= kSpriteMaxBatchVertices)
                            run.data = sprite->AcquireRenderData();
                    }
                }
                const SpriteRun& run = runs[runCount - 1];
                if (run.data == nullptr)
                {
                    if (run.vertexCount > kSpriteMaxBatchVertices)
                    {
                        // It can never share a draw: waiting for an empty one
                        // would start every draw with it again.
                        const SpriteRenderer* renderer = static_cast<const SpriteRenderer*>(node.renderer);
                        GameObject* gameObject = renderer->GetGameObjectPtr();
                        WarningStringObjectFormat(renderer->GetInstanceID(),
                                                  "%s: its sprite has %u vertices, more than a sprite batch holds (%u); "
                                                  "it is not drawn in a batch.",
                                                  gameObject != nullptr ? gameObject->GetName() : "", run.vertexCount,
                                                  unsigned(kSpriteMaxBatchVertices));
                    }
                    // A skipped node does not close the open job: it stays inside the job's range
                    // and FillSprites passes over it.
                    continue;
                }
                // A sprite that gets this far fits an empty draw, so the break happens only when
                // the draw already holds vertices, and the loop cannot stall. When the node is met
                // again its run is already open, so no second reference is taken.
                if (draw.vertexTotal + run.vertexCount > kSpriteMaxBatchVertices)
                    break; // this node starts the next draw
                if (fill == nullptr)
                {
                    fill = &fills.emplace_back();
                    fill->queue = &queue;
                    fill->nodeIndices = nodeIndices;
                    fill->recordOffsets = recordOffsets;
                    fill->runs = runs;
                    fill->run = runCount - 1;
                    fill->beginNode = uint32_t(next);
                    fill->firstVertex = draw.vertexTotal;
                    fill->channelMask = mask;
                }
                // The nodes after it of the same sprite, as many as the job and
                // the draw still take, in a tighter loop: runs are mostly long.
                const uint32_t jobRoom = kSpritesPerJob - jobSprites;
                // How many more whole sprites the draw can hold: room for 10 vertices takes two
                // sprites of 4. The test for 0 guards the division.
                const uint32_t drawRoom = run.vertexCount != 0
                                              ? (kSpriteMaxBatchVertices - draw.vertexTotal) / run.vertexCount
                                              : jobRoom;
                const uint32_t room = std::min(std::min(jobRoom, drawRoom), uint32_t(count - next));
                // Starts at 1 because the node at next has already passed the checks; each of the
                // three limits is at least 1 here.
                uint32_t taken = 1;
                for (; taken < room; ++taken)
                {
                    const int at = next + int(taken);
                    prefetchAhead(at);
                    const RenderNode& same = queue.GetNode(nodeIndices[at]);
                    if (nodeSpriteID(same) != spriteID)
                        break;
                    recordOffsets[at] = same.customDataOffset;
                }
                // Leaves next on the last node taken, as the loop's own ++next makes the final
                // step. With next 10 and taken 5, nodes 10 to 14 are in and next becomes 14; a job
                // closed inside the loop therefore ends at next + 1, which is 15.
                next += int(taken) - 1;
                jobVertices += taken * run.vertexCount;
                jobIndices += taken * run.indexCount;
                draw.vertexTotal += taken * run.vertexCount;
                draw.indexTotal += taken * run.indexCount;
                jobSprites += taken;
                if (jobSprites == kSpritesPerJob)
                {
                    closeJob(next + 1);
                    // A draw also ends after a fixed number of full jobs, even if more vertices
                    // would fit.
                    drawFull = drawJobs == int(kSpriteJobsPerDraw);
                }
            }
            // The last job is mostly a partial one. After the loop next is already past its nodes,
            // so it is the end as it stands.
            if (fill != nullptr)
                closeJob(next);
            // A stretch of nodes that were all skipped opens no job and so adds no draw.
            if (drawJobs != 0)
                draws.push_back(draw);
        }
        // Happens only when all the remaining nodes were skipped; next has then reached count and
        // the outer loop ends.
        if (fills.empty())
            continue;

        // The arrays stopped growing: the lanes may point into them now.
        const GeometryJobHandle handle = device.AllocateGeometryJobHandle();
        const uint32_t jobCount = uint32_t(fills.size());
        // No more lanes than jobs, so that no lane is set up without work.
        const uint32_t laneCount = std::min(threads, jobCount);
        for (uint32_t l = 0; l < laneCount; ++l)
        {
            // A lane's end is computed as the next lane's first, so neighbouring shares meet
            // without a gap or an overlap.
            const uint32_t first = GetGeometryJobLaneFirst(jobCount, l, laneCount);
            const uint32_t end = GetGeometryJobLaneFirst(jobCount, l + 1, laneCount);
            uint32_t vertices = 0, indices = 0;
            for (uint32_t j = first; j < end; ++j)
            {
                // Offsets restart at 0 in each lane. At a stride of 24, a job after one of 256
                // vertices starts at byte 6144.
                fills[j].laneVertexByte = vertices * stride;
                fills[j].laneIndex = indices;
                vertices += fills[j].vertexCount;
                indices += fills[j].indexCount;
            }
            SetUpGeometryJobLane(lanes.data(), l, laneCount, first, end, fills.data(), handle, stride, vertices,
                                 indices, laneJobs[l]);
        }
        DynamicVBOChunkHandle chunk;
        device.ScheduleDynamicVBOGeometryJobs(&FillSpriteLanes, laneJobs.data(), int(laneCount), kPrimitiveTriangles,
                                              &chunk);
        // The lanes, the fills and what they read are this frame's.
        EndGeometryJobOfThisFrame(device, handle);
        // Every job's vertices follow the previous job's (one stride), so
        // each draw starts where the one before it ended.
        uint32_t vertexBytes = 0, indexBytes = 0;
        for (const SpriteDraw& draw : draws)
        {
            // One property sheet serves the whole draw, so the nodes passed in one call must agree
            // on their properties.
            const BaseRenderer* first = queue.GetNode(nodeIndices[draw.firstNode]).renderer;
            if (ShaderPropertySheet* properties = first->GetCustomProperties())
                ApplyRendererPropertiesShared(*properties);
            // Each draw's indices start again from 0, and the byte offset moves them to its own
            // vertices. After a draw of 400 vertices and 600 indices at a stride of 24, the next
            // one begins at vertex byte 9600 and index byte 1200.
            const DynamicVBODrawRange range = {stride, vertexBytes, draw.vertexTotal, indexBytes, draw.indexTotal};
            device.GetDynamicVBO().DrawChunk(chunk, channels, mask, declaration, &range);
            vertexBytes += draw.vertexTotal * stride;
            indexBytes += draw.indexTotal * uint32_t(sizeof(uint16_t));
        }
    }
    // Waits until the last round, since a run can reach into later draws and the fills read its
    // block. A sprite that appears in two separate runs holds two references, and each is released
    // here.
    for (uint32_t r = 0; r < runCount; ++r)
        if (runs[r].data != nullptr)
            ThreadSharedObject::Release(runs[r].data, kMemVertexData);
    VELMO_FREE(kMemTempAlloc, recordOffsets);
    VELMO_FREE(kMemTempAlloc, runs);
}

void RegisterSpriteRendererClassCallbacks()
{
    // Registers the sprite class along with the renderer, so one call covers both.
    RegisterSpriteClassCallbacks();
    RegisterClassCallbacks(SpriteRenderer::kClassID, &InitializeSpriteRendererClass, nullptr, nullptr,
                           &CleanupSpriteRendererClass);
}
