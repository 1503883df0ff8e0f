/*
 * Turns UIKit touches, motion values and controller or window input into engine state. The four
 * touch entry points share one path: SendTouches drops touches of ignored views, MakeReport
 * converts the rest into reference-view points, and the touch table receives the batch.
 * VelmoInitInput has to run before the first VelmoAdvanceInput, because it installs the
 * screen-size and joystick callbacks and initialises the table. The view lists and the observer
 * are file-wide state without locks.
 */
#include "Classes/TouchInput.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Classes/DeviceInfo.h"
#include "Classes/LifeCycleListener.h"
#include "Classes/UI/VelmoView.h"
#include "Classes/VelmoAppController.h"
#include "Classes/iPhone_Sensors.h"
#include "Platform/UIKit/FrameDriver.h"
#include "Platform/UIKit/UIEvent.h"
#include "Platform/UIKit/UIView.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/MotionState.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Settings/PlayerSettings.h"

namespace
{
// Both lists hold plain pointers that are only compared here, never owned. A view must be taken
// out before it is destroyed, or a later view at the same address would inherit its mode.
std::vector<UIView*> s_IgnoredViews;
std::vector<UIView*> s_MainViewRelativeViews;
TouchAdvanceObserver s_Observer = nullptr;
// True while a caller's own size functions are installed, so that VelmoInitInput does not replace
// them with the main screen's.
bool s_ScreenSizeInstalled = false;
void* s_ObserverUser = nullptr;

bool Contains(const std::vector<UIView*>& views, const UIView* view)
{
    return std::find(views.begin(), views.end(), view) != views.end();
}

void Remove(std::vector<UIView*>& views, const UIView* view)
{
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
}

// Asks the screen on each call, so a changed size is picked up. The product is cut to whole
// pixels: 375 points at scale 3 give 1125.
int MainScreenWidth()
{
    const UIScreen& screen = UIScreen::MainScreen();
    return int(screen.Bounds().width * screen.Scale());
}

int MainScreenHeight()
{
    const UIScreen& screen = UIScreen::MainScreen();
    return int(screen.Bounds().height * screen.Scale());
}

// The view's origin in the points of its topmost ancestor.
void OriginInRoot(const UIView* view, float& x, float& y)
{
    // Frames are relative to the parent, so the sum up the chain is the position in the root. A
    // view at (10, 20) inside a root at (100, 50) gives (110, 70); a null view gives (0, 0).
    x = y = 0.0f;
    for (; view != nullptr; view = view->Superview())
    {
        x += view->Frame().x;
        y += view->Frame().y;
    }
}

bool PreciseStylusDevice()
{
    // Worked out once, on the first call, and kept; the OS version flag must be set by then.
    static const bool precise = gOSVersion9_1 && IsPreciseStylusDevice(VelmoGetDeviceModel());
    return precise;
}

// The one place UIKit's touch phases become the engine's (the delivery treats
// any phase past ended as cancelled, and so does this).
TouchPhase EnginePhase(int phase)
{
    switch (phase)
    {
        case UITouchPhaseBegan: return kTouchBegan;
        case UITouchPhaseMoved: return kTouchMoved;
        case UITouchPhaseStationary: return kTouchStationary;
        case UITouchPhaseEnded: return kTouchEnded;
        default: return kTouchCanceled;
    }
}

// Builds one report in the points of the touch's own view, or of the main view when the touch's
// view is listed as relative to it and a main view exists.
TouchReport MakeReport(const UITouch& touch)
{
    TouchReport report = {};
    report.owner = touch.identity;
    report.phase = EnginePhase(touch.phase);
    report.timestamp = touch.timestamp;
    UIView* reference = touch.view;
    if (touch.view != nullptr && Contains(s_MainViewRelativeViews, touch.view) && VelmoGetView() != nullptr)
        reference = VelmoGetView();
    if (reference == nullptr)
        return report; // no view: zero bounds, the table skips it
    // The touch's points moved into the reference view's.
    float fromX = 0, fromY = 0, toX = 0, toY = 0;
    OriginInRoot(touch.view, fromX, fromY);
    OriginInRoot(reference, toX, toY);
    // Both origins are measured from the root, so their difference moves a point from one view to
    // the other. With origins (110, 70) and (0, 0), a touch at (5, 5) is reported at (115, 75).
    // When both views are the same the shift is zero.
    const float dx = fromX - toX, dy = fromY - toY;
    report.location = Vector2f(touch.x + dx, touch.y + dy);
    report.previousLocation = Vector2f(touch.previousX + dx, touch.previousY + dy);
    report.viewWidth = reference->Frame().width;
    report.viewHeight = reference->Frame().height;
    report.tapCount = touch.tapCount;
    report.hasType = gOSVersion9_0;
    report.type = touch.type;
    report.hasRadius = gOSVersion8_0;
    report.majorRadius = touch.majorRadius;
    report.majorRadiusTolerance = touch.majorRadiusTolerance;
    // The stand-in views report no force-touch capability.
    report.hasForce = false;
    // The stand-in touches carry no precise locations or stylus angles: the
    // precise path reads the ordinary ones and zero angles.
    report.hasStylusAngles = gEnablePreciseTouches && PreciseStylusDevice() && touch.type == kTouchStylus;
    return report;
}

void SendTouches(const UITouch* touches, int count, const UIEvent* event)
{
    if (touches == nullptr || count <= 0)
        return;
    std::vector<TouchReport> reports;
    reports.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        // A touch without a view is not dropped here; MakeReport gives it zero bounds instead.
        if (touches[i].view != nullptr && Contains(s_IgnoredViews, touches[i].view))
            continue;
        reports.push_back(MakeReport(touches[i]));
    }
    // The identities of all current touches, including those of ignored views, so this list can be
    // longer than the reports.
    std::vector<uint64_t> all;
    if (event != nullptr)
    {
        for (const UITouch& touch : event->allTouches)
            all.push_back(touch.identity);
    }
    else
    {
        for (int i = 0; i < count; ++i)
            all.push_back(touches[i].identity);
    }
    TouchTableUpdate(reports.data(), int(reports.size()), all.data(), int(all.size()));
}
}

