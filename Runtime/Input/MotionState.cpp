/*
 * Keeps the latest motion readings and a short queue of acceleration samples. The plain setters
 * overwrite one shared record that GetMotionValues copies out, while the acceleration functions
 * share a queue under a mutex. The first sample of a new touch frame empties that queue before
 * being added.
 */
#include "Runtime/Input/MotionState.h"

#include "Runtime/Base/Mutex.h"
#include "Runtime/Input/TouchTable.h"

namespace
{
MotionValues s_Motion = {Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0), {0, 0, 0, 1}};

// Recursive: QueueAccelerationEvent resets the feeds while holding it.
Mutex& AccelerationMutex()
{
    static Mutex mutex;
    return mutex;
}

struct AccelerationQueue
{
    AccelerationSample samples[kMaxAccelerationSamples];
    int count = 0;
    Vector3f last = Vector3f(0, 0, 0);
    double previousTime = -1.0;
    uint32_t frame = 0;
};
AccelerationQueue s_Accelerations;
}

// Leaves previousTime alone, so the first sample after a reset still gets its true distance in
// time from the one before.
void ResetMotionFeeds()
{
    Mutex::AutoLock lock(AccelerationMutex());
    s_Accelerations.count = 0;
    s_Accelerations.last = Vector3f(0, 0, 0);
}

void QueueAccelerationEvent(float x, float y, float z, double time)
{
    Mutex::AutoLock lock(AccelerationMutex());
    const uint32_t frame = GetTouchFrameCounter();
    if (s_Accelerations.frame != frame)
        ResetMotionFeeds();
    // previousTime starts at -1, which gives the very first sample 0. Later, times 2.00 and 2.02
    // give 0.02, even across a frame change.
    const float dt = s_Accelerations.previousTime > 0.0 ? float(time - s_Accelerations.previousTime) : 0.0f;
    if (s_Accelerations.count < kMaxAccelerationSamples)
        s_Accelerations.samples[s_Accelerations.count++] = AccelerationSample{x, y, z, dt};
    s_Accelerations.last = Vector3f(x, y, z);
    s_Accelerations.previousTime = time;
    s_Accelerations.frame = frame;
}

// The result may exceed what was copied: with 5 queued and capacity 3, it copies 3 and returns 5.
// A null out copies nothing and just returns the count.
int GetAccelerationSamples(AccelerationSample* out, int capacity)
{
    Mutex::AutoLock lock(AccelerationMutex());
    for (int i = 0; i < s_Accelerations.count && i < capacity && out != nullptr; ++i)
        out[i] = s_Accelerations.samples[i];
    return s_Accelerations.count;
}

Vector3f GetLastAcceleration()
{
    Mutex::AutoLock lock(AccelerationMutex());
    return s_Accelerations.last;
}

void SetGyroRotationRate(const Vector3f& rate)
{
    s_Motion.gyroRotationRate = rate;
}

void SetDeviceRotationRate(const Vector3f& rate)
{
    s_Motion.deviceRotationRate = rate;
}

void SetGravity(const Vector3f& gravity)
{
    s_Motion.gravity = gravity;
}

void SetUserAcceleration(const Vector3f& acceleration)
{
    s_Motion.userAcceleration = acceleration;
}

void SetAttitude(float x, float y, float z, float w)
{
    s_Motion.attitude[0] = x;
    s_Motion.attitude[1] = y;
    s_Motion.attitude[2] = z;
    s_Motion.attitude[3] = w;
}

MotionValues GetMotionValues()
{
    return s_Motion;
}
