#include "Runtime/Camera/Light.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Camera/CameraTransfers.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/MathTransfers.h"

namespace
{
const float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

// The shadow values' stored form.
struct LightShadowsField
{
    LightValues* values;
    static const char* GetTypeString() { return "ShadowSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(values->shadowType, "m_Type");
        transfer.Transfer(values->shadowResolution, "m_Resolution");
        transfer.Transfer(values->shadowStrength, "m_Strength");
        transfer.Transfer(values->shadowBias, "m_Bias");
        transfer.Transfer(values->shadowNormalBias, "m_NormalBias");
        transfer.Transfer(values->shadowNearPlane, "m_NearPlane");
    }
};

// The stored bake setting: 4 realtime only; 1 realtime and baked; 2 baked only.
enum : int32_t
{
    kStoredLightmappingRealtime = 4,
};
}

float LightValues::GetBrightness() const
{
    return intensity * (0.3f * color.r + 0.59f * color.g + 0.11f * color.b);
}

int32_t LightValues::GetBakeState() const
{
    if (type == kLightArea)
        return kLightBakeBakedOnly;
    if (!lightmapped)
        return kLightBakeRealtimeOnly;
    return bakeType == 1 ? kLightBakeMixed : kLightBakeBakedOnly;
}

void LightValues::Precalc(const Matrix4x4f& lightToWorld)
{
    localToWorld = lightToWorld;
    if (!InvertAffineMatrix4x4(localToWorld, worldToLight))
        worldToLight = Matrix4x4f::identity;
    position = localToWorld.GetPosition();
    right = NormalizeSafe(localToWorld.GetAxisX());
    up = NormalizeSafe(localToWorld.GetAxisY());
    forward = NormalizeSafe(localToWorld.GetAxisZ());
    shaderColor = ColorRGBAf(color.r * intensity, color.g * intensity, color.b * intensity, intensity);
    shColor = shaderColor;
    hasCookie = cookie != 0;

    const float halfAngle = std::clamp(spotAngle, 1e-4f, 179.0f) * 0.5f * kDegreesToRadians;
    cotanHalfSpotAngle = 1.0f / std::tan(halfAngle);
    // The sphere around the apex that holds the spot pyramid's base corners.
    spotBoundingFactor = std::sqrt(1.0f + 2.0f / (cotanHalfSpotAngle * cotanHalfSpotAngle));

    vertexLight = VertexLightRecord{};
    if (type == kLightDirectional)
        vertexLight.position = Vector4f(forward.x, forward.y, forward.z, 0.0f);
    else
        vertexLight.position = Vector4f(position.x, position.y, position.z, 1.0f);
    vertexLight.spotDirection = Vector4f(forward.x, forward.y, forward.z, 0.0f);
    vertexLight.color = shaderColor;
    vertexLight.range = range;
    vertexLight.attenuationFactor = range > 0.0f ? 25.0f / (range * range) : 0.0f;
    vertexLight.spotAngle = type == kLightSpot ? spotAngle : -1.0f;
    vertexLight.type = type;
}

// --- The light list.

LightList::LightList()
{
    m_Head.previous = &m_Head;
    m_Head.next = &m_Head;
}

void LightList::Add(LightListNode& node)
{
    if (node.IsInList())
        return;
    node.previous = m_Head.previous;
    node.next = &m_Head;
    m_Head.previous->next = &node;
    m_Head.previous = &node;
    ++m_Count;
}

void LightList::Remove(LightListNode& node)
{
    if (!node.IsInList())
        return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.previous = node.next = nullptr;
    --m_Count;
}

LightList& GetLightList()
{
    static LightList list;
    return list;
}

void InitializeLightList()
{
    CleanupLightList();
}

void CleanupLightList()
{
    LightList& list = GetLightList();
    while (!list.IsEmpty())
        list.Remove((*list.begin())->GetListNode());
}

// --- The component.

Light::Light(MemoryLabel label) : Behaviour(label), m_Data(MakeRefCounted<SharedLightData>(kMemRenderer))
{
    m_ListNode.light = this;
}

Light::~Light()
{
    GetLightList().Remove(m_ListNode);
}

SharedLightData& Light::Unshare()
{
    if (m_Data->GetRefCount() > 1)
    {
        RefPtr<SharedLightData> copy = MakeRefCounted<SharedLightData>(kMemRenderer);
        static_cast<LightValues&>(*copy) = static_cast<const LightValues&>(*m_Data);
        m_Data = std::move(copy);
    }
    m_Dirty = true;
    return *m_Data;
}

void Light::ResetToDefaults()
{
    Super::ResetToDefaults();
    static_cast<LightValues&>(Unshare()) = LightValues{};
}

