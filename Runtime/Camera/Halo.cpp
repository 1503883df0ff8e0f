/*
 * Keeps the list of halos and turns those a camera can see into one triangle strip per render.
 * Lights feed the list by handle through UpdateLightHalo. For a draw, RenderRenderable lets
 * GatherDrawn move the halos into view space and filter them, has FillHalosOnGeometryJobs write
 * the vertices, and then draws the chunk with identity matrices. The vertex count of the draw, the
 * size of the lanes and the layout written by FillHaloVertices have to agree. The manager is a
 * single global that exists between InitializeHaloManager and CleanupHaloManager.
 */
#include "Runtime/Camera/Halo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>
#include <emmintrin.h>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/ViewEffectVertices.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GeometryJobLanes.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
HaloManager* s_HaloManager = nullptr;

// FillHaloVertices writes raw floats at this stride while the draw uses the declaration of
// ViewEffectVertex, so a size mismatch would garble every vertex after the first.
static_assert(sizeof(ViewEffectVertex) == kHaloVertexSize, "halo vertex layout");

// The halos of one fill; lane jobs fill batches of 64 of them.
struct HaloFill
{
    // Borrowed from the caller, so the array must stay alive and unchanged until the jobs have
    // finished.
    const Halo* halos;
    int count;
    bool linear;
};

void FillHaloLanes(GeometryJobData* job)
{
    RunGeometryJobLanes(job, [](const GeometryJobLane& lane, uint32_t batch) {
        const HaloFill& fill = *static_cast<const HaloFill*>(lane.userData);
        uint8_t* vertices = static_cast<uint8_t*>(lane.output.vertices);
        if (vertices == nullptr)
            return;
        // Every batch before the last is full, so a batch's vertices start
        // a whole number of full batches into its lane.
        const int first = int(batch) * kHalosPerBatch;
        // The source index counts from the first halo of the fill, the target index from the start
        // of the lane. For batch 3 in a lane whose firstJob is 2, reading starts at halo 192 and
        // writing at lane halo 64, which is byte 64 * 21 * 24 = 32256.
        const size_t laneHalos = size_t(batch - lane.firstJob) * kHalosPerBatch;
        FillHaloVertices(fill.halos + first, std::min<int>(kHalosPerBatch, fill.count - first), fill.linear,
                         vertices + laneHalos * kHaloVerticesPerHalo * kHaloVertexSize);
    });
}

} // namespace

// Expects z at or in front of -s, which GatherDrawn ensures; nearer to the camera the result would
// fall below 1. A size of 0 takes the early return for such a z, so there is no division by zero.
int HaloFadeFactor(float z, float s)
{
    if (z <= -2.0f * s)
        return 256;
    // Rounds a 0 to 255 ramp to the nearest integer and adds 1. At z = -1.5s this is floor(382.5 -
    // 255 + 0.5) + 1 = 129, at -s it is 1, and at -2s it is 256, so it meets the early return
    // without a jump.
    return int(std::floor(-255.0f * z / s - 255.0f + 0.5f)) + 1;
}

