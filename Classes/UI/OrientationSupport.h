#pragma once
// Orientation arithmetic shared by the launch screen and the game view:
// rotation transforms per orientation and the orientation a rotation leads to.
// Orientations: 1 portrait, 2 portrait upside down, 3 landscape right,
// 4 landscape left.
#include "Platform/UIKit/UIView.h"

class UIViewController;

// 0 phone, any other value the tablet.
int CurrentUserInterfaceIdiom();
// Values above 4 become 1.
int ClampOrientation(int orientation);
int ControllerInterfaceOrientation(const UIViewController& controller);
CGAffineTransform RotationTransformForOrientation(int orientation);
CGAffineTransform RotationBetweenOrientations(int from, int to);
// The orientation after turning by the transform's quarter turns; an angle
// that is no quarter turn is a programming error (assertion).
int OrientationAfterTransform(int orientation, const CGAffineTransform& transform);
// Turns the view upright for the orientation and fits its bounds.
void ApplyOrientationTransform(const UIViewController& controller, UIView& view, int orientation);
