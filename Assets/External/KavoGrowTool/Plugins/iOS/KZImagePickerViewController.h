#pragma once
// The photo-library picker: one shared controller that shows the system
// picker over the app (the engine paused meanwhile), fetches the picked
// picture from the photo library and tells a script object its size; the
// script side then copies the PNG bytes out. One pick at a time. Main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AssetsLibrary/AssetsLibrary.h"
#include "Platform/UIKit/UIImagePickerController.h"

// The system picker as the plug-in shows it: landscape only, no status bar.
class KZImagePickerController final : public UIImagePickerController
{
public:
    int SupportedInterfaceOrientations() override { return 24; }
    bool PrefersStatusBarHidden() const { return true; }
};

// The picker hands out the picked asset's full-screen picture: the largest
// screen is 2732 pixels on its long side, and 4096 leaves room for a camera
// photo (4032 x 3024) while holding its pixels to 64 MiB of RGBA. A larger
// picture is refused from its header and answers like an unreadable one.
const int kPickedPhotoMaxDimension = 4096;

class KZImagePickerViewController final : public UIViewController, public UIImagePickerControllerDelegate
{
public:
    static KZImagePickerViewController& sharedImagePickerViewController();

    // False while a pick is under way; else shows the picker and answers true.
    bool openSelectPictureWithNamedGameObjectCallback(const std::string& objectName, const std::string& methodName);
    // Copies at most size bytes of the picked PNG and ends the pick: 1; 0
    // (nothing copied) when no picture waits.
    int copyRawImageDataToBuffer(void* buffer, int size);

    void ImagePickerControllerDidCancel(UIImagePickerController& picker) override;
    void ImagePickerControllerDidFinishPicking(UIImagePickerController& picker, const std::string& referenceURL) override;

    bool IsPickUnderWay() const { return assetslibrary != nullptr; }
    const KZImagePickerController& imagePickerController() const { return m_Picker; }
    void ResetForTests();

    KZImagePickerViewController();

private:
    void SendAnswer(int width, int height, int size);
    void EndPick() { assetslibrary.reset(); }

    std::string callbackGameObjectName, callbackMethodName;
    std::vector<uint8_t> imageData;
    std::unique_ptr<ALAssetsLibrary> assetslibrary; // set while a pick is under way
    KZImagePickerController m_Picker;
    UIView m_View;
};
