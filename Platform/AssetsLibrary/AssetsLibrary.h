#pragma once
// The photo library of the stand-in platform: image data written into the
// "Saved Photos" folder (under the folder the shell sets, the app's library
// folder), each picture a file "IMG_<n>.<ext>" with the next free number.
// Writes and reads answer later, on the main run loop, with the asset's
// address "assets-library://asset/asset.<EXT>?id=<n>&ext=<EXT>" or an error.
// Main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ALAssetsLibrary
{
public:
    // The folder that holds "Saved Photos" (created on the first write). The
    // shell sets it at start-up, which removes the leftovers of saves killed
    // midway (RemoveLeftoverSaves).
    static void SetLibraryFolder(const std::string& folder);
    // Removes from the album the hidden temporary files a killed save left,
    // ".IMG_<n>.png.velmo-write-XXXXXX" or ".IMG_<n>.jpg.velmo-write-XXXXXX"
    // that no live writer holds; nothing else in the album is touched (a
    // user's ".IMG_1.png.backup" stays).
    static void RemoveLeftoverSaves();
    static std::string SavedPhotosFolder();
    // While the reason is not empty every write is refused with it and
    // writes nothing: the shell sets one when its frames hold no pixels (a
    // picture read from them would pass for a photo). Empty takes writes again.
    static void RefuseWrites(const std::string& reason);

    typedef std::function<void(const std::string& assetURL, const std::string& error)> WriteCompletion;
    // Empty error on success; PNG or JPEG bytes (sniffed), anything else is refused.
    void WriteImageDataToSavedPhotosAlbum(std::vector<uint8_t> data, WriteCompletion completion);

    typedef std::function<void(const std::vector<uint8_t>& data)> AssetResult;
    typedef std::function<void(const std::string& error)> AssetFailure;
    // The bytes of the asset at the address.
    void AssetForURL(const std::string& assetURL, AssetResult result, AssetFailure failure);
};
