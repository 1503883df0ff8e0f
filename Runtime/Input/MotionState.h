#pragma once
// The engine's motion state the shell's sensor unit feeds: the latest rates,
// gravity, user acceleration and attitude, and the frame's queue of
// accelerometer samples (at most 120). The queue is filled from the sensor
// thread and guarded by one recursive mutex; the rest is main thread only.
#include <cstdint>

#include "Runtime/Math/Vector3.h"

struct AccelerationSample
{
    float x, y, z;
    float deltaTime; // seconds since the previous sample; 0 for the first
};

enum
{
    kMaxAccelerationSamples = 120,
};

// Empties the queue and zeroes the last acceleration.
void ResetMotionFeeds();
// A new touch frame starts a new queue; samples past 120 are dropped but
// still update the last acceleration. Any thread.
void QueueAccelerationEvent(float x, float y, float z, double time);
// Copies up to capacity queued samples; answers how many are queued.
int GetAccelerationSamples(AccelerationSample* out, int capacity);
Vector3f GetLastAcceleration();

void SetGyroRotationRate(const Vector3f& rate);
void SetDeviceRotationRate(const Vector3f& rate);
void SetGravity(const Vector3f& gravity);
void SetUserAcceleration(const Vector3f& acceleration);
void SetAttitude(float x, float y, float z, float w);

struct MotionValues
{
    Vector3f gyroRotationRate;
    Vector3f deviceRotationRate;
    Vector3f gravity;
    Vector3f userAcceleration;
    float attitude[4]; // x, y, z, w
};
MotionValues GetMotionValues();
