/*
 * Keeps packed per-probe arrays for the render loops, chooses up to two cube probes and a weight
 * for a renderer's bounds, and re-renders realtime probes through one hidden camera. RenderProbe
 * turns a wish to update into requests, and Update drains them: the immediate list in full, the
 * time-sliced queue by one entry per call. A capture runs in a fixed order, faces, first
 * convolution, then finish, and the steps share a pooled target set that stays on the probe until
 * FinishProbe frees it. Probes are borrowed pointers, so they must be removed before they die. An
 * index stored in a probe holds until the next RebuildProbeData, which renumbers them.
 */
#include "Runtime/Camera/ReflectionProbes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/ReflectionCubemap.h"
#include "Runtime/Camera/ViewEffectVertices.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureDecodeValues.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
// Created on first demand by InitializeReflectionProbes and deleted by CleanupReflectionProbes;
// null outside that span, so the renderer lookup tests it.
ReflectionProbes* s_Manager = nullptr;
// Starts with null entries; the callers of these slots test for null and fall back to a built-in
// answer.
ReflectionProbeServices s_Services = {};
// Raised around the cube capture and lowered after it, so nested code can tell that a probe's
// faces are being drawn.
int s_CaptureCount = 0;

int ActiveColorSpace()
{
    // The hook is optional; without it colour space 0 goes into the pool key of AcquireTargetSet.
    int (*active)() = GetGfxDeviceHooks().getActiveColorSpace;
    return active != nullptr ? active() : 0;
}

Texture* ResolveTexture(InstanceID id)
{
    // The cast gives null for an ID that names some other kind of object, so callers handle a
    // missing and a mistyped texture alike.
    return id != 0 ? dynamic_cast<Texture*>(DereferenceInstanceID(id)) : nullptr;
}

Vector4f DecodeValues(const Texture* texture, float intensity)
{
    // With no texture there is no lightmap format to ask for, so format 0 in non-linear form
    // stands in, but the intensity still applies.
    if (texture == nullptr)
        return GetTextureDecodeValues(0, false, intensity);
    return GetTextureDecodeValues(texture->GetLightmapFormat(), IsActiveColorSpaceLinear(), intensity);
}

TextureID BlackCubeID()
{
    // Without a graphics device there are no built-in textures to name; ID 0 lets the arrays be
    // filled all the same.
    return HasMainThreadGfxDevice() ? GetBuiltinBlackCubeTextureID() : 0;
}

TextureID BlackTextureID()
{
    return HasMainThreadGfxDevice() ? GetBuiltinBlackTextureID() : 0;
}

// Full volume from half sizes: an extent of (1, 1, 1) gives 8. The floor of 1e-5 keeps the
// divisions in GetBlendInfo finite for flat or empty bounds.
float Volume(const Vector3f& extent)
{
    return std::max(8.0f * extent.x * extent.y * extent.z, 1e-5f);
}

// Volume of the overlap of two boxes; negative when they do not touch.
float IntersectionVolume(const AABB& a, const AABB& b)
{
    const Vector3f aMin = a.GetMin(), aMax = a.GetMax(), bMin = b.GetMin(), bMax = b.GetMax();
    float volume = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        // Per axis, the nearer of the two upper faces minus the farther of the two lower ones.
        // Ranges 0..4 and 3..9 give 4 - 3 = 1; ranges 0..2 and 3..9 give -1, and one such axis
        // settles the matter. Boxes that share just a face give 0, which is not a miss.
        const float size = std::min(aMax[axis], bMax[axis]) - std::max(aMin[axis], bMin[axis]);
        if (size < 0.0f)
            return -1.0f;
        volume *= size;
    }
    return volume;
}

// Shared faces count as inside, so two identical boxes are inside each other and the caller's
// order of tests decides.
bool BoxInside(const AABB& inner, const AABB& outer)
{
    const Vector3f iMin = inner.GetMin(), iMax = inner.GetMax(), oMin = outer.GetMin(), oMax = outer.GetMax();
    for (int axis = 0; axis < 3; ++axis)
        if (iMin[axis] < oMin[axis] || iMax[axis] > oMax[axis])
            return false;
    return true;
}

// One cube probe in the running for a renderer. The index points into m_CubeBounds and m_CubeData,
// not into m_Probes.
struct Candidate
{
    int index;
    // The overlap volume, floored at 1e-5, or 1 for a probe forced by the anchor.
    float weight;
    int importance;
    float distanceSq;
};

// Higher importance, then (clearly) larger overlap, then the nearer box.
bool Before(const Candidate& a, const Candidate& b)
{
    if (a.importance != b.importance)
        return a.importance > b.importance;
    // Squaring makes the test independent of sign. Overlaps closer than about 0.003 count as
    // equal: 1.000 against 1.002 gives 0.000004, below the limit, so distance decides.
    const float d = a.weight - b.weight;
    if (d * d > 1e-5f)
        return a.weight > b.weight;
    return a.distanceSq < b.distanceSq;
}

// Card scales are used as divisors, in FillEntries and for the camera's aspect, so zero and
// negative values are raised to 0.01.
Vector3f SafeScale(const Vector3f& s)
{
    return Vector3f(std::max(s.x, 0.01f), std::max(s.y, 0.01f), std::max(s.z, 0.01f));
}

Camera* FindCamera(GameObject& gameObject)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Camera* camera = dynamic_cast<Camera*>(gameObject.GetComponentPtrAtIndex(i)))
            return camera;
    return nullptr;
}

