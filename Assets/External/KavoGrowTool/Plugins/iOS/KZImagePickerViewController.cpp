/*
 * Runs one photo pick from opening the system picker to handing over the PNG bytes. The
 * assetslibrary pointer marks the pick: it is made on opening and reset on cancel, failure or a
 * successful copy. After a good pick it stays set, so the script must copy the picture before the
 * picker can open again.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZImagePickerViewController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Classes/NativeMessageQueue.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/UIImage.h"

KZImagePickerViewController& KZImagePickerViewController::sharedImagePickerViewController()
{
    // Made once, never destroyed: its views outlive the run loop's last turn.
    static KZImagePickerViewController* controller = new KZImagePickerViewController();
    return *controller;
}

KZImagePickerViewController::KZImagePickerViewController() : m_View(CGRect{0, 0, 0, 0})
{
    SetView(&m_View);
    m_Picker.SetSourceType(UIImagePickerController::kSourcePhotoLibrary);
    m_Picker.SetDelegate(this);
}

void KZImagePickerViewController::ResetForTests()
{
    m_Picker.Dismiss();
    callbackGameObjectName.clear();
    callbackMethodName.clear();
    imageData.clear();
    EndPick();
}

bool KZImagePickerViewController::openSelectPictureWithNamedGameObjectCallback(const std::string& objectName,
                                                                              const std::string& methodName)
{
    if (assetslibrary != nullptr)
        return false;
    assetslibrary = std::make_unique<ALAssetsLibrary>();
    callbackGameObjectName = objectName;
    callbackMethodName = methodName;
    m_Picker.Present();
    VelmoPause(1);
    return true;
}

void KZImagePickerViewController::SendAnswer(int width, int height, int size)
{
    char answer[256];
    std::snprintf(answer, sizeof(answer), "{ \"width\" : %i, \"height\" : %i,  \"size\" : %i }", width, height, size);
    QueueNativeSendMessage(callbackGameObjectName.c_str(), callbackMethodName.c_str(), answer);
}

void KZImagePickerViewController::ImagePickerControllerDidCancel(UIImagePickerController& picker)
{
    picker.Dismiss();
    // The pick ends before the answer goes out, so a script that reopens the picker on that answer
    // is not refused.
    EndPick();
    // A cancel answers 1 x 1 and a failed fetch 0 x 0, both with size 0; scripts should test the
    // size, not the dimensions.
    SendAnswer(1, 1, 0);
    VelmoPause(0);
}

void KZImagePickerViewController::ImagePickerControllerDidFinishPicking(UIImagePickerController& picker,
                                                                       const std::string& referenceURL)
{
    picker.Dismiss();
    ALAssetsLibrary* library = assetslibrary.get();
    // Only the engine resumes here; the pick itself stays open through the fetch, which needs the
    // library object.
    VelmoPause(0);
    if (library == nullptr)
        return;
    library->AssetForURL(
        referenceURL,
        [this](const std::vector<uint8_t>& data) {
            // A picture that cannot be decoded, or is over the limit, leaves image null and is
            // answered with 0, 0, 0.
            const UIImageRef image = UIImage::ImageWithData(data.data(), data.size(), kPickedPhotoMaxDimension);
            imageData = image ? UIImagePNGRepresentation(*image) : std::vector<uint8_t>();
            const int width = image ? image->PixelWidth() : 0, height = image ? image->PixelHeight() : 0;
            if (imageData.empty())
                EndPick(); // nothing to copy: the picker can open again
            SendAnswer(width, height, int(imageData.size()));
        },
        [this](const std::string&) {
            imageData.clear();
            EndPick();
            SendAnswer(0, 0, 0);
        });
}

int KZImagePickerViewController::copyRawImageDataToBuffer(void* buffer, int size)
{
    // A 0 changes nothing: a picture refused for a null buffer or a bad size still waits for
    // another call.
    if (imageData.empty() || buffer == nullptr || size <= 0)
        return 0;
    // With 5000 bytes waiting and a size of 2000, the first 2000 are copied and the rest are lost
    // to the clear below, so the buffer should hold the size sent in the answer.
    std::memcpy(buffer, imageData.data(), std::min(size_t(size), imageData.size()));
    imageData.clear();
    EndPick();
    return 1;
}
