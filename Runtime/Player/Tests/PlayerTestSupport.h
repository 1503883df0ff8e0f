#pragma once
// Shared set-up of the player tests: the object model with the engine's
// classes, a time manager in its context slot, and empty hook and service
// tables that each test fills.
#include <gtest/gtest.h>

class TimeManager;

class PlayerTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TimeManager& Time() { return *m_TimeManager; }

    TimeManager* m_TimeManager = nullptr;
};
