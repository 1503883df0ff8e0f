#pragma once
// The game view: reports its pixel size and orientation to the engine's
// screen manager, rebuilds the main display's rendering surface when size,
// orientation or surface settings change, and draws a frame at once after a
// rotation so no stretched frame shows. Main thread only.
#include <memory>

#include "Platform/UIKit/UIView.h"

class VelmoView : public UIView
{
public:
    VelmoView(const CGRect& frame, float scale);
    // The main screen's bounds at its scale.
    static std::unique_ptr<VelmoView> CreateFromMainScreen();

    bool NeedsSurfaceRecreate() const { return m_RecreateView; }

    // Size in points; the engine answers the orientation that fits it.
    void OnUpdateSurfaceSize(CGSize size);
    void LayoutSubviews() override;
    // Touches go to the engine's touch table.
    void TouchesBegan(const UITouch* touches, int count) override;
    void TouchesMoved(const UITouch* touches, int count) override;
    void TouchesEnded(const UITouch* touches, int count) override;
    void TouchesCancelled(const UITouch* touches, int count) override;
    void WillRotateToOrientation(int to, int from);
    void DidRotate();
    void RecreateGLESSurfaceIfNeeded();
    void RecreateGLESSurface();

    // Surface rebuilds done (the display surfaces themselves are not part of
    // this build; the engine hears of the new size).
    int SurfaceRecreateCount() const { return m_RecreateCount; }

private:
    CGSize m_SurfaceSize = {0, 0};
    int m_CurOrientation = 0;
    bool m_RecreateView = false;
    int m_RecreateCount = 0;
};

// Subviews that lay themselves out with the game view.
class VelmoViewLayoutListener
{
public:
    virtual ~VelmoViewLayoutListener() = default;
    virtual void OnVelmoUpdateViewLayout() = 0;
};

// The game view of the running application (null before launch).
UIView* VelmoGetView();
// Lets the platform re-evaluate the interface orientation (the screen
// manager calls it when the allowed orientations change).
void VelmoAttemptRotationToDeviceOrientation();
