/*
 * Tests the texture that receives generated outputs: its placeholder, uploads to the device, the
 * optional CPU copy of its pixels, its format mapping and its stored form. The fixture installs a
 * fake graphics device that records textures and calls, so results are read from there as well as
 * from the texture. WriteFields and ReadInto run the same Transfer method in opposite directions.
 * Reading only fills the fields; InitializeAfterLoad must follow before baked data is uploaded and
 * the owning material is bound.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterial.h"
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
        // Installed before any texture exists, because New uploads a placeholder at once.
        m_Device = std::make_unique<ScopedFakeGfxDevice>();
        GetGraphicsCapabilities().maxTextureSize = 4096;
        RegisterTexturesClassCallbacks();
        RegisterProceduralMaterialsClassCallbacks();
        InitializeAllClasses();
    }
    void TearDown() override
    {
        // The base class is torn down while the fake device still exists, so objects destroyed
        // there can still release their textures on it.
        ObjectModelTest::TearDown();
        m_Device.reset();
    }
    ProceduralTexture* New()
    {
        auto* t = static_cast<ProceduralTexture*>(ProduceObject(ProceduralTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // The load step creates the placeholder. Tests that read stored fields produce their
        // object without New, so that this step runs after the fields are in place.
        t->InitializeAfterLoad(AwakeFromLoadMode(0));
        return t;
    }
    static ProceduralOutputData Output(int w, int h)
    {
        ProceduralOutputData out;
        out.width = uint16_t(w);
        out.height = uint16_t(h);
        // Allocates the whole mip chain but leaves mipCount unset, for the upload to fill in. For
        // 8 x 8 the levels have 64, 16, 4 and 1 pixels, which makes 340 bytes at four bytes each.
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
    // States seen in these tests: 1 with the placeholder, 4 after a generated output, 3 after
    // baked data and 0 once the GPU texture is released.
    EXPECT_EQ(t->GetInfo().state, 1);
    EXPECT_TRUE(t->GetInfo().flags & kTextureInfoUploaded);
    const FakeTexture* gpu = Device().FindTexture(t->GetTextureID());
    // Stops the test here, since the checks below dereference the pointer.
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
    // Drops the calls made while the first output took the place of the 1 x 1 placeholder, so the
    // counts below belong to the later uploads.
    Device().ClearCalls();
    ProceduralOutputData same = Output(8, 8);
    t->UploadGeneratedOutput(same);
    EXPECT_EQ(Device().CountCalls("DeleteTexture"), 0);
    // The longer side sets the chain length: 16, 8, 4, 2, 1 gives five levels, although the height
    // reaches 1 after four.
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
    // Both conditions are needed for a copy: format 1, which the warning calls RAW, and a readable
    // material. Each failing row breaks just one of them and expects the matching warning.
    struct Case { int format; bool readable; bool ok; const char* warning; };
    const Case cases[] = {
        {1, true, true, nullptr},
        {0, true, false, "should be set to RAW"},
        {1, false, false, "isReadable property of Substance Bricks"},
    };
    for (const Case& c : cases)
    {
        ProceduralTexture* t = New();
        // Material and format are set before the upload, because that is when the texture keeps or
        // drops its CPU copy.
        t->SetMaterial("Bricks", c.readable);
        t->GetInfo().format = c.format;
        ProceduralOutputData out = Output(4, 2);
        // Taken before the upload, which receives the output by mutable reference. The top level
        // is the first 4 * 2 * 4 = 32 bytes; the smaller levels after it are not part of the
        // copied pixels.
        const std::vector<uint8_t> top(out.pixels.begin(), out.pixels.begin() + 4 * 2 * 4);
        t->UploadGeneratedOutput(out);
        // Begins after the upload, so only messages from the pixel copy are counted.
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
    // An unknown code costs a log message but not the output, whose pixels are still uploaded.
    out.kitFormat = 3;
    LogCapture log;
    t->UploadGeneratedOutput(out);
    EXPECT_EQ(log.CountContaining("Substance output format 3 is not supposed"), 1u);
    EXPECT_EQ(t->GetDataFormat(), kTexFormatRGBA32);
    // An output shorter than its chain is refused.
    ProceduralOutputData shortOutput = Output(4, 4);
    // Ten bytes cannot hold a level 32 pixels wide. The upload is dropped as a whole, so the width
    // below is still the 4 of the earlier output.
    shortOutput.pixels.resize(10);
    shortOutput.width = 32;
    t->UploadGeneratedOutput(shortOutput);
    EXPECT_EQ(t->GetDataWidth(), 4);
}

TEST(ProceduralTextureFormats, GenerationFormatFollowsFormatAndUsage)
{
    // lightmap goes in and comes out changed: the third row passes 3 and expects 4, and
    // recordedUsage must end up with the same number.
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
        // The method writes its result back through this argument, so it needs a local and not the
        // const table row.
        int lightmap = c.lightmap;
        info.UpdateGenerationFormat(lightmap);
        EXPECT_EQ(info.generationFormat, c.expectedFormat) << c.format;
        EXPECT_EQ(lightmap, c.expectedLightmap);
        EXPECT_EQ(info.recordedUsage, c.expectedLightmap);
    }
    // The mapping is not one to one: code 7 reads as the RGBA variant, yet the RGB variant also
    // maps to 7. A code with no texture format gives -1.
    EXPECT_EQ(TextureFormatFromKitFormat(7), kTexFormatPVRTC_RGBA4);
    EXPECT_EQ(KitFormatFromTextureFormat(kTexFormatPVRTC_RGB4), 7);
    EXPECT_EQ(TextureFormatFromKitFormat(2), -1);
}

namespace
{
// Returns the object's stored form as plain bytes. The length is taken only after End, when the
// transfer has finished writing.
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

// Fills the fields from the whole buffer and does nothing more, so a test can look at the object
// between reading and InitializeAfterLoad.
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
    // Formats 1 and 3 survive the round trip, while 7 and -2 come back as 0.
    const Case cases[] = {{1, 1}, {3, 3}, {7, 0}, {-2, 0}};
    for (const Case& c : cases)
    {
        ProceduralTexture* source = New();
        source->GetInfo().format = c.stored;
        // Both halves are nonzero, so losing the upper 32 bits would show.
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
    // Limits the output to one level, although Output allocated the full chain of 64 + 16 + 4
    // bytes.
    out.mipCount = 1;
    generated->UploadGeneratedOutput(out);
    // 4 * 4 pixels of four bytes: the top level alone was kept.
    ASSERT_EQ(generated->GetBakedData().size(), 64u);
    const std::vector<uint8_t> bytes = WriteFields(*generated);
    // New is avoided here: the load step must first run once the baked data has been read, or it
    // would show the placeholder.
    auto* loaded = static_cast<ProceduralTexture*>(ProduceObject(ProceduralTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    ReadInto(bytes, *loaded);
    loaded->InitializeAfterLoad(AwakeFromLoadMode(0));
    EXPECT_EQ(loaded->GetInfo().state, 3);
    EXPECT_EQ(loaded->GetDataWidth(), 4);
    // The CPU bytes are given up once the device has them.
    EXPECT_TRUE(loaded->GetBakedData().empty());
    const FakeTexture* gpu = Device().FindTexture(loaded->GetTextureID());
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->width, 4);
}

namespace
{
// The stored form written field by field as a file holds it, aligning to 4
// where the layout says.
struct StoredBytes
{
    std::vector<uint8_t> bytes;
    // sizeof(T) decides how many bytes are appended, so numbers need an explicit type:
    // Put<int64_t>(0) adds eight bytes where Put(0) would add four. The bytes go in host order.
    template<class T>
    StoredBytes& Put(T value)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    // Pads with zeros to a multiple of 4 counted from the start of the buffer, and adds nothing
    // when already there. After the name, 4 + 5 = 9 bytes become 12.
    StoredBytes& Align()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
};
} // namespace

TEST_F(ProceduralTextureTest, AStoredTextureReadsFieldByFieldAndFindsItsMaterial)
{
    // The material must exist first, because the stored reference below holds its instance ID.
    auto* material = static_cast<ProceduralMaterial*>(ProduceObject(kClassProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(material, nullptr);
    material->SetName("Bricks");
    material->GetData().flags |= kProceduralReadable;

    // The order and widths below must follow Transfer exactly; one field too many or too narrow
    // shifts everything read after it.
    StoredBytes stored;
    stored.Put<int32_t>(5).Put('S').Put('t').Put('o').Put('n').Put('e').Align();          // m_Name
    stored.Put<int32_t>(material->GetInstanceID()).Put<int64_t>(0);                        // m_SubstanceMaterial
    stored.Put<uint64_t>(0x0000000A0000000Bull).Put<int32_t>(3).Put<int32_t>(2);           // UID, Type, AlphaSource
    // The two bools differ, so reading them in the wrong order would fail the checks below. They
    // take one byte each, then two bytes of padding.
    stored.Put<uint64_t>(0x0000000C0000000Dull).Put<uint8_t>(0).Put<uint8_t>(1).Align();   // alpha UID, the two bools
    stored.Put<int32_t>(1).Put<int32_t>(1);                                                // m_Mipmaps, Format
    stored.Put<int32_t>(2).Put<int32_t>(3).Put<float>(0.5f).Put<int32_t>(1);               // m_TextureSettings
    // The byte count has to agree with the parameters stored after it: 4 pixels in one row at four
    // bytes each is 16.
    stored.Put<int32_t>(16);                                                               // m_BakedData
    for (int i = 0; i < 16; ++i)
        stored.Put<uint8_t>(uint8_t(i));
    stored.Align();
    stored.Put<int32_t>(4).Put<int32_t>(1).Put<int32_t>(1).Put<int32_t>(kTexFormatRGBA32); // m_BakedParameters
    stored.Put<int32_t>(0).Put<int32_t>(1);                                                // m_LightmapFormat, m_ColorSpace

    auto* loaded = static_cast<ProceduralTexture*>(ProduceObject(ProceduralTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    ReadInto(stored.bytes, *loaded);
    EXPECT_STREQ(loaded->GetName(), "Stone");
    EXPECT_FALSE(loaded->HasMaterial()) << "bound only after loading";
    const ProceduralTextureInfo& info = loaded->GetInfo();
    EXPECT_EQ(info.textureUID, 0x0000000A0000000Bull);
    EXPECT_EQ(info.type, 3);
    EXPECT_EQ(info.alphaSource, 2);
    EXPECT_EQ(info.alphaSourceUID, 0x0000000C0000000Dull);
    EXPECT_FALSE(info.alphaSourceIsGrayscale);
    EXPECT_TRUE(info.alphaSourceIsInverted);
    EXPECT_EQ(info.mipmaps, 1);
    EXPECT_EQ(info.format, 1);
    EXPECT_EQ(loaded->GetFilterMode(), 2);
    EXPECT_EQ(loaded->GetAnisoLevel(), 3);
    EXPECT_EQ(loaded->GetWrapMode(), 1);
    EXPECT_EQ(loaded->GetBakedParameters().width, 4);
    EXPECT_EQ(loaded->GetBakedParameters().textureFormat, kTexFormatRGBA32);
    EXPECT_EQ(loaded->GetColorSpace(), 1);
    // Writing gives the same bytes back.
    EXPECT_EQ(WriteFields(*loaded), stored.bytes);

    // Outside a load batch the stored owner is resolved: its name and
    // readability reach the texture.
    loaded->InitializeAfterLoad(AwakeFromLoadMode(0));
    EXPECT_TRUE(loaded->HasMaterial());
    EXPECT_EQ(loaded->GetInfo().state, 3);
    // Spans both copy attempts: the first must add no message about isReadable, so the single one
    // counted at the end belongs to the second.
    LogCapture log;
    std::vector<uint8_t> pixels;
    EXPECT_FALSE(loaded->CopyPixelsRGBA32(pixels)); // baked data went to the GPU
    EXPECT_EQ(log.CountContaining("isReadable"), 0u);
    // The complement is taken on a uint32_t so that every other flag bit stays set.
    material->GetData().flags &= ~uint32_t(kProceduralReadable);
    // Run again so that the texture picks up the material's changed flag; the copy attempt after
    // it then names the material in its warning.
    loaded->InitializeAfterLoad(AwakeFromLoadMode(0));
    EXPECT_FALSE(loaded->CopyPixelsRGBA32(pixels));
    EXPECT_EQ(log.CountContaining("The isReadable property of Substance Bricks should be set to true"), 1u);
}
