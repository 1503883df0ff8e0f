#pragma once
// The frame clock standing in for the display link: the run loop ticks it at
// 60 Hz and it calls its target every `frameInterval` ticks unless paused.
// Main thread only.
#include <functional>

class UIApplication;

class CADisplayLink
{
public:
    explicit CADisplayLink(std::function<void()> target);
    ~CADisplayLink(); // leaves the run loop
    CADisplayLink(const CADisplayLink&) = delete;
    CADisplayLink& operator=(const CADisplayLink&) = delete;

    // In 60 Hz ticks; values below 1 are taken as 1.
    void SetFrameInterval(int interval);
    int FrameInterval() const { return m_FrameInterval; }
    void SetPaused(bool paused) { m_Paused = paused; }
    bool IsPaused() const { return m_Paused; }

    void AddToRunLoop(UIApplication& application);
    void Invalidate();
    bool IsInRunLoop() const { return m_Application != nullptr; }

    // One tick of the run loop: true when the target was called.
    bool Tick();

private:
    std::function<void()> m_Target;
    UIApplication* m_Application = nullptr;
    int m_FrameInterval = 1;
    int m_TicksSinceFire = 0;
    bool m_Paused = false;
};
