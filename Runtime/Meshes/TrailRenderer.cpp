/*
 * Records where a moving object has been and draws those points as a camera-facing strip. A
 * transform message marks the trail moved and queues a refresh; the refresh expires old points,
 * may add one to a ring buffer and grows the bounds. For each camera, PrepareGeometryForCamera
 * copies the points and settings into job blocks, and the job builds the vertices and frees its
 * block. Trails of one batch share a chunk of the dynamic vertex buffer, each at its own offset,
 * and Render and RenderMultiple draw from there. The strip must therefore be prepared for the
 * current camera before it is drawn.
 */
#include "Runtime/Meshes/TrailRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsTypes.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Meshes/MeshDevice.h"
#include "Runtime/Meshes/SpriteBatch.h"
#include "Runtime/Serialize/MathTransfers.h"

namespace
{
constexpr uint32_t kTrailChannelMask = 0x0D; // position, colour, first texture coordinate
// 12 bytes of position, 4 of colour and 8 of texture coordinate, matching the channel mask and the
// offsets BuildTrailStrip writes.
constexpr uint32_t kTrailVertexSize = 24;
constexpr int kTrailBatch = 128;
constexpr FieldMetaFlags kTrailFieldFlags = 0x800;

TrailTimeServices s_TrailTime = {};

// The five colour stops as stored: "Gradient" with "m_Color[0]".."m_Color[4]".
struct TrailGradient
{
    // Points at the renderer's own m_Colors, so a reading transfer writes straight into the trail.
    // It needs five elements.
    ColorRGBA32* colors;
    static const char* GetTypeString() { return "Gradient"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[5] = {"m_Color[0]", "m_Color[1]", "m_Color[2]", "m_Color[3]", "m_Color[4]"};
        for (int i = 0; i < 5; ++i)
            transfer.Transfer(colors[i], kNames[i]);
    }
};

// One strip job: the parameters, then the points newest first.
struct TrailJobData
{
    GeometryJobOutput output; // the job's, as the rest: the threaded device's worker may run it after this frame
    TrailStripParams params;
    Vector3f points[1];
};

void FillTrailJob(GeometryJobData* job)
{
    TrailJobData* data = static_cast<TrailJobData*>(job->userData);
    // Without vertex memory there is nothing to build, but the block is still freed below. Two
    // vertices per point turn the vertex count back into the point count.
    if (job->output->vertices != nullptr)
        BuildTrailStrip(data->params, data->points, int(job->vertexCount / 2), static_cast<uint8_t*>(job->output->vertices));
    VELMO_FREE(kMemTempJobAlloc, data);
}

void InitializeTrailRendererClass()
{
    RegisterObjectClass<TrailRenderer>();
}

void PostInitializeTrailRendererClass()
{
    // From here on a transform change reaches the trail as a message. The callback in the next
    // line serves the culling's visible lists and also Render, which invokes the same slot with
    // itself alone.
    RegisterMessageHandler(kClassTrailRenderer, kOnTransformChanged, &TrailRenderer::TransformChanged, kMessageParamInt);
    GetGlobalEventCallbacks().visibleRenderers[kRendererTypeTrail].Register(&TrailRenderer::PrepareGeometryForCamera);
}

void CleanupTrailRendererClass()
{
    // Has to name the same slot and function as the registration.
    GetGlobalEventCallbacks().visibleRenderers[kRendererTypeTrail].Unregister(&TrailRenderer::PrepareGeometryForCamera);
}
} // namespace

TrailTimeServices& GetTrailTimeServices()
{
    return s_TrailTime;
}

// The upper bits of the key pick the stop and the next 8 bits the position towards the following
// one. Key 0x18000 gives i = 1 and f = 128, halfway between stops 1 and 2. The key must not exceed
// 262143 (0x3FFFF), which keeps i at 3 or less and i + 1 inside the five stops.
ColorRGBA32 EvaluateTrailColor(const ColorRGBA32* colors, uint32_t key)
{
    const uint32_t i = key >> 16;
    const int f = int((key >> 8) & 0xFF);
    const uint8_t* a = &colors[i].r;
    const uint8_t* b = &colors[i + 1].r;
    uint8_t out[4];
    // a + floor((b - a) * f / 256): the arithmetic shift rounds toward minus infinity.
    for (int c = 0; c < 4; ++c)
        out[c] = uint8_t(int(a[c]) + ((int(b[c]) - int(a[c])) * f >> 8));
    return ColorRGBA32(out[0], out[1], out[2], out[3]);
}

