#pragma once
// A scene fixture with the animation classes and a clock the test sets:
// Tick moves the clock and updates one component.
#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"

// The classes the fixture registers: defined once in each test program (the
// animator's tests register the animator's classes as well).
void RegisterAnimationTestClasses();

class AnimationSceneTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        RegisterTestClasses();
        RegisterAnimationTestClasses();
        InitializeAllClasses();
        PostInitializeAllClasses();
        Now() = 0.0;
        AnimationTimeServices services;
        services.currentTime = [] { return Now(); };
        SetAnimationTimeServices(services);
    }
    void TearDown() override
    {
        SetAnimationTimeServices(AnimationTimeServices());
        SceneTest::TearDown();
    }
    // Classes a test adds before the classes initialise.
    virtual void RegisterTestClasses() {}

    static double& Now()
    {
        static double now = 0.0;
        return now;
    }
    void Tick(Animation& animation, double now)
    {
        Now() = now;
        animation.TickAnimation(now);
    }
};
