#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"

namespace
{
const char* const kUnrecognised =
    "GpuProgram creation error: shader program type is unrecognised. You might have a precompiled shader asset from "
    "an old Velmo version.";

// Reads the value stream back.
class StreamReader
{
public:
    explicit StreamReader(const dynamic_array<uint8_t>& stream) : m_Stream(stream) {}
    template<typename T>
    T Read()
    {
        T value;
        EXPECT_LE(m_At + sizeof(T), m_Stream.size());
        std::memcpy(&value, &m_Stream[m_At], sizeof(T));
        m_At += sizeof(T);
        return value;
    }
    bool AtEnd() const { return m_At == m_Stream.size(); }

private:
    const dynamic_array<uint8_t>& m_Stream;
    size_t m_At = 0;
};
}

TEST(CreateGpuProgramThroughShaders, TypeAndRendererDecide)
{
    struct Case
    {
        int renderer;
        int level;
        int programType;
        bool made;
        bool warns;
    };
    const Case cases[] = {
        {kGfxRendererMetal, 0, 24, true, false},
        {kGfxRendererOpenGLES3x, 2, 24, false, false},
        {kGfxRendererOpenGLES3x, 2, 30, false, true},
        {kGfxRendererOpenGLES20, 1, 5, true, false},
        {kGfxRendererOpenGLES20, 1, 4, false, false},
        {kGfxRendererOpenGLES3x, 2, 12, false, false},
    };
    InstallFakeGpuProgramFactories(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.programType);
        ScopedFakeGfxDevice device(c.renderer);
        GetGraphicsCapabilities().level = c.level;
        CreateGpuProgramOutput output;
        GetOrCreateParameters(output).AddVectorParam(0, 0, 4, "_Color", -1, nullptr);
        LogCapture capture;
        GpuProgram* program = device->CreateGpuProgram(c.programType, "", 0, output);
        EXPECT_EQ(c.made, program != nullptr);
        EXPECT_EQ(c.warns ? 1u : 0u, capture.CountMessage(kUnrecognised));
        EXPECT_EQ(c.warns ? 1u : 0u, capture.GetCount());
        EXPECT_EQ(!c.made && !c.warns, IsGpuProgramTypeUnusable(c.programType));
        if (program != nullptr)
            device->DestroyGpuProgram(program);
    }
    RemoveFakeGpuProgramFactories();
}

TEST(GpuProgramParameterList, ValuesStreamInNameOrder)
{
    ScopedFakeGfxDevice device;
    const int32_t low = FastPropertyName::IndexOf("_ParamOrderLow");
    const int32_t high = FastPropertyName::IndexOf("_ParamOrderHigh");
    ASSERT_LT(low, high);

    GpuProgramParameterList list;
    list.AddVectorParam(10, 0, 4, "_ParamOrderHigh", -1, nullptr);
    list.AddVectorParam(11, 0, 1, "_ParamOrderLow", -1, nullptr);
    EXPECT_EQ(GpuProgramParameterList::kStateChanged, list.GetState());

    ShaderPropertySheet local(kMemTempAlloc), global(kMemTempAlloc);
    local.SetVector(high, Vector4f(1, 2, 3, 4), false);
    global.SetFloat(low, false, 0.75f);
    dynamic_array<uint8_t> stream;
    PreparedValueBindings bindings;
    bool missing = false;
    list.PrepareValues(&local, &global, stream, 100, &bindings, &missing);
    EXPECT_EQ(GpuProgramParameterList::kStatePrepared, list.GetState());
    EXPECT_EQ(low, list.GetValueParams()[0].name);

    StreamReader reader(stream);
    EXPECT_EQ(0, reader.Read<int32_t>());
    EXPECT_EQ(0.75f, reader.Read<float>());
    EXPECT_EQ(0.0f, reader.Read<float>());
    reader.Read<float>();
    reader.Read<float>();
    EXPECT_EQ(1, reader.Read<int32_t>());
    const Vector4f v = reader.Read<Vector4f>();
    EXPECT_EQ(3.0f, v.z);
    EXPECT_EQ(-1, reader.Read<int32_t>());
    EXPECT_EQ(0, reader.Read<int32_t>()); // no textures
    EXPECT_EQ(-1, reader.Read<int32_t>());
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(missing);

    // The float came from the global sheet: recorded at its stream offset.
    ASSERT_EQ(1u, bindings.floats.size());
    EXPECT_EQ(low, bindings.floats[0].name);
    EXPECT_EQ(100 + 4, bindings.floats[0].streamOffset);
    EXPECT_TRUE(bindings.vectors.empty());

    // Sort keys: name low, list index 0xFFFF, position.
    ASSERT_EQ(2u, list.GetSortKeys().size());
    EXPECT_EQ(uint64_t(uint32_t(low)) | (uint64_t(0xFFFF) << 32), list.GetSortKeys()[0]);
    EXPECT_EQ(uint64_t(uint32_t(high)) | (uint64_t(0xFFFF) << 32) | (uint64_t(1) << 48), list.GetSortKeys()[1]);
}

TEST(GpuProgramParameterList, PerObjectMatrixFillsItsSlotOnly)
{
    GpuProgramParameterList list;
    UsedPropertyNames used;
    list.AddMatrixParam(5, 0, "glstate_matrix_mvp", 4, 4, -1, &used);
    list.AddMatrixParam(6, 0, "_CustomMatrix", 4, 4, -1, &used);
    EXPECT_EQ(5, list.GetPerObjectMatrix(0).location);
    EXPECT_EQ(4, list.GetPerObjectMatrix(0).rows);
    EXPECT_EQ(-1, list.GetPerObjectMatrix(1).location);
    ASSERT_EQ(1u, list.GetValueParams().size());
    EXPECT_EQ(1, list.GetValueParams()[0].isMatrix);
    ASSERT_EQ(1u, used.size());
    EXPECT_EQ(FastPropertyName::IndexOf("_CustomMatrix"), used[0]);
}

