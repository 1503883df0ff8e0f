// The commands both sides build from the command table: what the worker
// hands the real device equals what a direct call hands it, for argument
// values of every sign and with fields crossing the end of a small ring.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Runtime/GraphicsBackends/Threaded/Tests/ThreadedTestRig.h"
#include "Runtime/Math/Color.h"

namespace
{
struct TableCase
{
    const char* name;
    void (*call)(GfxDevice& device, int i);
};

const TableCase kCases[] = {
    {"Clear",
     [](GfxDevice& d, int i) {
         d.Clear(uint32_t(i % 8), ColorRGBAf(0.25f * i, -1.5f, 2.0f, 0.5f), 1.0f - 0.125f * i, uint32_t(i * 3));
     }},
    {"SetStencilState",
     [](GfxDevice& d, int i) {
         GfxStencilState stencil;
         stencil.stencilEnable = 1;
         stencil.readMask = uint8_t(i);
         d.SetStencilState(d.CreateStencilState(stencil), i - 20);
     }},
    {"SetForceCullMode", [](GfxDevice& d, int i) { d.SetForceCullMode(i % 4 - 1); }},
    {"Flags",
     [](GfxDevice& d, int i) {
         d.SetSRGBWrite(i % 2 == 0);
         d.SetUserBackfaceMode(i % 3 == 0);
         d.SetWireframe(i % 2 == 1);
         d.SetFlippedWinding(i % 3 == 1);
     }},
    {"SetViewportAndScissor",
     [](GfxDevice& d, int i) {
         d.SetViewport(RectInt{-i, i, 300 + i, 200});
         d.SetScissorRect(RectInt{i, -2 * i, 50, 60 + i});
         d.DisableScissor();
     }},
    {"ConfigureRenderSurface",
     [](GfxDevice& d, int i) { d.ConfigureRenderSurface(d.GetBackBufferColorSurface(), i, -4 - i); }},
    {"GrabIntoRenderTexture",
     [](GfxDevice& d, int i) {
         d.GrabIntoRenderTexture(d.GetBackBufferColorSurface(), d.GetBackBufferDepthSurface(), i, -i, 64, 32 + i);
     }},
    {"StereoAndDisplay",
     [](GfxDevice& d, int i) {
         d.SetStereoTarget(i % 2);
         d.SetActiveDisplay(i % 3);
     }},
    {"DeleteTexture", [](GfxDevice& d, int i) { d.DeleteTexture(TextureID(1000 + i)); }},
};

// The device's calls by name and arguments.
typedef std::vector<std::pair<std::string, std::vector<double>>> CallList;

// Each case forty times: on a 512-byte ring the fields start at every word
// offset and many cross the ring's end.
CallList RunCase(uint32_t flags, const TableCase& c)
{
    ThreadedTestRig rig(flags, 512);
    EXPECT_NE(rig.fake, nullptr);
    CallList calls;
    if (rig.fake == nullptr)
        return calls;
    rig.Sync();
    rig.fake->ClearCalls();
    // A worker without thread only reads at Sync: each round must fit the ring.
    for (int i = 0; i < 40; ++i)
    {
        c.call(*rig.device, i);
        rig.Sync();
    }
    for (const FakeGfxCall& call : rig.fake->GetCalls())
        calls.emplace_back(std::string(call.name), std::vector<double>(call.args));
    return calls;
}

TEST(ThreadedCommandTable, WorkerCallsTheDeviceWithTheClientsArguments)
{
    for (const TableCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const CallList direct = RunCase(kGfxCreateDirect, c);
        ASSERT_FALSE(direct.empty());
        EXPECT_EQ(RunCase(kGfxCreateThreaded, c), direct);
        EXPECT_EQ(RunCase(kGfxCreateThreaded | kGfxCreateNoWorkerThread, c), direct);
    }
}
}
