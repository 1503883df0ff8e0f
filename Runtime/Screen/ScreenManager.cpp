/*
 * Holds the screen state that platform managers share and turns requests into virtual calls a
 * platform can override. A resolution request waits in fields until ApplyRequestedResolution hands
 * it to SetResolutionNow, while an orientation request is only recorded here. Autorotation changes
 * go into a mask first and are then announced through a callback. The free functions at the end
 * look after the one global manager; its factory must be set before CreateScreenManager can make
 * anything.
 */
#include "Runtime/Screen/ScreenManager.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Base/Assert.h"
#include "Runtime/Settings/PlayerSettings.h"

namespace ScreenManagerDetail
{
ScreenManager* gScreenManager = nullptr;
}
using ScreenManagerDetail::gScreenManager;

namespace
{
ScreenManagerFactory gFactory = nullptr;
AttemptRotationCallback gAttemptRotation = nullptr;

// Hidden and never saved.
const int kBlitTextureHideFlags = 61;
}

LowerResBlitTexture::LowerResBlitTexture(MemoryLabel label) : Object(label)
{
}

// Clears the size only; m_Mode keeps its value until InitializeAfterLoad writes it.
void LowerResBlitTexture::Reset()
{
    m_Width = 0;
    m_Height = 0;
}

void LowerResBlitTexture::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    m_Mode = int(mode);
}

void LowerResBlitTexture::SetSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
}

ScreenManager::ScreenManager() = default;

// The blit texture belongs to the object system and stays there.
ScreenManager::~ScreenManager() = default;

void ScreenManager::SetSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
}

// Replaces the whole pending request, not just the fields given. Asking for 800x600 and then for
// (-1, -1, 1, -1) before the request is applied leaves only the full-screen change.
void ScreenManager::RequestResolution(int width, int height, int fullScreen, int refreshRate)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    m_RequestedFullScreen = fullScreen;
    m_RequestedRefreshRate = refreshRate;
}

bool ScreenManager::ApplyRequestedResolution()
{
    if (m_RequestedWidth == -1 && m_RequestedHeight == -1 && m_RequestedFullScreen == -1 && m_RequestedRefreshRate == -1)
        return false;
    const int width = m_RequestedWidth != -1 ? m_RequestedWidth : GetWidth();
    const int height = m_RequestedHeight != -1 ? m_RequestedHeight : GetHeight();
    // Only 1 asks for full screen; 0 and other values besides -1 ask for a window.
    const bool fullScreen = m_RequestedFullScreen != -1 ? m_RequestedFullScreen == 1 : IsFullScreen();
    const int refreshRate = m_RequestedRefreshRate != -1 ? m_RequestedRefreshRate : QueryCurrentResolution().refreshRate;
    // With a 1024x768 window at 60 Hz, the request (-1, 600, -1, -1) arrives here as 1024, 600,
    // false, 60.
    SetResolutionNow(width, height, fullScreen, refreshRate);
    // Cleared whatever SetResolutionNow answered, so a refused change is not tried again on the
    // next call. The true below means a request was handled, not that the screen changed.
    m_RequestedWidth = m_RequestedHeight = m_RequestedFullScreen = m_RequestedRefreshRate = -1;
    return true;
}

bool ScreenManager::SetResolutionNow(int, int, bool, int)
{
    return false;
}

void ScreenManager::SelectDisplay(int)
{
}

Resolution ScreenManager::QueryCurrentResolution() const
{
    // The base knows no refresh rate and answers 0, which is also what a request with refresh rate
    // -1 then passes on.
    return Resolution{GetWidth(), GetHeight(), 0};
}

bool ScreenManager::IsCursorShown() const
{
    return true;
}

void ScreenManager::SetCursorShown(bool)
{
}

int ScreenManager::GetCursorLockState() const
{
    return 0;
}

void ScreenManager::SetCursorLocked(bool)
{
}

void ScreenManager::SetCursorInsideWindow(bool inside)
{
    m_CursorInsideWindow = inside;
    // Visibility follows the lock state, not the new inside value: a locked cursor is hidden on
    // entering and on leaving alike.
    SetCursorShown(IsCursorShown() && GetCursorLockState() != 1);
}

float ScreenManager::GetDPI() const
{
    return 0.0f;
}

bool ScreenManager::IsFullScreen() const
{
    return m_IsFullScreen;
}

