// The animator in the running player: a rig of the sample's recipe (an arm
// of three bones swaying, then cross-faded into a blended wave) is animated
// by the frame loop, and every frame each bone's local rotation equals its
// clips sampled at the state times the controller reports, blended with the
// graph's weights.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/AnimationPlayable.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "tools/DataBuilder/PlayerDataWriter.h"
#include "tools/DataBuilder/SampleAnimation.h"

namespace
{
struct PlayerRigRecipe
{
    const char* name;
    float amplitudes[3];
    float length;
};
// The sample's clips: the sway, and the two waves the "Wave" state blends half and half.
const PlayerRigRecipe kPlayerRigRecipes[] = {
    {"Sway", {0.25f, 0.2f, 0.15f}, 2.0f},
    {"WaveSlow", {0.1f, 0.9f, 0.6f}, 1.2f},
    {"WaveFast", {0.1f, 0.7f, 0.9f}, 0.6f},
};
// Set while the data folder is written: MakePlayerRigAssets stores the id and
// GivePlayerRigItsController looks it up, so the assets have to be made before the component is
// configured.
InstanceID g_PlayerRigController = 0;
// The loaded clips in the order of the recipe table: 0 the sway, 1 and 2 the waves. They are
// filled by name once the first scene is loaded, and RigStateRotation depends on that.
InstanceID g_PlayerRigClips[3] = {};

// The data writer calls this for the first scene's assets. The controller builder receives the
// clips by position, so reordering the recipe table would change which clip each state plays.
void MakePlayerRigAssets(dynamic_array<Object*>& assets)
{
    AnimationClip* clips[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        clips[i] = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        clips[i]->SetName(kPlayerRigRecipes[i].name);
        BuildRigClip(*clips[i], kPlayerRigRecipes[i].amplitudes, kPlayerRigRecipes[i].length);
        assets.push_back(clips[i]);
    }
    auto* controller = static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    BuildRigController(*controller, clips);
    assets.push_back(controller);
    g_PlayerRigController = controller->GetInstanceID();
}

// Components other than an animator are passed over, so the writer can offer this any kind.
void GivePlayerRigItsController(Component& component)
{
    if (auto* animator = ObjectCast<Animator>(&component))
        animator->SetController(ObjectCast<RuntimeAnimatorController>(FindObjectInMap(g_PlayerRigController)));
}

// Evaluates one bone's rotation straight from the clip data, without the animator, which makes it
// an independent reference for the test. The clip memory is made anew for each call, so no state
// carries over from an earlier sample.
glm::quat SampleRigClip(const AnimationClip& clip, float normalizedTime, int bone)
{
    const kinetra::ClipMuscleConstant& muscle = *clip.GetMuscleClipBlob();
    const kinetra::Clip& data = *muscle.m_Clip;
    kinetra::memory::KinetraAllocator allocator{kMemAnimation};
    // Each bone has four values, one per quaternion component.
    kinetra::ClipMemory* memory = kinetra::CreateClipMemory(data, int32_t(kRigBoneCount * 4), allocator);
    kinetra::ClipOutput* output = kinetra::CreateClipOutput(data, allocator);
    const float length = muscle.m_StopTime - muscle.m_StartTime;
    // A looping clip keeps only the fraction: 2.25 becomes 0.25, which in a clip of 2 seconds is
    // 0.5 seconds after its start. A clip that does not loop is held at its ends, so 2.25 becomes
    // 1.
    const float cycle = muscle.m_LoopTime ? normalizedTime - std::floor(normalizedTime) : std::clamp(normalizedTime, 0.0f, 1.0f);
    kinetra::EvaluateClip(data, muscle.m_StartTime + cycle * length, *memory, *output);
    // The values lie as x, y, z, w for each bone, so bone 2 starts at value 8, while the glm
    // constructor takes w first. The result is copied out before the output is destroyed.
    const float* v = output->m_Values + bone * 4;
    const glm::quat q(v[3], v[0], v[1], v[2]);
    kinetra::DestroyClipMemory(memory, allocator);
    kinetra::DestroyClipOutput(output, allocator);
    return q;
}

// Weighted quaternions summed on one hemisphere, then normalised.
glm::quat BlendRigRotations(const std::vector<std::pair<glm::quat, float>>& parts)
{
    // A quaternion and its negative are the same rotation, yet they would cancel in a sum, so a
    // part that points away from the sum so far is negated. The first part meets a zero sum, gives
    // a dot product of 0 and is added unchanged. The weights need not add up to 1, but a zero sum
    // could not be normalised.
    glm::quat sum(0.0f, 0.0f, 0.0f, 0.0f);
    for (const auto& [q, w] : parts)
        sum = sum + (glm::dot(sum, q) < 0.0f ? -q : q) * w;
    return glm::normalize(sum);
}

// The rotation a state gives the bone: "Idle" its sway, "Wave" the two waves half and half.
glm::quat RigStateRotation(uint32_t state, float normalizedTime, int bone)
{
    const auto clip = [](int i) { return static_cast<AnimationClip*>(FindObjectInMap(g_PlayerRigClips[i])); };
    if (state == 0)
        return SampleRigClip(*clip(0), normalizedTime, bone);
    // Both waves are sampled at the same fraction of their own length: at 0.5 the slow one is 0.6
    // seconds in and the fast one 0.3.
    return BlendRigRotations({{SampleRigClip(*clip(1), normalizedTime, bone), 0.5f}, {SampleRigClip(*clip(2), normalizedTime, bone), 0.5f}});
}

// Each bone against the controller's states and the layer's state weights;
// the largest difference of a quaternion component (either sign).
float LargestRigBoneError(Animator& animator, const std::vector<Transform*>& bones)
{
    // State indices, times and weights are taken from the running controller, so this checks the
    // pose made from them and not whether the states advance rightly. The caller's transition
    // flags cover that. Only the first layer is looked at.
    AnimatorControllerPlayable& playable = *animator.GetControllerPlayable();
    const kinetra::StateMachineMemoryBlock& machine = *playable.GetControllerMemory()->m_StateMachineMemory[0];
    AnimationPlayable* motionSet = playable.GetLayerMixer()->GetAnimationInput(0);
    float largest = 0.0f;
    for (int b = 0; b < int(bones.size()); ++b)
    {
        // Out of a transition only the current state counts; within one the
        // two states' mixers carry the cross-fade's weights.
        glm::quat expected = RigStateRotation(machine.m_CurrentStateIndex, machine.m_CurrentStatePreviousTime, b);
        // The second weight is read only when the mixer really has a second input.
        if (machine.m_InTransition && motionSet->GetInputCount() > 1)
            expected = BlendRigRotations(
                {{expected, motionSet->GetInputWeightAt(0)},
                 {RigStateRotation(machine.m_NextStateIndex, machine.m_NextStatePreviousTime, b), motionSet->GetInputWeightAt(1)}});
        const Quaternionf& actual = bones[size_t(b)]->GetLocalRotation();
        const glm::quat a(actual.w, actual.x, actual.y, actual.z);
        // Turns the expected value to the sign nearer the actual one; otherwise two equal
        // rotations of opposite sign would count as a large error.
        const glm::quat e = glm::dot(expected, a) < 0.0f ? -expected : expected;
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::fabs(e[c] - a[c]));
    }
    return largest;
}

