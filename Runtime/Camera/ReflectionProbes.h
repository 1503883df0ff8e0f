#pragma once
// ReflectionProbes: the engine-wide manager of reflection probes. It keeps
// compact per-probe arrays the render loops read, picks for every renderer
// the two probes that affect it and the weight between them, updates
// realtime probes (faces rendered by a hidden camera, the chain convolved and
// copied into the probe's texture, spread over frames when time slicing is
// asked for) and supplies the default reflection where no probe applies.
// Updated once per frame after the off-screen cameras. Main thread only.
#include <cstdint>
#include <deque>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class BaseRenderer;
class Camera;
class RenderTexture;
class Texture;
struct SphericalHarmonicsL2;

enum ReflectionProbeType
{
    kReflectionProbeCube = 0,
    kReflectionProbeCard = 1,
};

enum ReflectionProbeMode
{
    kReflectionProbeBaked = 0,
    kReflectionProbeRealtime = 1,
    kReflectionProbeCustom = 2,
};

struct ReflectionProbeTargetSet;

// One probe as the manager uses it. The scene component that owns probes is
// not part of this program, so probes are plain records that carry their
// transform (position, axes and lossy scale) and their game object's ID.
struct ReflectionProbe
{
    int32_t type = kReflectionProbeCube;
    int32_t mode = kReflectionProbeBaked;
    int32_t refreshMode = 0;  // 1: every frame
    int32_t timeSlicing = 0;  // 0 all faces in one step, 1 one face per step, 2 everything at once
    int32_t resolution = 128;
    int32_t importance = 1;
    Vector3f boxSize = Vector3f(10.0f, 10.0f, 10.0f);
    Vector3f boxOffset = Vector3f(0.0f, 0.0f, 0.0f);
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    float shadowDistance = 100.0f;
    uint32_t cullingMask = 0xFFFFFFFFu;
    uint32_t clearFlags = 1;
    ColorRGBAf backgroundColor = ColorRGBAf(0.192f, 0.301f, 0.474f, 0.0f);
    InstanceID bakedTexture = 0;
    InstanceID customTexture = 0;
    float intensity = 1.0f;
    float blendDistance = 1.0f; // the deferred reflections fade over it
    bool hdr = true;
    bool boxProjection = false;
    bool occlusionCulling = true;

    bool pending = false;
    bool hasRealtimeTexture = false;
    bool fullUpdateRequested = false;
    int32_t lastRenderFrame = -1;
    int32_t renderID = -1;
    int32_t index = -1;
    RenderTexture* realtimeTexture = nullptr;
    ReflectionProbeTargetSet* targetSet = nullptr;
    InstanceID targetTexture = 0;

    // The transform and owner.
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f right = Vector3f(1.0f, 0.0f, 0.0f);
    Vector3f up = Vector3f(0.0f, 1.0f, 0.0f);
    Vector3f forward = Vector3f(0.0f, 0.0f, 1.0f);
    Vector3f lossyScale = Vector3f(1.0f, 1.0f, 1.0f);
    InstanceID gameObject = 0;
    const char* name = "Reflection Probe";

    AABB GetBox() const;
};

struct ReflectionProbeTargetSet
{
    uint64_t key[2];
    bool free;
    RenderTexture* capture;
    RenderTexture* temp;
    InstanceID captureID;
    InstanceID tempID;
};

// What the render loops get per renderer: two probes and the weight of the
// first (the second gets the rest).
struct ReflectionProbeBlendEntry
{
    Vector3f boxCenter;
    Vector3f boxExtent;
    TextureID texture;
    Vector4f decode;
    Vector3f position;
    float boxProjection;
};
struct ReflectionProbeBlendInfo
{
    ReflectionProbeBlendEntry entries[2];
    float weight;
};
static_assert(sizeof(ReflectionProbeBlendInfo) == 124, "two entries of 15 floats and the weight");

struct CubeReflectionProbeData
{
    TextureID texture;
    Vector4f decode;
    Vector3f position;
    float boxProjection;
    int32_t importance;
};

struct CardReflectionProbeData
{
    Vector3f right; // divided by the lossy x scale
    Vector3f up;    // divided by the lossy y scale
    TextureID texture;
    Vector4f decode;
};

struct ReflectionProbeRequest
{
    enum Type
    {
        kRenderFaces = 0,
        kFirstConvolution = 1,
        kFinish = 2,
        kFullUpdate = 3,
    };
    int32_t type;
    uint32_t faceMask;
    ReflectionProbe* probe;
};

// What the manager asks of the layers above: the frame count, the render
// settings' bounces and whether realtime probes may update. Null entries
// answer 0, 1 and the current quality level's "realtimeReflectionProbes".
struct ReflectionProbeServices
{
    int (*getFrameCount)();
    int (*getReflectionBounces)();
    bool (*realtimeProbesAllowed)();
};

VELMO_SERVICE_RECORD(ReflectionProbeServices,
                     VELMO_SLOT(ReflectionProbeServices, getFrameCount, kSlotEngine),
                     VELMO_SLOT(ReflectionProbeServices, getReflectionBounces, kSlotEngine),
                     VELMO_SLOT(ReflectionProbeServices, realtimeProbesAllowed, kSlotOptional)); // not built yet