bool ScreenManager::IsStereoscopic() const
{
    return false;
}

void ScreenManager::RequestOrientation(int orientation)
{
    m_RequestedOrientation = orientation;
}

int ScreenManager::GetScreenOrientation() const
{
    return m_ScreenOrientation;
}

void ScreenManager::SetAllowedAutorotation(int bits, bool enabled)
{
    if (enabled)
        m_AutorotationMask |= bits;
    else
        m_AutorotationMask &= ~bits;
    // Even when nothing changed: the shell re-evaluates every time.
    if (gAttemptRotation != nullptr)
        gAttemptRotation();
}

void ScreenManager::SetCursorLockAllowed(bool allowed)
{
    m_CursorLockAllowed = allowed;
    // Withdrawing permission also releases a lock already held. Granting it again does not restore
    // that lock.
    if (!allowed)
        SetCursorLocked(false);
}

LowerResBlitTexture* ScreenManager::GetBlitTexture()
{
    // A failed creation leaves the pointer null, so the next call tries again.
    if (m_BlitTexture == nullptr)
    {
        m_BlitTexture = CreateBlitTextureObject(kAwakeCreated, kMemBaseObject);
        if (m_BlitTexture != nullptr)
            m_BlitTexture->SetHideFlags(kBlitTextureHideFlags);
    }
    return m_BlitTexture;
}

LowerResBlitTexture* ScreenManager::CreateBlitTextureObject(int mode, MemoryLabel label)
{
    Object* object = ProduceObjectOfClass<LowerResBlitTexture>(label, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    // The object gets its instance ID before Reset and InitializeAfterLoad run, so both already
    // work on an identified object.
    Object::AssignRuntimeInstanceID(object);
    LowerResBlitTexture* texture = static_cast<LowerResBlitTexture*>(object);
    texture->Reset();
    texture->InitializeAfterLoad(AwakeFromLoadMode(mode));
    return texture;
}

void ScreenManager::InitAutorotationFromPlayerSettings(const PlayerSettingsFields& settings)
{
    // Each call runs the rotation callback if one is set, so the callback sees the mask after
    // every single step. Mask bits outside these four are kept.
    SetAllowedAutorotation(1, settings.GetAutoRotationAllowed(PlayerSettingsFields::kAutorotateToPortrait));
    SetAllowedAutorotation(2, settings.GetAutoRotationAllowed(PlayerSettingsFields::kAutorotateToPortraitUpsideDown));
    SetAllowedAutorotation(8, settings.GetAutoRotationAllowed(PlayerSettingsFields::kAutorotateToLandscapeRight));
    SetAllowedAutorotation(4, settings.GetAutoRotationAllowed(PlayerSettingsFields::kAutorotateToLandscapeLeft));
}

void ScreenManager::InitAutorotationFromPlayerSettings()
{
    if (const PlayerSettings* settings = GetPlayerSettingsPtr())
        InitAutorotationFromPlayerSettings(*settings);
    else
        InitAutorotationFromPlayerSettings(PlayerSettingsFields());
}

void ScreenManager::RequestDefaultOrientation(int setting)
{
    switch (setting)
    {
        // The two landscape cases cross over, so setting + 1 would not do: 2 requests 4 and 3
        // requests 3. An unlisted setting leaves an earlier request standing.
        case 0: RequestOrientation(kPortrait); break;
        case 1: RequestOrientation(kPortraitUpsideDown); break;
        case 2: RequestOrientation(kLandscapeLeft); break;
        case 3: RequestOrientation(kLandscapeRight); break;
        default: break;
    }
}

void SetScreenManagerFactory(ScreenManagerFactory factory)
{
    gFactory = factory;
}

void CreateScreenManager()
{
    // The old manager goes first, so the global is null while the factory runs and stays null when
    // there is no factory.
    DestroyScreenManager();
    if (gFactory != nullptr)
        gScreenManager = gFactory();
}

void DestroyScreenManager()
{
    delete gScreenManager;
    gScreenManager = nullptr;
}

ScreenManager& GetScreenManager()
{
    // Code that may run while no manager exists has to use GetScreenManagerPtr and test for null.
    VELMO_ASSERT(gScreenManager != nullptr);
    return *gScreenManager;
}

void SetAttemptRotationCallback(AttemptRotationCallback callback)
{
    gAttemptRotation = callback;
}
