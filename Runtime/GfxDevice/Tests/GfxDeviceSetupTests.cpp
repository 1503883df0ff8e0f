/*
 * Checks how a graphics device is chosen, created, installed and released. CreateGfxDevice gets
 * its inputs from globals read by the host callbacks, while the creation callbacks and hooks
 * append to one shared string, so a single comparison proves both that a step ran and when.
 * Creation runs the callbacks first, then needs a factory for the selected renderer, and reaches
 * the hooks only if there is one. Factories, hooks and capabilities are process-wide, which is why
 * the fixture restores them. The last two tests bypass CreateGfxDevice and exercise the factory
 * table and the device accessors directly.
 */
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"

namespace
{
std::string g_Steps;
int g_Api = 3;
int g_Processors = 4;
int g_MemoryMB = 0;
bool g_Interactive = true;

// The two callbacks leave different letters, so "AB" also shows that they ran in registration
// order.
void BeforeCreationA() { g_Steps += "A"; }
void BeforeCreationB() { g_Steps += "B"; }
int ColorSpace()
{
    g_Steps += "colorspace,";
    return 1;
}
void MakeBackBufferCurrent()
{
    // The capabilities are final and the map exists by now.
    g_Steps += GetTextureIDMap() != nullptr ? "backbuffer" : "backbuffer-without-map";
}

class CreateGfxDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Steps.clear();
        g_Api = 3;
        g_Processors = 4;
        g_MemoryMB = 0;
        g_Interactive = true;
        // The lambdas read the globals when they are called, so a test can change g_Api or
        // g_MemoryMB after SetUp and the next CreateGfxDevice sees the new value.
        const GfxHostServices host = {[] { return g_Api; }, [] { return g_Processors; }, [] { return g_MemoryMB; },
                                      [] { return g_Interactive; }};
        SetGfxHostServices(&host);
        ResetGraphicsCapabilities();
        GetGlobalEventCallbacks().beforeGraphicsDeviceCreation.Register(&BeforeCreationA);
        GetGlobalEventCallbacks().beforeGraphicsDeviceCreation.Register(&BeforeCreationB);
        GetGfxDeviceHooks().getActiveColorSpace = &ColorSpace;
        GetGfxDeviceHooks().makeBackBufferCurrent = &MakeBackBufferCurrent;
    }
    void TearDown() override
    {
        GetGlobalEventCallbacks().beforeGraphicsDeviceCreation.Unregister(&BeforeCreationA);
        GetGlobalEventCallbacks().beforeGraphicsDeviceCreation.Unregister(&BeforeCreationB);
        GetGfxDeviceHooks() = GfxDeviceHooks{};
        // Covers each renderer the fixture's tests register, so they need no clean-up of their own
        // for factories.
        for (int renderer : {8, 11, 16, 17})
            UnregisterGfxDeviceFactory(renderer);
        DestroyMainThreadGfxDevice();
        SetGfxHostServices(nullptr);
        ResetGraphicsCapabilities();
    }
};

// With no factory registered, creation ends after the callbacks: the log stops at "AB" and neither
// hook adds to it.
TEST_F(CreateGfxDeviceTest, WithoutBackEndNothingIsMadeOrInstalled)
{
    EXPECT_EQ(nullptr, CreateGfxDevice(0));
    EXPECT_FALSE(HasMainThreadGfxDevice());
    EXPECT_EQ("AB", g_Steps);
}

struct FlagCase
{
    int processors;
    bool interactive;
    uint32_t callerFlags;
    uint32_t passed;
};

TEST_F(CreateGfxDeviceTest, RunsTheFiveStepsAndPassesTheHintWithBit2Forced)
{
    RegisterFakeGfxDeviceFactory(kGfxRendererOpenGLES3x);
    // Bit 2 (value 4) is added to whatever the caller passes. Bit 0 is added only when the host is
    // interactive and has at least two processors: 8 becomes 8 + 4 + 1 = 13, while one processor
    // or a non-interactive host gives just 4.
    const FlagCase cases[] = {
        {4, true, 0, 5}, {1, true, 0, 4}, {4, false, 0, 4}, {4, true, 8, 13}, {2, true, 4, 5},
    };
    for (const FlagCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.processors << " " << c.interactive << " " << c.callerFlags);
        g_Steps.clear();
        g_Processors = c.processors;
        g_Interactive = c.interactive;
        GfxDevice* device = CreateGfxDevice(c.callerFlags);
        ASSERT_NE(nullptr, device);
        EXPECT_EQ(GetLastCreatedFakeGfxDevice(), device);
        // The fake reports the flags it was created with through clientSecond.
        EXPECT_EQ(int32_t(c.passed), device->GetFrameStats().clientSecond);
        EXPECT_EQ(device, &GetGfxDevice());
        EXPECT_EQ("ABcolorspace,backbuffer", g_Steps);
        EXPECT_EQ(0, GetGfxThreadingMode());
        DestroyMainThreadGfxDevice();
    }
}

