#include <gtest/gtest.h>

#include <memory>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterialsModule.h"
#include "Runtime/ProceduralMaterials/ProceduralTexture.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
class ProceduralTextureTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_Device = std::make_unique<ScopedFakeGfxDevice>();
        GetGraphicsCapabilities().maxTextureSize = 4096;
        RegisterTexturesClassCallbacks();
        RegisterProceduralMaterialsClassCallbacks();
        InitializeAllClasses();
    }
    void TearDown() override
    {
        ObjectModelTest::TearDown();
        m_Device.reset();
    }
    ProceduralTexture* New()
    {
        auto* t = static_cast<ProceduralTexture*>(ProduceObject(ProceduralTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        t->InitializeAfterLoad(AwakeFromLoadMode(0));
        return t;
    }
    static ProceduralOutputData Output(int w, int h)
    {
        ProceduralOutputData out;
        out.width = uint16_t(w);
        out.height = uint16_t(h);
        out.pixels.resize(size_t(CalculateImageMipMapSize(w, h, kTexFormatRGBA32, CalculateMipMapCount(w, h, 1))));
        for (size_t i = 0; i < out.pixels.size(); ++i)
            out.pixels[i] = uint8_t(i * 7);
        return out;
    }
    FakeGfxDevice& Device() { return m_Device->Get(); }
    std::unique_ptr<ScopedFakeGfxDevice> m_Device;
};
} // namespace

TEST_F(ProceduralTextureTest, NewTextureShowsTheRedPlaceholder)
{
    ProceduralTexture* t = New();
    EXPECT_EQ(t->GetInfo().state, 1);
    EXPECT_TRUE(t->GetInfo().flags & kTextureInfoUploaded);
    const FakeTexture* gpu = Device().FindTexture(t->GetTextureID());
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->width, 1);
    EXPECT_EQ(gpu->height, 1);
    ASSERT_GE(gpu->data.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(gpu->data.begin(), gpu->data.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_FALSE(t->ClassTrait());
    t->ReleaseGPUTexture();
    EXPECT_EQ(t->GetInfo().state, 0);
    EXPECT_FALSE(t->GetInfo().flags & kTextureInfoUploaded);
}

TEST_F(ProceduralTextureTest, SameSizeUpdatesInPlaceAnotherSizeReplaces)
{
    ProceduralTexture* t = New();
    ProceduralOutputData first = Output(8, 8);
    t->UploadGeneratedOutput(first);
    EXPECT_EQ(first.mipCount, 4); // full chain filled in
    EXPECT_EQ(t->GetInfo().state, 4);
    EXPECT_EQ(t->GetDataWidth(), 8);
    EXPECT_TRUE(t->GetInfo().hasContent);
    Device().ClearCalls();
    ProceduralOutputData same = Output(8, 8);
    t->UploadGeneratedOutput(same);
    EXPECT_EQ(Device().CountCalls("DeleteTexture"), 0);
    ProceduralOutputData bigger = Output(16, 8);
    t->UploadGeneratedOutput(bigger);
    EXPECT_EQ(Device().CountCalls("DeleteTexture"), 1);
    const FakeTexture* gpu = Device().FindTexture(t->GetTextureID());
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->width, 16);
    EXPECT_EQ(gpu->mipCount, 5);
    EXPECT_EQ(t->GetMipmapCount(), 5);
}

TEST_F(ProceduralTextureTest, GetPixelsOfRawReadableOutputsOnly)
{
    struct Case { int format; bool readable; bool ok; const char* warning; };
    const Case cases[] = {
        {1, true, true, nullptr},
        {0, true, false, "should be set to RAW"},
        {1, false, false, "isReadable property of Substance Bricks"},
    };
    for (const Case& c : cases)
    {
        ProceduralTexture* t = New();
        t->SetMaterial("Bricks", c.readable);
        t->GetInfo().format = c.format;
        ProceduralOutputData out = Output(4, 2);
        const std::vector<uint8_t> top(out.pixels.begin(), out.pixels.begin() + 4 * 2 * 4);
        t->UploadGeneratedOutput(out);
        LogCapture log;
        std::vector<uint8_t> pixels;
        EXPECT_EQ(t->CopyPixelsRGBA32(pixels), c.ok) << c.format;
        if (c.ok)
            EXPECT_EQ(pixels, top);
        else
            EXPECT_EQ(log.CountContaining(c.warning), 1u) << c.format;
    }
    // A texture without a material keeps no CPU copy.
    ProceduralTexture* lone = New();
    lone->GetInfo().format = 1;
    ProceduralOutputData out = Output(4, 4);
    lone->UploadGeneratedOutput(out);
    std::vector<uint8_t> pixels;
    EXPECT_FALSE(lone->CopyPixelsRGBA32(pixels));
}