// Rounds the colour to steps of 1/255 and forces alpha to 1, whatever alpha the probe's background
// carries.
ColorRGBAf Quantised(const ColorRGBAf& c)
{
    auto q = [](float v) { return float(UnitFloatToByte(v)) / 255.0f; };
    return ColorRGBAf(q(c.r), q(c.g), q(c.b), 1.0f);
}
} // namespace

ReflectionProbeServices& GetReflectionProbeServices()
{
    return s_Services;
}

// World-space box around the probe, shifted by the offset but not rotated or scaled. Negative
// sizes are made positive, since a negative extent would turn minimum and maximum round and break
// the overlap tests.
AABB ReflectionProbe::GetBox() const
{
    return AABB(position + boxOffset, Vector3f(std::fabs(boxSize.x), std::fabs(boxSize.y), std::fabs(boxSize.z)) * 0.5f);
}

// Gives the default blend info valid contents at once, so a lookup before the first Update has
// something to copy.
ReflectionProbes::ReflectionProbes()
{
    ComputeDefaultBlendInfo();
}

// Frees what the manager owns: the pooled textures, the target sets and the hidden camera's game
// object. The probes belong to others and merely lose their pointer into the pool.
ReflectionProbes::~ReflectionProbes()
{
    // At shutdown the textures may have gone with every other object.
    for (ReflectionProbeTargetSet* set : m_Pool)
    {
        // Looks the textures up by the saved IDs, because the capture and temp pointers in the set
        // could already dangle here.
        for (InstanceID id : {set->captureID, set->tempID})
            if (Object* texture = FindObjectInMap(id))
                DestroySingleObject(texture);
        delete set;
    }
    // The sets were deleted just above, so a probe that outlives the manager must not keep
    // pointing at one.
    for (ReflectionProbe* probe : m_Probes)
        probe->targetSet = nullptr;
    if (Camera* camera = m_CaptureCamera != 0 ? dynamic_cast<Camera*>(FindObjectInMap(m_CaptureCamera)) : nullptr)
        if (GameObject* owner = camera->GetGameObjectPtr())
            DestroySingleObject(owner);
}

// Null and repeated probes are ignored. A new probe gets its index and array entry at the next
// RebuildProbeData, so GetBlendInfo cannot choose it before then.
void ReflectionProbes::AddProbe(ReflectionProbe* probe)
{
    if (probe != nullptr && !IsRegistered(probe))
        m_Probes.push_back(probe);
}

// Must run before a probe is destroyed, since the probe list and the requests hold plain pointers
// to it. An unregistered probe is left untouched.
void ReflectionProbes::RemoveProbe(ReflectionProbe* probe)
{
    auto it = std::find(m_Probes.begin(), m_Probes.end(), probe);
    if (it == m_Probes.end())
        return;
    m_Probes.erase(it);
    // An index of -1 makes FillEntries skip the probe from now on.
    probe->index = -1;
    auto drop = [probe](const ReflectionProbeRequest& r) { return r.probe == probe; };
    m_Immediate.erase(std::remove_if(m_Immediate.begin(), m_Immediate.end(), drop), m_Immediate.end());
    m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(), drop), m_Queue.end());
    // A capture may be half done; its target set goes back to the pool for another probe to use.
    if (probe->targetSet != nullptr)
        probe->targetSet->free = true;
    probe->targetSet = nullptr;
    probe->pending = false;
    // Probes behind the removed one move down, so their indices and the packed arrays have to be
    // made again together.
    RebuildProbeData();
}

bool ReflectionProbes::IsRegistered(const ReflectionProbe* probe) const
{
    return std::find(m_Probes.begin(), m_Probes.end(), probe) != m_Probes.end();
}

void ReflectionProbes::SetDefaultReflection(InstanceID texture, float intensity)
{
    m_DefaultTexture = texture;
    m_DefaultIntensity = intensity;
    // The default texture is baked into the default blend info, which the rebuild computes afresh.
    RebuildProbeData();
}

// With no usable default texture the values come from the built-in black cube, to match the
// texture ID that ComputeDefaultBlendInfo picks in that case.
Vector4f ReflectionProbes::GetDefaultReflectionDecodeValues() const
{
    Texture* texture = ResolveTexture(m_DefaultTexture);
    if (texture == nullptr && HasMainThreadGfxDevice())
        texture = static_cast<Texture*>(GetBuiltinBlackCube());
    return DecodeValues(texture, m_DefaultIntensity);
}

void ReflectionProbes::InitBlendInfo(ReflectionProbeBlendInfo& info)
{
    std::memset(&info, 0, sizeof(info));
}

// Fills both entries with the same default reflection. GetBlendInfo starts from a copy and
// overwrites the entries it has probes for, so with a single probe the second entry remains the
// default and the weight fades towards it.
void ReflectionProbes::ComputeDefaultBlendInfo()
{
    InitBlendInfo(m_DefaultBlendInfo);
    Texture* texture = ResolveTexture(m_DefaultTexture);
    const TextureID id = texture != nullptr ? texture->GetTextureID() : BlackCubeID();
    const Vector4f decode = GetDefaultReflectionDecodeValues();
    const float inf = std::numeric_limits<float>::infinity();
    for (ReflectionProbeBlendEntry& entry : m_DefaultBlendInfo.entries)
    {
        entry.boxCenter = Vector3f(0.0f, 0.0f, 0.0f);
        // An unbounded box, so the default applies everywhere; box projection stays off because
        // such a box has no walls to project onto.
        entry.boxExtent = Vector3f(inf, inf, inf);
        entry.texture = id;
        entry.decode = decode;
        entry.position = Vector3f(0.0f, 0.0f, 0.0f);
        entry.boxProjection = 0.0f;
    }
    // Both entries are equal, so the result is the same for any weight here.
    m_DefaultBlendInfo.weight = 0.0f;
}

