/*
 * Stores PNG and JPEG bytes as numbered files in one album folder and finds them again from the
 * address a write answered. The folder and the refusal reason are globals, so every
 * ALAssetsLibrary object shares them, and the folder must be set before a write can succeed. A
 * write builds an address from the number and type, and a read parses that address back into the
 * same path. Both do their disk work inside the call and post only the answer.
 */
#include "Platform/AssetsLibrary/AssetsLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Platform/UIKit/RegularFile.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIImage.h"

namespace
{
std::string g_LibraryFolder;
// Non-empty text doubles as the flag that refuses writes and as the error they answer. Reads
// ignore it.
std::string g_RefusalReason;

const char kAssetPrefix[] = "assets-library://asset/asset.";

// "PNG" or "JPG" by the first bytes; empty for neither.
std::string ImageExtension(const std::vector<uint8_t>& data)
{
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The size test comes first so that memcmp never reads past a short or empty buffer. Only the
    // signature is checked; the rest of the picture is not decoded.
    if (data.size() >= sizeof(kPng) && std::memcmp(data.data(), kPng, sizeof(kPng)) == 0)
        return "PNG";
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return "JPG";
    return std::string();
}

void Later(std::function<void()> work)
{
    UIApplication::SharedApplication().PostToMainThread(std::move(work));
}

// The file of an address, empty when it names none of ours.
std::string FileOfURL(const std::string& url)
{
    if (url.rfind(kAssetPrefix, 0) != 0)
        return std::string();
    const size_t id = url.find("?id=");
    const size_t ext = url.find("&ext=");
    if (id == std::string::npos || ext == std::string::npos || ext < id)
        return std::string();
    const std::string number = url.substr(id + 4, ext - id - 4);
    const std::string extension = url.substr(ext + 5);
    // Digits alone keep dots and slashes out of the path, so an id such as "../../x" cannot lead
    // outside the album.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        (extension != "PNG" && extension != "JPG"))
        return std::string();
    return ALAssetsLibrary::SavedPhotosFolder() + "/IMG_" + number + (extension == "PNG" ? ".png" : ".jpg");
}
}

void ALAssetsLibrary::SetLibraryFolder(const std::string& folder)
{
    g_LibraryFolder = folder;
    // Must follow the assignment, because the sweep finds the album through g_LibraryFolder. With
    // an empty folder it returns at once.
    RemoveLeftoverSaves();
}

void ALAssetsLibrary::RemoveLeftoverSaves()
{
    const std::string album = SavedPhotosFolder();
    if (album.empty())
        return;
    // Only the temporary files of our own pictures, "IMG_<n>.png|jpg"; the
    // removal itself spares a live writer's file.
    std::error_code error;
    // With the error code, an album that does not exist yet gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(album, error))
    {
        const std::string picture = TemporaryFileTarget(entry.path().filename().string());
        // Nine characters is the shortest picture name, "IMG_" with one digit and ".png", so the
        // cuts below stay in range and the number is never empty.
        if (picture.size() < 4 + 1 + 4 || picture.rfind("IMG_", 0) != 0)
            continue;
        const std::string number = picture.substr(4, picture.size() - 4 - 4);
        const std::string extension = picture.substr(picture.size() - 4);
        if (number.find_first_not_of("0123456789") != std::string::npos || (extension != ".png" && extension != ".jpg"))
            continue;
        RemoveStrayTemporaryFiles(album + "/" + picture);
    }
}

void ALAssetsLibrary::RefuseWrites(const std::string& reason)
{
    g_RefusalReason = reason;
}

std::string ALAssetsLibrary::SavedPhotosFolder()
{
    return g_LibraryFolder.empty() ? std::string() : g_LibraryFolder + "/Saved Photos";
}

void ALAssetsLibrary::WriteImageDataToSavedPhotosAlbum(std::vector<uint8_t> data, WriteCompletion completion)
{
    const std::string extension = ImageExtension(data);
    const std::string folder = SavedPhotosFolder();
    std::string error, url;
    std::error_code made;
    // The refusal is tested before the folder is made, so a refused write leaves the disk
    // untouched. create_directories also returns false for an existing folder, hence the test of
    // the error code.
    if (!g_RefusalReason.empty())
        error = g_RefusalReason;
    else if (extension.empty())
        error = "the data is no PNG or JPEG picture";
    else if (folder.empty())
        error = "no photo library folder";
    else if (std::filesystem::create_directories(folder, made); made)
        error = "cannot make " + folder + ": " + made.message();
    else
    {
        // The next free number: one past the highest taken.
        unsigned long next = 1;
        for (const auto& entry : std::filesystem::directory_iterator(folder, made))
        {
            const std::string name = entry.path().filename().string();
            // strtoul stops at the dot, and both types share one sequence: IMG_1.png and IMG_2.jpg
            // give 3. Hidden temporary names start with a dot and do not count.
            if (name.rfind("IMG_", 0) == 0)
                next = std::max(next, std::strtoul(name.c_str() + 4, nullptr, 10) + 1);
        }
        // Whole or not at all: a save killed midway leaves no part-picture in
        // the album, and what such a save left of this number goes first. A
        // number another process took meanwhile is never overwritten: the
        // picture takes the next one.
        for (int attempt = 0; attempt < 64; ++attempt, ++next)
        {
            const std::string number = std::to_string(next);
            const std::string path = folder + "/IMG_" + number + (extension == "PNG" ? ".png" : ".jpg");
            RemoveStrayTemporaryFiles(path);
            int errorNumber = 0;
            // Drops the message of a number found taken, since success must answer an empty error.
            error.clear();
            if (WriteFileAtomically(path, data.data(), data.size(), 0644, error, true, &errorNumber))
            {
                url = kAssetPrefix + extension + "?id=" + number + "&ext=" + extension;
                break;
            }
            // Only a taken number is worth another try. Other failures, or 64 taken numbers in a
            // row, answer the last error with an empty address.
            if (errorNumber != EEXIST)
                break;
        }
    }
    Later([completion, url, error] {
        if (completion)
            completion(url, error);
    });
}

void ALAssetsLibrary::AssetForURL(const std::string& assetURL, AssetResult result, AssetFailure failure)
{
    const std::string path = FileOfURL(assetURL);
    std::vector<uint8_t> data;
    int errorNumber = 0;
    // An address that does not parse counts as missing, without a disk access.
    const RegularFileRead read =
        path.empty() ? RegularFileRead::Missing : ReadRegularFile(path, kUIImageMaxBytes, data, &errorNumber);
    if (read != RegularFileRead::Read)
    {
        const std::string error = read == RegularFileRead::Missing
                                      ? "no asset at " + assetURL
                                      : "the asset at " + assetURL + " " + DescribeRegularFileRead(read, kUIImageMaxBytes, errorNumber);
        Later([failure, error] {
            if (failure)
                failure(error);
        });
        return;
    }
    // The closure owns the bytes and result sees them by reference, so a receiver that needs them
    // after its call must copy them.
    Later([result, data = std::move(data)] {
        if (result)
            result(data);
    });
}
