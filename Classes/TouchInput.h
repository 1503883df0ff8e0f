#pragma once
// The engine's input functions the shell calls: touches of the main view into
// the engine's touch table (measured in the reference view), view touch modes,
// the motion values and game-controller state of the sensor unit, and the
// per-frame input step. Main thread, except VelmoQueueAcceleration.
#include <cstdint>

struct UITouch;
struct UIEvent;
class UIView;

// All four record every touch with its own phase; event null: the touches
// given are all the touches of the event.
void VelmoSendTouchesBegin(const UITouch* touches, int count, const UIEvent* event);
void VelmoSendTouchesMoved(const UITouch* touches, int count, const UIEvent* event);
void VelmoSendTouchesEnded(const UITouch* touches, int count, const UIEvent* event);
void VelmoSendTouchesCancelled(const UITouch* touches, int count, const UIEvent* event);

// Mode 0: the view's touches are ignored; 1: measured in the main view; any
// other: neither (the view's own points, the default).
void VelmoSetViewTouchMode(UIView* view, int mode);
void VelmoClearViewTouchMode(UIView* view);

// Motion values for the engine's motion state.
void VelmoQueueAcceleration(float x, float y, float z, double time); // any thread
void VelmoSetGyroRotationRate(float x, float y, float z);
void VelmoSetDeviceRotationRate(float x, float y, float z);
void VelmoSetGravity(float x, float y, float z);
void VelmoSetUserAcceleration(float x, float y, float z);
void VelmoSetAttitude(float x, float y, float z, float w);
// Game controllers into the input manager.
void VelmoSetJoystickAxis(int joystick, int axis, float value);
void VelmoSetJoystickButton(int keyCode, int pressed);
int VelmoKeyCodeFromName(const char* name);
// The player settings' accelerometer frequency (60 without player settings).
int GetAccelerometerFrequency();

// At graphics start: screen size and controller poll hooked up, motion
// updates started, the touch table initialised.
void VelmoInitInput();
// Every frame while running: motion values, then the touch-table advance
// (which emulates the mouse and polls the controllers).
void VelmoAdvanceInput();

// Called after every advance with the published touches (a log); null: none.
typedef void (*TouchAdvanceObserver)(void* user);
void SetTouchAdvanceObserver(TouchAdvanceObserver observer, void* user);

// The screen size touches are converted to (the screen manager's, installed
// by its owner and kept by VelmoInitInput); null: the main screen's bounds
// times its scale, the default.
void SetTouchScreenSize(int (*width)(), int (*height)());

// Whether the device has a precise stylus: iOS 9.1 and a model "iPad6,7" or "iPad6,8".
bool IsPreciseStylusDevice(const char* model);
