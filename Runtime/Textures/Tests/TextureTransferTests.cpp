/*
 * Writes a texture's stored fields to bytes and reads them into a fresh texture, first intact and
 * then with one 32-bit value changed. Intact bytes must bring back the pixels and settings; a
 * changed description must leave the reader without data and log one message. The changes use
 * fixed offsets, so these tests depend on the field order and on an empty name.
 */
#include <cstring>

#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Textures/Tests/TextureTestSupport.h"

namespace
{
template<class T>
std::vector<uint8_t> WriteFields(T& object)
{
    BlockMemoryCacheWriter cache(kMemTempAlloc);
    WriteTransfer transfer;
    transfer.Begin(cache);
    object.Transfer(transfer);
    transfer.End();
    // The length is taken after End, so the vector covers the whole transfer.
    std::vector<uint8_t> bytes(size_t(cache.GetLength()));
    cache.CopyTo(bytes.data());
    return bytes;
}

template<class T>
void ReadInto(const std::vector<uint8_t>& bytes, T& object)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 256);
    ReadTransfer transfer;
    transfer.Begin(cache, 0, bytes.size());
    object.Transfer(transfer);
    transfer.End();
}

// Overwrites four bytes in place. The vector must already reach offset + 4, as it is neither
// checked nor grown.
void PutInt(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}
}

TEST_F(TextureObjectTest, Texture2DStoredFieldsRoundTrip)
{
    Texture2D* source = New<Texture2D>();
    ASSERT_TRUE(source->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreateMipChain));
    ColorRGBA32 colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = ColorRGBA32(uint8_t(i), uint8_t(2 * i), 7, 255);
    source->SetPixels32(0, colours, 16);
    source->GetSettings().m_WrapMode = 1;
    const std::vector<uint8_t> bytes = WriteFields(*source);

    Texture2D* copy = New<Texture2D>();
    ReadInto(bytes, *copy);
    EXPECT_EQ(copy->GetDataWidth(), 4);
    // A 4 x 4 chain has the levels 4, 2 and 1.
    EXPECT_EQ(copy->GetMipmapCount(), 3);
    EXPECT_EQ(copy->GetWrapMode(), 1);
    ColorRGBA32 read[16];
    ASSERT_TRUE(copy->GetPixels32(0, read, 16));
    EXPECT_EQ(std::memcmp(read, colours, sizeof(read)), 0);
}

TEST_F(TextureObjectTest, Texture2DReadRefusesDescriptionsThatDoNotMatchTheBytes)
{
    Texture2D* source = New<Texture2D>();
    ASSERT_TRUE(source->InitTexture(4, 4, kTexFormatRGBA32, 0));
    const std::vector<uint8_t> good = WriteFields(*source);
    // Offsets after the empty name (4 bytes): width 4, height 8, image size 12,
    // format 16, mip count 20, image count 28, byte count 60.
    struct Case
    {
        size_t offset;
        int32_t value;
        const char* what;
    };
    // The good image holds 4 * 4 * 4 = 64 bytes, so 65 is one too many, and a width of 8 or a
    // second image would need 128. A 4 x 4 image has at most 3 levels, not 9.
    const Case cases[] = {
        {4, 16385, "width out of range"}, {8, -4, "negative height"},
        {12, 65, "m_CompleteImageSize one too many"}, {16, 23, "invalid format"},
        {20, 9, "more mips than the size has"},       {28, 2, "image count the bytes do not hold"},
        {28, -1, "negative image count"},             {4, 8, "width the bytes do not hold"},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        PutInt(bytes, c.offset, c.value);
        LogCapture log;
        // A new texture for each case, so missing data cannot be left over from the one before.
        Texture2D* copy = New<Texture2D>();
        ReadInto(bytes, *copy);
        EXPECT_EQ(copy->GetSharedData(), nullptr) << c.what;
        EXPECT_EQ(log.CountContaining("invalid stored description"), 1u) << c.what;
    }
}

TEST_F(TextureObjectTest, Texture3DReadRefusesMismatchedDataSize)
{
    Texture3D* source = New<Texture3D>();
    ASSERT_TRUE(source->Create(4, 4, 4, kTexFormatAlpha8, false));
    // 99 differs from the fill byte 205, so the value must have come through the transfer.
    source->GetData()[5] = 99;
    const std::vector<uint8_t> good = WriteFields(*source);
    Texture3D* copy = New<Texture3D>();
    ReadInto(good, *copy);
    ASSERT_NE(copy->GetData(), nullptr);
    EXPECT_EQ(copy->GetData()[5], 99);

    // "m_DataSize" (after the name, 5 ints) claims more than the shape holds.
    std::vector<uint8_t> bad = good;
    // The name takes 4 bytes and the five ints 20, which gives offset 24. The shape holds 4 * 4 *
    // 4 = 64 bytes at one byte per texel.
    PutInt(bad, 24, 65);
    LogCapture log;
    Texture3D* refused = New<Texture3D>();
    ReadInto(bad, *refused);
    EXPECT_EQ(refused->GetData(), nullptr);
    EXPECT_EQ(log.CountContaining("invalid stored description"), 1u);
}
