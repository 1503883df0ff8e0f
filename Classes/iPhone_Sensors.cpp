/*
 * Feeds accelerometer samples and polled game-controller state into the engine's motion,
 * joystick-axis and key state. Samples are turned by an atomic copy of the content orientation,
 * refreshed when motion starts, when it updates and when the source changes, so the sample handler
 * never calls the source itself. A joystick poll clears the aggregate buttons, lets the
 * controllers set their own keys and merge into the aggregates, then publishes the aggregates.
 * Pause presses arrive by callback and wait in toggles until a poll consumes them.
 */
#include "Classes/iPhone_Sensors.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "Classes/LifeCycleListener.h"
#include "Classes/TouchInput.h"
#include "Platform/UIKit/CoreMotion.h"
#include "Platform/UIKit/GameController.h"
#include "Platform/UIKit/NSAssertionHandler.h"

namespace
{
const char kSourceFile[] = "Classes/iPhone_Sensors";
enum
{
    BTN_COUNT = 17,
    kPolledControllers = 11,
    kPauseToggles = 4,
};

std::unique_ptr<CMMotionManager> s_MotionManager;
float s_GyroInterval = 0.0f;
const bool s_RotateByOrientation = true;
int (*s_OrientationSource)() = nullptr;
std::atomic<int> s_ContentOrientation{1};

struct AggregateButton
{
    int keyCode;
    bool pressed;
};
// Indexed by button number. The key codes last once filled in, while the pressed flags are rebuilt
// by each poll.
AggregateButton s_Aggregate[BTN_COUNT];
bool s_ControllersPrepared = false;
bool s_ControllerClass = false;
bool s_PauseToggles[kPauseToggles] = {};

// Rows are (x, y, z, w), indexed by orientation, so row 0 is only padding. Row 2 is a half turn
// about z; rows 3 and 4 are opposite quarter turns.
const float kOrientationQuaternions[5][4] = {
    {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 0.70710677f, -0.70710677f}, {0, 0, -0.70710677f, -0.70710677f},
};

int ReadContentOrientation()
{
    const int orientation = s_OrientationSource != nullptr ? s_OrientationSource() : 1;
    // Anything outside 1-4 becomes 1, so a source answering 0 or 5 cannot lead to an index past
    // the quaternion table.
    return orientation >= 1 && orientation <= 4 ? orientation : 1;
}

void Rotate(float& x, float& y)
{
    if (s_RotateByOrientation)
        RotateToContentOrientation(s_ContentOrientation.load(), x, y);
}

void AccelerometerHandler(const CMAcceleration& acceleration, double timestamp)
{
    float x = float(acceleration.x), y = float(acceleration.y);
    const float z = float(acceleration.z);
    Rotate(x, y);
    VelmoQueueAcceleration(x, y, z, timestamp);
}

void PrepareControllers()
{
    s_ControllersPrepared = true;
    s_ControllerClass = GCController::IsFrameworkAvailable();
    char name[32];
    for (int b = 0; b < BTN_COUNT; ++b)
    {
        std::snprintf(name, sizeof(name), "joystick button %d", b);
        // These names carry no joystick number, so their key codes are looked up once and reused
        // by every poll.
        s_Aggregate[b] = AggregateButton{VelmoKeyCodeFromName(name), false};
    }
}

void PauseHandler(GCController& controller)
{
    const std::vector<GCController*>& controllers = GCController::Controllers();
    for (size_t i = 0; i < controllers.size() && i < kPauseToggles; ++i)
    {
        // The toggle belongs to the controller's position in the current list, the same index
        // PollController reads it by.
        if (controllers[i] == &controller)
            s_PauseToggles[i] = !s_PauseToggles[i];
    }
}

void ReportButton(int joystick, int button, const GCControllerButtonInput& input)
{
    ReportAggregatedJoystickButton(joystick, button, input.pressed);
    // The key follows the pressed flag, but the axis follows the value: a reading of 0.2 already
    // sends 1.0.
    VelmoSetJoystickAxis(joystick, button, input.value != 0.0f ? 1.0f : 0.0f);
}

void PollController(GCController& controller, int index)
{
    const int joystick = index + 1;
    // Installed on the first poll that meets the controller; a handler already present is kept.
    if (!controller.controllerPausedHandler)
        controller.controllerPausedHandler = &PauseHandler;
    const bool extended = controller.profile == GCController::kExtendedGamepad;
    if (extended)
    {
        VelmoSetJoystickAxis(joystick, 0, controller.leftThumbstickX);
        VelmoSetJoystickAxis(joystick, 1, -controller.leftThumbstickY);
        VelmoSetJoystickAxis(joystick, 2, controller.rightThumbstickX);
        VelmoSetJoystickAxis(joystick, 3, -controller.rightThumbstickY);
    }
    else
    {
        // Without the extended profile the d-pad stands in for the left stick, and axes 2 and 3
        // are not written.
        VelmoSetJoystickAxis(joystick, 0, controller.dpadX);
        VelmoSetJoystickAxis(joystick, 1, -controller.dpadY);
    }
    ReportButton(joystick, 4, controller.dpadUp);
    ReportButton(joystick, 5, controller.dpadRight);
    ReportButton(joystick, 6, controller.dpadDown);
    ReportButton(joystick, 7, controller.dpadLeft);
    ReportButton(joystick, 8, controller.leftShoulder);
    ReportButton(joystick, 9, controller.rightShoulder);
    if (extended)
    {
        ReportButton(joystick, 10, controller.leftTrigger);
        ReportButton(joystick, 11, controller.rightTrigger);
    }
    ReportButton(joystick, 12, controller.buttonY);
    ReportButton(joystick, 13, controller.buttonB);
    ReportButton(joystick, 14, controller.buttonA);
    ReportButton(joystick, 15, controller.buttonX);
    if (controller.hasMotion)
    {
        for (int i = 0; i < 3; ++i)
        {
            VelmoSetJoystickAxis(joystick, 15 + i, controller.gravity[i]);
            VelmoSetJoystickAxis(joystick, 18 + i, controller.userAcceleration[i]);
            VelmoSetJoystickAxis(joystick, 21 + i, controller.rotationRate[i]);
        }
        for (int i = 0; i < 4; ++i)
            VelmoSetJoystickAxis(joystick, 24 + i, controller.attitude[i]);
    }
    // A pause shows as button 0 held for a single poll, because the toggle is cleared below. The
    // index test guards the four-element array: the fifth and later controllers report button 0 as
    // released.
    const bool paused = index < kPauseToggles && s_PauseToggles[index];
    ReportAggregatedJoystickButton(joystick, 0, paused);
    if (index < kPauseToggles)
        s_PauseToggles[index] = false;
}
}