namespace
{
// The halo's colour after the near fade and, with a table, the gamma-to-linear
// conversion of r, g and b.
uint32_t HaloVertexColor(const Halo& halo, const uint8_t* toLinear)
{
    const float z = halo.viewPosition.z, s = halo.size;
    ColorRGBA32 c = halo.color;
    if (z > -2.0f * s)
    {
        // A factor of 256 would leave a byte unchanged after the shift by 8, while 129 turns 200
        // into 100.
        const int k = HaloFadeFactor(z, s);
        c = ColorRGBA32(uint8_t((c.r * k) >> 8), uint8_t((c.g * k) >> 8), uint8_t((c.b * k) >> 8),
                        uint8_t((c.a * k) >> 8));
    }
    // Comes after the fade, so the fade works on the gamma bytes; swapping the two steps would
    // change the brightness of near halos. Alpha is not converted.
    if (toLinear != nullptr)
        c = ColorRGBA32(toLinear[c.r], toLinear[c.g], toLinear[c.b], c.a);
    return c.GetUInt32();
}

// Lane picks for _mm_shuffle_ps: lanes i and j of the first operand, then
// lanes 0 and 1 of the second.
constexpr int PickXY(int i, int j)
{
    // _MM_SHUFFLE takes the highest lane first, hence the reversed order. PickXY(2, 1) yields a2,
    // a1, b0, b1.
    return _MM_SHUFFLE(1, 0, j, i);
}

// Texture coordinates of R0 to R7, beginning at the middle of the left edge. They must keep the
// same order as ring in FillHaloVertices. The last two floats of a row are padding that is never
// stored, and the alignment is required by _mm_load_ps.
alignas(16) const float kRingUV[8][4] = {
    {0.0f, 0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 0.5f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
};
} // namespace

// The strip is C, C, then (Ri, C) for R0..R7 and R0 again, then C: ten
// 48-byte vertex pairs and one vertex. Every pair ends in the centre's
// z, colour and texture coordinate, so each pair is three 16-byte stores of
// which the last is the same for the whole halo.
void FillHaloVertices(const Halo* halos, int count, bool linear, uint8_t* out)
{
    const uint8_t* toLinear = linear ? GammaToLinearBytesTable() : nullptr;
    const __m128 half = _mm_set1_ps(0.5f);
    // XOR with these sign bits turns s, s, s, s into -s, -s, s, s.
    const __m128 lowSigns = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, INT32_MIN, 0, 0));
    const __m128 xLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
    float* f = reinterpret_cast<float*>(out);
    // One halo takes 21 * 24 / 4 = 126 floats.
    for (int h = 0; h < count; ++h, f += kHaloVerticesPerHalo * kHaloVertexSize / sizeof(float))
    {
        const Halo& halo = halos[h];
        const float z = halo.viewPosition.z, s = halo.size;
        // The packed colour travels as raw bits in a float lane. It may be moved and shuffled, but
        // arithmetic on that lane would corrupt it.
        const __m128 c = _mm_castsi128_ps(_mm_cvtsi32_si128(int(HaloVertexColor(halo, toLinear))));
        const __m128 xy = _mm_unpacklo_ps(_mm_set_ss(halo.viewPosition.x), _mm_set_ss(halo.viewPosition.y));
        const __m128 xyxy = _mm_movelh_ps(xy, xy);
        // x - s, y - s, x + s, y + s (adding -s is exactly subtracting s).
        const __m128 corners = _mm_add_ps(xyxy, _mm_xor_ps(_mm_set1_ps(s), lowSigns));
        // x - s, y, x + s, y and x, y - s, x, y + s.
        const __m128 sides = _mm_or_ps(_mm_and_ps(xLanes, corners), _mm_andnot_ps(xLanes, xyxy));
        const __m128 ends = _mm_or_ps(_mm_and_ps(xLanes, xyxy), _mm_andnot_ps(xLanes, corners));
        const __m128 zc = _mm_unpacklo_ps(_mm_set_ss(z), c);
        // The camera looks along negative z, so adding a third of the size lifts the centre
        // towards it and makes the disc a shallow cone. With z = -10 and s = 3 the centre lies at
        // -9.001.
        const __m128 centreZC = _mm_unpacklo_ps(_mm_set_ss(z + 0.333f * s), c);
        const __m128 centreFront = _mm_movelh_ps(xyxy, centreZC); // x, y, cz, c
        const __m128 pairTail = _mm_movelh_ps(centreZC, half);     // cz, c, 0.5, 0.5

        const __m128 ring[8] = {
            _mm_shuffle_ps(sides, zc, PickXY(0, 1)),   _mm_shuffle_ps(corners, zc, PickXY(0, 1)),
            _mm_shuffle_ps(ends, zc, PickXY(0, 1)),    _mm_shuffle_ps(corners, zc, PickXY(2, 1)),
            _mm_shuffle_ps(sides, zc, PickXY(2, 3)),   _mm_shuffle_ps(corners, zc, PickXY(2, 3)),
            _mm_shuffle_ps(ends, zc, PickXY(2, 3)),    _mm_shuffle_ps(corners, zc, PickXY(0, 3)),
        };
        // The strip opens with the centre twice and closes with it twice. Where two halos meet,
        // the triangles between them therefore repeat a vertex and have no area, which lets many
        // halos share one strip.
        _mm_storeu_ps(f + 0, centreFront);
        _mm_storeu_ps(f + 4, _mm_movelh_ps(half, xyxy));
        _mm_storeu_ps(f + 8, pairTail);
        float* pair = f + 12;
        // Nine rounds for eight rim points: at i = 8 the mask wraps to R0 and closes the ring.
        // Triangles such as R0, C, R1 are visible; those in between, such as C, R1, C, have no
        // area.
        for (int i = 0; i < 9; ++i, pair += 12)
        {
            _mm_storeu_ps(pair + 0, ring[i & 7]);
            _mm_storeu_ps(pair + 4, _mm_movelh_ps(_mm_load_ps(kRingUV[i & 7]), xyxy));
            _mm_storeu_ps(pair + 8, pairTail);
        }
        _mm_storeu_ps(pair, centreFront);
        // Writes just the 8 bytes that are left of the last vertex. A full 16-byte store would run
        // past the halo, into the next one or beyond the lane's memory.
        _mm_storel_pi(reinterpret_cast<__m64*>(pair + 4), half);
    }
}

