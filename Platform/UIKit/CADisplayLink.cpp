/*
 * Counts run-loop ticks and calls the target when the frame interval is full; the application
 * holds a raw pointer to the link, so destruction unregisters it.
 */
#include "Platform/UIKit/CADisplayLink.h"

#include "Platform/UIKit/UIApplication.h"

CADisplayLink::CADisplayLink(std::function<void()> target) : m_Target(std::move(target))
{
}

CADisplayLink::~CADisplayLink()
{
    Invalidate();
}

void CADisplayLink::SetFrameInterval(int interval)
{
    m_FrameInterval = interval < 1 ? 1 : interval;
}

void CADisplayLink::AddToRunLoop(UIApplication& application)
{
    Invalidate();
    m_Application = &application;
    m_TicksSinceFire = 0;
    application.AddDisplayLink(this);
}

void CADisplayLink::Invalidate()
{
    if (m_Application != nullptr)
        m_Application->RemoveDisplayLink(this);
    m_Application = nullptr;
}

bool CADisplayLink::Tick()
{
    // With an interval of 3, ticks 1 and 2 return false and tick 3 resets the count and may fire.
    if (++m_TicksSinceFire < m_FrameInterval)
        return false;
    m_TicksSinceFire = 0;
    // A paused link still keeps its phase but calls nobody.
    if (m_Paused || !m_Target)
        return false;
    m_Target();
    return true;
}