TEST_F(CreateGfxDeviceTest, SelectedAPIPicksTheRendererAndFinalisesCapabilities)
{
    RegisterFakeGfxDeviceFactory(kGfxRendererMetal);
    RegisterFakeGfxDeviceFactory(kGfxRendererOpenGLES20);
    // Grants what rendering path 2 needs apart from memory, so that g_MemoryMB alone decides the
    // two results below.
    GetGraphicsCapabilities().shaderLevel = 30;
    GetGraphicsCapabilities().supportsRenderTextures = true;
    GetGraphicsCapabilities().supportsRenderTextureFormat[1] = true;
    GetGraphicsCapabilities().hasStencil = true;
    GetGraphicsCapabilities().hasRenderTargetStencil = true;
    g_MemoryMB = 449;
    g_Api = 4;
    GfxDevice* metal = CreateGfxDevice(0);
    ASSERT_NE(nullptr, metal);
    EXPECT_EQ(kGfxRendererMetal, metal->GetRenderer());
    EXPECT_FALSE(GetGraphicsCapabilities().supportsRenderingPath2);
    DestroyMainThreadGfxDevice();

    // Zero means the memory size is unknown and does not rule the path out, whereas 449 MB is just
    // too little.
    g_MemoryMB = 0;
    g_Api = 2;
    GfxDevice* gles2 = CreateGfxDevice(0);
    ASSERT_NE(nullptr, gles2);
    EXPECT_EQ(kGfxRendererOpenGLES20, gles2->GetRenderer());
    EXPECT_TRUE(GetGraphicsCapabilities().supportsRenderingPath2);
    DestroyMainThreadGfxDevice();

    g_Api = 3; // no OpenGL ES 3 back end registered here
    EXPECT_EQ(nullptr, CreateGfxDevice(0));
}

TEST_F(CreateGfxDeviceTest, Flag32LeavesInstallingToTheCaller)
{
    RegisterFakeGfxDeviceFactory(kGfxRendererOpenGLES3x);
    GfxDevice* device = CreateGfxDevice(kGfxCreateDontInstall);
    ASSERT_NE(nullptr, device);
    EXPECT_FALSE(HasMainThreadGfxDevice());
    // The caller owns the device until it is installed; installing it here lets TearDown destroy
    // it.
    SetMainThreadGfxDevice(device);
}

TEST(GfxDeviceFactory, OnlyKnownRenderersWithAFactoryMakeDevices)
{
    // Factories are registered for 3 and 4 too, so their null results below come from the renderer
    // check and not from an empty slot.
    for (int renderer : {4, 8, 11, 16, 17, 3})
        RegisterFakeGfxDeviceFactory(renderer);
    for (int renderer : {0, 3, 4, 31, 99, -1})
        EXPECT_EQ(nullptr, CreateGfxDeviceForRenderer(renderer, 0)) << renderer;
    for (int renderer : {8, 11, 16, 17})
    {
        GfxDevice* device = CreateGfxDeviceForRenderer(renderer, 4);
        ASSERT_NE(nullptr, device) << renderer;
        EXPECT_EQ(renderer, device->GetRenderer());
        // Handing the device over as the executing one gives DestroyExecutingGfxDevice something
        // to free, so each pass releases its device.
        SetExecutingGfxDevice(device);
        DestroyExecutingGfxDevice();
    }
    for (int renderer : {4, 8, 11, 16, 17, 3})
        UnregisterGfxDeviceFactory(renderer);
    EXPECT_EQ(nullptr, CreateGfxDeviceForRenderer(11, 0));
}

TEST(GfxDeviceAccessors, ExecutionFallsBackToTheMainThreadDeviceAndOwnershipFollowsTheThread)
{
    ScopedFakeGfxDevice main;
    EXPECT_EQ(&main.Get(), &GraphicsDeviceForExecution());
    EXPECT_EQ(&main.Get(), &GraphicsDeviceForMainThread());
    EXPECT_TRUE(IsExecutingGfxDeviceThread());
    bool otherThread = false;
    // While no executing device is set, a second thread also counts as the executing thread.
    std::thread([&] { otherThread = IsExecutingGfxDeviceThread(); }).join();
    EXPECT_TRUE(otherThread);

    DestroyExecutingGfxDevice(); // none set: nothing
    EXPECT_TRUE(HasMainThreadGfxDevice());

    FakeGfxDevice* worker = VELMO_NEW(FakeGfxDevice, kMemGfxDevice)();
    // Setting the device from another thread makes that thread its owner, so the test thread sees
    // the device but fails the ownership check until it claims it with
    // SetExecutingGfxDeviceThread.
    std::thread([&] { SetExecutingGfxDevice(worker); }).join();
    EXPECT_EQ(worker, &GraphicsDeviceForExecution());
    EXPECT_FALSE(IsExecutingGfxDeviceThread());
    SetExecutingGfxDeviceThread();
    EXPECT_TRUE(IsExecutingGfxDeviceThread());
    // Removes only the worker; execution then falls back to the main thread device, which must
    // still exist.
    DestroyExecutingGfxDevice();
    EXPECT_EQ(&main.Get(), &GraphicsDeviceForExecution());
}
}