ReflectionProbeServices& GetReflectionProbeServices();

// The anchor of a renderer as the blend choice sees it.
struct ReflectionProbeAnchor
{
    Vector3f position;
    InstanceID gameObject;
};

class ReflectionProbes
{
public:
    ReflectionProbes();
    ~ReflectionProbes();
    ReflectionProbes(const ReflectionProbes&) = delete;
    ReflectionProbes& operator=(const ReflectionProbes&) = delete;

    void AddProbe(ReflectionProbe* probe);
    void RemoveProbe(ReflectionProbe* probe);
    bool IsRegistered(const ReflectionProbe* probe) const;

    void SetDefaultReflection(InstanceID texture, float intensity);

    // ScheduleEveryFrameProbes, RebuildProbeData, ProcessRequests.
    void Update();
    int RenderProbe(ReflectionProbe& probe, int timeSlicing, InstanceID targetTexture, bool force);

    // The anchor resolves (a transform's ID) to its position and game object.
    void GetBlendInfo(const AABB& bounds, InstanceID anchor, int usage, ReflectionProbeBlendInfo& out) const;
    void GetBlendInfo(const AABB& bounds, const ReflectionProbeAnchor* anchor, int usage,
                      ReflectionProbeBlendInfo& out) const;
    const ReflectionProbeBlendInfo& GetDefaultBlendInfo() const { return m_DefaultBlendInfo; }
    static void InitBlendInfo(ReflectionProbeBlendInfo& info);

    // Mode 0 the baked texture, 1 the realtime one (the black cube before a
    // capture finished), 2 the custom one; others log and give none.
    Texture* GetProbeTexture(const ReflectionProbe& probe) const;
    Vector4f GetProbeDecodeValues(const ReflectionProbe& probe) const;
    Vector4f GetDefaultReflectionDecodeValues() const;

    void RebuildProbeData();

    // --- Read by the render loops and tests.
    const dynamic_array<ReflectionProbe*>& GetProbes() const { return m_Probes; }
    const dynamic_array<AABB>& GetCubeBounds() const { return m_CubeBounds; }
    const dynamic_array<CubeReflectionProbeData>& GetCubeData() const { return m_CubeData; }
    const dynamic_array<ReflectionProbeRequest>& GetImmediateRequests() const { return m_Immediate; }
    const std::deque<ReflectionProbeRequest>& GetQueuedRequests() const { return m_Queue; }
    size_t GetTargetSetCount() const { return m_Pool.size(); }
    Camera* GetCaptureCamera() const;
    // Non-zero while a probe's faces render (the render settings' light
    // set-up reads it).
    static int GetCaptureCount();

private:
    void ScheduleEveryFrameProbes();
    void ProcessRequests();
    void Execute(const ReflectionProbeRequest& request);
    void RenderFaces(ReflectionProbe& probe, uint32_t faceMask);
    void FirstConvolution(ReflectionProbe& probe);
    void FinishConvolution(ReflectionProbe& probe);
    void FinishProbe(ReflectionProbe& probe);
    void FillEntries(ReflectionProbe& probe);
    ReflectionProbeTargetSet* AcquireTargetSet(ReflectionProbe& probe);
    RenderTexture* CreateCaptureTexture(const ReflectionProbe& probe) const;
    Camera& CaptureCamera();
    void ComputeDefaultBlendInfo();
    int FrameCount() const;

    InstanceID m_DefaultTexture = 0;
    float m_DefaultIntensity = 1.0f;
    InstanceID m_CaptureCamera = 0;
    dynamic_array<ReflectionProbe*> m_Probes;
    int m_RealtimeAllowed = -1;
    dynamic_array<ReflectionProbeTargetSet*> m_Pool;
    dynamic_array<ReflectionProbeRequest> m_Immediate;
    std::deque<ReflectionProbeRequest> m_Queue;
    dynamic_array<AABB> m_CubeBounds;
    dynamic_array<CubeReflectionProbeData> m_CubeData;
    dynamic_array<float> m_CardFrames; // 6 per card probe
    dynamic_array<CardReflectionProbeData> m_CardData;
    ReflectionProbeBlendInfo m_DefaultBlendInfo;
};

void InitializeReflectionProbes();
void CleanupReflectionProbes();
ReflectionProbes* GetReflectionProbesPtr();
ReflectionProbes& GetReflectionProbes();

// --- Per-renderer lookups of the render loops.
void GetRendererReflectionProbes(const BaseRenderer& renderer, const AABB& bounds,
                                 const ReflectionProbeBlendInfo& defaultInfo, ReflectionProbeBlendInfo& out);
bool RendererUsesLightProbes(const BaseRenderer& renderer, bool flagA, bool flagB);
bool GetRendererLightProbeSH(BaseRenderer& renderer, const Vector3f& boundsCenter, SphericalHarmonicsL2& out);
void GetRendererLightProbeSHOrDefault(BaseRenderer& renderer, const Vector3f& boundsCenter,
                                      const SphericalHarmonicsL2& defaultSH, bool allowed, SphericalHarmonicsL2& out);
