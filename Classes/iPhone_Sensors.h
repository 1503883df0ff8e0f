#pragma once
// The shell's sensor unit: the accelerometer (and, when the shell enables
// them, gyroscope and device motion) feeding the engine's motion state, and
// game controllers polled into joystick axes and buttons. Vectors are turned
// from device axes to the screen's by the content orientation. Main thread,
// except the accelerometer handler (sensor thread).

// Creates the motion manager (once) and starts the accelerometer at the
// player settings' frequency; gyroscope and device motion only while the
// gyroscope feature flag is on.
void VelmoStartMotionUpdates();
void VelmoStopMotionUpdates();
// Copies the current motion values, turned to the orientation, to the engine.
void VelmoUpdateMotion();
bool VelmoIsGyroAvailable();
// Polls every connected controller (at most 11) into joysticks 1-11 and the
// any-joystick buttons.
void VelmoUpdateJoysticks();
void ReportAggregatedJoystickButton(int joystick, int button, bool pressed);

// Device vector (x, y) to content orientation 1-4 (z never changes).
void RotateToContentOrientation(int orientation, float& x, float& y);
// The attitude (x, y, z, w) times the orientation's quaternion.
void RotateAttitudeToContentOrientation(int orientation, float attitude[4]);

// The main view's content orientation (1-4) as the main thread reads it; the
// accelerometer handler uses the copy taken at the last update. Null: 1.
void SetContentOrientationSource(int (*source)());

// Gyroscope and device-motion update interval (seconds), 0 unless set.
void SetGyroUpdateInterval(float seconds);
