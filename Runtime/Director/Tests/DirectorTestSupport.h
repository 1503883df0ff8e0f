/*
 * Lets director tests see which nodes a graph walk called, in what order and with what frame data.
 * Nodes append to one shared trace and keep the last frame they were given, while the player notes
 * the topology changes it is told of. The fixture installs a fresh director as the global one and
 * empties the trace; a test then clears the trace before the step it checks and compares the
 * joined text.
 */
#pragma once
// A recording node, a test-only director player and a fixture with a
// director of its own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/Director/Playable.h"

// "prepare:<name>" / "process:<name>" in call order.
inline std::vector<std::string>& Trace()
{
    static std::vector<std::string> trace;
    return trace;
}

inline std::string Joined()
{
    std::string text;
    for (const std::string& entry : Trace())
        text += (text.empty() ? "" : " ") + entry;
    return text;
}

class Node : public Playable
{
public:
    explicit Node(const char* nodeName) : name(nodeName) {}
    bool IsThreadSafe() const override { return threadSafe; }
    void PrepareFrame(const FrameData& frame) override
    {
        Trace().push_back("prepare:" + name);
        lastPrepared = frame;
    }
    void ProcessFrame(const FrameData& frame, ScriptingObject*) override
    {
        Trace().push_back("process:" + name);
        lastProcessed = frame;
    }
    void SetTime(double time) override
    {
        lastSetTime = time;
        // The base call hands the time on to the inputs; without it only this node would record
        // it.
        Playable::SetTime(time);
    }

    std::string name;
    bool threadSafe = true;
    double lastSetTime = -1.0;
    FrameData lastPrepared;
    FrameData lastProcessed;
};

class TestPlayer : public DirectorPlayer
{
public:
    explicit TestPlayer(uint32_t mode = kDirectorTimeScaled) : DirectorPlayer(kMemDirector), timeMode(mode) {}
    // Runs in this destructor, not a base one, so the overrides of this class are still in effect
    // during the cleanup.
    ~TestPlayer() override { CleanupDirectorPlayer(); }
    uint32_t GetTimeUpdateMode() const override { return timeMode; }
    void OnGraphTopologyChanged(const FrameData& frame, Playable* root, int outputPort) override
    {
        topologyChanges.push_back(frame.updateId);
        lastRoot = root;
        lastOutputPort = outputPort;
    }

    uint32_t timeMode;
    std::vector<int32_t> topologyChanges;
    Playable* lastRoot = nullptr;
    int lastOutputPort = -1;
};

class DirectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Previous = GetDirectorManagerPtr();
        m_Manager = new DirectorManager();
        SetDirectorManager(m_Manager);
        // The trace is a function static and outlives each test.
        Trace().clear();
    }
    void TearDown() override
    {
        // Restored before the delete, so the global pointer does not name a freed director.
        SetDirectorManager(m_Previous);
        delete m_Manager;
    }
    DirectorManager& Manager() { return *m_Manager; }

private:
    DirectorManager* m_Previous = nullptr;
    DirectorManager* m_Manager = nullptr;
};