Texture* ReflectionProbes::GetProbeTexture(const ReflectionProbe& probe) const
{
    switch (probe.mode)
    {
    case kReflectionProbeBaked:
        return ResolveTexture(probe.bakedTexture);
    case kReflectionProbeRealtime:
        // A texture that exists but has not received a finished capture is not shown; the black
        // cube stands in until FinishProbe sets the flag.
        if (probe.hasRealtimeTexture && probe.realtimeTexture != nullptr)
            return probe.realtimeTexture;
        return HasMainThreadGfxDevice() ? static_cast<Texture*>(GetBuiltinBlackCube()) : nullptr;
    case kReflectionProbeCustom:
        return ResolveTexture(probe.customTexture);
    default:
        ErrorStringFormat("Unknown probe mode: %d", probe.mode);
        return nullptr;
    }
}

Vector4f ReflectionProbes::GetProbeDecodeValues(const ReflectionProbe& probe) const
{
    return DecodeValues(GetProbeTexture(probe), probe.intensity);
}

// Writes one probe's slot in the packed arrays. RebuildProbeData calls it for the registered
// probes, and FinishProbe calls it alone so that a new capture shows without a full rebuild.
void ReflectionProbes::FillEntries(ReflectionProbe& probe)
{
    // A probe that has not been through a rebuild, or was removed, has no slot to write.
    if (probe.index < 0)
        return;
    const size_t index = size_t(probe.index);
    Texture* texture = GetProbeTexture(probe);
    const Vector4f decode = DecodeValues(texture, probe.intensity);
    // The size test protects against an index left over from another layout of the arrays.
    if (probe.type == kReflectionProbeCube && index < m_CubeData.size())
    {
        m_CubeBounds[index] = probe.GetBox();
        CubeReflectionProbeData& data = m_CubeData[index];
        data.texture = texture != nullptr ? texture->GetTextureID() : BlackCubeID();
        data.decode = decode;
        data.position = probe.position;
        data.boxProjection = probe.boxProjection ? 1.0f : 0.0f;
        data.importance = probe.importance;
    }
    else if (probe.type == kReflectionProbeCard && index < m_CardData.size())
    {
        const Vector3f scale = SafeScale(probe.lossyScale);
        // Six floats per card: position in the first three, forward in the last three. Card 2
        // therefore starts at float 12.
        float* frame = &m_CardFrames[index * 6];
        for (int i = 0; i < 3; ++i)
        {
            frame[i] = probe.position[i];
            frame[3 + i] = probe.forward[i];
        }
        CardReflectionProbeData& data = m_CardData[index];
        // Dividing the axis by the scale turns a dot product with it into card units: for a unit
        // axis and a scale of 4, a point 4 units along right comes out as 1.
        data.right = probe.right * (1.0f / scale.x);
        data.up = probe.up * (1.0f / scale.y);
        data.texture = texture != nullptr ? texture->GetTextureID() : BlackTextureID();
        data.decode = decode;
    }
}

// Rebuilds the packed arrays from m_Probes and renumbers the probes. Earlier indices, and
// references into the arrays, are invalid afterwards.
void ReflectionProbes::RebuildProbeData()
{
    m_CubeBounds.clear();
    m_CubeData.clear();
    m_CardFrames.clear();
    m_CardData.clear();
    m_CubeBounds.reserve(m_Probes.size());
    m_CubeData.reserve(m_Probes.size());
    m_CardFrames.reserve(m_Probes.size() * 6);
    m_CardData.reserve(m_Probes.size());
    ComputeDefaultBlendInfo();
    for (ReflectionProbe* probe : m_Probes)
    {
        if (probe->type == kReflectionProbeCube)
        {
            // Cubes and cards are counted apart: a cube, a card and another cube get the indices
            // 0, 0 and 1.
            probe->index = int32_t(m_CubeData.size());
            m_CubeBounds.push_back(AABB());
            m_CubeData.push_back(CubeReflectionProbeData());
        }
        else if (probe->type == kReflectionProbeCard)
        {
            probe->index = int32_t(m_CardData.size());
            m_CardFrames.resize(m_CardFrames.size() + 6, 0.0f);
            m_CardData.push_back(CardReflectionProbeData());
        }
        else
            probe->index = 0;
        FillEntries(*probe);
    }
}

void ReflectionProbes::GetBlendInfo(const AABB& bounds, InstanceID anchor, int usage,
                                    ReflectionProbeBlendInfo& out) const
{
    // An anchor that is gone or is not a transform counts as no anchor, and the renderer's own
    // bounds are used.
    Transform* transform = anchor != 0 ? dynamic_cast<Transform*>(DereferenceInstanceID(anchor)) : nullptr;
    if (transform == nullptr)
    {
        GetBlendInfo(bounds, nullptr, usage, out);
        return;
    }
    GameObject* owner = transform->GetGameObjectPtr();
    const ReflectionProbeAnchor resolved = {transform->GetPosition(), owner != nullptr ? owner->GetInstanceID() : 0};
    GetBlendInfo(bounds, &resolved, usage, out);
}