void FillHalosOnGeometryJobs(GfxDevice& device, const Halo* halos, int count, bool linear,
                             DynamicVBOChunkHandle& chunk)
{
    if (count <= 0)
        return;
    // Rounds up, so 130 halos make 3 batches of 64, 64 and 2.
    const uint32_t batchCount = uint32_t((count + kHalosPerBatch - 1) / kHalosPerBatch);
    const uint32_t laneCount = GetGeometryJobLaneCount(batchCount);
    dynamic_array<GeometryJobLane, kMemTempAlloc> lanes(laneCount);
    dynamic_array<GeometryJobData, kMemTempAlloc> laneJobs(laneCount);
    const HaloFill fill = {halos, count, linear};
    // All lanes share this handle, so ending it once below covers the whole fill.
    const GeometryJobHandle handle = device.AllocateGeometryJobHandle();
    for (uint32_t l = 0; l < laneCount; ++l)
    {
        const uint32_t first = GetGeometryJobLaneFirst(batchCount, l, laneCount);
        const uint32_t end = GetGeometryJobLaneFirst(batchCount, l + 1, laneCount);
        // Cutting the end at count makes a lane short only if it holds the last batch. With 130
        // halos, a lane over batches 1 and 2 gets min(192, 130) - 64 = 66 halos, or 1386 vertices.
        const int laneHalos = std::min<int>(int(end) * kHalosPerBatch, count) - int(first) * kHalosPerBatch;
        SetUpGeometryJobLane(lanes.data(), l, laneCount, first, end, &fill, handle, kHaloVertexSize,
                             uint32_t(kHaloVerticesPerHalo * laneHalos), 0, laneJobs[l]);
    }
    device.ScheduleDynamicVBOGeometryJobs(&FillHaloLanes, laneJobs.data(), int(laneCount), kPrimitiveTriangleStrip,
                                          &chunk);
    // The lanes and the fill are this frame's.
    EndGeometryJobOfThisFrame(device, handle);
}

HaloManager::HaloManager() = default;

HaloManager::~HaloManager() = default;

int32_t HaloManager::AddHalo()
{
    Halo halo;
    halo.position = Vector3f(0.0f, 0.0f, 0.0f);
    halo.viewPosition = Vector3f(0.0f, 0.0f, 0.0f);
    halo.color = ColorRGBA32(0, 0, 0, 255);
    halo.size = 1.0f;
    // Handles start at 1, which leaves 0 free to mean that a light has no halo. New halos go to
    // the back and erasing keeps the order, so the last handle is the highest. Removing that halo
    // makes its number available again, so a holder has to forget a handle once it is removed.
    halo.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    halo.layerMask = 1;
    m_Halos.push_back(halo);
    return halo.handle;
}

// The pointer is good until a halo is added or removed, since either can move the records.
const Halo* HaloManager::FindHalo(int32_t handle) const
{
    for (const Halo& halo : m_Halos)
        if (halo.handle == handle)
            return &halo;
    return nullptr;
}

void HaloManager::UpdateHalo(int32_t handle, const Vector3f& position, ColorRGBA32 color, uint32_t layerMask, Object*,
                             float size)
{
    Halo* halo = const_cast<Halo*>(FindHalo(handle));
    // A handle that is no longer in the list is ignored.
    if (halo == nullptr)
        return;
    halo->position = position;
    halo->color = color;
    halo->layerMask = layerMask;
    halo->size = size;
}

void HaloManager::RemoveHalo(int32_t handle)
{
    auto it = std::find_if(m_Halos.begin(), m_Halos.end(), [handle](const Halo& h) { return h.handle == handle; });
    if (it != m_Halos.end())
        m_Halos.erase(it);
}

void HaloManager::AddAsRenderNode(RenderNodeQueue& queue, Camera&)
{
    RenderNode& node = queue.PushNode();
    // Gives the fields not set below a known value of zero, so it has to come before the
    // assignments.
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    node.sceneListIndex = -1;
    node.reserved = 1; // from a camera renderable, not a renderer
}