// Takes the player through a whole life: write the data, start up, load the scene, run 90 frames
// and shut down. It runs in the death test's child process, and its result becomes the exit code.
int RunThePlayerRig()
{
    RuntimeInitialize();
    const std::string folder = MakeTempFolder();
    const std::string dataFolder = folder + "/Data";
    dynamic_array<PlayerDataGameObject> scene(1);
    scene[0].name = "Rig";
    scene[0].componentClassIDs.push_back(kClassAnimator);
    // After loading, the bones are found again by these names, so a change here needs the same
    // change in the search below.
    scene[0].children = {{"Arm", -1, Vector3f(0, 0, 0)}, {"Fore", 0, Vector3f(0, 0.45f, 0)}, {"Hand", 1, Vector3f(0, 0.45f, 0)}};
    PlayerDataOptions options;
    options.makeFirstSceneAssets = &MakePlayerRigAssets;
    options.configureComponent = &GivePlayerRigItsController;
    core_string error;
    ProcessCheck(WritePlayerDataFolder(dataFolder.c_str(), error, scene, options), "the data folder is written");
    ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
    ProcessCheck(PlayerInitEngineGraphics(), "start-up with graphics");
    // A fixed rate makes every frame 1/30 second long whatever the real time, so frame 30 is one
    // second in and the 90 frames cover three seconds.
    SetFirstLevelCaptureFramerate(30);
    PlayerLoadFirstScene();

    Animator* animator = nullptr;
    std::vector<Transform*> bones(3, nullptr);
    InstanceIDMap* map = GetInstanceIDMap();
    // The scene comes from the written files, so there are no pointers to its objects yet; one
    // walk over the live objects finds the animator, the bones and the clips.
    map->ForEach([&](InstanceID, Object* object) {
        if (auto* found = ObjectCast<Animator>(object))
            animator = found;
        if (auto* transform = ObjectCast<Transform>(object))
        {
            const std::string name = transform->GetName();
            for (int b = 0; b < 3; ++b)
                if (name == (b == 0 ? "Arm" : b == 1 ? "Fore" : "Hand"))
                    bones[size_t(b)] = transform;
        }
        if (auto* clip = ObjectCast<AnimationClip>(object))
            for (int i = 0; i < 3; ++i)
                if (std::string(clip->GetName()) == kPlayerRigRecipes[i].name)
                    g_PlayerRigClips[i] = clip->GetInstanceID();
    });
    ProcessCheck(animator != nullptr && animator->IsBound(), "the rig's animator is bound to its controller");
    ProcessCheck(bones[0] != nullptr && bones[1] != nullptr && bones[2] != nullptr, "the bones are loaded");
    // A failed check does not stop the run, so it ends here before the frame loop would use a null
    // pointer.
    if (animator == nullptr || !animator->IsBound() || bones[2] == nullptr)
        return FinishProcessChecks();

    float largest = 0.0f;
    // Each flag stays set once it has been seen. The return counts only after the wave has played
    // alone, because the run also begins in state 0.
    bool crossFaded = false, waved = false, back = false;
    for (int frame = 1; frame <= 90; ++frame)
    {
        // One second in, as the sample's driver does.
        if (frame == 30)
            animator->GotoState(-1, kinetra::ControllerNameHash("Wave"), -std::numeric_limits<float>::infinity(), 0.25f, 0.0f);
        PlayerLoop(false, true, nullptr);
        // Read after the frame has run, so the states and the bone rotations compared below belong
        // to the same frame.
        const kinetra::StateMachineMemoryBlock& machine =
            *animator->GetControllerPlayable()->GetControllerMemory()->m_StateMachineMemory[0];
        crossFaded = crossFaded || (machine.m_InTransition && machine.m_NextStateIndex == 1);
        waved = waved || (!machine.m_InTransition && machine.m_CurrentStateIndex == 1);
        back = back || (waved && machine.m_CurrentStateIndex == 0);
        largest = std::max(largest, LargestRigBoneError(*animator, bones));
    }
    ProcessCheck(crossFaded && waved && back, "the rig cross-faded into the wave and went back to the sway");
    // The tolerance allows for float rounding, and the message carries the largest difference so
    // that a failure shows how far off the pose was.
    ProcessCheck(largest <= 1e-4f, ("every bone follows its sampled clips (largest difference " + std::to_string(largest) + ")").c_str());
    ProcessCheck(PlayerCleanup(true), "shutdown");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    RuntimeCleanup();
    return FinishProcessChecks();
}

TEST(PlayerAnimator, EachBoneFollowsTheControllersSampledClipsEveryFrame)
{
    // In this style the child starts the test program anew instead of carrying on from a fork, so
    // the player does not inherit threads or globals from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunThePlayerRig()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
} // namespace
