/*
 * Builds command streams byte by byte, runs them through camera hooks, light lists or directly,
 * and checks the result in the fake device's call list, the log and the shared shader state. State
 * that a buffer changes only while it runs is sampled by plug-in callbacks placed in the stream,
 * which write to the globals that the tests read afterwards. The fixture sets up the caps, the
 * temporary texture manager, the current camera and the registered callback before a buffer runs.
 * Temporaries outlive the buffer that took them, so camera cleanup has to come before the manager
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/RenderLoops/Tests/Support/CommandBufferTestWriter.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// What a plug-in callback saw in the middle of a buffer.
RenderTexture* g_SeenActive = nullptr;
// -1 means that no callback has run since SetUp.
int g_SeenEvent = -1;
int g_SeenFilter = -1;
// The texture whose filter mode ObserveCallback samples; while it is null the callback reports -1.
RenderTexture* g_WatchedTexture = nullptr;

// Takes its sample in the middle of a buffer, because the active target and the filter mode are
// put back by the time the buffer has ended.
void ObserveCallback(int eventId)
{
    g_SeenEvent = eventId;
    g_SeenActive = RenderTexture::GetActive(0);
    g_SeenFilter = g_WatchedTexture != nullptr ? g_WatchedTexture->GetFilterMode() : -1;
}

// Is not registered in this file. The added 1000 would make a run of it show up as a different
// event number.
void UnknownCallback(int eventId)
{
    g_SeenEvent = eventId + 1000;
}

// Commands and property sheets refer to a property by this index, not by its text.
int32_t Name(const char* text)
{
    return FastPropertyName::IndexOf(text);
}

class CommandBufferTest : public RenderLoopTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterMeshesClassCallbacks();
    }
    // The tests bind RenderTexture objects and read back their size, filter mode and active state,
    // so they need the real class.
    bool UsesRenderTextureStandIn() const override { return false; }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // The camera's lists live in the record the forward loop makes.
        SetRenderLoopHooks(&GetForwardRenderLoopHooks());
        // Filled in before a texture is made. The two formats are the ones that MakeTarget is
        // asked for in these tests.
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        caps.supportsRenderTextures = true;
        caps.maxRenderTextureSize = 4096;
        caps.npotRenderTextureLevel = 2;
        caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        caps.supportsRenderTextureFormat[kRTFormatShadowMap] = true;
        caps.clearThroughDevice = true;
        CreateTempRenderTextureManager();
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        // Many tests expect exactly one message, which a text remembered from an earlier test
        // would turn into none.
        ClearLogMessageOnceHistory();
        RegisterRenderPluginCallback(&ObserveCallback);
        g_SeenActive = nullptr;
        g_SeenEvent = -1;
        g_SeenFilter = -1;
        g_WatchedTexture = nullptr;
    }
    // The order matters: camera cleanup gives temporaries back to the manager, so it has to run
    // while the manager exists. The target is unbound so that no texture of this test stays
    // active, and the loop hooks go last, after the base fixture has finished with the camera.
    void TearDown() override
    {
        UnregisterRenderPluginCallback(&ObserveCallback);
        ReleaseAllLightCommandBuffers();
        m_Camera->CleanupAfterRendering();
        RenderTexture::MakeCurrentTarget(nullptr);
        DestroyTempRenderTextureManager();
        RenderLoopTest::TearDown();
        SetRenderLoopHooks(nullptr);
    }
    // Size and format are set before InitializeAfterLoad, so the texture is complete when it is
    // awakened.
    RenderTexture* MakeTarget(int width, int height, RenderTextureFormat format = kRTFormatARGB32)
    {
        RenderTexture* texture =
            static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetColorFormat(format);
        texture->InitializeAfterLoad(kAwakeCreated);
        return texture;
    }
    // A buffer holding the writer's bytes, attached to the camera's hook.
    RenderingCommandBuffer& Attach(int hook, const char* name, const CommandBufferTestWriter& writer)
    {
        RenderingCommandBuffer* buffer = new RenderingCommandBuffer(name);
        buffer->SetData(writer.bytes.data(), writer.bytes.size());
        GetCameraCommandBuffers(*m_Camera).Add(hook, *buffer);
        buffer->Release(); // the list keeps it
        // From here on the list's reference is the only one. A caller that uses the buffer after
        // the lists are released has to call AddRef first, as
        // ListsHoldOneReferencePerEntryAndRunOnlyTheirHook does.
        return *buffer;
    }
    void RunHook(int hook) { ExecuteCameraCommandBuffers(*m_Camera, hook); }
    FakeGfxDevice& Device() { return m_Device->Get(); }
};

// Follows the count through the lists: 1 after Attach, 2 with the test's own reference, 3 once the
// same buffer is on a second hook. Releasing the lists drops both entries and leaves the test's 1.
TEST_F(CommandBufferTest, ListsHoldOneReferencePerEntryAndRunOnlyTheirHook)
{
    CommandBufferTestWriter early, late;
    // Red for the early hook and green for the late one, so the colour of the recorded clear tells
    // which buffer ran: args[1] is red and args[2] is green.
    early.ClearTarget(1, 1, 0, 0, 1);
    late.ClearTarget(1, 0, 1, 0, 1);
    RenderingCommandBuffer& buffer = Attach(kCameraHookForwardOpaqueEnd, "early", early);
    Attach(kCameraHookForwardTransparentEnd, "late", late);
    EXPECT_EQ(1, buffer.GetRefCount());
    // Keeps the buffer alive past the release of the lists, so that its count can still be read.
    buffer.AddRef();
    GetCameraCommandBuffers(*m_Camera).Add(kCameraHookSkyboxBegin, buffer);
    EXPECT_EQ(3, buffer.GetRefCount());
    // The hook count is one past the last valid index. The refused Add must take no reference
    // either, or the count after the release below would be 2.
    EXPECT_FALSE(GetCameraCommandBuffers(*m_Camera).Add(kCameraCommandBufferListCount, buffer));

    Device().ClearCalls();
    RunHook(kCameraHookForwardOpaqueEnd);
    ASSERT_EQ(1, Device().CountCalls("Clear"));
    // Red is 1 only in the early buffer; the late one would have given 0 here.
    EXPECT_EQ(1.0, Device().FindLastCall("Clear")->args[1]);

    GetCameraCommandBuffers(*m_Camera).Release();
    EXPECT_EQ(1, buffer.GetRefCount());
    EXPECT_EQ(0u, GetCameraCommandBuffers(*m_Camera).GetCount(kCameraHookForwardOpaqueEnd));
    buffer.Release();
}

TEST_F(CommandBufferTest, CameraTargetTypeOnScreenCameraBindsBackBufferAndTheEarlierTargetComesBack)
{
    RenderTexture* earlier = MakeTarget(32, 32);
    // This is the target that has to be active again after each run.
    ASSERT_TRUE(RenderTexture::MakeCurrentTarget(earlier));
    CommandBufferTestWriter writer;
    // With ID 0 the built-in type decides the target. This camera draws to the screen, so its
    // target is the back buffer, which GetActive reports as null.
    writer.SetRenderTarget(0, kBuiltinTargetCameraTarget, -1);
    // Samples the target between the two changes; after the run the switch to the back buffer
    // could no longer be seen.
    writer.RunPluginCallback(&ObserveCallback, 7);
    writer.SetRenderTarget(earlier->GetInstanceID(), 0, -1); // last command changes the target again
    Attach(kCameraHookForwardOpaqueEnd, "toScreen", writer);
    RunHook(kCameraHookForwardOpaqueEnd);

    EXPECT_EQ(7, g_SeenEvent);
    EXPECT_EQ(nullptr, g_SeenActive); // the back buffer
    EXPECT_EQ(earlier, RenderTexture::GetActive(0));

    // A buffer ending with a change to the back buffer: the earlier target is bound again.
    CommandBufferTestWriter ending;
    ending.SetRenderTarget(0, kBuiltinTargetCameraTarget, -1);
    Attach(kCameraHookForwardOpaqueBegin, "ends", ending);
    RunHook(kCameraHookForwardOpaqueBegin);
    EXPECT_EQ(earlier, RenderTexture::GetActive(0));
}

// Runs the buffer three times. Each run fails both lookups again, yet each text is logged once,
// while the clear after them is counted three times.
TEST_F(CommandBufferTest, FailedLookupsWarnOnceAndSkipTheirCommand)
{
    CommandBufferTestWriter writer;
    // With neither a texture ID nor a built-in type, the source is looked up by name among the
    // temporaries, where nothing was ever taken as _NeverTaken.
    writer.SetGlobalTexture(Name("_Grab"), 0, 0, Name("_NeverTaken"));
    writer.SetRenderTarget(0, 5, -1);
    writer.ClearTarget(1, 0, 0, 1, 1);
    Attach(kCameraHookForwardOpaqueEnd, "Lookups", writer);
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        RunHook(kCameraHookForwardOpaqueEnd);

    EXPECT_EQ(1u, log.CountMessage("CommandBuffer: temporary render texture _NeverTaken not found while executing "
                                   "Lookups (SetGlobalTexture)"));
    EXPECT_EQ(1u, log.CountMessage("CommandBuffer: built-in render texture type 5 not found while executing Lookups "
                                   "(SetRenderTarget)"));
    // -1 means not found: the failed command leaves the global unset and does not bind an empty
    // texture.
    EXPECT_EQ(-1, GetShaderPassContext().properties.FindTexture(Name("_Grab")));
    EXPECT_EQ(3, Device().CountCalls("Clear")); // the rest of the buffer runs
}

// The reader cannot know how many bytes an unknown command takes, so it has no place to go on from
// and gives up the rest of that buffer. The next buffer on the hook has its own bytes and still
// runs.
TEST_F(CommandBufferTest, UnknownCommandEndsOnlyItsBuffer)
{
    CommandBufferTestWriter broken, next;
    broken.ClearTarget(1, 1, 0, 0, 1);
    broken.Raw(40);
    broken.ClearTarget(1, 0, 0, 0, 1);
    next.ClearTarget(1, 0, 1, 0, 1);
    Attach(kCameraHookForwardOpaqueEnd, "Broken", broken);
    Attach(kCameraHookForwardOpaqueEnd, "Next", next);
    LogCapture log;
    Device().ClearCalls();
    RunHook(kCameraHookForwardOpaqueEnd);

    // The previous command is the clear in front of the bad ID, hence 7.
    EXPECT_EQ(1u, log.CountMessage("Unknown RenderingCommandBuffer command: 40 (previous command: 7) in Broken"));
    // The red clear before the unknown ID and the next buffer's green one.
    std::vector<double> greens;
    for (const FakeGfxCall& call : Device().GetCalls())
        if (call.name == "Clear")
            greens.push_back(call.args[2]);
    // Had the reader gone on in the broken buffer, its second clear would have added another 0 and
    // given {0, 0, 1}.
    EXPECT_EQ((std::vector<double>{0.0, 1.0}), greens);
}

TEST_F(CommandBufferTest, InvalidPassDrawsNothing)
{
    Material* material = MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr)));
    // With one pass only index 0 is valid, so the draw's pass 3 is out of range.
    ASSERT_EQ(1, material->GetPassCount());
    Object* mesh = ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault);
    CommandBufferTestWriter writer;
    writer.DrawMesh(mesh->GetInstanceID(), material->GetInstanceID(), 0, 3);
    Attach(kCameraHookForwardOpaqueEnd, "Draws", writer);
    LogCapture log;
    Device().ClearCalls();
    RunHook(kCameraHookForwardOpaqueEnd);

    EXPECT_EQ(1u, log.CountMessage("RenderingCommandBuffer: invalid pass index 3 in DrawMesh"));
    // Looks for the word anywhere in the recorded names, so a draw call of another kind would be
    // caught too. The shader check shows that the pass is refused before any state is set.
    EXPECT_EQ(std::string::npos, Device().CallNames().find("Draw")) << Device().CallNames();
    EXPECT_EQ(std::string::npos, Device().CallNames().find("SetShaders")) << Device().CallNames();
}

// The temporary is the global texture of its name from the taking command
// on, so a buffer of a later hook draws with it.
size_t g_TakenAtLateHook = 0;
bool g_GlobalAtLateHook = false;
// Runs from a different buffer than the one that took the temporary, so it sees what is left for
// later hooks. It reads both the manager's count and the global texture lookup.
void ObserveTemporaries(int)
{
    g_TakenAtLateHook = GetTempRenderTextureManager().GetTakenCount();
    g_GlobalAtLateHook = GetShaderPassContext().properties.FindTexture(Name("_Tmp")) != -1;
}

// A temporary belongs to the camera's whole rendering and not to one run of a buffer: it stays
// taken between the hooks and goes back at camera cleanup.
TEST_F(CommandBufferTest, TemporaryTakenEarlyServesALaterHookAndGoesBackWhenTheCameraEnds)
{
    // Has to come before the buffer runs: the zero width and height of the Acquire command stand
    // for the screen size, here 64 by 48.
    SetScreenSize(64, 48);
    RegisterRenderPluginCallback(&ObserveTemporaries);
    CommandBufferTestWriter take, use;
    take.Acquire(Name("_Tmp"), 0, 0);
    use.RunPluginCallback(&ObserveTemporaries, 0);
    RenderingCommandBuffer& taker = Attach(kCameraHookForwardOpaqueBegin, "Take", take);
    Attach(kCameraHookForwardTransparentEnd, "Use", use);
    LogCapture log;
    RunHook(kCameraHookForwardOpaqueBegin);
    RunHook(kCameraHookForwardTransparentEnd);
    // TearDown removes only ObserveCallback, so this one is removed here, ahead of the first
    // ASSERT that could leave the test early.
    UnregisterRenderPluginCallback(&ObserveTemporaries);

    RenderTexture* temporary = taker.GetTemporary(Name("_Tmp"));
    ASSERT_NE(nullptr, temporary);
    EXPECT_EQ(64, temporary->GetWidth());
    EXPECT_EQ(48, temporary->GetHeight());
    EXPECT_EQ(1, temporary->GetFilterMode());
    EXPECT_EQ(0u, log.GetCount());
    EXPECT_EQ(1u, g_TakenAtLateHook);
    EXPECT_TRUE(g_GlobalAtLateHook);

    m_Camera->CleanupAfterRendering();
    // Both sides have to forget the texture: the manager's count of taken textures and the
    // buffer's own list of names.
    EXPECT_EQ(0u, GetTempRenderTextureManager().GetTakenCount());
    EXPECT_EQ(0u, taker.GetTemporaryCount());
}

TEST_F(CommandBufferTest, ReleaseCommandGivesTheTemporaryBack)
{
    CommandBufferTestWriter writer;
    writer.Acquire(Name("_A"), 16, 16);
    writer.Acquire(Name("_B"), 8, 8);
    writer.ReleaseTemporary(Name("_A"));
    RenderingCommandBuffer& buffer = Attach(kCameraHookForwardOpaqueBegin, "Release", writer);
    RunHook(kCameraHookForwardOpaqueBegin);
    EXPECT_EQ(nullptr, buffer.GetTemporary(Name("_A")));
    ASSERT_NE(nullptr, buffer.GetTemporary(Name("_B")));
    // Two were taken and one released. _B stays taken although the buffer has ended, since the end
    // of a buffer gives nothing back.
    EXPECT_EQ(1u, GetTempRenderTextureManager().GetTakenCount());
}

TEST_F(CommandBufferTest, ShadowSamplingModeOneTurnsFilteringOffForTheBufferOnly)
{
    RenderTexture* shadow = MakeTarget(64, 64, kRTFormatShadowMap);
    // Starts at 1, so both the change to 0 inside the buffer and the return to 1 after it can be
    // told apart.
    shadow->SetFilterMode(1);
    g_WatchedTexture = shadow;
    CommandBufferTestWriter writer;
    writer.SetShadowSampling(shadow->GetInstanceID(), 0, -1, 1);
    writer.RunPluginCallback(&ObserveCallback, 1);
    Attach(kCameraHookForwardOpaqueEnd, "Shadow", writer);
    RunHook(kCameraHookForwardOpaqueEnd);

    // The value sampled inside the buffer; the next check reads the texture again after the run.
    EXPECT_EQ(0, g_SeenFilter);
    EXPECT_EQ(1, shadow->GetFilterMode());
    EXPECT_EQ(0, shadow->GetDepthCompareMode());
}

// Globals set by a buffer stay in the shared property sheet after it ends, which is where they are
// read here.
TEST_F(CommandBufferTest, GlobalValuesLandInTheSharedState)
{
    CommandBufferTestWriter writer;
    writer.SetGlobalFloat(Name("_Fade"), 0.25f);
    writer.SetGlobalVector(Name("_Tint"), 1, 2, 3, 4);
    Attach(kCameraHookForwardOpaqueEnd, "Globals", writer);
    RunHook(kCameraHookForwardOpaqueEnd);
    const ShaderPropertySheet& sheet = GetShaderPassContext().properties;
    // ASSERT and not EXPECT, because the index found is used right after and -1 is no valid index.
    ASSERT_NE(-1, sheet.FindFloat(Name("_Fade")));
    EXPECT_FLOAT_EQ(0.25f, sheet.GetFloatValue(sheet.FindFloat(Name("_Fade"))));
    ASSERT_NE(-1, sheet.FindVector(Name("_Tint")));
    EXPECT_FLOAT_EQ(3.0f, sheet.GetVectorValue(sheet.FindVector(Name("_Tint"))).z);
}

// Buffers whose bytes run out: the reader stops with an error naming buffer
// and offset and never reads past the end (the ASan run checks the reads).
TEST_F(CommandBufferTest, CutAndOversizedCommandsStopTheBuffer)
{
    Material* material = MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr)));
    Object* mesh = ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault);
    struct Case
    {
        const char* name;
        // The command keeps its declared sizes while its last bytes are missing, so the reader has
        // to compare with the real end of the data.
        int cut;            // bytes dropped from the end of the draw
        int32_t blockSize;  // declared property block size (0: none)
        // Null marks the case where the draw is read in full and gets as far as the pass check.
        const char* message;
    } cases[] = {
        {"Cut", 30, 0, "RenderingCommandBuffer: command 1 at offset 32 runs past the end of Cut"},
        {"Oversized", 0, 4096, "RenderingCommandBuffer: command 1 at offset 32 runs past the end of Oversized"},
        {"Negative", 0, -8, nullptr},
        {"IdOnly", 80, 0, "RenderingCommandBuffer: command 1 at offset 32 runs past the end of IdOnly"},
    };
    for (const Case& c : cases)
    {
        CommandBufferTestWriter writer;
        writer.ClearTarget(1, 1, 1, 1, 1);
        // Pass 7 does not exist in this one-pass material. A draw that is read in full therefore
        // leaves an "invalid pass" message, which serves as the sign that the reader accepted it.
        const uint32_t at = writer.DrawMesh(mesh->GetInstanceID(), material->GetInstanceID(), 0, 7);
        // Overwrites the size field inside the command already written and adds no bytes, so a
        // size of 4096 claims a block that is not there.
        if (c.blockSize != 0)
            writer.Put(at, RenderCommandLayout::kMeshBlockSize, c.blockSize);
        writer.bytes.resize(writer.bytes.size() - size_t(c.cut));
        // Exactly sized heap copy so any over-read is caught.
        RenderingCommandBuffer* buffer = new RenderingCommandBuffer(c.name);
        buffer->SetData(writer.bytes.data(), writer.bytes.size());
        // Made anew for each case, so the counts cover one buffer only.
        LogCapture log;
        Device().ClearCalls();
        buffer->Execute(GetShaderPassContext());
        // The clear in front of the draw runs in each case: the stream is checked command by
        // command, not as a whole beforehand.
        EXPECT_EQ(1, Device().CountCalls("Clear")) << c.name;
        if (c.message != nullptr)
        {
            EXPECT_EQ(1u, log.CountMessage(c.message)) << c.name;
            EXPECT_EQ(0u, log.CountContaining("invalid pass")) << c.name; // the draw never ran
        }
        else
        {
            // A negative size counts as no block. The draw is then complete and fails only on its
            // pass, where adding -8 to the read position would have moved the reader backwards.
            EXPECT_EQ(1u, log.CountContaining("invalid pass index 7 in DrawMesh")) << c.name;
        }
        buffer->Release();
    }
}

// Block sizes are rounded up to a multiple of four when the reader steps on, for example 13
// declared bytes take up 16. Stepping by the plain size would land in the padding and read a wrong
// command ID.
TEST_F(CommandBufferTest, ReaderStepsOverAPropertyBlockRoundedUpToFour)
{
    Material* material = MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr)));
    Object* mesh = ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault);
    ShaderPropertySheet block(kMemTempAlloc);
    block.SetFloat(Name("_Odd"), false, 2.0f);
    std::vector<uint8_t> bytes(block.GetFlatSize());
    block.WriteFlat(bytes.data());
    bytes.push_back(0xAB); // an odd size: the reader rounds it up
    CommandBufferTestWriter writer;
    // The pass is invalid, so nothing is drawn, but the block after the draw still has to be
    // stepped over.
    const uint32_t at = writer.DrawMesh(mesh->GetInstanceID(), material->GetInstanceID(), 0, 5);
    // The declared size is the odd one; the rounding is left to the reader.
    writer.Block(at, RenderCommandLayout::kMeshBlockSize, bytes, int32_t(bytes.size()));
    writer.ClearTarget(1, 0, 0, 1, 1);
    Attach(kCameraHookForwardOpaqueEnd, "Block", writer);
    LogCapture log;
    Device().ClearCalls();
    RunHook(kCameraHookForwardOpaqueEnd);
    EXPECT_EQ(1u, log.CountMessage("RenderingCommandBuffer: invalid pass index 5 in DrawMesh"));
    EXPECT_EQ(0u, log.CountContaining("Unknown RenderingCommandBuffer command"));
    // The clear lies behind the padding, so it is found only if the step was right.
    EXPECT_EQ(1, Device().CountCalls("Clear"));
}

TEST_F(CommandBufferTest, OnlyRegisteredPluginCallbacksRun)
{
    CommandBufferTestWriter writer;
    // Placed first to show that a skipped callback, unlike an unknown command, does not end the
    // buffer.
    writer.RunPluginCallback(&UnknownCallback, 5);
    writer.RunPluginCallback(&ObserveCallback, 9);
    Attach(kCameraHookForwardOpaqueEnd, "Plugins", writer);
    LogCapture log;
    RunHook(kCameraHookForwardOpaqueEnd);
    EXPECT_EQ(9, g_SeenEvent); // the unknown one never ran (it would leave 1005)
    EXPECT_EQ(1u, log.CountMessage("RenderingCommandBuffer: unknown plug-in callback skipped in Plugins"));
}

// The buffer hangs on a light and not on the camera, yet camera cleanup has to return its
// temporaries as well.
TEST_F(CommandBufferTest, LightListsGiveBackTheirTemporariesWithTheCamera)
{
    CommandBufferTestWriter writer;
    writer.Acquire(Name("_Shadowy"), 8, 8);
    RenderingCommandBuffer* buffer = new RenderingCommandBuffer("Light");
    buffer->SetData(writer.bytes.data(), writer.bytes.size());
    // The result is not needed: no camera hook is used in this test, so the call makes sure the
    // camera has its render loop before the cleanup.
    m_Camera->GetRenderLoop();
    // The lists are found by ID alone; no light object is made for this number.
    CommandBufferLists& lists = GetLightCommandBuffers(1234);
    EXPECT_EQ(kLightCommandBufferListCount, lists.GetListCount());
    // Adds a second reference next to the test's own, so releasing all light lists later leaves
    // exactly 1.
    lists.Add(1, *buffer);
    lists.Execute(1, GetShaderPassContext());
    EXPECT_EQ(1u, buffer->GetTemporaryCount());
    m_Camera->CleanupAfterRendering();
    EXPECT_EQ(0u, buffer->GetTemporaryCount());
    ReleaseAllLightCommandBuffers();
    EXPECT_EQ(1, buffer->GetRefCount());
    buffer->Release();
}
}
