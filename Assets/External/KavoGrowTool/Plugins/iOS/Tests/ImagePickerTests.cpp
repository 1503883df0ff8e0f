// The photo-library picker: one pick at a time, a cancel answers size 0 and
// frees the picker, a pick answers the picture's size and hands out its PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZEntryPoints.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZImagePickerViewController.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/RecordingMessageReceiver.h"
#include "Classes/PlatformImageDecoding.h"
#include "Platform/AssetsLibrary/AssetsLibrary.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIImage.h"
#include "Runtime/Player/Player.h"

namespace
{

// Drives the shared picker through the flat functions, with an album in a temporary folder and a
// scripted answer instead of a user. The picker, the application, the library folder and the
// scripted answer all outlive a test, so they are put back around each one.
class ImagePickerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RuntimeInitialize();
        InstallPlatformImageDecoder();
        m_Folder = std::filesystem::temp_directory_path() / ("ImagePicker." + std::to_string(getpid()));
        std::filesystem::remove_all(m_Folder);
        ALAssetsLibrary::SetLibraryFolder(m_Folder.string());
        UIApplication::SharedApplication().Reset();
        KZImagePickerViewController::sharedImagePickerViewController().ResetForTests();
    }
    void TearDown() override
    {
        KZImagePickerViewController::sharedImagePickerViewController().ResetForTests();
        // An answer left over from a pick would make the next cancel test pick a picture.
        UIImagePickerController::SetStandInAnswer("");
        ALAssetsLibrary::SetLibraryFolder("");
        UIApplication::SharedApplication().Reset();
        std::filesystem::remove_all(m_Folder);
    }

    // The turns of the run loop, then the queued messages delivered.
    std::vector<std::string> Answers()
    {
        // Work queued during one turn may need a later one, so several turns run before the
        // messages are collected. An answer that took more than four would be missing here.
        for (int turn = 0; turn < 4; ++turn)
            UIApplication::SharedApplication().RunQueuedWork();
        RecordingReceiver receiver;
        // The receiver records each message as object, dot, method, space and text, the form the
        // tests compare with.
        DeliverQueuedSendMessages(GetNativeMessageQueue(), receiver);
        return receiver.messages;
    }

    // A picture in the album, by its address.
    std::string AlbumPicture(int width, int height)
    {
        UIImageDecoded pixels;
        pixels.width = width;
        pixels.height = height;
        // Four bytes a pixel. The size_t comes first, so the whole product is computed in that
        // type and not in int.
        pixels.rgba.assign(size_t(width) * height * 4, 200);
        std::vector<uint8_t> png;
        EXPECT_TRUE(EncodePlatformImagePNG(pixels, png));
        return AlbumBytes(png);
    }
    std::string AlbumBytes(const std::vector<uint8_t>& bytes)
    {
        std::string url;
        // The callback holds a reference to the local url and may run with the queued work rather
        // than inside this call. The queue therefore has to run before the function returns; the
        // address is read after that.
        ALAssetsLibrary().WriteImageDataToSavedPhotosAlbum(bytes, [&url](const std::string& address, const std::string&) { url = address; });
        UIApplication::SharedApplication().RunQueuedWork();
        return url;
    }

    std::filesystem::path m_Folder;
};

// No scripted answer is set, so the picker behaves as if the user cancelled. The second open is
// refused while the first is up, and its receiver gets no message: the one answer goes to the
// first.
TEST_F(ImagePickerTest, ACancelAnswersSizeZeroAndTheNextOpenWorks)
{
    EXPECT_EQ(KZOpenImagePicker("ImagePickerReceiver", "OnImagePickerAnswer"), 1);
    EXPECT_TRUE(KZImagePickerViewController::sharedImagePickerViewController().imagePickerController().IsPresented());
    EXPECT_EQ(KZOpenImagePicker("Other", "Other"), 0) << "one pick at a time";
    // A cancel answers 1 x 1, while the refused pictures further down answer 0 x 0. The size of 0
    // is what they share, so it is the size that tells scripts there is no picture.
    EXPECT_EQ(Answers(), std::vector<std::string>{"ImagePickerReceiver.OnImagePickerAnswer { \"width\" : 1, \"height\" : 1,  \"size\" : 0 }"});
    EXPECT_FALSE(KZImagePickerViewController::sharedImagePickerViewController().imagePickerController().IsPresented());
    uint8_t buffer[8];
    EXPECT_EQ(KZCopyPickedImage(buffer, sizeof(buffer)), 0) << "nothing was picked";
    EXPECT_EQ(KZOpenImagePicker("ImagePickerReceiver", "OnImagePickerAnswer"), 1) << "free again after the cancel";
}