// Picks at most two cube probes for a box and sets the weight of the first. Cards take no part.
// The result is complete on each return path, because the default is copied in first.
void ReflectionProbes::GetBlendInfo(const AABB& bounds, const ReflectionProbeAnchor* anchor, int usage,
                                    ReflectionProbeBlendInfo& out) const
{
    out = m_DefaultBlendInfo;
    if (m_CubeData.empty())
        return;
    AABB search = bounds;
    int forced = -1;
    if (anchor != nullptr)
    {
        // A cube probe on the anchor's own game object wins outright, whatever its importance or
        // overlap; the first match in registration order is taken. Game object ID 0 means none and
        // must not match probes that also have none.
        for (const ReflectionProbe* probe : m_Probes)
            if (anchor->gameObject != 0 && probe->gameObject == anchor->gameObject &&
                probe->type == kReflectionProbeCube && probe->index >= 0 && size_t(probe->index) < m_CubeData.size())
            {
                forced = probe->index;
                break;
            }
        // (The optional terrain module, whose bounds would replace the box,
        // is not part of this program.)
        if (forced < 0)
            search.SetCenterAndExtent(anchor->position, bounds.m_Extent);
    }

    Candidate best[2];
    int count = 0;
    if (forced >= 0)
    {
        best[0] = Candidate{forced, 1.0f, m_CubeData[size_t(forced)].importance, 0.0f};
        count = 1;
        // Treats the forced probe as usage 3, which gives it the full weight without blending.
        usage = 3;
    }
    else
    {
        const Vector3f centre = search.m_Center;
        // One pass that keeps the two best in order, so no list of candidates is sorted or
        // allocated. Once both places are filled, a newcomer must beat the second to get in, and
        // then swaps up if it also beats the first.
        for (size_t i = 0; i < m_CubeBounds.size(); ++i)
        {
            const float overlap = IntersectionVolume(m_CubeBounds[i], search);
            if (overlap < 0.0f)
                continue;
            const Vector3f d = m_CubeBounds[i].m_Center - centre;
            // Touching boxes have overlap 0 and still count; the floor keeps wA + wB above zero
            // when two such weights are summed below.
            const Candidate c{int(i), std::max(overlap, 1e-5f), m_CubeData[i].importance, Dot(d, d)};
            if (count < 2)
                best[count++] = c;
            else if (Before(c, best[1]))
                best[1] = c;
            else
                continue;
            if (count == 2 && Before(best[1], best[0]))
                std::swap(best[0], best[1]);
        }
    }
    // No box reaches the renderer, so the default copied at the top stands.
    if (count == 0)
        return;
    for (int e = 0; e < count; ++e)
    {
        const size_t i = size_t(best[e].index);
        const CubeReflectionProbeData& data = m_CubeData[i];
        ReflectionProbeBlendEntry& entry = out.entries[e];
        entry.boxCenter = m_CubeBounds[i].m_Center;
        entry.boxExtent = m_CubeBounds[i].m_Extent;
        entry.texture = data.texture;
        entry.decode = data.decode;
        entry.position = data.position;
        entry.boxProjection = data.boxProjection;
    }
    // Usage 3 shows the first probe alone, even when a second entry was filled.
    if (usage == 3)
        out.weight = 1.0f;
    else
    {
        // Volume of the tested box, so overlap divided by volume is the share of the renderer that
        // a probe covers.
        const float volume = Volume(search.m_Extent);
        const float wA = best[0].weight;
        if (count == 2)
        {
            const float wB = best[1].weight;
            // The more important probe, or the inner of two nested boxes, takes the share it
            // covers and the other gets the rest. With volume 8, an inner box overlapping by 2
            // gets 0.25. If the inner one is second, the first gets 1 - 0.25 = 0.75. Equal boxes
            // that merely overlap split in proportion: overlaps of 6 and 2 give 6 / 8 = 0.75.
            const int iA = best[0].importance, iB = best[1].importance;
            const AABB& boxA = m_CubeBounds[size_t(best[0].index)];
            const AABB& boxB = m_CubeBounds[size_t(best[1].index)];
            if (iA > iB)
                out.weight = wA / volume;
            else if (iB > iA)
                out.weight = 1.0f - wB / volume;
            else if (BoxInside(boxA, boxB))
                out.weight = wA / volume;
            else if (BoxInside(boxB, boxA))
                out.weight = 1.0f - wB / volume;
            else
                out.weight = wA / (wA + wB);
        }
        else
            out.weight = usage == 2 ? std::min(std::max(wA / volume, 0.0f), 1.0f) : 1.0f;
    }
    // Box projection needs the surface inside the box, so the entry's box is grown to take in the
    // tested bounds. On an axis where the probe spans -5..5 and the bounds -2..7, the result is
    // -5..7, centre 1 and extent 6. The stored probe bounds stay unchanged.
    const Vector3f sMin = search.GetMin(), sMax = search.GetMax();
    for (int e = 0; e < count; ++e)
    {
        ReflectionProbeBlendEntry& entry = out.entries[e];
        // Skipping these also leaves the infinite extents of a default entry out of the
        // arithmetic.
        if (entry.boxProjection == 0.0f)
            continue;
        Vector3f lo = entry.boxCenter - entry.boxExtent, hi = entry.boxCenter + entry.boxExtent;
        for (int axis = 0; axis < 3; ++axis)
        {
            lo[axis] = std::min(lo[axis], sMin[axis]);
            hi[axis] = std::max(hi[axis], sMax[axis]);
        }
        entry.boxCenter = (lo + hi) * 0.5f;
        entry.boxExtent = (hi - lo) * 0.5f;
    }
}

