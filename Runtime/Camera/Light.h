#pragma once
// Light (class 108): the component that lights the scene. Its values live in
// one reference-counted block (`SharedLightData`) that culling records and
// render threads hold while they use it; the component writes a new block
// only while nobody else holds the current one, otherwise it copies first.
// An enabled light on an active game object is linked into the engine-wide
// light list (`GetLightList`, in registration order). Main thread only,
// except the block's reference count.
#include <cstdint>

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct MessageData;

enum LightType : int32_t
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightArea = 3,
};

enum LightRenderMode : int32_t
{
    kLightRenderModeAuto = 0,
    kLightRenderModeImportant = 1,
    kLightRenderModeNotImportant = 2,
};

enum LightShadowType : int32_t
{
    kLightShadowsNone = 0,
    kLightShadowsHard = 1,
    kLightShadowsSoft = 2,
};

// How a light takes part in baked lighting.
enum LightBakeState : int32_t
{
    kLightBakeRealtimeOnly = 0,
    kLightBakeMixed = 1,
    kLightBakeBakedOnly = 2,
};

// The prepared per-light record the vertex-lit path copies (16 floats).
struct VertexLightRecord
{
    Vector4f position;      // directional lights: their direction, w 0
    Vector4f spotDirection; // w 0
    ColorRGBAf color;
    float range;
    float attenuationFactor;
    float spotAngle; // degrees; 0 or less for lights without a cone
    int32_t type;
};
static_assert(sizeof(VertexLightRecord) == 16 * sizeof(float), "vertex light record is 16 floats");

// What every reader of a light sees: the stored values, then the values
// prepared from them (`Precalc`).
struct LightValues
{
    // Stored.
    int32_t type = kLightPoint;
    ColorRGBAf color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    float intensity = 1.0f;
    float range = 10.0f;
    float spotAngle = 30.0f;
    float cookieSize = 10.0f;
    int32_t shadowType = kLightShadowsNone;
    int32_t shadowResolution = -1; // -1: the quality level's
    float shadowStrength = 1.0f;
    float shadowBias = 0.05f;
    float shadowNormalBias = 0.4f;
    float shadowNearPlane = 0.2f;
    InstanceID cookie = 0;  // PPtr<Texture>
    InstanceID flare = 0;   // PPtr<Flare>
    bool drawHalo = false;
    int32_t renderMode = kLightRenderModeAuto;
    uint32_t cullingMask = 0xFFFFFFFFu;
    bool lightmapped = false; // included in baked lighting
    int32_t bakeType = 1;     // 1: a lightmapped light is also realtime (mixed)
    float bounceIntensity = 1.0f;

    // Prepared.
    InstanceID instanceID = 0;
    bool hasCookie = false;
    Matrix4x4f localToWorld = Matrix4x4f::identity;
    Matrix4x4f worldToLight = Matrix4x4f::identity;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f forward = Vector3f(0.0f, 0.0f, 1.0f); // the direction the light shines
    Vector3f right = Vector3f(1.0f, 0.0f, 0.0f);
    Vector3f up = Vector3f(0.0f, 1.0f, 0.0f);
    ColorRGBAf shaderColor;   // colour x intensity, alpha intensity
    ColorRGBAf shColor;       // the colour spherical harmonics accumulate
    float cotanHalfSpotAngle = 0.0f;
    float spotBoundingFactor = 1.0f; // a spot's bounding sphere is range x this
    VertexLightRecord vertexLight = {};

    // Brightness: intensity x (0.3 r + 0.59 g + 0.11 b).
    float GetBrightness() const;
    // 2 for an area light; else 0 unless lightmapped; 1 when mixed, else 2.
    int32_t GetBakeState() const;
    // Recomputes the prepared values from the stored ones and the matrix.
    void Precalc(const Matrix4x4f& lightToWorld);
};

// The shared, reference-counted block (Retain/Release from any thread).
struct SharedLightData : public RefCounted, public LightValues
{
    SharedLightData() = default;
};

// The light list's link, inside every light.
struct LightListNode
{
    LightListNode* previous = nullptr;
    LightListNode* next = nullptr;
    class Light* light = nullptr;
    bool IsInList() const { return previous != nullptr; }
};

// The engine-wide intrusive light list with its sentinel.
class LightList
{
public:
    LightList();
    void Add(LightListNode& node);    // at the end
    void Remove(LightListNode& node); // no-op when not linked
    size_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }

    // for (Light* light : GetLightList())
    struct Iterator
    {
        LightListNode* node;
        Light* operator*() const { return node->light; }
        Iterator& operator++()
        {
            node = node->next;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return node != other.node; }
    };
    Iterator begin() { return Iterator{m_Head.next}; }
    Iterator end() { return Iterator{&m_Head}; }

private:
    LightListNode m_Head;
    size_t m_Count = 0;
};

// Created at start-up (empty) and freed at shutdown.
LightList& GetLightList();
void InitializeLightList();
void CleanupLightList();

class Light : public Behaviour
{
    VELMO_OBJECT_CLASS(Light, Behaviour, kClassLight, false);

    explicit Light(MemoryLabel label);
    ~Light() override;

    void ResetToDefaults() override;
    void CheckConsistency() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    // Registered lights are in the light list.
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
    // "OnTransformChanged": the prepared matrices and axes go stale.
    static void OnTransformChanged(Object* receiver, int messageIndex, MessageData& data);

    // The current block, with its prepared values up to date. Holders that
    // keep it past this frame take a reference.
    const SharedLightData& GetLightData();
    SharedLightData* AcquireLightData(); // one reference more, for the caller

    int32_t GetType() const { return m_Data->type; }
    void SetType(int32_t type);
    ColorRGBAf GetColor() const { return m_Data->color; }
    void SetColor(const ColorRGBAf& color);
    float GetIntensity() const { return m_Data->intensity; }
    void SetIntensity(float intensity);
    float GetRange() const { return m_Data->range; }
    void SetRange(float range);
    void SetSpotAngle(float angle);
    void SetShadowType(int32_t type);
    int32_t GetRenderMode() const { return m_Data->renderMode; }
    void SetRenderMode(int32_t mode);
    uint32_t GetCullingMask() const { return m_Data->cullingMask; }
    void SetCullingMask(uint32_t mask);
    void SetLightmapped(bool lightmapped);
    void SetBakeType(int32_t bakeType);
    InstanceID GetFlare() const { return m_Data->flare; }
    bool GetDrawHalo() const { return m_Data->drawHalo; }
    void SetDrawHalo(bool drawHalo);

    // Halo handle (0 none) and flare handle (-1 none) the halo and flare
    // managers hand out.
    int32_t GetHaloHandle() const { return m_HaloHandle; }
    void SetHaloHandle(int32_t handle) { m_HaloHandle = handle; }
    int32_t GetFlareHandle() const { return m_FlareHandle; }
    void SetFlareHandle(int32_t handle) { m_FlareHandle = handle; }

    LightListNode& GetListNode() { return m_ListNode; }

private:
    // The block to write: copied first while others hold it.
    SharedLightData& Unshare();
    void MarkDirty() { m_Dirty = true; }

    RefPtr<SharedLightData> m_Data;
    LightListNode m_ListNode;
    int32_t m_HaloHandle = 0;
    int32_t m_FlareHandle = -1;
    bool m_Dirty = true;
};
