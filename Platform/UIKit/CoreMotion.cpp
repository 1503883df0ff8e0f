/*
 * Keeps one accelerometer handler behind a mutex and calls it for each sample fed in, while a
 * file-level pointer tracks the current manager.
 */
#include "Platform/UIKit/CoreMotion.h"

namespace
{
CMMotionManager* s_CurrentMotionManager = nullptr;
}

CMMotionManager::CMMotionManager()
{
    s_CurrentMotionManager = this;
}

CMMotionManager::~CMMotionManager()
{
    // An older manager's end must not clear the pointer a newer one has set.
    if (s_CurrentMotionManager == this)
        s_CurrentMotionManager = nullptr;
}

CMMotionManager* CMMotionManager::Current()
{
    return s_CurrentMotionManager;
}

void CMMotionManager::StartAccelerometerUpdates(AccelerometerHandler handler)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Handler = std::move(handler);
}

void CMMotionManager::StopAccelerometerUpdates()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Handler = nullptr;
}

bool CMMotionManager::IsAccelerometerActive() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<bool>(m_Handler);
}

void CMMotionManager::DeliverAccelerometerSample(double x, double y, double z, double timestamp)
{
    AccelerometerHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The copy is called after unlocking, so a handler may stop or replace itself without
        // deadlock.
        handler = m_Handler;
    }
    if (handler)
        handler(CMAcceleration{x, y, z}, timestamp);
}