void Light::CheckConsistency()
{
    Super::CheckConsistency();
    SharedLightData& data = Unshare();
    data.range = std::max(data.range, 0.0f);
    data.spotAngle = std::clamp(data.spotAngle, 1.0f, 179.0f);
    data.cookieSize = std::max(data.cookieSize, 0.0f);
    data.intensity = std::max(data.intensity, 0.0f);
}

void Light::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    m_Dirty = true;
}

void Light::RegisterWithManagers()
{
    m_Dirty = true;
    GetLightList().Add(m_ListNode);
}

void Light::UnregisterFromManagers()
{
    GetLightList().Remove(m_ListNode);
}

void Light::OnTransformChanged(Object* receiver, int, MessageData&)
{
    static_cast<Light*>(receiver)->m_Dirty = true;
}

const SharedLightData& Light::GetLightData()
{
    if (m_Dirty)
    {
        Matrix4x4f matrix = Matrix4x4f::identity;
        GameObject* gameObject = GetGameObjectPtr();
        if (Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr)
        {
            Vector3f position;
            Quaternionf rotation;
            transform->GetPositionAndRotation(position, rotation);
            matrix.SetTRS(position, rotation, Vector3f(1.0f, 1.0f, 1.0f));
        }
        SharedLightData& data = m_Data->GetRefCount() > 1 ? Unshare() : *m_Data;
        data.instanceID = GetInstanceID();
        data.Precalc(matrix);
        m_Dirty = false;
    }
    return *m_Data;
}

SharedLightData* Light::AcquireLightData()
{
    GetLightData();
    m_Data->Retain();
    return m_Data.Get();
}

#define VELMO_LIGHT_SETTER(Name, Type, field) \
    void Light::Set##Name(Type value)         \
    {                                         \
        Unshare().field = value;              \
    }
VELMO_LIGHT_SETTER(Type, int32_t, type)
VELMO_LIGHT_SETTER(Color, const ColorRGBAf&, color)
VELMO_LIGHT_SETTER(Intensity, float, intensity)
VELMO_LIGHT_SETTER(Range, float, range)
VELMO_LIGHT_SETTER(SpotAngle, float, spotAngle)
VELMO_LIGHT_SETTER(ShadowType, int32_t, shadowType)
VELMO_LIGHT_SETTER(RenderMode, int32_t, renderMode)
VELMO_LIGHT_SETTER(CullingMask, uint32_t, cullingMask)
VELMO_LIGHT_SETTER(Lightmapped, bool, lightmapped)
VELMO_LIGHT_SETTER(BakeType, int32_t, bakeType)
VELMO_LIGHT_SETTER(DrawHalo, bool, drawHalo)
#undef VELMO_LIGHT_SETTER

template<class TransferFunction>
void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    // Reading writes a fresh block; others may still hold the current one.
    LightValues& values = TransferFunction::IsReading() ? static_cast<LightValues&>(Unshare())
                                                         : static_cast<LightValues&>(*m_Data);
    TypedReferenceField<TextureReferenceTag> cookie = {values.cookie};
    TypedReferenceField<FlareReferenceTag> flare = {values.flare};
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(cookie, "m_Cookie");
        transfer.Transfer(flare, "m_Flare");
        values.cookie = cookie.id;
        values.flare = flare.id;
        return;
    }
    CullingMaskField cullingMask = {values.cullingMask};
    int32_t lightmapping = values.lightmapped ? values.bakeType : kStoredLightmappingRealtime;
    LightShadowsField shadows = {&values};
    transfer.Transfer(values.type, "m_Type");
    transfer.Transfer(values.color, "m_Color");
    transfer.Transfer(values.intensity, "m_Intensity");
    transfer.Transfer(values.range, "m_Range");
    transfer.Transfer(values.spotAngle, "m_SpotAngle");
    transfer.Transfer(values.cookieSize, "m_CookieSize");
    transfer.Transfer(shadows, "m_Shadows");
    transfer.Transfer(cookie, "m_Cookie");
    transfer.Transfer(values.drawHalo, "m_DrawHalo");
    transfer.Align();
    transfer.Transfer(flare, "m_Flare");
    transfer.Transfer(values.renderMode, "m_RenderMode");
    transfer.Transfer(cullingMask, "m_CullingMask");
    transfer.Transfer(lightmapping, "m_Lightmapping");
    transfer.Transfer(values.bounceIntensity, "m_BounceIntensity");
    values.cookie = cookie.id;
    values.flare = flare.id;
    values.cullingMask = cullingMask.bits;
    values.lightmapped = lightmapping != kStoredLightmappingRealtime;
    values.bakeType = values.lightmapped ? lightmapping : 1;
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Light)
