/*
 * Checks the plugin side of the graphics interface: finding it by GUID, the renderer it reports,
 * and the delivery of device events. An event sent with SendGfxDeviceEvent goes to the registered
 * callbacks and then to the render plugin delegates, and all of them append to one string that
 * records order and arguments. The registry, callback list and plugin renderer are shared by the
 * whole process, so tests must unregister what they add.
 */
#include "Runtime/GfxDevice/PluginInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
std::string g_Events;

// Each letter instantiates a separate function, so callbacks can be registered and removed
// individually and recognised in the string.
template<char Name>
void DeviceEvent(int eventType, int renderer)
{
    g_Events += Name;
    g_Events += std::to_string(eventType) + ":" + std::to_string(renderer) + " ";
}

// Takes the renderer before the event type, the reverse of a device callback, but writes them in
// the same order so that entries compare directly. A capital P means the interfaces pointer was
// null.
void PluginDeviceEvent(void* interfaces, int renderer, int eventType)
{
    g_Events += interfaces == nullptr ? "P" : "p";
    g_Events += std::to_string(eventType) + ":" + std::to_string(renderer) + " ";
}

// The number only makes each instantiation a different function, which allows 64 registrations
// from one definition.
template<int N>
void Filler(int, int)
{
}

template<size_t... I>
void RegisterFillers(IVelmoGraphics* graphics, std::index_sequence<I...>)
{
    (graphics->RegisterDeviceEventCallback(&Filler<int(I)>), ...);
}

template<size_t... I>
void UnregisterFillers(IVelmoGraphics* graphics, std::index_sequence<I...>)
{
    (graphics->UnregisterDeviceEventCallback(&Filler<int(I)>), ...);
}

IVelmoGraphics* Graphics()
{
    IVelmoInterface* found = GetPluginInterfaceRegistry()->GetInterface(
        VelmoInterfaceGUID{VELMO_GRAPHICS_INTERFACE_GUID_HIGH, VELMO_GRAPHICS_INTERFACE_GUID_LOW});
    return reinterpret_cast<IVelmoGraphics*>(found);
}

class PluginInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Events.clear();
        // The static initialisers of the test process may not have run.
        if (Graphics() == nullptr)
            RegisterPluginInterface(VelmoInterfaceGUID{VELMO_GRAPHICS_INTERFACE_GUID_HIGH, VELMO_GRAPHICS_INTERFACE_GUID_LOW},
                                    reinterpret_cast<IVelmoInterface*>(GetGraphicsPluginInterface()));
    }
    void TearDown() override
    {
        // Renderer 4 is the value before any device has announced itself; without this reset the
        // renderer of one test would leak into the next.
        SetPluginRenderer(4);
        ClearRenderPluginDelegates();
    }
};

TEST_F(PluginInterfaceTest, RendererIs4UntilTheDeviceAnnouncesItself)
{
    ASSERT_NE(nullptr, Graphics());
    EXPECT_EQ(4, Graphics()->GetRenderer());
    // A shutdown event leaves the reported renderer alone; only initialisation changes it.
    SendGfxDeviceEvent(kGfxDeviceEventShutdown, 11);
    EXPECT_EQ(4, Graphics()->GetRenderer());
    SendGfxDeviceEvent(kGfxDeviceEventInitialize, 11);
    EXPECT_EQ(11, Graphics()->GetRenderer());
}

TEST_F(PluginInterfaceTest, RegistryKeepsTheFirstPointerAndAnswersNullForUnknown)
{
    int first = 0, second = 0;
    const VelmoInterfaceGUID guid{0x1234, 0x5678};
    // Differs from guid in the low half only, so finding nothing for it proves that both halves
    // are compared.
    const VelmoInterfaceGUID sameHigh{0x1234, 0x5679};
    IVelmoInterfaces* registry = GetPluginInterfaceRegistry();
    EXPECT_EQ(nullptr, registry->GetInterface(guid));
    registry->RegisterInterface(guid, reinterpret_cast<IVelmoInterface*>(&first));
    // A second registration under the same GUID is ignored, so a pointer already handed out stays
    // the registered one.
    registry->RegisterInterface(guid, reinterpret_cast<IVelmoInterface*>(&second));
    EXPECT_EQ(reinterpret_cast<IVelmoInterface*>(&first), registry->GetInterface(guid));
    EXPECT_EQ(nullptr, registry->GetInterface(sameHigh));
}

TEST_F(PluginInterfaceTest, DeviceEventsReachCallbacksInOrderThenPlugins)
{
    IVelmoGraphics* graphics = Graphics();
    ASSERT_NE(nullptr, graphics);
    // The delegate is added before the callbacks and still comes last in the string, so the order
    // between the two groups does not depend on registration.
    AddRenderPluginDelegate(RenderPluginDelegate{&PluginDeviceEvent, nullptr});
    graphics->RegisterDeviceEventCallback(&DeviceEvent<'A'>);
    graphics->RegisterDeviceEventCallback(&DeviceEvent<'B'>);
    graphics->RegisterDeviceEventCallback(&DeviceEvent<'C'>);
    graphics->UnregisterDeviceEventCallback(&DeviceEvent<'B'>);
    SendGfxDeviceEvent(kGfxDeviceEventInitialize, 16);
    EXPECT_EQ("A0:16 C0:16 P0:16 ", g_Events);
    EXPECT_EQ(16, graphics->GetRenderer());
    g_Events.clear();
    SendGfxDeviceEvent(kGfxDeviceEventShutdown, 16);
    EXPECT_EQ("A1:16 C1:16 P1:16 ", g_Events);
    // The capacity test asserts an empty callback list, so the two remaining callbacks must not
    // stay behind.
    graphics->UnregisterDeviceEventCallback(&DeviceEvent<'A'>);
    graphics->UnregisterDeviceEventCallback(&DeviceEvent<'C'>);
}

TEST_F(PluginInterfaceTest, SixtyFifthDeviceCallbackIsRefusedWithTheMessage)
{
    IVelmoGraphics* graphics = Graphics();
    ASSERT_NE(nullptr, graphics);
    const uint32_t before = GetGlobalEventCallbacks().graphicsDeviceEvent.GetNumRegistered();
    // The count must start at zero for 64 fillers to fill the list exactly and the next callback
    // to be the 65th.
    ASSERT_EQ(0u, before);
    RegisterFillers(graphics, std::make_index_sequence<64>());
    {
        LogCapture capture;
        graphics->RegisterDeviceEventCallback(&DeviceEvent<'X'>);
        EXPECT_EQ(1u, capture.CountMessage("Callback registration failed. Increase kMaxCallback."));
    }
    // The fillers write nothing, so an empty string shows that the refused callback was not
    // stored.
    SendGfxDeviceEvent(kGfxDeviceEventInitialize, 11);
    EXPECT_EQ("", g_Events);
    UnregisterFillers(graphics, std::make_index_sequence<64>());
    EXPECT_EQ(0u, GetGlobalEventCallbacks().graphicsDeviceEvent.GetNumRegistered());
}
}