void RotateToContentOrientation(int orientation, float& x, float& y)
{
    // Both inputs are copied first because each output may need the other's old value. Orientation
    // 3 turns (1, 0) into (0, 1); orientation 4 turns it into (0, -1).
    const float dx = x, dy = y;
    switch (orientation)
    {
        case 2: x = -dx; y = -dy; break;
        case 3: x = -dy; y = dx; break;
        case 4: x = dy; y = -dx; break;
        default: break;
    }
}

void RotateAttitudeToContentOrientation(int orientation, float a[4])
{
    if (orientation < 2 || orientation > 4)
        return;
    const float* q = kOrientationQuaternions[orientation];
    // The quaternion product a * q. All four results are computed before any is stored, since each
    // reads the whole old attitude. An identity attitude at orientation 3 becomes that table row,
    // (0, 0, 0.7071, -0.7071).
    const float x = a[3] * q[0] + a[0] * q[3] + a[1] * q[2] - a[2] * q[1];
    const float y = a[3] * q[1] - a[0] * q[2] + a[1] * q[3] + a[2] * q[0];
    const float z = a[3] * q[2] + a[0] * q[1] - a[1] * q[0] + a[2] * q[3];
    const float w = a[3] * q[3] - a[0] * q[0] - a[1] * q[1] - a[2] * q[2];
    a[0] = x;
    a[1] = y;
    a[2] = z;
    a[3] = w;
}

void SetContentOrientationSource(int (*source)())
{
    s_OrientationSource = source;
    // Refreshed at once so the accelerometer handler need not wait for the next motion update to
    // use the new source.
    s_ContentOrientation.store(ReadContentOrientation());
}

void SetGyroUpdateInterval(float seconds)
{
    // Only stored here; a running manager takes it at the next VelmoStartMotionUpdates.
    s_GyroInterval = seconds;
}

