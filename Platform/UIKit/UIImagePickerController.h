#pragma once
// The system's picture picker of the stand-in platform. No person picks here:
// a presented picker answers on a later turn of the main run loop with the
// answer a test or the player configured, a picture of the photo album (its
// address) or a cancel (the default). Main thread.
#include <string>

#include "Platform/UIKit/UIView.h"

class UIImagePickerController;

class UIImagePickerControllerDelegate
{
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual void ImagePickerControllerDidCancel(UIImagePickerController& picker) = 0;
    // referenceURL: the picked item's address in the photo library.
    virtual void ImagePickerControllerDidFinishPicking(UIImagePickerController& picker, const std::string& referenceURL) = 0;
};

class UIImagePickerController : public UIViewController
{
public:
    enum SourceType
    {
        kSourcePhotoLibrary = 0,
        kSourceCamera = 1,
        kSourceSavedPhotosAlbum = 2,
    };
    // The photo library and the album are there; no camera is.
    static bool IsSourceTypeAvailable(int sourceType);

    UIImagePickerController() : UIViewController(), m_View(CGRect{0, 0, 0, 0}) { SetView(&m_View); }
    ~UIImagePickerController() override;

    int SourceType() const { return m_SourceType; }
    void SetSourceType(int sourceType) { m_SourceType = sourceType; }
    void SetDelegate(UIImagePickerControllerDelegate* delegate) { m_Delegate = delegate; } // not owned

    // On screen from Present to Dismiss; the answer follows on a later turn.
    void Present();
    void Dismiss() { m_Presented = false; }
    bool IsPresented() const { return m_Presented; }

    // What the next presented pickers answer: an album address, or empty for a cancel.
    static void SetStandInAnswer(const std::string& referenceURL);

private:
    UIView m_View;
    UIImagePickerControllerDelegate* m_Delegate = nullptr;
    int m_SourceType = kSourcePhotoLibrary;
    bool m_Presented = false;
    unsigned m_Presentation = 0; // an answer is for the presentation it was made for
};
