#pragma once
// A fixture with the clip and controller classes: probes linked to a
// controller's users record "OnDidModifyAnimatorController" (and may act on
// it through onMessage); plus a small controller description to build from.
#include <functional>

#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Animation/Tests/AnimationTestSupport.h"

class AnimatorControllerTest : public AnimationClipTest
{
protected:
    static std::function<void(Object*)>& OnMessage()
    {
        static std::function<void(Object*)> hook;
        return hook;
    }
    static void RecordControllerMessage(Object* receiver, int index, MessageData& data)
    {
        Record(receiver, index, data);
        if (OnMessage())
            OnMessage()(receiver);
    }

    void SetUp() override
    {
        AnimationClipTest::SetUp();
        PostInitializeAllClasses();
        RegisterMessageHandler(TestProbe::kClassID, kOnDidModifyAnimatorController, &RecordControllerMessage);
        BuildMessageHandlerTables();
        OnMessage() = nullptr;
    }
    void TearDown() override
    {
        OnMessage() = nullptr;
        AnimationClipTest::TearDown();
    }

    static AnimatorController* NewController()
    {
        return static_cast<AnimatorController*>(
            ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    }
    // The description built into the controller's allocator.
    static void Build(AnimatorController& controller, const kinetra::ControllerDescription& description, uint32_t size = 0)
    {
        controller.SetControllerConstant(kinetra::BuildControllerConstant(description, controller.GetAllocator()), size);
    }

    // Two states of one layer: "Idle" plays clip 0, "Move" a 1D blend of
    // clips 0 and 1 on "Speed"; Idle goes to Move when "Go" is set.
    static kinetra::ControllerDescription TwoStates()
    {
        using namespace kinetra;
        ControllerDescription d;
        d.parameters = {{"Speed", kFloatType, 0.5f}, {"Go", kTriggerType}, {"Count", kIntType, 0.0f, 3}};
        d.layers = {LayerDescription{}};
        StateMachineDescription machine;
        machine.name = "Base";
        StateDescription idle;
        idle.name = "Idle";
        idle.loop = true;
        BlendNodeDescription leaf;
        leaf.clip = 0;
        idle.blendTrees = {{leaf}};
        TransitionDescription go;
        go.destination = 1;
        go.duration = 0.25f;
        go.conditions = {{1, "Go"}};
        idle.transitions = {go};
        StateDescription move;
        move.name = "Move";
        BlendNodeDescription root;
        root.blendType = kBlend1d;
        root.parameter = "Speed";
        root.children = {1, 2};
        root.thresholds = {0.0f, 1.0f};
        BlendNodeDescription slow = leaf, fast = leaf;
        fast.clip = 1;
        fast.mirror = true;
        move.blendTrees = {{root, slow, fast}};
        machine.states = {idle, move};
        TransitionDescription back;
        back.destination = 0;
        back.hasExitTime = true;
        machine.anyStateTransitions = {back};
        d.stateMachines = {machine};
        return d;
    }
};
