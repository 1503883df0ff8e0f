#include "Classes/UI/OrientationSupport.h"

#include <cmath>
#include <cstdio>

#include "Classes/VelmoAppController.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Platform/UIKit/UIDevice.h"

namespace
{
const char kSourceFile[] = "Classes/UI/OrientationSupport";
const float kPi = 3.14159265358979f;
}

int CurrentUserInterfaceIdiom()
{
    return UIDevice::CurrentDevice().UserInterfaceIdiom();
}

int ClampOrientation(int orientation)
{
    return orientation > 4 ? 1 : orientation;
}

int ControllerInterfaceOrientation(const UIViewController& controller)
{
    return ClampOrientation(controller.InterfaceOrientation());
}

CGAffineTransform RotationTransformForOrientation(int orientation)
{
    switch (orientation)
    {
        case 2: return CGAffineTransformMakeRotation(kPi);
        case 3: return CGAffineTransformMakeRotation(kPi / 2);
        case 4: return CGAffineTransformMakeRotation(-kPi / 2);
        default: return CGAffineTransformIdentity;
    }
}

CGAffineTransform RotationBetweenOrientations(int from, int to)
{
    return CGAffineTransformConcat(CGAffineTransformInvert(RotationTransformForOrientation(from)),
                                   RotationTransformForOrientation(to));
}

int OrientationAfterTransform(int orientation, const CGAffineTransform& transform)
{
    const float radians = std::atan2(transform.b, transform.a);
    const int rotDeg = int(std::lround(double(radians) * 57.29577951308232));
    if (rotDeg == 0)
        return orientation;
    if (!(rotDeg == 90 || rotDeg == -90 || rotDeg == 180 || rotDeg == -180))
    {
        NSHandleFailureInMethod("OrientationAfterTransform", kSourceFile, 55,
                                "rotDeg == 0 || rotDeg == 90 || rotDeg == -90 || rotDeg == 180 || rotDeg == -180");
        return orientation;
    }
    if (orientation < 1 || orientation > 4)
    {
        std::printf("rotation unhandled: %d\n", rotDeg);
        return orientation;
    }
    static const int kHalfTurn[] = {2, 1, 4, 3};
    static const int kPlusQuarter[] = {3, 4, 2, 1};
    static const int kMinusQuarter[] = {4, 3, 1, 2};
    if (rotDeg == 180 || rotDeg == -180)
        return kHalfTurn[orientation - 1];
    return rotDeg == 90 ? kPlusQuarter[orientation - 1] : kMinusQuarter[orientation - 1];
}

void ApplyOrientationTransform(const UIViewController& controller, UIView& view, int orientation)
{
    const int current = ControllerInterfaceOrientation(controller);
    const CGAffineTransform t = gOSVersion8_0 ? RotationBetweenOrientations(current, orientation)
                                              : RotationTransformForOrientation(orientation);
    const CGAffineTransform m = CGAffineTransformConcat(CGAffineTransformInvert(view.Transform()), t);
    const CGRect bounds = view.Bounds();
    const float w = bounds.width, h = bounds.height;
    view.SetTransform(t);
    view.SetBounds(CGRect{0, 0, std::fabs(w * m.a + h * m.c), std::fabs(w * m.b + h * m.d)});
}
