#pragma once
// The screen manager: what the screen is (size, density, orientation,
// full-screen state, resolutions, refresh rate), which orientations the
// interface may autorotate to, and the pending resolution and orientation
// requests the frame applies. Each platform derives its own; exactly one
// instance exists between CreateScreenManager and DestroyScreenManager.
// Main thread only.
#include <vector>

#include "Runtime/BaseClasses/Object.h"

struct PlayerSettingsFields;

// Orientation numbers (requests also use kAutoRotation).
enum ScreenOrientation
{
    kOrientationUnknown = 0,
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeRight = 3,
    kLandscapeLeft = 4,
    kAutoRotation = 5,
};

struct Resolution
{
    int width;
    int height;
    int refreshRate;
};

// The offscreen surface a display renders into below the screen's
// resolution and then copies to the screen. Hidden, never saved.
class LowerResBlitTexture : public Object
{
public:
    // Not a registered class: made directly, never from a file.
    static constexpr bool kIsAbstract = false;
    explicit LowerResBlitTexture(MemoryLabel label);
    void Reset() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;

    int GetDimension() const { return 2; }
    int GetDataWidth() const { return m_Width; }
    int GetDataHeight() const { return m_Height; }
    void SetSize(int width, int height);
    int GetInitializedMode() const { return m_Mode; }

private:
    int m_Width = 0;
    int m_Height = 0;
    int m_Mode = -1;
};

class ScreenManager
{
public:
    ScreenManager();
    virtual ~ScreenManager();
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    // -1 leaves a value as it is when the request is applied.
    virtual void RequestResolution(int width, int height, int fullScreen, int refreshRate);
    // Applies a pending request (false when there is none).
    virtual bool ApplyRequestedResolution();
    virtual bool SetResolutionNow(int width, int height, bool fullScreen, int refreshRate);
    virtual void SelectDisplay(int displayIndex);
    virtual Resolution QueryCurrentResolution() const;
    virtual bool IsCursorShown() const;
    virtual void SetCursorShown(bool shown);
    virtual int GetCursorLockState() const; // 1: locked
    virtual void SetCursorLocked(bool locked);
    virtual void SetCursorInsideWindow(bool inside);
    // The screen's size in pixels. The platform's manager reports every change
    // through SetSize, so readers converting many points read it without a call.
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    void SetSize(int width, int height);
    virtual float GetDPI() const;
    virtual bool IsFullScreen() const;
    virtual bool IsStereoscopic() const;
    virtual void RequestOrientation(int orientation);
    virtual int GetScreenOrientation() const;
    // Sets or clears mask bits (1 << (orientation - 1)), then lets the shell
    // re-evaluate the interface orientation.
    virtual void SetAllowedAutorotation(int bits, bool enabled);

    void SetCursorLockAllowed(bool allowed);
    bool IsCursorLockAllowed() const { return m_CursorLockAllowed; }
    int GetAutorotationMask() const { return m_AutorotationMask; }
    int GetLastRequestedOrientation() const { return m_RequestedOrientation; }
    // Made on first use; later calls answer the same object.
    LowerResBlitTexture* GetBlitTexture();

    // The four allowed-autorotation player settings into the mask.
    void InitAutorotationFromPlayerSettings(const PlayerSettingsFields& settings);
    void InitAutorotationFromPlayerSettings(); // the loaded settings, or the defaults
    // defaultScreenOrientation 0, 1, 2, 3 request 1, 2, 4, 3; others nothing.
    void RequestDefaultOrientation(int setting);

protected:
    static LowerResBlitTexture* CreateBlitTextureObject(int mode, MemoryLabel label);

    int m_RequestedWidth = -1;
    int m_RequestedHeight = -1;
    int m_RequestedFullScreen = -1;
    int m_RequestedRefreshRate = -1;
    bool m_CursorLockAllowed = true;
    bool m_CursorInsideWindow = false;
    bool m_IsFullScreen = false;
    int m_AutorotationMask = 0;
    int m_ScreenOrientation = kPortrait;
    int m_RequestedOrientation = kOrientationUnknown;
    LowerResBlitTexture* m_BlitTexture = nullptr;

private:
    int m_Width = 0;
    int m_Height = 0;
};

// The platform's manager: the factory makes it, the global owns it.
typedef ScreenManager* (*ScreenManagerFactory)();
void SetScreenManagerFactory(ScreenManagerFactory factory);
// Makes the manager with the factory (no factory: none is made). A manager
// that exists already is destroyed first.
void CreateScreenManager();
void DestroyScreenManager();
ScreenManager& GetScreenManager();
namespace ScreenManagerDetail
{
extern ScreenManager* gScreenManager;
}
// Inline: per-point conversions ask for it.
inline ScreenManager* GetScreenManagerPtr()
{
    return ScreenManagerDetail::gScreenManager;
}

// Asks the shell to let the platform re-evaluate the interface orientation
// after the allowed orientations changed; null: nothing to tell.
typedef void (*AttemptRotationCallback)();
void SetAttemptRotationCallback(AttemptRotationCallback callback);
