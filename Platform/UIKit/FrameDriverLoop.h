#pragma once
// The run-loop turn both drivers share: queued work, limits, one 60 Hz tick of
// the display links, pacing. Private to the stand-in layer.
#include <chrono>

#include "Platform/UIKit/FrameDriver.h"

class FrameDriverLoop
{
public:
    explicit FrameDriverLoop(const FrameDriverOptions& options);
    // One turn; false when the run should end.
    bool Turn(UIApplication& application);
    FrameDriverResult Result() const;
    int Frames() const { return m_Frames; }

private:
    double Elapsed() const;
    bool LimitReached() const;

    FrameDriverOptions m_Options;
    std::chrono::steady_clock::time_point m_Start;
    std::chrono::steady_clock::time_point m_NextTick;
    int m_Frames = 0;
    int m_ScriptTicks = 0; // ticks since the first display link, for the touch script
    double m_ScriptFrames = 0; // display-link frames those ticks make (the game-time touch clock)
};
