#pragma once
// The camera component that draws the registered screen-space GUI elements
// back to front and answers which element lies under a screen point. The
// element registry is engine-wide; elements register and unregister at any
// time through pending changes that only the drawing applies. Main thread only.
#include <set>

#include "Runtime/Allocator/PoolAllocator.h"

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Math/Rect.h"

class Camera;

// What the layer needs of an element component.
class GUILayerElement
{
public:
    virtual ~GUILayerElement() = default;
    // The game object's layer (0-31).
    virtual int GetGUIElementLayer() const = 0;
    // The transform's local position z: greater is in front.
    virtual float GetGUIElementDepth() const = 0;
    virtual void DrawGUIElement(const Rectf& cameraPixelRect) = 0;
    virtual Rectf GetGUIElementScreenRect(const Rectf& cameraPixelRect) = 0;
};

// Set nodes come from one pool of 32-byte blocks ("mempoolalloc", 0x8000-byte
// chunks), made on first use and freed with the registered pools in the
// static clean-ups.
PoolAllocator& GetGUIElementNodePool();
template<typename T>
class GUIElementNodeAllocator
{
public:
    typedef T value_type;
    GUIElementNodeAllocator() noexcept = default;
    template<typename U>
    GUIElementNodeAllocator(const GUIElementNodeAllocator<U>&) noexcept {}
    T* allocate(size_t count)
    {
        if (count == 1 && sizeof(T) <= 32)
            return static_cast<T*>(GetGUIElementNodePool().Allocate());
        return stl_allocator<T, kMemSTL>().allocate(count);
    }
    void deallocate(T* pointer, size_t count) noexcept
    {
        if (count == 1 && sizeof(T) <= 32)
            GetGUIElementNodePool().Deallocate(pointer);
        else
            stl_allocator<T, kMemSTL>().deallocate(pointer, count);
    }
    template<typename U>
    bool operator==(const GUIElementNodeAllocator<U>&) const noexcept { return true; }
    template<typename U>
    bool operator!=(const GUIElementNodeAllocator<U>&) const noexcept { return false; }
};

class GUILayerElementRegistry
{
public:
    typedef std::set<InstanceID, std::less<InstanceID>, GUIElementNodeAllocator<InstanceID>> ElementSet;

    GUILayerElementRegistry();
    void Add(InstanceID element) { m_Pending.push_back({true, element}); }
    void Remove(InstanceID element) { m_Pending.push_back({false, element}); }
    // Applies the pending list in order and clears it.
    void ApplyPendingChanges();
    const ElementSet& GetElements() const { return m_Elements; }

    // Finds the element of an ID (default: the loaded object, when it is an
    // element); tests install fakes.
    typedef GUILayerElement* (*Resolver)(InstanceID element);
    void SetResolver(Resolver resolver);
    GUILayerElement* Resolve(InstanceID element) const { return m_Resolver(element); }

private:
    struct PendingChange
    {
        bool add;
        InstanceID element;
    };
    ElementSet m_Elements;
    dynamic_array<PendingChange> m_Pending;
    Resolver m_Resolver = nullptr;
};
// Null outside start-up..shutdown.
GUILayerElementRegistry* GetGUILayerElementRegistry();
void ApplyPendingGUIElementChanges(GUILayerElementRegistry& registry);

class GUILayer : public Behaviour
{
    VELMO_OBJECT_CLASS(GUILayer, Behaviour, kClassGUILayer, false);

    explicit GUILayer(MemoryLabel label) : Behaviour(label) {}

    void RegisterWithManagers() override {}
    void UnregisterFromManagers() override {}

    // Draws every element whose layer the camera culls in, back to front,
    // with sRGB writing off.
    void RenderGUILayer();
    // The front-most element under a screen point, or null.
    GUILayerElement* HitTest(float screenX, float screenY);

private:
    Camera* GetCamera() const;
};

// Registers the class and the registry; installs the camera's GUI hook.
void RegisterGUILayerClass();
