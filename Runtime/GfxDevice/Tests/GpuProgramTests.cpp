/*
 * Checks which combinations of program type, renderer and capability level yield a GPU program,
 * and when a refusal is logged. Fake factories stand behind the device and tag each program with a
 * kind, so a test can tell which one was used. Both CreateGpuProgram and IsGpuProgramTypeUnusable
 * depend on the current device and the global capabilities, so a device has to be installed and
 * the level set before either is asked.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
const char* const kUnrecognised =
    "GpuProgram creation error: shader program type is unrecognised. You might have a precompiled shader asset "
    "from an old Velmo version.";

struct ProgramCase
{
    int renderer;
    int level;
    int programType;
    int kind; // -1: no program
    bool warns;
};

TEST(CreateGpuProgram, TypeRendererAndLevelDecide)
{
    // Only types 0 and 30 warn; the other refusals are known types that the renderer or level
    // cannot use, and they stay silent. Type 2 shows the level at work on renderer 11: nothing at
    // level 3, a program at level 4.
    const ProgramCase cases[] = {
        {16, 0, 24, 1, false}, {16, 0, 23, 1, false}, {11, 3, 24, -1, false}, {11, 3, 30, -1, true},
        {11, 3, 0, -1, true},  {8, 1, 5, 0, false},   {8, 1, 4, -1, false},   {11, 2, 4, 0, false},
        {11, 3, 3, 0, false},  {11, 3, 2, -1, false}, {11, 4, 2, 0, false},   {17, 9, 7, 0, false},
        {17, 9, 8, -1, false}, {11, 3, 1, -1, false}, {11, 3, 12, -1, false}, {16, 0, 5, -1, false},
    };
    InstallFakeGpuProgramFactories(true);
    for (const ProgramCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "renderer " << c.renderer << " level " << c.level << " type " << c.programType);
        ScopedFakeGfxDevice device(c.renderer);
        GetGraphicsCapabilities().level = c.level;
        CreateGpuProgramOutput output;
        LogCapture capture;
        GpuProgram* program = device->CreateGpuProgram(c.programType, "", 0, output);
        EXPECT_EQ(c.warns ? 1u : 0u, capture.CountMessage(kUnrecognised));
        // The total is checked as well, so a message with any other text fails the row.
        EXPECT_EQ(c.warns ? 1u : 0u, capture.GetCount());
        if (c.kind < 0)
        {
            EXPECT_EQ(nullptr, program);
            // Unusable is narrower than "no program": it holds for the refused types 1 to 24, but
            // not for 0 and 30, which are unrecognised.
            EXPECT_EQ(c.programType != 0 && c.programType < 25, IsGpuProgramTypeUnusable(c.programType));
            continue;
        }
        ASSERT_NE(nullptr, program);
        EXPECT_EQ(c.kind, static_cast<FakeGpuProgram*>(program)->GetKind());
        EXPECT_FALSE(IsGpuProgramTypeUnusable(c.programType));
        device->DestroyGpuProgram(program);
    }
    RemoveFakeGpuProgramFactories();
}

TEST(CreateGpuProgram, CompatibilityFlagsAllowDesktopContexts)
{
    InstallFakeGpuProgramFactories(false);
    ScopedFakeGfxDevice device(kGfxRendererOpenGLCore);
    GetGraphicsCapabilities().level = 9;
    CreateGpuProgramOutput output;
    // Level 9 alone does not admit type 2. The create count of 1 further down shows that this call
    // was refused before it reached a factory.
    EXPECT_EQ(nullptr, device->CreateGpuProgram(2, "", 0, output));
    GetGraphicsCapabilities().hasES31Compatibility = true;
    GpuProgram* program = device->CreateGpuProgram(2, "", 0, output);
    ASSERT_NE(nullptr, program);
    // An unsupported program is still returned, so callers have to ask IsSupported and cannot rely
    // on a null check.
    EXPECT_FALSE(program->IsSupported());
    EXPECT_EQ(1, GetFakeGpuProgramCreateCount());
    ASSERT_NE(nullptr, output.GetVertexInputs());
    EXPECT_EQ(1u, output.GetVertexInputs()->channelMask);
    device->DestroyGpuProgram(program);
    RemoveFakeGpuProgramFactories();
}

// With no device installed there is nothing to rule a type out, so even 0 and 30 count as usable.
TEST(IsGpuProgramTypeUnusable, EveryTypeUsableWithoutADevice)
{
    for (int type : {0, 1, 2, 8, 12, 23, 24, 30})
        EXPECT_FALSE(IsGpuProgramTypeUnusable(type)) << type;
}

TEST(ProgramVertexInputs, ResetAndAdd)
{
    ProgramVertexInputs inputs;
    EXPECT_EQ(0u, inputs.inputSlotMask);
    EXPECT_EQ(0u, inputs.channelMask);
    for (uint8_t channel : inputs.slotChannels)
        ASSERT_EQ(0xFF, channel);
    // A slot of -1 records the channel as used without binding it to an input slot; 0xFF marks a
    // slot that has no channel.
    inputs.Add(3, -1);
    EXPECT_EQ(0u, inputs.inputSlotMask);
    EXPECT_EQ(1u << 3, inputs.channelMask);
    inputs.Add(2, 14);
    EXPECT_EQ(1u << 14, inputs.inputSlotMask);
    EXPECT_EQ(2, inputs.slotChannels[14]);
    EXPECT_EQ((1u << 3) | (1u << 2), inputs.channelMask);
    inputs.Reset();
    EXPECT_EQ(0u, inputs.channelMask);
    EXPECT_EQ(0xFF, inputs.slotChannels[14]);
}
}