// Works in view space, where the camera is the origin. Each point is widened sideways by half the
// local width, at right angles to both the trail and the line of sight, and the two vertices are
// then taken back to world space. The output must hold 48 bytes per point.
void BuildTrailStrip(const TrailStripParams& params, const Vector3f* points, int count, uint8_t* output)
{
    const Matrix4x4f& V = params.worldToCamera;
    const Matrix4x4f& C = params.cameraToWorld;
    Vector3f direction(0, 0, 0);
    for (int i = 0; i < count; ++i)
    {
        const Vector3f P = V.MultiplyPoint3(points[i]);
        // Runs from the next older point to this one. The oldest point has no successor and reuses
        // the previous direction; a single point keeps the zero vector.
        if (i < count - 1)
            direction = P - V.MultiplyPoint3(points[i + 1]);
        // The x and y of the cross product of P and the direction. The z part is dropped, so both
        // vertices keep the point's view depth.
        float sx = P.y * direction.z - P.z * direction.y;
        float sy = P.z * direction.x - P.x * direction.z;
        const float lengthSquared = sx * sx + sy * sy;
        // Coinciding points, or a trail running straight along the line of sight, have no side
        // direction. Skipping the division avoids NaNs, and both vertices then fall on the point
        // itself.
        if (lengthSquared != 0.0f)
        {
            const float length = std::sqrt(lengthSquared);
            sx /= length;
            sy /= length;
        }
        // t is 0 at the newest point and 1 at the oldest, and the test avoids 0 / 0 for a single
        // point. With three points, a start width of 1 and an end width of 0, the middle one has t
        // = 0.5 and is moved 0.25 to each side.
        const float t = count > 1 ? float(i) / float(count - 1) : 0.0f;
        const float w = ((1.0f - t) * params.startWidth + t * params.endWidth) * 0.5f;
        const float ox = w * sx, oy = w * sy;
        const ColorRGBA32 color = EvaluateTrailColor(params.colors, uint32_t(t * 262143.0f));
        const Vector3f left = C.MultiplyPoint3(Vector3f(P.x - ox, P.y - oy, P.z));
        const Vector3f right = C.MultiplyPoint3(Vector3f(P.x + ox, P.y + oy, P.z));
        const float uvLeft[2] = {t, 1.0f}, uvRight[2] = {t, 0.0f};
        uint8_t* vertex = output + size_t(i) * 2 * kTrailVertexSize;
        std::memcpy(vertex, &left, 12);
        std::memcpy(vertex + 12, &color, 4);
        std::memcpy(vertex + 16, uvLeft, 8);
        std::memcpy(vertex + 24, &right, 12);
        std::memcpy(vertex + 36, &color, 4);
        std::memcpy(vertex + 40, uvRight, 8);
    }
}

TrailRenderer::TrailRenderer(MemoryLabel label)
    : Renderer(label, kRendererTypeTrail), m_Chunk(VELMO_NEW(DynamicVBOChunkHandle, kMemRenderer)()),
      m_CachedCamera(Matrix4x4f::identity)
{
    for (ColorRGBA32& color : m_Colors)
        color = ColorRGBA32(255, 255, 255, 255);
    // The last stop is fully transparent, so by default the old end of the trail fades out.
    m_Colors[4] = ColorRGBA32(255, 255, 255, 0);
}

TrailRenderer::~TrailRenderer()
{
    VELMO_DELETE(m_Chunk, kMemRenderer);
}

