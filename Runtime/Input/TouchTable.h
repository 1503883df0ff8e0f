#pragma once
// The engine's record of the fingers on the screen: 128 slots whose index is
// the finger id. The shell reports platform touches (TouchTableUpdate); once
// per frame TouchTableAdvance publishes them as the visible list scripts
// read, emulates mouse buttons 0-2 and the mouse position in the input
// manager, queues GUI mouse events and polls the game controllers.
// Main thread only.
#include "Runtime/Base/ServiceSlots.h"
#include <cstdint>

#include "Runtime/Math/Vector2.h"

enum TouchPhase
{
    kTouchBegan = 0,
    kTouchMoved = 1,
    kTouchStationary = 2,
    kTouchEnded = 3,
    kTouchCanceled = 4,
};

enum TouchType
{
    kTouchDirect = 0,
    kTouchIndirect = 1,
    kTouchStylus = 2,
};

// The record scripts receive by value: 68 bytes, fields back to back, as the
// compiled script code reads them.
struct Touch
{
    int32_t fingerId;
    Vector2f position;      // screen pixels, origin bottom left
    Vector2f rawPosition;   // reference-view points, origin top left
    Vector2f deltaPosition; // pixels since last published
    float timeDelta;        // seconds, summed over the frame
    int32_t tapCount;
    int32_t phase;
    int32_t type;
    float pressure;
    float maximumPossiblePressure;
    float radius;
    float radiusVariance;
    float altitudeAngle;
    float azimuthAngle;
};
static_assert(sizeof(Touch) == 68, "scripts read Touch at fixed offsets");

// One platform touch as the shell read it for TouchTableUpdate.
struct TouchReport
{
    uint64_t owner;             // identity of the platform touch object, never 0
    int phase;
    double timestamp;           // seconds
    Vector2f location;          // in the reference view's points
    Vector2f previousLocation;
    float viewWidth, viewHeight; // the reference view's bounds; 0: no view
    int tapCount;
    bool hasType;               // iOS 9 or later
    int type;
    bool hasRadius;             // iOS 8 or later
    float majorRadius, majorRadiusTolerance;
    bool hasForce;              // force touch available
    float force, maximumPossibleForce;
    bool hasStylusAngles;       // the precise-stylus path was taken
    float altitudeAngle, azimuthAngle;
};

enum
{
    kMaxTouchCount = 128,
};

// Records the touches of one event; allOwners are the event's live touches
// (for the stale-touch check). A touch without a view (zero bounds) is skipped.
void TouchTableUpdate(const TouchReport* touches, int count, const uint64_t* allOwners, int allCount);
// Counter = 1, the table cleared, the motion feeds reset.
void TouchTableInit();
// The once-per-frame step (see the file comment).
void TouchTableAdvance();
// Frees every slot (phase cancelled) and empties the visible list.
void ClearTouchTable();
// ClearTouchTable and ResetMotionFeeds, at player clean-up.
void ShutdownInputPlatform();

uint32_t GetTouchCount();
// Copies visible entry index; false (out untouched) when index >= count.
bool GetTouch(uint32_t index, Touch& out);
// Visible entries not ended, cancelled or indirect.
int CountDirectTouchesDown();
uint32_t GetTouchFrameCounter();
// No mouse on this platform.
bool IsMousePresent();

// The screen size in pixels the touches are converted to (the screen
// manager's): the app shell fills the slots when it starts its input, after
// its start-up check (empty: touches convert to 0).
struct TouchScreenServices
{
    int (*screenWidth)();
    int (*screenHeight)();
};
VELMO_SERVICE_RECORD(TouchScreenServices, VELMO_SLOT(TouchScreenServices, screenWidth, kSlotOptional),
                     VELMO_SLOT(TouchScreenServices, screenHeight, kSlotOptional));
TouchScreenServices& GetTouchScreenServices();
// The game-controller poll run at the end of every advance; null: none.
void SetJoystickPollCallback(void (*poll)());

// Converts view points to screen pixels, origin bottom left.
Vector2f TouchPositionToScreen(const Vector2f& point, float viewWidth, float viewHeight);
