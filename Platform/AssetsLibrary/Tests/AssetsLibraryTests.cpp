// Pictures written into the saved-photos folder and read back by address,
// every answer on the main run loop.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Platform/AssetsLibrary/AssetsLibrary.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
const std::vector<uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 9};

struct Answer
{
    std::string url, error;
    bool answered = false;
};

Answer Write(const std::vector<uint8_t>& data)
{
    Answer answer;
    ALAssetsLibrary library;
    library.WriteImageDataToSavedPhotosAlbum(data, [&answer](const std::string& url, const std::string& error) {
        answer = Answer{url, error, true};
    });
    EXPECT_FALSE(answer.answered) << "the answer comes on a later turn";
    UIApplication::SharedApplication().RunQueuedWork();
    EXPECT_TRUE(answer.answered);
    return answer;
}

TEST(ALAssetsLibrary, PicturesGoIntoSavedPhotosUnderTheNextNumberAndReadBackByAddress)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("AssetsLibrary." + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    ALAssetsLibrary::SetLibraryFolder(folder.string());
    UIApplication::SharedApplication().Reset();

    const Answer first = Write(kPng);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.url, "assets-library://asset/asset.PNG?id=1&ext=PNG");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Saved Photos" / "IMG_1.png"));
    const Answer second = Write(kJpeg);
    EXPECT_EQ(second.url, "assets-library://asset/asset.JPG?id=2&ext=JPG");

    struct Case
    {
        std::vector<uint8_t> data;
        const char* error;
    };
    for (const Case& c : {Case{{}, "the data is no PNG or JPEG picture"}, Case{{'G', 'I', 'F', '8'}, "the data is no PNG or JPEG picture"}})
    {
        const Answer refused = Write(c.data);
        EXPECT_EQ(refused.error, c.error);
        EXPECT_EQ(refused.url, "");
    }

    std::vector<uint8_t> read;
    std::string failure;
    ALAssetsLibrary library;
    library.AssetForURL(first.url, [&](const std::vector<uint8_t>& data) { read = data; }, [&](const std::string& e) { failure = e; });
    library.AssetForURL("assets-library://asset/asset.PNG?id=../../x&ext=PNG", nullptr, [&](const std::string& e) { failure = e; });
    UIApplication::SharedApplication().RunQueuedWork();
    EXPECT_EQ(read, kPng);
    EXPECT_NE(failure.find("no asset at"), std::string::npos) << "an address that names no picture of ours";

    // An album that cannot be written answers an error and leaves no file.
    chmod((folder / "Saved Photos").c_str(), 0500);
    if (access((folder / "Saved Photos").c_str(), W_OK) != 0)
    {
        const Answer unwritable = Write(kPng);
        EXPECT_NE(unwritable.error.find("cannot create a temporary file beside"), std::string::npos) << unwritable.error;
        EXPECT_NE(unwritable.error.find("IMG_3.png"), std::string::npos) << unwritable.error;
        EXPECT_EQ(unwritable.url, "");
        EXPECT_FALSE(std::filesystem::exists(folder / "Saved Photos" / "IMG_3.png"));
    }
    chmod((folder / "Saved Photos").c_str(), 0700);
    // A refusal the shell set holds for every picture and writes nothing;
    // cleared, the next picture takes the next number.
    ALAssetsLibrary::RefuseWrites("the frames hold no pixels");
    for (const std::vector<uint8_t>& data : {kPng, kJpeg})
    {
        const Answer refused = Write(data);
        EXPECT_EQ(refused.error, "the frames hold no pixels");
        EXPECT_EQ(refused.url, "");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "Saved Photos" / "IMG_3.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Saved Photos" / "IMG_3.jpg"));
    ALAssetsLibrary::RefuseWrites("");
    EXPECT_EQ(Write(kPng).url, "assets-library://asset/asset.PNG?id=3&ext=PNG");
    ALAssetsLibrary::SetLibraryFolder("");
    const Answer noFolder = Write(kPng);
    EXPECT_EQ(noFolder.error, "no photo library folder");
    std::filesystem::remove_all(folder);
}