template<class TransferFunction>
void TrailRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // These fields hold no object references, so a pass that only remaps references can skip them.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_Time, "m_Time", kTrailFieldFlags);
        transfer.Transfer(m_StartWidth, "m_StartWidth", kTrailFieldFlags);
        transfer.Transfer(m_EndWidth, "m_EndWidth", kTrailFieldFlags);
        TrailGradient gradient{m_Colors};
        transfer.Transfer(gradient, "m_Colors", kTrailFieldFlags);
        transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
        transfer.Transfer(m_Autodestruct, "m_Autodestruct");
        if constexpr (TransferFunction::IsReading())
        {
            // If autodestruct is switched on later, the trail must first have two live points at a
            // refresh again before it can destroy its object.
            if (!m_Autodestruct)
                m_HasBeenActive = false;
        }
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(TrailRenderer)

void TrailRenderer::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Time = 5.0f;
    m_MinVertexDistance = 0.1f;
    for (ColorRGBA32& color : m_Colors)
        color = ColorRGBA32(255, 255, 255, 255);
    m_Colors[4] = ColorRGBA32(255, 255, 255, 0);
    // Counts as moved, so the first refresh with a transform records a point even if the object
    // stands still.
    m_TransformMoved = true;
    Clear();
}

void TrailRenderer::Clear()
{
    // An empty ring with a zero count sends the next AddPoint down its growing path.
    // m_HasBeenActive stays set, so an autodestruct trail that was active counts as finished at a
    // later refresh while the game is playing.
    m_Points.clear();
    m_Points.shrink_to_fit();
    m_Newest = m_Start = m_Count = 0;
}

const TrailPoint& TrailRenderer::GetPoint(int i) const
{
    // The index must be below m_Count. The ring may hold expired slots, which this doesn't check.
    return m_Points[size_t((m_Start + i) % int(m_Points.size()))];
}

void TrailRenderer::TransformChanged(Object* receiver, int, MessageData&)
{
    TrailRenderer* trail = static_cast<TrailRenderer*>(receiver);
    trail->SetTransformDirty();
    trail->m_TransformMoved = true;
    trail->RequestRefresh();
}

// The culling's walk defers a renderer that links itself again while it
// refreshes, and the frame never walks the deferred ones: a trail that moves,
// or that is drawn with points still to expire, goes back on the pending list
// so the next culling refreshes it.
void TrailRenderer::RequestRefresh()
{
    // Unlinking first matters: the trail may already be linked, and it has to be linked anew to
    // land on the pending list.
    SetPendingUpdate(false);
    SetPendingUpdate(true);
}

// Keeps m_Newest equal to (m_Start + m_Count - 1) modulo the ring size, also after points have
// expired. Slots freed by expiry are reused before the ring grows.
void TrailRenderer::AddPoint(const Vector3f& position, float now)
{
    const int ringSize = int(m_Points.size());
    if (m_Count == ringSize)
    {
        // Full (or empty): the live points move to the front in age order
        // and one slot is added behind them.
        dynamic_array<TrailPoint, kMemTempAlloc> live;
        live.resize(size_t(m_Count));
        // Growing changes the modulus, so a wrapped ring can't simply be extended. With 3 slots
        // and m_Start 1 the age order is 1, 2, 0; those points move to slots 0, 1, 2 and the new
        // one takes slot 3.
        for (int i = 0; i < m_Count; ++i)
            live[size_t(i)] = m_Points[size_t((m_Start + i) % ringSize)];
        m_Points.push_back(TrailPoint{Vector3f(0, 0, 0), 0.0f});
        for (int i = 0; i < m_Count; ++i)
            m_Points[size_t(i)] = live[size_t(i)];
        m_Start = 0;
        m_Newest = m_Count;
    }
    else
        m_Newest = (m_Newest + 1) % ringSize;
    ++m_Count;
    m_Points[size_t(m_Newest)] = TrailPoint{position, now};
}

