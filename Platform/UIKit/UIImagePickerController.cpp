/*
 * Plays a picture picker that answers itself. Present queues a closure for the next run loop turn,
 * which calls the delegate unless the picker was dismissed or presented again; m_Presentation
 * tells one showing from the next.
 */
#include "Platform/UIKit/UIImagePickerController.h"

#include "Platform/UIKit/UIApplication.h"

namespace
{
std::string g_StandInAnswer;

}

UIImagePickerController::~UIImagePickerController()
{
    m_Presented = false;
    ++m_Presentation;
}

bool UIImagePickerController::IsSourceTypeAvailable(int sourceType)
{
    return sourceType == kSourcePhotoLibrary || sourceType == kSourceSavedPhotosAlbum;
}

void UIImagePickerController::SetStandInAnswer(const std::string& referenceURL)
{
    g_StandInAnswer = referenceURL;
}

void UIImagePickerController::Present()
{
    m_Presented = true;
    const unsigned presentation = ++m_Presentation;
    // Copied now, so a later SetStandInAnswer affects only later presentations.
    const std::string answer = g_StandInAnswer;
    UIApplication::SharedApplication().PerformNextTurn([this, presentation, answer] {
        // Dismissed or shown again meanwhile: this answer is stale.
        if (!m_Presented || presentation != m_Presentation || m_Delegate == nullptr)
            return;
        // Neither answer clears m_Presented; the picker counts as presented until Dismiss.
        if (answer.empty())
            m_Delegate->ImagePickerControllerDidCancel(*this);
        else
            m_Delegate->ImagePickerControllerDidFinishPicking(*this, answer);
    });
}
