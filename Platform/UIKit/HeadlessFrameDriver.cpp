#include <chrono>
#include <thread>

#include "Platform/UIKit/FrameDriver.h"
#include "Platform/UIKit/FrameDriverLoop.h"
#include "Platform/UIKit/TouchScript.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
class HeadlessFrameDriver final : public FrameDriver
{
public:
    explicit HeadlessFrameDriver(const FrameDriverOptions& options) : m_Options(options) {}

    FrameDriverResult Run(UIApplication& application) override
    {
        FrameDriverLoop loop(m_Options);
        while (loop.Turn(application))
        {
        }
        return loop.Result();
    }

private:
    FrameDriverOptions m_Options;
};
}

FrameDriverLoop::FrameDriverLoop(const FrameDriverOptions& options)
    : m_Options(options), m_Start(std::chrono::steady_clock::now()), m_NextTick(m_Start)
{
}

double FrameDriverLoop::Elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
}

bool FrameDriverLoop::LimitReached() const
{
    if (m_Options.frameLimit >= 0 && m_Frames >= m_Options.frameLimit)
        return true;
    return m_Options.timeLimit >= 0.0 && Elapsed() >= m_Options.timeLimit;
}

bool FrameDriverLoop::Turn(UIApplication& application)
{
    const int work = application.RunQueuedWork();
    if (application.IsStopRequested() || LimitReached())
        return false;
    // Nothing queued and no clock: an unpaced run would spin for ever.
    if (!m_Options.realTime && work == 0 && application.DisplayLinkCount() == 0 && application.QueuedWorkCount() == 0)
        return false;
    // The script runs on the frame clock, not the wall clock, so a replay
    // delivers the same touches before the same frames.
    if (m_Options.touchScript != nullptr && application.DisplayLinkCount() > 0)
    {
        // Ticks, not fired frames: touches between two frames still reach
        // the view on their own ticks.
        const double now = m_Options.touchFrameRate > 0 ? m_ScriptFrames / m_Options.touchFrameRate : m_ScriptTicks / 60.0;
        ++m_ScriptTicks;
        m_ScriptFrames += 1.0 / application.FirstDisplayLinkInterval();
        m_Options.touchScript->DeliverDue(application, now);
    }
    m_Frames += application.TickDisplayLinks();
    application.AdvanceClock(1.0 / 60.0);
    if (m_Options.realTime)
    {
        using Clock = std::chrono::steady_clock;
        const auto tick = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
        m_NextTick += tick;
        const Clock::time_point now = Clock::now();
        if (m_NextTick > now)
            std::this_thread::sleep_until(m_NextTick);
        else if (now - m_NextTick > tick)
            m_NextTick = now; // a long frame: keep the pace from here, do not catch up
    }
    return !application.IsStopRequested();
}

FrameDriverResult FrameDriverLoop::Result() const
{
    return FrameDriverResult{m_Frames, Elapsed()};
}

std::unique_ptr<FrameDriver> CreateHeadlessFrameDriver(const FrameDriverOptions& options)
{
    return std::make_unique<HeadlessFrameDriver>(options);
}