void VelmoStartMotionUpdates()
{
    s_ContentOrientation.store(ReadContentOrientation());
    const bool existed = s_MotionManager != nullptr;
    if (!existed)
        s_MotionManager = std::make_unique<CMMotionManager>();
    if (gEnableGyroscope && s_MotionManager->IsGyroAvailable())
    {
        s_MotionManager->StartGyroUpdates();
        s_MotionManager->SetGyroUpdateInterval(s_GyroInterval);
    }
    if (gEnableGyroscope && s_MotionManager->IsDeviceMotionAvailable())
    {
        s_MotionManager->StartDeviceMotionUpdates();
        s_MotionManager->SetDeviceMotionUpdateInterval(s_GyroInterval);
    }
    // Only the call that creates the manager starts the accelerometer, so a changed frequency
    // needs a stop and a new start. The gyroscope parts above are applied again on every call.
    if (!existed && s_MotionManager->IsAccelerometerAvailable())
    {
        const int frequency = GetAccelerometerFrequency();
        // Zero or less leaves the accelerometer off and avoids dividing by zero; 50 gives an
        // interval of 0.02 s.
        if (frequency > 0)
        {
            s_MotionManager->StartAccelerometerUpdates(&AccelerometerHandler);
            s_MotionManager->SetAccelerometerUpdateInterval(1.0 / frequency);
        }
    }
}

void VelmoStopMotionUpdates()
{
    if (s_MotionManager)
    {
        s_MotionManager->StopGyroUpdates();
        s_MotionManager->StopDeviceMotionUpdates();
        s_MotionManager->StopAccelerometerUpdates();
        // Dropping the manager is what lets the next start count as a first one and start the
        // accelerometer again.
        s_MotionManager.reset();
    }
}

void VelmoUpdateMotion()
{
    const int orientation = ReadContentOrientation();
    // Stored before the turning below, because Rotate reads the shared copy while the attitude
    // uses the local value.
    s_ContentOrientation.store(orientation);
    // No gyroscope data or device motion here: zero rates and vectors, and
    // the identity attitude turned to the orientation.
    float gyro[3] = {0, 0, 0}, rate[3] = {0, 0, 0}, user[3] = {0, 0, 0}, gravity[3] = {0, 0, 0};
    float attitude[4] = {0, 0, 0, 1};
    for (float* v : {gyro, rate, user, gravity})
        Rotate(v[0], v[1]);
    if (s_RotateByOrientation)
        RotateAttitudeToContentOrientation(orientation, attitude);
    VelmoSetGyroRotationRate(gyro[0], gyro[1], gyro[2]);
    VelmoSetDeviceRotationRate(rate[0], rate[1], rate[2]);
    VelmoSetUserAcceleration(user[0], user[1], user[2]);
    VelmoSetGravity(gravity[0], gravity[1], gravity[2]);
    VelmoSetAttitude(attitude[0], attitude[1], attitude[2], attitude[3]);
}

bool VelmoIsGyroAvailable()
{
    return s_MotionManager != nullptr && s_MotionManager->IsGyroAvailable();
}

void VelmoUpdateJoysticks()
{
    if (!s_ControllersPrepared)
        PrepareControllers();
    for (AggregateButton& button : s_Aggregate)
        button.pressed = false;
    if (s_ControllerClass)
    {
        const std::vector<GCController*> controllers = GCController::Controllers();
        for (size_t i = 0; i < controllers.size() && i < kPolledControllers; ++i)
            PollController(*controllers[i], int(i));
    }
    // Runs even when no controller was polled, so buttons held earlier are released.
    for (const AggregateButton& button : s_Aggregate)
        VelmoSetJoystickButton(button.keyCode, button.pressed ? 1 : 0);
}

void ReportAggregatedJoystickButton(int joystick, int button, bool pressed)
{
    if (button < 0 || button >= BTN_COUNT)
    {
        NSHandleFailureInMethod("ReportAggregatedJoystickButton", kSourceFile, 0, "buttonNum < BTN_COUNT");
        return;
    }
    char name[48];
    std::snprintf(name, sizeof(name), "joystick %d button %d", joystick, button);
    VelmoSetJoystickButton(VelmoKeyCodeFromName(name), pressed ? 1 : 0);
    // Merged with OR so that a later controller with the button up does not cancel an earlier one
    // holding it down.
    s_Aggregate[button].pressed |= pressed;
}