int ReflectionProbes::FrameCount() const
{
    return s_Services.getFrameCount != nullptr ? s_Services.getFrameCount() : 0;
}

// Asks for a new capture and returns the frame number as its ID. Nothing is drawn here; the
// requests run in ProcessRequests. While a capture is pending, a call without force changes
// nothing and returns the ID of the earlier one.
int ReflectionProbes::RenderProbe(ReflectionProbe& probe, int timeSlicing, InstanceID targetTexture, bool force)
{
    if (probe.pending && !force)
        return probe.renderID;
    probe.pending = false;
    // A forced restart gives back the half-filled set, so the new capture acquires one afresh.
    if (probe.targetSet != nullptr)
        probe.targetSet->free = true;
    probe.targetSet = nullptr;
    probe.targetTexture = targetTexture;
    const bool registered = IsRegistered(&probe);
    // Value 2 goes to the immediate list and is done within one ProcessRequests call; the other
    // values go to the queue that advances one step per call.
    if (timeSlicing == 2)
    {
        probe.fullUpdateRequested = true;
        if (probe.mode == kReflectionProbeRealtime && registered)
        {
            bool present = false;
            for (const ReflectionProbeRequest& r : m_Immediate)
                present = present || (r.probe == &probe && r.type == ReflectionProbeRequest::kFullUpdate);
            if (!present)
            {
                m_Immediate.push_back(ReflectionProbeRequest{ReflectionProbeRequest::kFullUpdate, 63u, &probe});
                probe.pending = true;
            }
        }
    }
    else if (registered)
    {
        // One face per step makes 6 + 1 + 1 = 8 requests, all faces at once makes 3. As the queue
        // is shared and first in, first out, a probe's steps run in this order, but other probes
        // ahead of it delay its start.
        if (timeSlicing == 1)
            for (int face = 0; face < 6; ++face)
                m_Queue.push_back(ReflectionProbeRequest{ReflectionProbeRequest::kRenderFaces, 1u << face, &probe});
        else
            m_Queue.push_back(ReflectionProbeRequest{ReflectionProbeRequest::kRenderFaces, 63u, &probe});
        m_Queue.push_back(ReflectionProbeRequest{ReflectionProbeRequest::kFirstConvolution, 63u, &probe});
        m_Queue.push_back(ReflectionProbeRequest{ReflectionProbeRequest::kFinish, 63u, &probe});
        probe.pending = true;
    }
    probe.renderID = FrameCount();
    return probe.renderID;
}

// The order matters: the arrays are rebuilt after scheduling so that captures made by
// ProcessRequests see the probes' current positions and textures.
void ReflectionProbes::Update()
{
    ScheduleEveryFrameProbes();
    RebuildProbeData();
    ProcessRequests();
}

void ReflectionProbes::ScheduleEveryFrameProbes()
{
    for (size_t i = 0; i < m_Probes.size(); ++i)
    {
        ReflectionProbe& probe = *m_Probes[i];
        // Called without force, so a capture spread over several frames is left to finish and is
        // not queued again on top of itself.
        if (probe.mode == kReflectionProbeRealtime && probe.refreshMode == 1)
            RenderProbe(probe, probe.timeSlicing, 0, false);
    }
}

void ReflectionProbes::ProcessRequests()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    // The service, when set, overrides the quality level; with neither present realtime probes are
    // off.
    if (s_Services.realtimeProbesAllowed != nullptr)
        m_RealtimeAllowed = s_Services.realtimeProbesAllowed() ? 1 : 0;
    else
        m_RealtimeAllowed = quality != nullptr && quality->GetCurrent().realtimeReflectionProbes ? 1 : 0;
    // Requests are kept, not dropped, and continue once updates are allowed again.
    if (m_RealtimeAllowed == 0)
        return;
    // Executing may queue more (a finished probe refreshing): walk a copy.
    dynamic_array<ReflectionProbeRequest> immediate;
    // The swap leaves the member list empty, so requests added during execution wait for the next
    // call.
    immediate.swap(m_Immediate);
    for (const ReflectionProbeRequest& request : immediate)
        Execute(request);
    if (!m_Queue.empty())
    {
        const ReflectionProbeRequest request = m_Queue.front();
        // Copied and popped before it runs, since executing may change the queue.
        m_Queue.pop_front();
        Execute(request);
    }
}

void ReflectionProbes::Execute(const ReflectionProbeRequest& request)
{
    ReflectionProbe& probe = *request.probe;
    // Read anew for each request, with one bounce when no service answers.
    const int bounces = s_Services.getReflectionBounces != nullptr ? s_Services.getReflectionBounces() : 1;
    switch (request.type)
    {
    case ReflectionProbeRequest::kRenderFaces:
        RenderFaces(probe, request.faceMask);
        break;
    case ReflectionProbeRequest::kFirstConvolution:
        FirstConvolution(probe);
        break;
    case ReflectionProbeRequest::kFinish:
        FinishConvolution(probe);
        break;
    case ReflectionProbeRequest::kFullUpdate:
        // Each pass ends in FinishProbe, which puts the new texture into the probe's array entry.
        // With 2 bounces the second pass can therefore reflect what the first one captured.
        for (int i = 0; i < bounces; ++i)
        {
            RenderFaces(probe, 63u);
            FirstConvolution(probe);
            FinishConvolution(probe);
        }
        break;
    default:
        break;
    }
}

