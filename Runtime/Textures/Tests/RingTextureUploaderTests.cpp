// Streamed texture pixels through the process-wide upload manager: file
// bytes read into the ring and uploaded, NPOT data converted by the job into
// the same scaled and padded copies a synchronous upload makes, cube faces.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/Textures/RingTextureUploader.h"
#include "Runtime/Textures/Tests/TextureTestSupport.h"

namespace
{
// Gives each test its own temporary folder, file system and read manager, and hooks them up to the
// process-wide upload manager. That manager outlives the fixture, so whatever SetUp attaches to it
// TearDown has to detach.
class RingTextureUploaderTest : public TextureObjectTest
{
protected:
    void SetUp() override
    {
        TextureObjectTest::SetUp();
        CreateFileSystem();
        // The process id and the test name keep .resS files apart when several test processes run
        // at once.
        m_Folder = std::filesystem::temp_directory_path() /
                   ("RingTextureUploader-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_Folder);
        // Tests stream from bare file names such as "cube.resS", which resolve against the current
        // directory. The old directory is kept so TearDown can put it back.
        m_PreviousDirectory = GetFileSystem().SetCurrentDirectory(m_Folder.c_str());
        m_Reader = std::make_unique<AsyncReadManager>();
        GetAsyncUploadManager().SetReadManager(m_Reader.get());
        InstallRingTextureUploader(nullptr);
    }
    void TearDown() override
    {
        // Order matters: the uploader goes first, then the upload manager lets go of its raw
        // pointer, and only then is the reader it pointed to destroyed.
        UninstallRingTextureUploader();
        GetAsyncUploadManager().SetReadManager(nullptr);
        m_Reader.reset();
        GetFileSystem().SetCurrentDirectory(m_PreviousDirectory.c_str());
        DestroyFileSystem();
        std::filesystem::remove_all(m_Folder);
        TextureObjectTest::TearDown();
    }

    // Moves the texture's pixels to "<name>.resS" behind `offset` filler
    // bytes and points its stream data there, as the data builder does.
    void StreamFrom(Texture2D& texture, const char* name, uint32_t offset)
    {
        const SharedTextureData* data = texture.GetSharedData();
        ASSERT_NE(data, nullptr);
        // Covers the images of a cube map as well: six 8x8 RGBA32 faces of 256 bytes make 1536
        // bytes.
        const size_t size = size_t(data->m_ImageSize) * data->m_ImageCount;
        FILE* file = std::fopen((m_Folder / name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The filler makes a wrong offset visible. An upload that started at the file's beginning
        // would show 0xEE, while image 0 of the pattern starts with 7.
        for (uint32_t i = 0; i < offset; ++i)
            std::fputc(0xEE, file);
        std::fwrite(data->GetData(), 1, size, file);
        // Closing flushes the buffered bytes, so the file is complete before any read can be
        // queued against it.
        std::fclose(file);
        StreamingInfo stream;
        stream.path = name;
        stream.offset = offset;
        stream.size = uint32_t(size);
        texture.SetStreamData(stream);
    }
    // What loading does: the loading thread queues, integration waits.
    void Load(Texture2D& texture)
    {
        texture.InitializeAfterLoadThreaded();
        texture.InitializeAfterLoad(kAwakeFromLoad);
    }
    // Fills one image with bytes that depend on position and image. The step of 13 is odd, so
    // values repeat only after 256 bytes, and the 29 per image makes faces differ at every byte:
    // face 0 starts with 7, face 1 with 36, face 5 with 152. Shifted data or swapped faces
    // therefore fail a comparison.
    static void FillPattern(Texture2D& texture, int image)
    {
        uint8_t* pixels = texture.GetWritableImageData(image);
        ASSERT_NE(pixels, nullptr);
        const size_t size = size_t(texture.GetSharedData()->m_ImageSize);
        for (size_t i = 0; i < size; ++i)
            pixels[i] = uint8_t(i * 13 + image * 29 + 7);
    }

    std::filesystem::path m_Folder;
    core_string m_PreviousDirectory;
    std::unique_ptr<AsyncReadManager> m_Reader;
};
}

TEST_F(RingTextureUploaderTest, StreamedPixelsAreReadIntoTheRingAndUploaded)
{
    Texture2D* texture = New<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(16, 16, kTexFormatRGBA32, kTextureCreateMipChain));
    FillPattern(*texture, 0);
    // Copied out now because StreamFrom takes the pixels away from the texture.
    const std::vector<uint8_t> expected(texture->GetSharedData()->GetData(),
                                        texture->GetSharedData()->GetData() + texture->GetSharedData()->m_ImageSize);
    StreamFrom(*texture, "sharedassets0.assets.resS", 48);
    texture->SetName("Streamed");

    // The two halves of Load are called separately here, so the queued request can be inspected
    // between them.
    texture->InitializeAfterLoadThreaded();
    void* command = nullptr;
    uint32_t fence = 0;
    ASSERT_TRUE(GetPendingRingTextureUpload(*texture, &command, &fence)) << "the loading hook sees the queued request";
    EXPECT_NE(command, nullptr);
    EXPECT_NE(fence, 0u);
    texture->InitializeAfterLoad(kAwakeFromLoad);

    // No polling is needed, since the integration call above waits for the upload.
    EXPECT_TRUE(IsAsyncUploadComplete(static_cast<AsyncUploadRequest*>(command), fence));
    EXPECT_GT(GetAsyncUploadManager().GetLargestRingSize(), 0u) << "read through the ring";
    EXPECT_TRUE(GetAsyncUploadManager().IsIdle());
    // The largest size stays on record after the ring is gone, which is why one check expects more
    // than zero and this one exactly zero.
    EXPECT_EQ(GetAsyncUploadManager().GetRingCapacity(), 0u) << "an idle manager frees its ring";
    const FakeTexture* uploaded = Device().FindTexture(texture->GetTextureID());
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(uploaded->width, 16);
    // 16, 8, 4, 2 and 1 make five levels.
    EXPECT_EQ(uploaded->mipCount, 5);
    // Must hold before std::equal, which reads as many uploaded bytes as there are expected ones.
    ASSERT_GE(uploaded->data.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), uploaded->data.begin())) << "the file bytes, not the filler";
    EXPECT_EQ(uploaded->name, "Streamed");
    EXPECT_FALSE(GetPendingRingTextureUpload(*texture, &command, &fence));
    EXPECT_EQ(texture->GetSharedData(), nullptr);
}