void VelmoSendTouchesBegin(const UITouch* touches, int count, const UIEvent* event)
{
    SendTouches(touches, count, event);
}

void VelmoSendTouchesMoved(const UITouch* touches, int count, const UIEvent* event)
{
    SendTouches(touches, count, event);
}

void VelmoSendTouchesEnded(const UITouch* touches, int count, const UIEvent* event)
{
    SendTouches(touches, count, event);
}

void VelmoSendTouchesCancelled(const UITouch* touches, int count, const UIEvent* event)
{
    SendTouches(touches, count, event);
}

void VelmoSetViewTouchMode(UIView* view, int mode)
{
    // Leaving both lists first means a view is in at most one of them, and only once, however
    // often its mode is set.
    Remove(s_IgnoredViews, view);
    Remove(s_MainViewRelativeViews, view);
    if (view == nullptr)
        return;
    if (mode == 0)
        s_IgnoredViews.push_back(view);
    else if (mode == 1)
        s_MainViewRelativeViews.push_back(view);
}

void VelmoClearViewTouchMode(UIView* view)
{
    Remove(s_IgnoredViews, view);
    Remove(s_MainViewRelativeViews, view);
}

void VelmoQueueAcceleration(float x, float y, float z, double time)
{
    QueueAccelerationEvent(x, y, z, time);
}

void VelmoSetGyroRotationRate(float x, float y, float z)
{
    SetGyroRotationRate(Vector3f(x, y, z));
}

void VelmoSetDeviceRotationRate(float x, float y, float z)
{
    SetDeviceRotationRate(Vector3f(x, y, z));
}

void VelmoSetGravity(float x, float y, float z)
{
    SetGravity(Vector3f(x, y, z));
}

void VelmoSetUserAcceleration(float x, float y, float z)
{
    SetUserAcceleration(Vector3f(x, y, z));
}

void VelmoSetAttitude(float x, float y, float z, float w)
{
    SetAttitude(x, y, z, w);
}

void VelmoSetJoystickAxis(int joystick, int axis, float value)
{
    // Without an input manager the value is dropped, not kept for later.
    if (InputManager* input = GetInputManagerPtr())
        input->SetJoystickAxis(joystick, axis, value);
}

void VelmoSetJoystickButton(int keyCode, int pressed)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetKeyState(keyCode, pressed != 0);
}

int VelmoKeyCodeFromName(const char* name)
{
    return StringToKey(name);
}

// A window's key by its name: the input manager knows keys by lower-case
// names ("d", "space", "left shift").
static void WindowKey(const char* name, bool pressed)
{
    std::string lower(name != nullptr ? name : "");
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const int key = StringToKey(lower.c_str());
    // Names that give no positive key code are ignored.
    if (key <= 0)
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->SetKeyState(key, pressed);
}

int GetAccelerometerFrequency()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->accelerometerFrequency : 60;
}

namespace
{
// Sets width and height together, so the two always come from the same source.
void SetTouchScreenSlots(int (*width)(), int (*height)())
{
    TouchScreenServices& screen = GetTouchScreenServices();
    screen.screenWidth = width;
    screen.screenHeight = height;
}
} // namespace

void VelmoInitInput()
{
    // A size installed through SetTouchScreenSize before this call stays in place.
    if (!s_ScreenSizeInstalled)
        SetTouchScreenSlots(&MainScreenWidth, &MainScreenHeight);
    SetJoystickPollCallback(&VelmoUpdateJoysticks);
    SetWindowKeySink(&WindowKey);
    VelmoStartMotionUpdates();
    TouchTableInit();
}

void VelmoAdvanceInput()
{
    // Motion goes first and the observer last, so the observer sees the touches of this frame's
    // advance.
    VelmoUpdateMotion();
    TouchTableAdvance();
    if (s_Observer != nullptr)
        s_Observer(s_ObserverUser);
}

void SetTouchAdvanceObserver(TouchAdvanceObserver observer, void* user)
{
    s_Observer = observer;
    s_ObserverUser = user;
}

void SetTouchScreenSize(int (*width)(), int (*height)())
{
    // Both functions are needed; if either is null, both go back to the main screen's.
    s_ScreenSizeInstalled = width != nullptr && height != nullptr;
    if (s_ScreenSizeInstalled)
        SetTouchScreenSlots(width, height);
    else
        SetTouchScreenSlots(&MainScreenWidth, &MainScreenHeight);
}

bool IsPreciseStylusDevice(const char* model)
{
    if (model == nullptr || std::strncmp(model, "iPad6,", 6) != 0)
        return false;
    char* end = nullptr;
    // Parsing the whole number keeps longer ones apart: "iPad6,11" gives 11 and is refused, where
    // comparing one digit would not be enough. The end check refuses a model with no digits after
    // the comma.
    const long number = std::strtol(model + 6, &end, 10);
    return end != model + 6 && (number == 7 || number == 8);
}