// Works on the set that RenderFaces drew into: AcquireTargetSet returns the one already on the
// probe. Without mip levels there is nothing to filter into, and the step is skipped.
void ReflectionProbes::FirstConvolution(ReflectionProbe& probe)
{
    ReflectionProbeTargetSet* set = AcquireTargetSet(probe);
    if (set != nullptr && set->capture->GetMipMap())
        ConvolveReflectionCubemap(set->capture, set->temp, 63u, 1, 1, false);
}

void ReflectionProbes::FinishConvolution(ReflectionProbe& probe)
{
    ReflectionProbeTargetSet* set = AcquireTargetSet(probe);
    if (set != nullptr)
        ConvolveReflectionCubemap(set->capture, set->temp, 63u, 2, -1, true);
    FinishProbe(probe);
}

// Publishes the capture and ends the sequence: copies it to its destination, updates the array
// entry and gives the target set back.
void ReflectionProbes::FinishProbe(ReflectionProbe& probe)
{
    ReflectionProbeTargetSet* set = AcquireTargetSet(probe);
    RenderTexture* capture = set != nullptr ? set->capture : nullptr;
    RenderTexture* target = probe.targetTexture != 0 ? dynamic_cast<RenderTexture*>(DereferenceInstanceID(probe.targetTexture))
                                                     : nullptr;
    if (target != nullptr)
    {
        // Both sources are the capture, so the blend amounts to a copy. The pooled textures can
        // then serve the next probe.
        CubeBlend(capture, capture, target, 1.0f);
        if (probe.realtimeTexture != nullptr)
        {
            // The result now lives in the caller's texture, so the probe's own is released and
            // GetProbeTexture falls back to the black cube for a realtime probe.
            DestroySingleObject(probe.realtimeTexture);
            probe.realtimeTexture = nullptr;
            probe.hasRealtimeTexture = false;
        }
    }
    else
    {
        // Made on the first capture and kept, so later captures write into the same texture.
        if (probe.realtimeTexture == nullptr)
            probe.realtimeTexture = CreateCaptureTexture(probe);
        CubeBlend(capture, capture, probe.realtimeTexture, 1.0f);
        probe.hasRealtimeTexture = probe.realtimeTexture != nullptr;
        probe.lastRenderFrame = FrameCount();
    }
    // Cleared on both paths: a probe rendered into a caller's texture would
    // otherwise never update again.
    probe.pending = false;
    // Has to follow the texture changes above; the entry could otherwise name a texture that was
    // just destroyed until the next rebuild.
    FillEntries(probe);
    probe.fullUpdateRequested = false;
    if (set != nullptr)
        set->free = true;
    probe.targetSet = nullptr;
}

// Makes one texture to the probe's size and format. It serves for the probe's own result as well
// as for both pooled textures, so that their layouts agree. Gives null when the object cannot be
// produced.
RenderTexture* ReflectionProbes::CreateCaptureTexture(const ReflectionProbe& probe) const
{
    RenderTexture* texture =
        static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr)
        return nullptr;
    const bool linear = IsActiveColorSpaceLinear();
    texture->SetName(probe.name);
    // Keeps these working textures out of the scene's saved data.
    texture->SetHideFlags(kHideAndDontSave);
    texture->SetWidth(probe.resolution);
    texture->SetHeight(probe.resolution);
    RenderTextureFormat format = probe.hdr ? kRTFormatDefaultHDR : kRTFormatDefault;
    // Asks the device for its preferred format when there is one; the generic defaults let the
    // object be set up without a device.
    if (HasMainThreadGfxDevice())
        format = probe.hdr ? GetGfxDevice().GetDefaultHDRRTFormat() : GetGfxDevice().GetDefaultRTFormat();
    texture->SetColorFormat(format);
    texture->SetDepthFormat(kDepthFormatNone);
    texture->SetDimension(probe.type == kReflectionProbeCard ? kTexDim2D : kTexDimCube);
    // HDR formats hold linear values already, so sRGB conversion is left to the low-range format
    // in linear colour space.
    texture->SetSRGB(linear && !probe.hdr);
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    const bool mips = caps.hasMipMappedRenderTextures && caps.shaderLevel > 20;
    texture->SetMipMap(mips);
    if (mips)
    {
        // The smaller levels are written by the convolution; automatic generation would overwrite
        // them with plain downsampled ones.
        texture->SetGenerateMips(false);
        texture->SetFilterMode(2);
    }
    texture->SetAnisoLevel(0);
    // Comes after the setters, so the object wakes up with its final description.
    texture->InitializeAfterLoad(kAwakeCreated);
    if (HasMainThreadGfxDevice())
        texture->Create();
    return texture;
}