void TrailRenderer::RefreshSceneRegistration()
{
    Super::RefreshSceneRegistration();
    // With an empty clock slot the time stays 0, and points stamped 0 don't expire while m_Time is
    // zero or more.
    const float now = float(s_TrailTime.gameTime != nullptr ? s_TrailTime.gameTime() : 0.0);
    // Points are stored in time order, so expiry stops at the first one still alive. With a
    // lifetime of 5, a point recorded at 2 goes once the clock passes 7. This runs before adding,
    // so the new point can reuse a freed slot.
    while (m_Count > 0 && now > m_Points[size_t(m_Start)].time + m_Time)
    {
        m_Start = (m_Start + 1) % int(m_Points.size());
        --m_Count;
    }
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    if (m_TransformMoved && transform != nullptr)
    {
        const Vector3f p = transform->GetPosition();
        // Compares squared distances, so 0.1 becomes 0.01 and no root is needed. An empty trail
        // takes the position at once, which also makes m_Newest valid for the bounds below.
        if (m_Count == 0 || SqrMagnitude(p - m_Points[size_t(m_Newest)].position) > m_MinVertexDistance * m_MinVertexDistance)
            AddPoint(p, now);
        const float h = std::max(m_StartWidth, m_EndWidth) / 2.0f;
        const Vector3f& newest = m_Points[size_t(m_Newest)].position;
        // The bounds only grow here; expired points don't shrink them. The margin is half the
        // larger width, the furthest a vertex can lie from its point.
        m_BoundsMin = Min(m_BoundsMin, newest - Vector3f(h, h, h));
        m_BoundsMax = Max(m_BoundsMax, newest + Vector3f(h, h, h));
        SetDirty();
    }
    // Two points are the least that can be drawn. Having been active keeps a trail that has only
    // just started from destroying its object.
    if (m_Count > 1)
        m_HasBeenActive = true;
    else if (m_Autodestruct && m_HasBeenActive && IsGamePlaying() && gameObject != nullptr)
        DestroyObjectDelayed(gameObject, -100.0f);
    SetPendingUpdate(true);
    // Cleared so that a refresh without a new move only expires points.
    m_TransformMoved = false;
}

void TrailRenderer::UpdateTransformInfo()
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    SetWorldMatrixFrom(transform);
    // The points are in world space already.
    m_WorldAABB = AABB((m_BoundsMin + m_BoundsMax) * 0.5f, (m_BoundsMax - m_BoundsMin) * 0.5f);
    if (transform != nullptr)
        m_LocalAABB = InverseTransformAABB(m_WorldAABB, transform->GetPosition(), transform->GetRotation());
    else
        m_LocalAABB = m_WorldAABB;
}

void TrailRenderer::PrepareGeometryForCamera(BaseRenderer** renderers, int count, Camera& camera)
{
    if (count <= 0 || !HasMainThreadGfxDevice())
        return;
    const Matrix4x4f V = camera.GetWorldToViewMatrix();
    const Matrix4x4f C = camera.GetCameraToWorldMatrix();
    GfxDevice& device = GraphicsDeviceForMainThread();
    DynamicVBO& vbo = device.GetDynamicVBO();
    GeometryJobData jobs[kTrailBatch];
    TrailRenderer* built[kTrailBatch];
    for (int first = 0; first < count; first += kTrailBatch)
    {
        const int end = std::min(count, first + kTrailBatch);
        const GeometryJobHandle handle = device.AllocateGeometryJobHandle();
        int jobCount = 0;
        uint32_t bytes = 0;
        for (int i = first; i < end; ++i)
        {
            TrailRenderer* trail = static_cast<TrailRenderer*>(renderers[i]);
            // Done before the skips below, so a trail whose strip is reused, or that has a single
            // point left, still gets refreshed and can expire.
            if (trail->m_Count > 0)
                trail->RequestRefresh();
            // Both must hold: the chunk must still be valid and the matrix identical bit for bit.
            // Another camera, or the same one moved, rebuilds the strip and replaces the cached
            // one.
            if (IsDynamicVBOChunkHandleValid(vbo, *trail->m_Chunk) &&
                std::memcmp(trail->m_CachedCamera.GetPtr(), V.GetPtr(), sizeof(float) * 16) == 0)
                continue; // this camera's strip exists already
            if (trail->m_Count < 2)
                continue;
            const size_t size = offsetof(TrailJobData, points) + sizeof(Vector3f) * size_t(trail->m_Count);
            TrailJobData* data = static_cast<TrailJobData*>(VELMO_MALLOC_ALIGNED(kMemTempJobAlloc, size, 16));
            data->output = GeometryJobOutput();
            TrailStripParams& params = data->params;
            // Settings and points are copied because the job may run later, while the trail goes
            // on changing.
            std::memcpy(params.colors, trail->m_Colors, sizeof(params.colors));
            params.worldToCamera = V;
            params.cameraToWorld = C;
            params.startWidth = trail->m_StartWidth;
            params.endWidth = trail->m_EndWidth;
            params.gradient = 1;
            const int ring = int(trail->m_Points.size());
            // The remainder can be negative, hence the second step: newest 1, k 3 and ring 4 give
            // -2, then 2. This walks from newest to oldest, the order BuildTrailStrip expects.
            for (int k = 0; k < trail->m_Count; ++k)
                data->points[k] = trail->m_Points[size_t(((trail->m_Newest - k) % ring + ring) % ring)].position;

            GeometryJobData& job = jobs[jobCount];
            job = GeometryJobData();
            job.handle = handle;
            job.output = &data->output;
            job.userData = data;
            job.vertexStride = kTrailVertexSize;
            job.vertexCount = uint32_t(2 * trail->m_Count);
            built[jobCount++] = trail;
            // The strips lie behind each other in the batch's chunk. After a first trail of 3
            // points, which takes 6 * 24 = 144 bytes, the second starts at 144.
            trail->m_VertexOffset = bytes;
            trail->m_CachedCamera = V;
            bytes += 2 * kTrailVertexSize * uint32_t(trail->m_Count);
        }
        if (jobCount == 0)
        {
            device.EndGeometryJob(handle); // hand the unused handle back
            continue;
        }
        DynamicVBOChunkHandle chunk;
        device.ScheduleDynamicVBOGeometryJobs(&FillTrailJob, jobs, jobCount, kPrimitiveTriangleStrip, &chunk);
        // The handle is known only after scheduling. The trails of the batch all get the same one
        // and differ by m_VertexOffset.
        for (int j = 0; j < jobCount; ++j)
            *built[j]->m_Chunk = chunk;
        device.EndGeometryJob(handle);
    }
}

