/*
 * Keeps one map from 128-bit identifiers to interface pointers and offers it twice: as C++
 * functions for the engine and as a table of plain function pointers that forward to them. Static
 * initialisers hand over start-up callbacks that create the map and put the graphics interface in
 * it. That interface answers the renderer question from one static number and passes device event
 * callbacks on to the global event callbacks.
 */
#include "Runtime/GfxDevice/PluginInterface.h"

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/GlobalEventCallbacks.h"

namespace
{
struct GuidLess
{
    // The low half decides only when the high halves tie, so {1, 9} sorts before {2, 0}, and two
    // identifiers are one key only when both halves match.
    bool operator()(const VelmoInterfaceGUID& a, const VelmoInterfaceGUID& b) const
    {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    }
};

typedef core_map<VelmoInterfaceGUID, IVelmoInterface*, kMemPermanent, GuidLess> InterfaceMap;

// Null before the first use and after destruction; lookups read null as an empty registry and do
// not create the map.
InterfaceMap* s_Interfaces = nullptr;
int s_PluginRenderer = 4;

InterfaceMap& Interfaces()
{
    // Creating on demand means a registration works even if it runs before InitializeRegistry.
    if (s_Interfaces == nullptr)
        s_Interfaces = VELMO_NEW(InterfaceMap, kMemPermanent)();
    return *s_Interfaces;
}

IVelmoInterface* GetInterfaceEntry(VelmoInterfaceGUID guid)
{
    return GetPluginInterface(guid);
}

void RegisterInterfaceEntry(VelmoInterfaceGUID guid, IVelmoInterface* ptr)
{
    RegisterPluginInterface(guid, ptr);
}

IVelmoInterfaces s_RegistryTable = {&GetInterfaceEntry, &RegisterInterfaceEntry};

int GraphicsGetRenderer()
{
    return s_PluginRenderer;
}

void GraphicsRegisterDeviceEventCallback(IVelmoGraphicsDeviceEventCallback callback)
{
    GetGlobalEventCallbacks().graphicsDeviceEvent.Register(callback);
}

void GraphicsUnregisterDeviceEventCallback(IVelmoGraphicsDeviceEventCallback callback)
{
    GetGlobalEventCallbacks().graphicsDeviceEvent.Unregister(callback);
}

IVelmoGraphics s_GraphicsInterface = {&GraphicsGetRenderer, &GraphicsRegisterDeviceEventCallback,
                                      &GraphicsUnregisterDeviceEventCallback};

void InitializeRegistry(void*)
{
    Interfaces();
}

void CleanupRegistry(void*)
{
    DestroyPluginInterfaceRegistry();
}

void RegisterGraphicsInterface(void*)
{
    // The pointer is stored as the opaque base type, so whoever fetches it must cast it back to
    // IVelmoGraphics.
    RegisterPluginInterface(VelmoInterfaceGUID{VELMO_GRAPHICS_INTERFACE_GUID_HIGH, VELMO_GRAPHICS_INTERFACE_GUID_LOW},
                            reinterpret_cast<IVelmoInterface*>(&s_GraphicsInterface));
}

const int g_RegistryRegistered = (RegisterStaticInitCleanup(&InitializeRegistry, &CleanupRegistry, -1), 0);
const int g_GraphicsInterfaceRegistered = (RegisterStaticInitCleanup(&RegisterGraphicsInterface, nullptr, 0), 0);
}

IVelmoInterfaces* GetPluginInterfaceRegistry()
{
    return &s_RegistryTable;
}

IVelmoInterface* GetPluginInterface(VelmoInterfaceGUID guid)
{
    if (s_Interfaces == nullptr)
        return nullptr;
    auto found = s_Interfaces->find(guid);
    return found != s_Interfaces->end() ? found->second : nullptr;
}

void RegisterPluginInterface(VelmoInterfaceGUID guid, IVelmoInterface* ptr)
{
    Interfaces().emplace(guid, ptr);
}

void SetPluginRenderer(int renderer)
{
    s_PluginRenderer = renderer;
}

IVelmoGraphics* GetGraphicsPluginInterface()
{
    return &s_GraphicsInterface;
}

void DestroyPluginInterfaceRegistry()
{
    if (s_Interfaces != nullptr)
        VELMO_DELETE(s_Interfaces, kMemPermanent);
    // Reset so that a second destroy does nothing and a later registration builds a new map. The
    // registered interfaces are not deleted.
    s_Interfaces = nullptr;
}