TEST_F(ProceduralTextureTest, UnknownKitFormatIsReportedAndUploadedAsRGBA)
{
    ProceduralTexture* t = New();
    ProceduralOutputData out = Output(4, 4);
    out.kitFormat = 3;
    LogCapture log;
    t->UploadGeneratedOutput(out);
    EXPECT_EQ(log.CountContaining("Substance output format 3 is not supposed"), 1u);
    EXPECT_EQ(t->GetDataFormat(), kTexFormatRGBA32);
    // An output shorter than its chain is refused.
    ProceduralOutputData shortOutput = Output(4, 4);
    shortOutput.pixels.resize(10);
    shortOutput.width = 32;
    t->UploadGeneratedOutput(shortOutput);
    EXPECT_EQ(t->GetDataWidth(), 4);
}

TEST(ProceduralTextureFormats, GenerationFormatFollowsFormatAndUsage)
{
    struct Case { int format, recordedUsage, lightmap, expectedFormat, expectedLightmap; };
    const Case cases[] = {
        {0, 0, 0, kTexFormatPVRTC_RGBA4, 0},
        {2, 0, 0, kTexFormatPVRTC_RGB4, 0},
        {1, 0, 3, kTexFormatRGBA32, 4},
        {3, 0, 0, kTexFormatRGBA32, 0},
    };
    for (const Case& c : cases)
    {
        ProceduralTextureInfo info;
        info.format = c.format;
        info.recordedUsage = c.recordedUsage;
        int lightmap = c.lightmap;
        info.UpdateGenerationFormat(lightmap);
        EXPECT_EQ(info.generationFormat, c.expectedFormat) << c.format;
        EXPECT_EQ(lightmap, c.expectedLightmap);
        EXPECT_EQ(info.recordedUsage, c.expectedLightmap);
    }
    EXPECT_EQ(TextureFormatFromKitFormat(7), kTexFormatPVRTC_RGBA4);
    EXPECT_EQ(KitFormatFromTextureFormat(kTexFormatPVRTC_RGB4), 7);
    EXPECT_EQ(TextureFormatFromKitFormat(2), -1);
}

namespace
{
std::vector<uint8_t> WriteFields(ProceduralTexture& object)
{
    BlockMemoryCacheWriter cache(kMemTempAlloc);
    WriteTransfer transfer;
    transfer.Begin(cache);
    object.Transfer(transfer);
    transfer.End();
    std::vector<uint8_t> bytes(size_t(cache.GetLength()));
    cache.CopyTo(bytes.data());
    return bytes;
}

void ReadInto(const std::vector<uint8_t>& bytes, ProceduralTexture& object)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 256);
    ReadTransfer transfer;
    transfer.Begin(cache, 0, bytes.size());
    object.Transfer(transfer);
    transfer.End();
}
} // namespace

TEST_F(ProceduralTextureTest, StoredFieldsReadBackAndBakedDataUploadsAtLoad)
{
    struct Case { int stored, read; };
    const Case cases[] = {{1, 1}, {3, 3}, {7, 0}, {-2, 0}};
    for (const Case& c : cases)
    {
        ProceduralTexture* source = New();
        source->GetInfo().format = c.stored;
        source->GetInfo().textureUID = 0x1234567800000009ull;
        ProceduralTexture* copy = New();
        ReadInto(WriteFields(*source), *copy);
        EXPECT_EQ(copy->GetInfo().format, c.read) << c.stored;
        EXPECT_EQ(copy->GetInfo().textureUID, 0x1234567800000009ull);
    }

    // A readable raw output keeps its top level; stored and loaded again it
    // is uploaded as baked data (state 3) at the stored size.
    ProceduralTexture* generated = New();
    generated->SetMaterial("Bricks", true);
    generated->GetInfo().format = 1;
    ProceduralOutputData out = Output(4, 4);
    out.mipCount = 1;
    generated->UploadGeneratedOutput(out);
    ASSERT_EQ(generated->GetBakedData().size(), 64u);
    const std::vector<uint8_t> bytes = WriteFields(*generated);
    auto* loaded = static_cast<ProceduralTexture*>(ProduceObject(ProceduralTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    ReadInto(bytes, *loaded);
    loaded->InitializeAfterLoad(AwakeFromLoadMode(0));
    EXPECT_EQ(loaded->GetInfo().state, 3);
    EXPECT_EQ(loaded->GetDataWidth(), 4);
    EXPECT_TRUE(loaded->GetBakedData().empty());
    const FakeTexture* gpu = Device().FindTexture(loaded->GetTextureID());
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->width, 4);
}