// Gives the probe its working textures: the set it already holds, a free one with an equal key, or
// a new one. The early return is what lets a capture spread over frames find its earlier faces
// again.
ReflectionProbeTargetSet* ReflectionProbes::AcquireTargetSet(ReflectionProbe& probe)
{
    if (probe.targetSet != nullptr)
        return probe.targetSet;
    struct
    {
        uint64_t device;
        int32_t type;
        int32_t resolution;
        uint8_t hdr;
        int32_t colorSpace;
        uint8_t srgb;
    } fields = {0, probe.type, probe.resolution, uint8_t(probe.hdr), ActiveColorSpace(),
                uint8_t(IsActiveColorSpaceLinear() && !probe.hdr)};
    // Packed in field order, without the struct's padding.
    uint8_t bytes[8 + 4 + 4 + 1 + 4 + 1];
    // Padding bytes have no defined value and would make equal settings hash differently. The
    // packed fields fill 22 bytes: 8 + 4 + 4 + 1 + 4 + 1, with the colour space at offset 17 and
    // the sRGB flag at 21.
    std::memcpy(bytes, &fields.device, 8);
    std::memcpy(bytes + 8, &fields.type, 4);
    std::memcpy(bytes + 12, &fields.resolution, 4);
    bytes[16] = fields.hdr;
    std::memcpy(bytes + 17, &fields.colorSpace, 4);
    bytes[21] = fields.srgb;
    uint64_t key[2] = {0, 0};
    SpookyHash128(bytes, sizeof(bytes), &key[0], &key[1]);
    // A set in use is passed over even when the key matches, so two probes in mid-capture do not
    // draw into the same textures.
    for (ReflectionProbeTargetSet* set : m_Pool)
        if (set->free && set->key[0] == key[0] && set->key[1] == key[1])
        {
            set->free = false;
            probe.targetSet = set;
            return set;
        }
    RenderTexture* capture = CreateCaptureTexture(probe);
    RenderTexture* temp = CreateCaptureTexture(probe);
    if (capture == nullptr || temp == nullptr)
        return nullptr;
    // IDs are stored beside the pointers so that the destructor can check whether the textures
    // still exist.
    ReflectionProbeTargetSet* set = new ReflectionProbeTargetSet{{key[0], key[1]}, false, capture, temp,
                                                                  capture->GetInstanceID(), temp->GetInstanceID()};
    m_Pool.push_back(set);
    probe.targetSet = set;
    return set;
}

Camera* ReflectionProbes::GetCaptureCamera() const
{
    return m_CaptureCamera != 0 ? dynamic_cast<Camera*>(DereferenceInstanceID(m_CaptureCamera)) : nullptr;
}

// Returns the hidden camera, making it on first use and again if the object behind the saved ID
// has gone.
Camera& ReflectionProbes::CaptureCamera()
{
    if (Camera* camera = GetCaptureCamera())
        return *camera;
    GameObject* owner = CreateGameObjectWithHideFlags("Reflection Probes Camera", true, kHideAndDontSave, "Camera",
                                                      nullptr);
    Camera* camera = FindCamera(*owner);
    camera->SetEnabled(false); // never in the render manager's lists
    m_CaptureCamera = camera->GetInstanceID();
    return *camera;
}

int ReflectionProbes::GetCaptureCount()
{
    return s_CaptureCount;
}

// Draws the faces in the mask, bit n for face n and 63 for all six, into the probe's target set.
// The settings it changes on the camera are set again for each capture, while the shadow distance
// is global and is put back.
void ReflectionProbes::RenderFaces(ReflectionProbe& probe, uint32_t faceMask)
{
    const int bounces = s_Services.getReflectionBounces != nullptr ? s_Services.getReflectionBounces() : 1;
    if (bounces == 1)
    {
        // A single bounce sees no probe reflections.
        const Vector4f none = GetTextureDecodeValues(0, false);
        // The packed arrays are what the render loops read, so blanking them hides the probes for
        // this capture alone. The rebuild at the end undoes it. The default reflection is kept
        // separately and stays visible.
        for (CubeReflectionProbeData& data : m_CubeData)
        {
            data.texture = BlackCubeID();
            data.decode = none;
        }
        for (CardReflectionProbeData& data : m_CardData)
        {
            data.texture = BlackTextureID();
            data.decode = none;
        }
    }
    ReflectionProbeTargetSet* set = AcquireTargetSet(probe);
    if (set != nullptr)
    {
        Camera& camera = CaptureCamera();
        Transform* transform = camera.GetGameObject().GetTransformComponent();
        // The capture draws shadows out to the probe's distance; the level's
        // own comes back afterwards.
        QualitySettings* quality = GetQualitySettingsPtr();
        const float savedShadowDistance = GetCurrentShadowDistance();
        // Changed for the capture only; the matching restore below must be reached, or the whole
        // level would keep the probe's distance.
        if (quality != nullptr)
            quality->SetShadowDistance(probe.shadowDistance);
        camera.SetBackgroundColor(Quantised(probe.backgroundColor));
        camera.SetNear(probe.nearClip);
        camera.SetFar(probe.farClip);
        camera.SetClearFlags(probe.clearFlags);
        camera.SetCullingMask(probe.cullingMask);
        camera.SetOcclusionCulling(probe.occlusionCulling);
        if (probe.type == kReflectionProbeCube)
        {
            // Cube faces follow the world axes, so the camera is not turned with the probe.
            transform->SetRotation(Quaternionf::identity);
            transform->SetPosition(probe.position);
            camera.SetOrthographic(false);
            camera.SetAspect(1.0f);
            ++s_CaptureCount;
            // Old contents may be thrown away only if all six faces are drawn now. With one face
            // per step this would lose the faces from earlier steps.
            if (faceMask == 63u)
                set->capture->DiscardContents(true, true);
            camera.RenderToCubemap(set->capture, int(faceMask));
            --s_CaptureCount;
        }
        else
        {
            // A card is captured as a flat orthographic picture looking back along the probe's
            // forward axis.
            const Vector3f scale = SafeScale(probe.lossyScale);
            Quaternionf rotation = Quaternionf::identity;
            LookRotationToQuaternion(probe.forward * -1.0f, probe.up * -1.0f, &rotation);
            // Moved forward by the near distance, the camera has its near plane on the card
            // itself.
            transform->SetPosition(probe.position + probe.forward * probe.nearClip);
            transform->SetRotation(rotation);
            camera.SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
            camera.SetOrthographic(true);
            // Size and aspect follow the card's scale: (4, 2) gives size 2 and aspect 2.
            camera.SetOrthographicSize(scale.y);
            camera.SetAspect(scale.x / scale.y);
            camera.SetTargetTexture(set->capture);
            camera.RunStandaloneRenderSteps();
            CullResults results;
            camera.CullWithReplacement(nullptr, "", results);
            camera.Render(results, GetShaderPassContext(), kRenderFlagSetTarget);
            // The results are local to this block, so jobs that still use them must end before it
            // closes.
            results.WaitForJobs();
            // The camera is shared by later captures and must not hold on to this set's texture.
            camera.SetTargetTexture(nullptr);
        }
        if (quality != nullptr)
            quality->SetShadowDistance(savedShadowDistance);
    }
    // Restores the textures and decode values blanked above, also when no target set could be had.
    if (bounces == 1)
        RebuildProbeData();
}

