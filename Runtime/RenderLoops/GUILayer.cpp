/*
 * Draws a camera's GUI elements in depth order and finds the element under a screen point. Class
 * initialisation creates a registry of element instance IDs and installs the camera rendering
 * hook, which forwards to the enabled layer on the camera's game object. Rendering first applies
 * the queued registry changes, then resolves, sorts and draws; hit testing reads the registry
 * without applying the queue. Both filter elements by the camera's culling mask.
 */
#include "Runtime/RenderLoops/GUILayer.h"

#include <algorithm>

#include "Runtime/Allocator/PoolAllocator.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Screen/ScreenManager.h"

namespace
{
GUILayerElementRegistry* s_Registry = nullptr;

// Gives null for an object that is not a GUILayerElement or does not resolve, so callers test
// every result.
GUILayerElement* ResolveLoadedElement(InstanceID id)
{
    return dynamic_cast<GUILayerElement*>(PPtr<Object>::FromInstanceID(id).Get());
}

// The camera's GUI step: the enabled layer of the camera's game object.
void RenderCameraGUILayer(Camera& camera)
{
    GameObject* gameObject = camera.GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    GUILayer* layer = static_cast<GUILayer*>(gameObject->FindComponentDerivedFrom(kClassGUILayer));
    if (layer != nullptr && layer->GetEnabled())
        layer->RenderGUILayer();
}

void InitializeGUILayerClass()
{
    s_Registry = new GUILayerElementRegistry();
    GetCameraRenderingServices().renderGUILayer = &RenderCameraGUILayer;
}

void CleanupGUILayerClass()
{
    // The hook is removed before the registry is deleted, so no camera can enter the layer code
    // during the teardown.
    GetCameraRenderingServices().renderGUILayer = nullptr;
    delete s_Registry;
    s_Registry = nullptr;
}
}

namespace
{
PoolAllocator* s_NodePool = nullptr;

// The pool registry frees the pool in the static clean-ups; a later run of
// the runtime makes a new one.
void ForgetGUIElementNodePool(void*)
{
    s_NodePool = nullptr;
}
// The variable exists only to run the registration during static initialisation; the comma
// expression then yields 0.
int s_NodePoolCleanup = (RegisterStaticInitCleanup(nullptr, &ForgetGUIElementNodePool, 0), 0);
}

PoolAllocator& GetGUIElementNodePool()
{
    // Made on first use and kept to the static clean-ups, for nodes freed late.
    if (s_NodePool == nullptr)
    {
        s_NodePool = VELMO_NEW(PoolAllocator, kMemPoolAlloc)(false, "mempoolalloc", 32, 0x8000, kMemPoolAlloc);
        RegisterPoolAllocator(s_NodePool);
    }
    return *s_NodePool;
}

GUILayerElementRegistry::GUILayerElementRegistry() : m_Resolver(&ResolveLoadedElement) {}

void GUILayerElementRegistry::ApplyPendingChanges()
{
    // Replayed in the order they were queued, so an element added and then removed ends up absent,
    // and the reverse ends up present.
    for (const PendingChange& change : m_Pending)
    {
        if (change.add)
            m_Elements.insert(change.element);
        else
            m_Elements.erase(change.element);
    }
    m_Pending.clear();
}

void GUILayerElementRegistry::SetResolver(Resolver resolver)
{
    // Null selects the default resolver, so m_Resolver is never null and can be called without a
    // check.
    m_Resolver = resolver != nullptr ? resolver : &ResolveLoadedElement;
}

GUILayerElementRegistry* GetGUILayerElementRegistry() { return s_Registry; }

void ApplyPendingGUIElementChanges(GUILayerElementRegistry& registry) { registry.ApplyPendingChanges(); }

// No fields of its own.
template<class TransferFunction>
void GUILayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(GUILayer)

Camera* GUILayer::GetCamera() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? static_cast<Camera*>(gameObject->FindComponentDerivedFrom(kClassCamera)) : nullptr;
}

void GUILayer::RenderGUILayer()
{
    GUILayerElementRegistry* registry = GetGUILayerElementRegistry();
    if (registry == nullptr)
        return;
    // Comes before the empty test, so elements queued since the last render are drawn in this one,
    // even when the registry held none before.
    ApplyPendingGUIElementChanges(*registry);
    if (registry->GetElements().empty())
        return;
    Camera* camera = GetCamera();
    if (camera == nullptr)
        return;
    dynamic_array<GUILayerElement*, kMemTempAlloc> elements;
    for (InstanceID id : registry->GetElements())
        if (GUILayerElement* element = registry->Resolve(id))
            elements.push_back(element);
    // Ascending depth, so the greatest is drawn last, over the others. std::sort is not stable:
    // elements of equal depth have no guaranteed order.
    std::sort(elements.begin(), elements.end(), [](const GUILayerElement* a, const GUILayerElement* b) {
        return a->GetGUIElementDepth() < b->GetGUIElementDepth();
    });
    const uint32_t cullingMask = camera->GetCullingMask();
    const Rectf pixelRect = camera->GetPixelRect();
    GfxDevice& device = GetGfxDevice();
    const bool sRGBWrite = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    for (GUILayerElement* element : elements)
        if ((cullingMask >> element->GetGUIElementLayer()) & 1u)
            element->DrawGUIElement(pixelRect);
    device.SetSRGBWrite(sRGBWrite);
}

GUILayerElement* GUILayer::HitTest(float screenX, float screenY)
{
    GUILayerElementRegistry* registry = GetGUILayerElementRegistry();
    Camera* camera = GetCamera();
    if (registry == nullptr || camera == nullptr)
        return nullptr;
    const Vector3f viewport = camera->ScreenToViewportPoint(Vector3f(screenX, screenY, camera->GetNear()));
    // The upper bounds are exclusive, so a point at exactly 1 lies outside the camera's view.
    if (viewport.x < 0.0f || viewport.x >= 1.0f || viewport.y < 0.0f || viewport.y >= 1.0f)
        return nullptr;
    const Rectf pixelRect = camera->GetPixelRect();
    const ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return nullptr;
    const float x = viewport.x * float(screen->GetWidth());
    const float y = viewport.y * float(screen->GetHeight());
    // Layer 2 is taken out for hit tests only; RenderGUILayer still draws its elements when the
    // culling mask includes it.
    const uint32_t hittable = camera->GetCullingMask() & ~(1u << 2);
    GUILayerElement* best = nullptr;
    for (InstanceID id : registry->GetElements())
    {
        GUILayerElement* element = registry->Resolve(id);
        if (element == nullptr || ((hittable >> element->GetGUIElementLayer()) & 1u) == 0)
            continue;
        const Rectf r = element->GetGUIElementScreenRect(pixelRect);
        // Left and lower edges belong to the rectangle, the opposite ones do not: x 100 with width
        // 50 accepts 100 up to just below 150. Adjoining rectangles therefore never both claim a
        // point on their shared edge.
        if (x < r.x || x >= r.x + r.width || y < r.y || y >= r.y + r.height)
            continue;
        // The greatest depth wins, matching what is drawn on top. On equal depth the first one met
        // in the registry is kept.
        if (best == nullptr || element->GetGUIElementDepth() > best->GetGUIElementDepth())
            best = element;
    }
    return best;
}

void RegisterGUILayerClass()
{
    // Until the initialise callback has run the registry is null, and both RenderGUILayer and
    // HitTest return early.
    RegisterClassCallbacks(kClassGUILayer, &RegisterObjectClass<GUILayer>, &InitializeGUILayerClass, nullptr,
                           &CleanupGUILayerClass);
}