TEST_F(RingTextureUploaderTest, RestrictedNPOTDataIsConvertedLikeASynchronousUpload)
{
    // With this setting both 100x60 textures must end up at the next powers of two, 128x64.
    GetGraphicsCapabilities().npotSupport = 1;
    // The same pixels uploaded at once, for reference.
    Texture2D* direct = New<Texture2D>();
    ASSERT_TRUE(direct->InitTexture(100, 60, kTexFormatRGBA32, kTextureCreateMipChain));
    FillPattern(*direct, 0);
    Texture2D* streamed = New<Texture2D>();
    ASSERT_TRUE(streamed->InitTexture(100, 60, kTexFormatRGBA32, kTextureCreateMipChain));
    FillPattern(*streamed, 0);
    direct->Apply(false, false);
    StreamFrom(*streamed, "npot.resS", 0);
    Load(*streamed);

    // Each row pairs the reference ID with the streamed one, first for the scaled copy and then
    // for the padded copy.
    const TextureID pairs[2][2] = {{direct->GetTextureID(), streamed->GetTextureID()},
                                   {direct->GetSecondaryTextureID(), streamed->GetSecondaryTextureID()}};
    for (const auto& pair : pairs)
    {
        const FakeTexture* want = Device().FindTexture(pair[0]);
        const FakeTexture* got = Device().FindTexture(pair[1]);
        ASSERT_NE(want, nullptr);
        ASSERT_NE(got, nullptr) << "the scaled copy goes to the texture, the padded one to its second ID";
        EXPECT_EQ(got->width, 128);
        EXPECT_EQ(got->height, 64);
        EXPECT_EQ(got->mipCount, want->mipCount);
        EXPECT_EQ(got->format, want->format);
        // Equal sizes keep the index into both buffers in range in the scan below.
        ASSERT_EQ(got->data.size(), want->data.size());
        // Scanning for the first difference makes a failure report a byte position; reaching the
        // end means the copies are identical.
        size_t firstDifference = 0;
        while (firstDifference < got->data.size() && got->data[firstDifference] == want->data[firstDifference])
            ++firstDifference;
        EXPECT_EQ(firstDifference, got->data.size()) << "converted on the job exactly as the synchronous path converts";
    }
}

TEST_F(RingTextureUploaderTest, CubeFacesUploadFromTheStreamWithTheirFaceSize)
{
    Cubemap* cube = New<Cubemap>();
    ASSERT_TRUE(cube->InitTexture(8, 8, kTexFormatRGBA32, 0));
    for (int face = 0; face < 6; ++face)
        FillPattern(*cube, face);
    const int faceSize = cube->GetSharedData()->m_ImageSize;
    // The faces lie one after another in the shared data, so one range covers all six.
    const std::vector<uint8_t> expected(cube->GetSharedData()->GetData(), cube->GetSharedData()->GetData() + faceSize * 6);
    StreamFrom(*cube, "cube.resS", 16);
    Load(*cube);
    const std::vector<FakeGfxCall> calls = Calls("UploadTextureCube");
    // One call carries the whole cube, and its recorded size argument is that of a single face,
    // not of all six.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[1], double(faceSize));
    const FakeTexture* uploaded = Device().FindTexture(cube->GetTextureID());
    ASSERT_NE(uploaded, nullptr);
    ASSERT_GE(uploaded->data.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), uploaded->data.begin()));
}

// The manager's time slice runs where it is given a device (the device
// worker's thread, with the real device): the upload goes to that device,
// never to the main thread's, whose command stream another thread must not
// write into.
TEST_F(RingTextureUploaderTest, TheUploadGoesToTheDeviceTheTimeSliceIsGiven)
{
    Texture2D* texture = New<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(16, 16, kTexFormatRGBA32, 0));
    FillPattern(*texture, 0);
    StreamFrom(*texture, "worker.resS", 8);
    texture->InitializeAfterLoadThreaded();
    FakeGfxDevice worker;
    // Counted before the first time slice, so only calls made during the loop can change the
    // result.
    const std::vector<FakeGfxCall> mainBefore = Calls("UploadTexture2D");
    // The file read finishes at some later time, so the slices are repeated with a 1 ms sleep. The
    // limit of 2000 rounds turns a lost upload into a failure after some seconds instead of a
    // hang.
    for (int i = 0; i < 2000 && worker.FindTexture(texture->GetTextureID()) == nullptr; ++i)
    {
        GetAsyncUploadManager().TimeSlice(worker, 2, 4);
        usleep(1000);
    }
    ASSERT_NE(worker.FindTexture(texture->GetTextureID()), nullptr) << "uploaded on the given device";
    EXPECT_EQ(Calls("UploadTexture2D").size(), mainBefore.size()) << "nothing went to the main thread's device";
    // Finishes the load while the worker device still exists, after the main device's calls have
    // been compared.
    texture->InitializeAfterLoad(kAwakeFromLoad);
}