TEST(GpuProgramParameterList, BufferBindingsIndexOnOpenGL)
{
    ScopedFakeGfxDevice device(kGfxRendererOpenGLES3x);
    GpuProgramParameterList list;
    list.AddBufferParam(3, "_Lights", nullptr, 7, 8);
    ASSERT_EQ(4u, list.GetBufferParams().size());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(-1, list.GetBufferParams()[size_t(i)].name);
        EXPECT_EQ(0, list.GetBufferParams()[size_t(i)].bindingIndex);
        EXPECT_EQ(-1, list.GetBufferParams()[size_t(i)].value0);
    }
    EXPECT_EQ(FastPropertyName::IndexOf("_Lights"), list.GetBufferParams()[3].name);
    EXPECT_EQ(7, list.GetBufferParams()[3].value0);

    // Bindings from a damaged variant are refused, the list unchanged.
    const int bad[] = {-1, -100000, GpuProgramParameterList::kMaxBufferBinding + 1, 2000000000};
    for (int binding : bad)
    {
        SCOPED_TRACE(binding);
        LogCapture capture;
        list.AddBufferParam(binding, "_Broken", nullptr, 0, 0);
        EXPECT_EQ(1u, capture.GetCount());
        EXPECT_EQ(4u, list.GetBufferParams().size());
    }
    list.AddBufferParam(GpuProgramParameterList::kMaxBufferBinding, "_Last", nullptr, 0, 0);
    EXPECT_EQ(size_t(GpuProgramParameterList::kMaxBufferBinding) + 1, list.GetBufferParams().size());
}

TEST(GpuProgramParameterList, BuffersAppendOnMetal)
{
    ScopedFakeGfxDevice device(kGfxRendererMetal);
    GpuProgramParameterList list;
    list.AddBufferParam(3, "_Lights", nullptr, 0, 0);
    list.AddBufferParam(1, "_Other", nullptr, 0, 0);
    ASSERT_EQ(2u, list.GetBufferParams().size());
    EXPECT_EQ(3, list.GetBufferParams()[0].bindingIndex);
}

TEST(GpuProgramParameterList, TexturesBindDefaultsAndReportMissing)
{
    ScopedFakeGfxDevice device;
    SetDefaultTextureForDimension(2, 900);
    GpuProgramParameterList list;
    list.AddTextureParam(0, 0, "_BoundTex", 2, nullptr);
    list.AddTextureParam(1, 1, "_UnsetTex", 2, nullptr);
    ShaderPropertySheet local(kMemTempAlloc);
    local.AddTextureProperty(FastPropertyName::IndexOf("_BoundTex"), 44, 2);

    dynamic_array<uint8_t> stream;
    bool missing = false;
    list.PrepareValues(&local, nullptr, stream, 0, nullptr, &missing);
    EXPECT_TRUE(missing);
    StreamReader reader(stream);
    EXPECT_EQ(-1, reader.Read<int32_t>());
    ASSERT_EQ(2, reader.Read<int32_t>());
    const GfxTextureBinding first = reader.Read<GfxTextureBinding>();
    const GfxTextureBinding second = reader.Read<GfxTextureBinding>();
    EXPECT_EQ(44u, first.texture);
    EXPECT_EQ(1, second.textureUnit);
    EXPECT_EQ(900u, second.texture);

    // The override stream holds only what the sheet itself binds.
    dynamic_array<uint8_t> overrides;
    list.PrepareOverrideValues(local, overrides);
    StreamReader over(overrides);
    EXPECT_EQ(-1, over.Read<int32_t>());
    EXPECT_EQ(1, over.Read<int32_t>());
    EXPECT_EQ(44u, over.Read<GfxTextureBinding>().texture);
    EXPECT_EQ(-1, over.Read<int32_t>());
    EXPECT_TRUE(over.AtEnd());

    // Applying the texture section binds through the device.
    device->ClearCalls();
    const uint8_t* after = ApplyTextureBindingsFromStream(*device, kShaderVertex, stream.data() + 4);
    EXPECT_EQ(stream.data() + 4 + 4 + 24, after);
    EXPECT_EQ(1, device->CountCalls("SetTextures"));
    SetDefaultTextureForDimension(2, 0);
}

TEST(GpuProgramParameterList, ArrayUniformNames)
{
    struct Case
    {
        const char* name;
        int arraySize;
        bool result;
        bool endsWithIndex;
    };
    const Case cases[] = {
        {"_Lights[0]", 1, true, true}, {"_Lights", 1, false, false}, {"_Lights", 4, true, false},
        {"[0]", 1, false, false},      {"a[0]", 1, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool ends = !c.endsWithIndex;
        EXPECT_EQ(c.result, IsArrayUniformName(c.name, std::strlen(c.name), c.arraySize, &ends));
        EXPECT_EQ(c.endsWithIndex, ends);
    }
}

TEST(ProgramVertexInputs, FreshAndAdd)
{
    ProgramVertexInputs inputs;
    EXPECT_EQ(0u, inputs.inputSlotMask);
    EXPECT_EQ(0xFF, inputs.slotChannels[27]);
    inputs.Add(3, -1);
    EXPECT_EQ(0u, inputs.inputSlotMask);
    EXPECT_EQ(1u << 3, inputs.channelMask);
}