void InitializeReflectionProbes()
{
    if (s_Manager == nullptr)
        s_Manager = new ReflectionProbes();
}

// Safe to call without a manager, since deleting null does nothing; the pointer is reset so that a
// later start builds a new one.
void CleanupReflectionProbes()
{
    delete s_Manager;
    s_Manager = nullptr;
    // The materials are destroyed with the other objects at shutdown: a later
    // start must not draw with them.
    ForgetReflectionCubemapMaterials();
}

// Null before creation and after cleanup, unlike GetReflectionProbes, which creates the manager on
// demand.
ReflectionProbes* GetReflectionProbesPtr()
{
    return s_Manager;
}

ReflectionProbes& GetReflectionProbes()
{
    InitializeReflectionProbes();
    return *s_Manager;
}

// A renderer with usage 0, or a program without a manager, gets the caller's default unchanged.
void GetRendererReflectionProbes(const BaseRenderer& renderer, const AABB& bounds,
                                 const ReflectionProbeBlendInfo& defaultInfo, ReflectionProbeBlendInfo& out)
{
    if (renderer.GetReflectionProbeUsage() > 0 && s_Manager != nullptr)
        s_Manager->GetBlendInfo(bounds, renderer.GetProbeAnchor(), renderer.GetReflectionProbeUsage(), out);
    else
        out = defaultInfo;
}

// Light probes apply only when the flag that belongs to the usage is set, flagA for 1 and flagB
// for 2, and neither lightmap index points at a real lightmap.
bool RendererUsesLightProbes(const BaseRenderer& renderer, bool flagA, bool flagB)
{
    const int usage = renderer.GetLightProbeUsage();
    if (!((usage == 1 && flagA) || (usage == 2 && flagB)))
        return false;
    // Both of these top values count as having no lightmap.
    auto none = [](uint16_t index) { return index == 0xFFFE || index == 0xFFFF; };
    return none(renderer.GetLightmapIndex()) && none(renderer.GetDynamicLightmapIndex());
}

// Returns false when no coefficients were found; the caller then supplies its own. The renderer's
// light probe index has two roles here: with usage 2 it names the set of coefficients, with usage
// 1 it is a search hint.
bool GetRendererLightProbeSH(BaseRenderer& renderer, const Vector3f& boundsCenter, SphericalHarmonicsL2& out)
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    const int usage = renderer.GetLightProbeUsage();
    if (usage == 2)
    {
        LightProbes* probes = settings != nullptr ? settings->GetLightProbes() : nullptr;
        return probes != nullptr && probes->GetProbeCoefficients(renderer.GetLightProbeIndex(), out, 1.0f);
    }
    if (usage != 1 || settings == nullptr)
        return false;
    // The anchor, if it resolves, replaces the centre of the bounds, so several renderers can
    // share one lighting sample.
    Vector3f position = boundsCenter;
    if (Transform* anchor = renderer.GetProbeAnchor() != 0
                                ? dynamic_cast<Transform*>(DereferenceInstanceID(renderer.GetProbeAnchor()))
                                : nullptr)
        position = anchor->GetPosition();
    int32_t hint = renderer.GetLightProbeIndex();
    const bool found = settings->GetInterpolatedLightProbe(position, hint, out);
    // Stores the hint for the next lookup of this renderer, whether or not this one succeeded;
    // this is why the renderer is not const.
    renderer.SetLightProbeIndex(hint);
    return found;
}

void GetRendererLightProbeSHOrDefault(BaseRenderer& renderer, const Vector3f& boundsCenter,
                                      const SphericalHarmonicsL2& defaultSH, bool allowed, SphericalHarmonicsL2& out)
{
    // When not allowed, the lookup is skipped altogether and the renderer's hint stays as it was.
    if (!allowed || !GetRendererLightProbeSH(renderer, boundsCenter, out))
        out = defaultSH;
}