int HaloManager::GatherDrawn(Camera& camera, dynamic_array<Halo>& drawn)
{
    drawn.clear();
    // Room for every halo up front: no regrowing while gathering each frame.
    drawn.reserve(m_Halos.size());
    const Matrix4x4f& view = camera.GetWorldToViewMatrix();
    const uint32_t mask = camera.GetCullingMask();
    for (Halo& halo : m_Halos)
    {
        halo.viewPosition = view.MultiplyPoint3(halo.position);
        // A halo is kept when its centre lies at least its own size in front of the camera and its
        // layer is in the culling mask. With size 3, z = -5 passes and z = -2 does not. This also
        // keeps the fade factor at 1 or more.
        if (halo.viewPosition.z <= -halo.size && (halo.layerMask & mask) != 0)
            drawn.push_back(halo);
    }
    return int((drawn.size() + kHalosPerBatch - 1) / kHalosPerBatch);
}

void HaloManager::RenderRenderable(Camera& camera, const CullResults& results)
{
    if (m_Halos.empty() || results.replacementShader != nullptr || !HasMainThreadGfxDevice())
        return;
    CameraRenderingServices& services = GetCameraRenderingServices();
    // Made on the first render that needs it and kept afterwards. If creation fails, the next
    // render tries again.
    if (m_Material == nullptr && services.createMaterialForShader != nullptr)
        m_Material = services.createMaterialForShader("Hidden/Internal-Halo");
    if (m_Material == nullptr)
        return;
    dynamic_array<Halo> drawn;
    const int batchCount = GatherDrawn(camera, drawn);
    if (batchCount == 0)
        return;
    GfxDevice& device = GetGfxDevice();
    DynamicVBOChunkHandle chunk;
    FillHalosOnGeometryJobs(device, drawn.data(), int(drawn.size()), IsActiveColorSpaceLinear(), chunk);

    // Both matrices are put back at the end whether or not the pass could be set, so what the
    // camera draws next is unaffected.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    // The vertices are in view space.
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    ChannelAssigns channels;
    // A successful setPass also fills in channels, which the draw below needs.
    if (services.setPass != nullptr && services.setPass(m_Material->GetInstanceID(), 0, GetShaderPassContext(), channels))
    {
        const DynamicVBODrawRange range = {kHaloVertexSize, 0, uint32_t(kHaloVerticesPerHalo * drawn.size()), 0, 0};
        device.GetDynamicVBO().DrawChunk(chunk, channels, kViewEffectChannelMask,
                                         device.GetVertexDeclaration(GetViewEffectVertexLayout()), &range);
    }
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

void InitializeHaloManager()
{
    // A repeated call keeps the existing manager and does not register it twice.
    if (s_HaloManager != nullptr)
        return;
    s_HaloManager = new HaloManager();
    if (HasRenderManager())
        GetRenderManager().AddCameraRenderable(s_HaloManager, kHaloRenderQueue);
}

void CleanupHaloManager()
{
    if (s_HaloManager == nullptr)
        return;
    // Unregistering comes before the delete, otherwise the render manager would be left with a
    // dangling pointer.
    if (HasRenderManager())
        GetRenderManager().RemoveCameraRenderable(s_HaloManager);
    delete s_HaloManager;
    s_HaloManager = nullptr;
}

HaloManager* GetHaloManager()
{
    return s_HaloManager;
}

void UpdateLightHalo(Light& light, float s)
{
    HaloManager* manager = GetHaloManager();
    if (manager == nullptr)
        return;
    GameObject* owner = light.GetGameObjectPtr();
    if (light.GetDrawHalo() && owner != nullptr && owner->IsActiveInHierarchy() && light.GetEnabled())
    {
        if (light.GetHaloHandle() == 0)
            light.SetHaloHandle(manager->AddHalo());
        const ColorRGBAf lc = light.GetColor();
        // The strength is converted to gamma before it scales the colour. With strength 1 and
        // intensity 0.5, g is 0.5 and a red of 0.8 becomes 0.4.
        const float g = LinearToGammaSpace(s) * light.GetIntensity();
        const ColorRGBA32 color(UnitFloatToByte(lc.r * g), UnitFloatToByte(lc.g * g), UnitFloatToByte(lc.b * g),
                                UnitFloatToByte(lc.a * g));
        Transform* transform = owner->GetTransformComponent();
        const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
        // The layer becomes a single bit to test against the camera's culling mask, so layer 5
        // gives 32. Masking with 31 keeps the shift within the 32-bit value.
        manager->UpdateHalo(light.GetHaloHandle(), position, color, 1u << (owner->GetLayer() & 31), &light,
                            s * light.GetRange());
    }
    else if (light.GetHaloHandle() != 0)
    {
        manager->RemoveHalo(light.GetHaloHandle());
        // Clearing the handle makes further calls on an inactive light do nothing and lets a later
        // activation add a new halo.
        light.SetHaloHandle(0);
    }
}