// Follows one pick through its whole life: the open, the answer with the byte count, a copy into a
// buffer of that count, and the next open. The picker stays taken between the answer and the copy.
TEST_F(ImagePickerTest, APickAnswersThePicturesSizeAndHandsOutItsPNGOnce)
{
    UIImagePickerController::SetStandInAnswer(AlbumPicture(640, 480));
    ASSERT_EQ(KZOpenImagePicker("ImagePickerReceiver", "OnImagePickerAnswer"), 1);
    const std::vector<std::string> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    // The PNG's byte count depends on the encoder, so the text is compared up to the number, and
    // stoi reads the number and stops at the space behind it.
    const std::string prefix = "ImagePickerReceiver.OnImagePickerAnswer { \"width\" : 640, \"height\" : 480,  \"size\" : ";
    ASSERT_EQ(answers[0].rfind(prefix, 0), 0u) << answers[0];
    const int size = std::stoi(answers[0].substr(prefix.size()));
    ASSERT_GT(size, 0);
    EXPECT_EQ(KZOpenImagePicker("Other", "Other"), 0) << "the pick lasts until the copy";

    std::vector<uint8_t> copy(static_cast<size_t>(size));
    EXPECT_EQ(KZCopyPickedImage(copy.data(), size), 1);
    // Decoding the copied bytes again shows that the announced size covers the whole file and not
    // just its beginning.
    const UIImageRef picked = UIImage::ImageWithData(copy.data(), copy.size());
    ASSERT_TRUE(picked) << "the bytes are a whole PNG";
    EXPECT_EQ(picked->PixelWidth(), 640);
    EXPECT_EQ(picked->PixelHeight(), 480);
    // The first copy gave the bytes away, so the same call with the same buffer now answers 0.
    EXPECT_EQ(KZCopyPickedImage(copy.data(), size), 0) << "handed out once";
    EXPECT_EQ(KZOpenImagePicker("ImagePickerReceiver", "OnImagePickerAnswer"), 1) << "the copy ended the pick";
}

TEST_F(ImagePickerTest, AnUnreadablePickAnswersSizeZeroAndFreesThePicker)
{
    // A well-formed address with no picture behind it: the album was emptied in SetUp and nothing
    // was saved since.
    UIImagePickerController::SetStandInAnswer("assets-library://asset/asset.PNG?id=99&ext=PNG");
    ASSERT_EQ(KZOpenImagePicker("ImagePickerReceiver", "OnImagePickerAnswer"), 1);
    const std::vector<std::string> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("\"size\" : 0"), std::string::npos) << answers[0];
    EXPECT_EQ(KZOpenImagePicker("ImagePickerReceiver", "OnImagePickerAnswer"), 1);
}

namespace
{
// A file that cannot be opened gives an empty vector, not an error; the size checks in the test
// below catch that.
std::vector<uint8_t> ImageFixture(const char* name)
{
    std::ifstream in(std::string(VELMO_IMAGE_FIXTURE_DIR "/") + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}

// Pictures the decoder refuses from their headers under the picker's bound
// (the fuzzed promo picture declaring 1,000,000 x 1,000,000 pixels in 3,956
// bytes, the JPEG seed declaring 8192 x 8192 in 754, a whole 1-bit PNG of
// 8192 x 8192 in 8,229, one pixel past the picker's side) and a folder where
// the album's file belongs end the pick like an unreadable one; the picker's
// side itself is picked.
TEST_F(ImagePickerTest, PicturesTooLargeToDecodeOrNoFileAnswerSizeZeroAndFreeThePicker)
{
    const std::vector<uint8_t> fuzzed = ImageFixture("promo-png-1000000x1000000.png");
    // The exact sizes make a missing or exchanged fixture fail here, not as a misleading answer
    // further down.
    ASSERT_EQ(fuzzed.size(), 3956u);
    const std::vector<uint8_t> jpeg = ImageFixture("jpeg-8192x8192.jpg");
    ASSERT_EQ(jpeg.size(), 754u);
    const std::vector<uint8_t> oneBit = ImageFixture("png-8192x8192-1bit.png");
    ASSERT_EQ(oneBit.size(), 8229u);
    const std::string folderAddress = "assets-library://asset/asset.PNG?id=77&ext=PNG";
    // The album keeps id 77 as IMG_77.png, so a folder of that name stands where the picture's
    // file would be.
    std::filesystem::create_directories(m_Folder / "Saved Photos" / "IMG_77.png");
    struct Case
    {
        const char* name;
        std::string address;
        const char* answer;
    };
    // The two pictures around the bound are one pixel high, so their side decides and not their
    // area: 4097 x 1 is refused and 4096 x 1 is picked. The last answer stops before the number,
    // since the byte count is the encoder's.
    const Case cases[] = {
        {"fuzzed", AlbumBytes(fuzzed), "{ \"width\" : 0, \"height\" : 0,  \"size\" : 0 }"},
        {"JPEG seed", AlbumBytes(jpeg), "{ \"width\" : 0, \"height\" : 0,  \"size\" : 0 }"},
        {"1-bit PNG", AlbumBytes(oneBit), "{ \"width\" : 0, \"height\" : 0,  \"size\" : 0 }"},
        {"one past the picker's side", AlbumPicture(kPickedPhotoMaxDimension + 1, 1), "{ \"width\" : 0, \"height\" : 0,  \"size\" : 0 }"},
        {"a folder", folderAddress, "{ \"width\" : 0, \"height\" : 0,  \"size\" : 0 }"},
        {"the picker's side", AlbumPicture(kPickedPhotoMaxDimension, 1), "{ \"width\" : 4096, \"height\" : 1,  \"size\" : "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An empty address would mean that the album never stored the bytes, and the case would
        // not reach the decoder.
        ASSERT_FALSE(c.address.empty());
        UIImagePickerController::SetStandInAnswer(c.address);
        ASSERT_EQ(KZOpenImagePicker("ImagePickerReceiver", "OnImagePickerAnswer"), 1);
        const std::vector<std::string> answers = Answers();
        ASSERT_EQ(answers.size(), 1u);
        // rfind from position 0 is a "starts with" check, which lets the open-ended last case
        // match.
        EXPECT_EQ(answers[0].rfind(std::string("ImagePickerReceiver.OnImagePickerAnswer ") + c.answer, 0), 0u) << answers[0];
        // A picture that was picked holds the picker until it is copied, and no case here copies
        // one.
        KZImagePickerViewController::sharedImagePickerViewController().ResetForTests();
    }
}
}