// A child saving a picture is killed by the file-size limit halfway through
// its bytes: the album shows no part-picture, and the next save of that number
// is whole and clears what the killed one left.
TEST(ALAssetsLibrary, ASaveKilledMidwayLeavesNoPartPictureInTheAlbum)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("AssetsLibraryKill." + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    ALAssetsLibrary::SetLibraryFolder(folder.string());
    UIApplication::SharedApplication().Reset();
    std::vector<uint8_t> picture = kPng;
    picture.resize(64 * 1024, 7);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const struct rlimit limit = {32 * 1024, 32 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        ALAssetsLibrary().WriteImageDataToSavedPhotosAlbum(picture, nullptr); // SIGXFSZ ends the child inside the write
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGXFSZ);
    const std::filesystem::path album = folder / "Saved Photos";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(album))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u) << "the killed save's temporary file";
    EXPECT_EQ(names[0].rfind(".IMG_1.png.velmo-write-", 0), 0u) << names[0];

    const Answer saved = Write(picture);
    EXPECT_EQ(saved.error, "");
    EXPECT_EQ(saved.url, "assets-library://asset/asset.PNG?id=1&ext=PNG");
    EXPECT_EQ(std::filesystem::file_size(album / "IMG_1.png"), picture.size());
    EXPECT_FALSE(std::filesystem::exists(album / names[0]));

    // A folder where an asset's file belongs is no asset, and nothing throws.
    std::filesystem::create_directories(album / "IMG_2.png");
    std::string failure;
    ALAssetsLibrary().AssetForURL("assets-library://asset/asset.PNG?id=2&ext=PNG", nullptr,
                                  [&](const std::string& error) { failure = error; });
    UIApplication::SharedApplication().RunQueuedWork();
    EXPECT_NE(failure.find("is a directory"), std::string::npos) << failure;
    ALAssetsLibrary::SetLibraryFolder("");
    std::filesystem::remove_all(folder);
}

// A save killed midway leaves its hidden temporary file beside the album;
// setting the library folder at start-up removes it, and the leftovers of
// other numbers, but nothing that is not exactly our pattern, nor a
// temporary file a live writer holds: the user's own copies of pictures
// (".IMG_1.png.backup", as the fuzzing found removed) stay.
TEST(ALAssetsLibrary, StartUpRemovesOnlyTheLeftoversOfKilledSaves)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("AssetsLibraryLeftovers." + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const std::filesystem::path album = folder / "Saved Photos";
    std::filesystem::create_directories(album);
    const auto place = [&album](const std::string& name) { std::ofstream(album / name) << "x"; };
    const std::vector<std::string> leftovers = {".IMG_1.png.velmo-write-a1B2c3", ".IMG_12.jpg.velmo-write-ZZZZZZ",
                                                ".IMG_7.png.velmo-write-000000"};
    const std::vector<std::string> kept = {
        "IMG_1.png",
        ".IMG_1.png.backup",
        ".IMG_7.jpg.edited",
        ".IMG_7.jpg.old",
        ".IMG_1.png.a1B2c3", // the old temporary name: it cannot be told from a user's
        ".IMG_3.png.velmo-write-abc",
        ".IMG_x.png.velmo-write-ABCDEF",
        ".IMG_5.gif.velmo-write-ABCDEF",
        ".IMG_.png.velmo-write-ABCDEF",
        ".IMG_6.png.velmo-write-ABCDEF.k",
        "IMG_6.png.velmo-write-ABCDEF",
        ".IMG_8.png.velmo-write-AB-DEF",
        ".notes.txt.velmo-write-ABCDEF",
        "notes.txt",
    };
    for (const std::string& name : leftovers)
        place(name);
    for (const std::string& name : kept)
        place(name);
    std::filesystem::create_directories(album / ".IMG_9.png.velmo-write-FOLDER");
    // A writer in another process, still alive: its file is locked.
    place(".IMG_10.png.velmo-write-LIVE01");
    const int live = open((album / ".IMG_10.png.velmo-write-LIVE01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    ALAssetsLibrary::SetLibraryFolder(folder.string());
    for (const std::string& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(album / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(album / name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(album / ".IMG_9.png.velmo-write-FOLDER"));
    EXPECT_TRUE(std::filesystem::exists(album / ".IMG_10.png.velmo-write-LIVE01")) << "a live writer's";
    close(live);
    ALAssetsLibrary::SetLibraryFolder("");
    std::filesystem::remove_all(folder);
}
}