void TrailRenderer::DrawStrip(const ChannelAssigns& channels)
{
    if (m_CustomProperties != nullptr)
        ApplyRendererPropertiesShared(*m_CustomProperties);
    // The vertex count comes from the current m_Count, so the points must not have changed since
    // the strip was built.
    const DynamicVBODrawRange range = {kTrailVertexSize, m_VertexOffset, uint32_t(2 * m_Count), 0, 0};
    GraphicsDeviceForMainThread().GetDynamicVBO().DrawChunk(
        *m_Chunk, channels, kTrailChannelMask, GetPackedVertexDeclaration(kTrailChannelMask, channels.channelMask), &range);
}

void TrailRenderer::Render(int, const ChannelAssigns& channels)
{
    if (m_Count < 2 || !HasMainThreadGfxDevice())
        return;
    // The strip's vertices are in world space already, so the object's own matrix must not be
    // applied.
    GraphicsDeviceForMainThread().SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    if (Camera* camera = GetRenderManager().GetCurrentCamera())
    {
        BaseRenderer* self = this;
        // Makes sure the strip belongs to this camera. If it was built during culling, the cache
        // check makes this a cheap skip.
        GetGlobalEventCallbacks().visibleRenderers[kRendererTypeTrail].Invoke(&self, 1, *camera);
    }
    DrawStrip(channels);
}

// Builds nothing: the strips must have been prepared for the current camera. The world matrix is
// set once because it is the identity for each trail.
void TrailRenderer::RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                                   const ChannelAssigns& channels)
{
    if (count <= 0 || !HasMainThreadGfxDevice())
        return;
    GraphicsDeviceForMainThread().SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    for (int i = 0; i < count; ++i)
    {
        TrailRenderer* trail = static_cast<TrailRenderer*>(queue.GetNode(nodeIndices[i]).renderer);
        if (trail->m_Count > 1)
            trail->DrawStrip(channels);
    }
}

void RegisterTrailRendererClassCallbacks()
{
    RegisterClassCallbacks(TrailRenderer::kClassID, &InitializeTrailRendererClass, &PostInitializeTrailRendererClass,
                           nullptr, &CleanupTrailRendererClass);
}
