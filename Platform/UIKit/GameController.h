#pragma once
// Game controllers of the stand-in platform: whatever tests or a scripted run
// connect, with the state they set. Main thread only.
#include <functional>
#include <vector>

struct GCControllerButtonInput
{
    bool pressed = false;
    float value = 0.0f; // 0-1
    void Set(bool down) { pressed = down; value = down ? 1.0f : 0.0f; }
};

class GCController
{
public:
    enum Profile
    {
        kExtendedGamepad,
        kGamepad,
    };

    Profile profile = kExtendedGamepad;
    // Sticks and pad, -1 to 1, y up.
    float leftThumbstickX = 0.0f, leftThumbstickY = 0.0f;
    float rightThumbstickX = 0.0f, rightThumbstickY = 0.0f; // extended only
    float dpadX = 0.0f, dpadY = 0.0f;
    GCControllerButtonInput dpadUp, dpadRight, dpadDown, dpadLeft;
    GCControllerButtonInput leftShoulder, rightShoulder;
    GCControllerButtonInput leftTrigger, rightTrigger; // extended only
    GCControllerButtonInput buttonY, buttonB, buttonA, buttonX;
    // The motion profile, when the controller has one.
    bool hasMotion = false;
    float gravity[3] = {};
    float userAcceleration[3] = {};
    float rotationRate[3] = {};
    float attitude[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    std::function<void(GCController&)> controllerPausedHandler;
    // The pause button: calls the handler, if any.
    void PressPause();

    // The connected controllers, in connection order.
    static const std::vector<GCController*>& Controllers();
    static void Connect(GCController* controller); // not owned
    static void Disconnect(GCController* controller);
    // Whether the framework loads here (tests turn it off).
    static bool IsFrameworkAvailable();
    static void SetFrameworkAvailable(bool available);
};
