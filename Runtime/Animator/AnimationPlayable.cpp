/*
 * Evaluates a tree of playable nodes into one block of values, root motion and human pose. Clips
 * sample curves, mixers take a weighted sum, layer mixers blend their inputs in port order, and
 * pose nodes replay a stored result. AllocateTree gives the nodes their memory before evaluation;
 * PrepareEvaluation then settles pending edits, and Evaluate pulls results up from the inputs.
 * Both mixers try an evaluation plan first and otherwise walk their inputs. The value mask in an
 * output block tells the parent which values were written, which decides between dense and
 * per-value blending.
 */
#include "Runtime/Animator/AnimationPlayable.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/AnimatorBindings.h"
#include "Runtime/Animator/ContributingPorts.h"
#include "Runtime/Animator/RuntimeRecords.h"
#include "Runtime/Animation/UserList.h"
#include "Runtime/Kinetra/HumanClip.h"

using namespace kinetra;

// ---- The base ---------------------------------------------------------------------

bool AnimationPlayable::SetInputConnection(Playable* playable, int port)
{
    // The node is marked as edited only once the base class has accepted the connection, so a
    // refused one does not make HasStructureChanged report a change.
    if (!Playable::SetInputConnection(playable, port))
        return false;
    m_InputsChanged = true;
    return true;
}

void AnimationPlayable::AllocateMemory(const AnimatorEvaluationConstant&)
{
    m_MemoryAllocated = true;
}

// The overrides in the derived nodes free their own blocks first and call this last. Beyond the
// flag it gives up the script handle, so it is more than the reverse of AllocateMemory.
void AnimationPlayable::DeallocateMemory()
{
    m_MemoryAllocated = false;
    Playable::ReleaseScriptHandle();
}

void AnimationPlayable::CollectAnimationClips(std::vector<AnimationClip*>& clips)
{
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* input = GetAnimationInput(i))
            input->CollectAnimationClips(clips);
}

// Clears the edit marks down the tree and gives nodes with a preparation step of their own their
// turn. A tree of plain mixers and clips is walked once after an edit and then returns at the
// generation test. If a node flagged m_OwnPrepareEvaluation sits below, the path down to it is
// walked on each call, while sibling branches without such a node still return early.
void AnimationPlayable::PrepareEvaluation(const AnimatorEvaluationConstant& constant, ClipOutputBlock& output)
{
    m_InputsChanged = false;
    // Only an input edit sets the flags, and every edit moves the generation on.
    const uint64_t generation = PlayableGraphGeneration();
    if (generation == m_PreparedGeneration && !m_PrepareReachesOwn)
        return;
    bool reachesOwn = false;
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* input = GetAnimationInput(i))
        {
            // This flag decides whether an override runs at all. The other two branches act on the
            // base version directly, so a class that overrides PrepareEvaluation and leaves the
            // flag unset is bypassed.
            if (input->m_OwnPrepareEvaluation)
            {
                input->PrepareEvaluation(constant, output);
                reachesOwn = true;
            }
            else if (input->GetInputCount() == 0)
                input->m_InputsChanged = false; // the whole base step of a leaf
            else
            {
                input->AnimationPlayable::PrepareEvaluation(constant, output);
                // This reads correctly even when the call above returned early: the input does
                // that only while its own m_PrepareReachesOwn is false.
                reachesOwn = reachesOwn || input->m_PrepareReachesOwn;
            }
        }
    m_PrepareReachesOwn = reachesOwn;
    m_PreparedGeneration = generation;
}

// Weights multiply on the way down. With a root weight of 1, a clip on a port weighted 0.5 below a
// mixer on a port weighted 0.4 collects its events with 0.2.
void AnimationPlayable::CollectAnimationEvents(std::vector<AnimationEventRange>& ranges, float weight)
{
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* input = GetAnimationInput(i))
            input->CollectAnimationEvents(ranges, GetInputWeightAt(i) * weight);
}

void AnimationPlayable::CollectControllerPlayables(std::vector<AnimatorControllerPlayable*>& playables)
{
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* input = GetAnimationInput(i))
            input->CollectControllerPlayables(playables);
}

void AnimationPlayable::BindAnimator(Object* animator)
{
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* input = GetAnimationInput(i))
            input->BindAnimator(animator);
}

void AnimationPlayable::UnbindAnimator()
{
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* input = GetAnimationInput(i))
            input->UnbindAnimator();
}

void AnimationPlayable::ReleaseClipMemory()
{
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* input = GetAnimationInput(i))
            input->ReleaseClipMemory();
}

void AnimationPlayable::AddObjectUsers(UserList& users)
{
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* input = GetAnimationInput(i))
            input->AddObjectUsers(users);
}

bool AnimationPlayable::HasStructureChanged() const
{
    if (m_InputsChanged)
        return true;
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (const AnimationPlayable* input = GetAnimationInput(i); input != nullptr && input->HasStructureChanged())
            return true;
    return false;
}

void AnimationPlayable::DestroyTree(memory::Allocator& allocator)
{
    // Inputs go before the node itself, since its ports are the way to reach them. The index is
    // tested before it is decremented, so three inputs are visited as 2, 1, 0 and a node without
    // inputs skips the loop.
    for (uint32_t i = GetInputCount(); i-- > 0;)
        if (AnimationPlayable* input = GetAnimationInput(i))
            input->DestroyTree(allocator);
    DestroySelf(allocator);
}

void AnimationPlayable::DestroySelf(memory::Allocator& allocator)
{
    // The destructor call ends the object and leaves its storage, which is then handed back. The
    // allocator has to be the one the node came from, and the node must not be touched after this.
    this->~AnimationPlayable();
    allocator.Deallocate(this);
}

bool ConnectAnimationPlayables(Playable* source, Playable* target, int sourceOutputPort, int targetInputPort)
{
    const bool connected = ConnectPlayables(source, target, sourceOutputPort, targetInputPort);
    // Either end may be the player marker, a special pointer value that is no animation node and
    // must not be cast. The marks are cleared after the connection attempt, whatever its result,
    // and not before it, because connecting can set them.
    if (source != nullptr && source != kPlayablePlayerMarker)
        static_cast<AnimationPlayable*>(source)->ClearInputsChanged();
    if (target != nullptr && target != kPlayablePlayerMarker)
        static_cast<AnimationPlayable*>(target)->ClearInputsChanged();
    return connected;
}

void DisconnectAnimationInput(Playable* node, int port)
{
    if (node == nullptr)
        return;
    DisconnectInput(node, port);
    static_cast<AnimationPlayable*>(node)->ClearInputsChanged();
}

// AllocateMemory covers a single node, so this recursion carries it to the rest, parent before
// inputs. DeallocateTree runs the other way, inputs before parent. Both stop at a null node, which
// covers empty ports.
void AllocateTree(AnimationPlayable* node, const AnimatorEvaluationConstant& constant)
{
    if (node == nullptr)
        return;
    node->AllocateMemory(constant);
    for (uint32_t i = 0; i < node->GetInputCount(); ++i)
        AllocateTree(node->GetAnimationInput(i), constant);
}

void DeallocateTree(AnimationPlayable* node)
{
    if (node == nullptr)
        return;
    for (uint32_t i = 0; i < node->GetInputCount(); ++i)
        DeallocateTree(node->GetAnimationInput(i));
    node->DeallocateMemory();
}

namespace
{
memory::KinetraAllocator& TempAllocator()
{
    // One allocator object is created on first use and shared by the evaluations here. Blocks
    // taken from it are given back before the Evaluate call that took them returns.
    static memory::KinetraAllocator allocator(kMemTempAlloc);
    return allocator;
}

// The requested root motion and human poses back to their start values.
void ResetRequestedOutputs(ClipOutputBlock& output)
{
    if (output.m_MotionResult != nullptr)
        ResetMotionResult(*output.m_MotionResult);
    if (output.m_HumanPose != nullptr)
        ResetHumanPose(*output.m_HumanPose);
    if (output.m_HumanPoseBase != nullptr)
        ResetHumanPose(*output.m_HumanPoseBase);
}

void ScaleVector(float4& v, float s)
{
    v.x *= s;
    v.y *= s;
    v.z *= s;
    v.w *= s;
}

bool WantsRootMotion(const AnimatorEvaluationConstant& constant)
{
    return constant.m_IsHuman || constant.m_GenericRootMotion;
}

// Per value type, how many values the layout holds (largest m_Index + 1).
void CountValues(const ValueArrayConstant& values, uint32_t counts[10])
{
    // Entries may stand in any order, so the largest index decides and not the number of entries:
    // float indices 0, 2 and 5 give a count of 6. Types of 10 and above are skipped because they
    // would write past the array.
    std::fill_n(counts, 10, 0u);
    const ValueConstant* entries = values.m_ValueArray.Get();
    for (uint32_t i = 0; i < values.m_Count; ++i)
        if (entries[i].m_Type < 10)
            counts[entries[i].m_Type] = std::max(counts[entries[i].m_Type], entries[i].m_Index + 1);
}
}

// ---- Clip playable ----------------------------------------------------------------

AnimationClipPlayable::AnimationClipPlayable(AnimationClip* clip) : m_Clip(clip)
{
    m_AsClip = this;
    if (clip != nullptr)
        m_ClipInstanceID = clip->GetInstanceID();
}

AnimationClipPlayable::~AnimationClipPlayable()
{
    ReleaseClipMemory();
}

// Advances the clip at most once per update: a second call with the same updateId leaves both
// times alone, as does a clip that is not playing. From time 1.0 at playback speed 2, a frame from
// 10.0 to 10.1 gives 1.2 with 1.0 as the previous time. The result is not wrapped here; loops are
// resolved when the time is turned into clip time.
void AnimationClipPlayable::PrepareFrame(const FrameData& frame)
{
    if (m_PlayState != kPlayStatePlaying || frame.updateId == m_UpdateId)
        return;
    m_PreviousTime = m_Time;
    m_Time = m_Time + m_PlaybackSpeed * float(frame.time - frame.lastTime);
    m_UpdateId = frame.updateId;
}

void AnimationClipPlayable::SetTime(double time)
{
    // The old time is kept as the previous one, so a jump shows as the span that event collection
    // covers. m_UpdateId stays as it is; if PrepareFrame still runs in this update, it starts from
    // the new time and replaces the previous time.
    m_PreviousTime = m_Time;
    m_Time = float(time);
}

// While memory is held the length cached by AllocateMemory is used, the same one the sampling code
// divides by. Without it the clip is asked directly.
float AnimationClipPlayable::ClipLength() const
{
    if (m_MemoryAllocated || m_Clip == nullptr)
        return m_ClipLength;
    return m_Clip->GetLength();
}

Object* AnimationClipPlayable::GetSourceAsset() const
{
    return m_Clip;
}

void AnimationClipPlayable::CollectAnimationClips(std::vector<AnimationClip*>& clips)
{
    clips.push_back(m_Clip);
    AnimationPlayable::CollectAnimationClips(clips);
}

// Finds the clip's entry in the constant and builds what sampling needs: clip memory, a sample
// buffer, curve tables and the shortcuts derived from them. The allocated flag is set even if no
// entry fits, so the search is not repeated; m_ClipConstant is then not set, and Evaluate takes
// its unbound path.
void AnimationClipPlayable::AllocateMemory(const AnimatorEvaluationConstant& constant)
{
    if (m_MemoryAllocated)
        return;
    m_MemoryAllocated = true;
    // PlanFacts derives its answers from the memory built below, so the evaluation plan has to
    // hear that it changes.
    AnimationEvaluationPlan::NoteMemoryChanged();
    if (m_Clip == nullptr)
        return;
    m_ClipLength = m_Clip->GetLength();
    for (uint32_t i = 0; i < constant.m_ClipCount; ++i)
    {
        const ClipBindingEntry& entry = constant.m_Clips[i];
        if (entry.m_Clip != m_Clip || entry.m_Clip->GetMuscleClip() == nullptr)
            continue;
        const ClipMuscleConstant* muscle = entry.m_Clip->GetMuscleClip();
        if (muscle->m_Clip.IsNull())
            break;
        m_Binding = &entry;
        m_ClipConstant = muscle;
        // The entry's own curve count is used only when the constant says that its entries carry
        // one; otherwise the curves are counted from the clip.
        const int32_t curves = constant.m_ClipsCarryCurveCounts ? entry.m_BoundCurveCount : int32_t(ClipCurveCount(*muscle));
        m_ClipMemory = CreateClipMemory(*muscle->m_Clip, curves, m_Allocator);
        SetClipMemoryName(*m_ClipMemory, m_Clip->GetName());
        m_Samples = CreateClipOutput(*muscle->m_Clip, m_Allocator);
        // A loop-blended clip needs its start, stop and reference arrays at each evaluation, so
        // the node keeps them. An additive clip without loop blending gets temporary ones in
        // Evaluate instead.
        if (muscle->m_LoopTime && muscle->m_LoopBlend && constant.m_Values != nullptr)
            for (ValueArray*& values : m_DeltaValues)
                values = CreateValueArray(*constant.m_Values, m_Allocator);
        const AvatarConstant* avatar = constant.m_Avatar;
        if (!constant.m_IsHuman && avatar != nullptr && avatar->m_RootMotionBoneIndex >= 0 &&
            !avatar->m_RootMotionSkeleton.IsNull() && !avatar->m_DefaultPose.IsNull() && constant.m_SkeletonBindings != nullptr)
        {
            // Looks up the root motion bone within the smaller root motion skeleton. If that
            // skeleton maps to indices 0, 3 and 7 and the bone index is 7, m_ChainNode becomes 2.
            // Without a match no chain poses are made, and Evaluate does not call
            // ToRootMotionSpace.
            const Skeleton& chain = *avatar->m_RootMotionSkeleton;
            for (uint32_t n = 0; n < chain.m_Count && n < avatar->m_RootMotionSkeletonIndexCount; ++n)
                if (avatar->m_RootMotionSkeletonIndexArray.Get()[n] == avatar->m_RootMotionBoneIndex)
                    m_ChainNode = int32_t(n);
            if (m_ChainNode >= 0)
                for (SkeletonPose*& pose : m_ChainPoses)
                    pose = CreateSkeletonPose(chain, m_Allocator);
        }

        // The value filler reads 16-bit tables sized by the value layout.
        uint32_t counts[10];
        // The tables may follow a layout of their own that differs from the evaluated one. That is
        // why the shortcuts below store their counts and compare them with the actual value array
        // before they are used.
        const ValueArrayConstant* layout = constant.m_ClipTableValues != nullptr ? constant.m_ClipTableValues : constant.m_Values;
        if (layout == nullptr)
            break;
        CountValues(*layout, counts);
        // One entry per value: its first curve (the Euler table: its rotation order).
        const uint32_t slots[7] = {counts[kPositionType], counts[kQuaternionType], counts[kQuaternionType],
                                   counts[kQuaternionType], counts[kScaleType], counts[kFloatType], counts[kIntType]};
        m_TableBlock = NewRuntimeArray<int16_t>(ClipCurveTableSlotCount(slots), m_Allocator);
        FillClipCurveTables(entry, slots, m_TableBlock, m_Tables);
        m_Tables.m_IntegerValueTable = entry.m_ObjectReferences;
        m_Tables.m_IntegerValueCount = entry.m_ObjectReferences != nullptr ? constant.m_IntegerStride : 0;
        // Clips bound in merge order read long runs of consecutive curves: copied as blocks.
        const uint32_t floats = counts[kFloatType], quaternions = counts[kQuaternionType];
        // Float runs fill the front of the block and quaternion runs start right behind them. One
        // slot per value is enough, as a run spans at least one value, and the lower bound of 1
        // avoids an empty request when the layout has neither type.
        m_RunBlock = NewRuntimeArray<ClipCurveRun>(std::max(floats + quaternions, 1u), m_Allocator);
        m_Tables.m_FloatRuns = m_RunBlock;
        m_Tables.m_FloatRunCount = FindClipCurveRuns(m_Tables.m_FloatCurveIndex, floats, 1, m_RunBlock);
        m_Tables.m_FloatRunValueCount = floats;
        m_Tables.m_QuaternionRuns = m_RunBlock + floats;
        // The step between neighbours is 4 because a quaternion takes four curves: quaternions
        // whose first curves are 0, 4 and 8 follow each other without a gap.
        m_Tables.m_QuaternionRunCount = FindClipCurveRuns(m_Tables.m_QuaternionCurveIndex, quaternions, 4, m_RunBlock + floats);
        m_Tables.m_QuaternionRunValueCount = quaternions;
        m_BindsEveryValue = TablesBindEveryValue(m_Tables, counts[kPositionType], quaternions, counts[kScaleType], floats);
        const uint32_t bound[4] = {counts[kPositionType], quaternions, counts[kScaleType], floats};
        std::copy_n(bound, 4, m_EveryValueBound);
        // Checks whether the sample array already is the value array: floats only, as many as
        // there are samples, in the same order. With three samples, curve indices 0, 1, 2 qualify
        // and set m_SampleFloats to 3; indices 0, 2, 1 do not, and it becomes 0, which switches
        // the shortcut off.
        bool identity = floats != 0 && counts[kPositionType] == 0 && quaternions == 0 && counts[kScaleType] == 0 &&
                        counts[kIntType] == 0 && floats == ClipSampleCount(*muscle->m_Clip, *m_ClipMemory);
        for (uint32_t v = 0; v < floats && identity; ++v)
            identity = m_Tables.m_FloatCurveIndex[v] == int16_t(v);
        m_SampleFloats = identity ? floats : 0u;
        // A rotations-only layout whose every quaternion is one whole group of four samples.
        bool wholeQuaternions = false;
        if (quaternions != 0 && floats == 0 && counts[kPositionType] == 0 && counts[kScaleType] == 0 && counts[kIntType] == 0)
        {
            // The slot map is tried before it is known to be usable. If one quaternion does not
            // fit the pattern, the map is freed again, and m_SampleQuaternions of 0 keeps it from
            // being read.
            m_QuaternionSlots = NewRuntimeArray<uint16_t>(quaternions, m_Allocator);
            wholeQuaternions =
                MapWholeQuaternionGroups(*muscle->m_Clip, *m_ClipMemory, m_Tables.m_QuaternionCurveIndex, quaternions, m_QuaternionSlots);
            if (!wholeQuaternions)
            {
                FreeRuntimeBlock(m_QuaternionSlots, m_Allocator);
                m_QuaternionSlots = nullptr;
            }
        }
        m_SampleQuaternions = wholeQuaternions ? quaternions : 0u;
        break;
    }
}

// Returns the node to its unallocated state, with pointers null and shortcuts off, so
// AllocateMemory can bind it afresh. DeallocateMemory and the destructor both come through here,
// so it may run on a node that is already released and then passes null pointers to the destroy
// helpers. m_Binding and m_ClipConstant are borrowed and are just forgotten.
void AnimationClipPlayable::ReleaseClipMemory()
{
    AnimationEvaluationPlan::NoteMemoryChanged();
    DestroyClipMemory(m_ClipMemory, m_Allocator);
    m_ClipMemory = nullptr;
    DestroyClipOutput(m_Samples, m_Allocator);
    m_Samples = nullptr;
    for (ValueArray*& values : m_DeltaValues)
    {
        DestroyValueArray(values, m_Allocator);
        values = nullptr;
    }
    for (SkeletonPose*& pose : m_ChainPoses)
    {
        DestroySkeletonPose(pose, m_Allocator);
        pose = nullptr;
    }
    m_ChainNode = -1;
    FreeRuntimeBlock(m_TableBlock, m_Allocator);
    m_TableBlock = nullptr;
    FreeRuntimeBlock(m_RunBlock, m_Allocator);
    m_RunBlock = nullptr;
    m_Tables = ClipCurveBindingTables();
    m_BindsEveryValue = false;
    m_SampleFloats = 0;
    FreeRuntimeBlock(m_QuaternionSlots, m_Allocator);
    m_QuaternionSlots = nullptr;
    m_SampleQuaternions = 0;
    m_ClipConstant = nullptr;
    m_Binding = nullptr;
    m_MemoryAllocated = false;
}

void AnimationClipPlayable::DeallocateMemory()
{
    ReleaseClipMemory();
    AnimationPlayable::DeallocateMemory();
}

// Converts a normalised time for event collection. Unlike ClipTimeAt it also works on an unbound
// node, where it takes 0 to m_ClipLength as the clip's range. The cycle count is dropped.
float AnimationClipPlayable::ClipTimeOf(float normalizedTime, bool loop) const
{
    const ClipMuscleConstant* muscle = m_ClipConstant;
    const float start = muscle != nullptr ? muscle->m_StartTime : 0.0f;
    const float stop = muscle != nullptr ? muscle->m_StopTime : m_ClipLength;
    const float clipOffset = muscle != nullptr ? muscle->m_CycleOffset : 0.0f;
    float normalized = 0.0f;
    float integral = 0.0f;
    return ClipTimeFromNormalizedTime(loop, normalized, integral, normalizedTime < 0.0f, normalizedTime, start, stop,
                                      clipOffset + m_CycleOffset, m_Speed)
        .time;
}

// Fills the muscle input with times as fractions of the clip length, so 3 seconds into a 2-second
// clip is 1.5. A clip of length zero gives 0 instead of a division by zero. The cycle count comes
// back through cycles for the loop blend in Evaluate. The node must be bound, since ClipTimeAt
// dereferences m_ClipConstant.
ClipTime AnimationClipPlayable::SampleTime(const AnimationPlayableInput& input, ClipMuscleInput& muscleInput, float& cycles) const
{
    muscleInput.m_Time = m_ClipLength != 0.0f ? m_Time / m_ClipLength : 0.0f;
    muscleInput.m_PreviousTime = m_ClipLength != 0.0f ? m_PreviousTime / m_ClipLength : 0.0f;
    if (input.m_AvatarInput != nullptr)
    {
        // The caller's target index is forced into the range 0 to 5, so -1 becomes 0 and 9 becomes
        // 5.
        muscleInput.m_TargetIndex = std::clamp(input.m_AvatarInput->m_TargetIndex, 0, 5);
        muscleInput.m_TargetTime = input.m_AvatarInput->m_TargetTime;
    }
    muscleInput.m_Speed = m_Speed;
    muscleInput.m_Mirror = m_Mirror != 0;
    muscleInput.m_CycleOffset = m_CycleOffset;
    return ClipTimeAt(muscleInput.m_Time, cycles);
}

ClipTime AnimationClipPlayable::ClipTimeAt(float normalizedTime, float& cycles) const
{
    const ClipMuscleConstant& muscle = *m_ClipConstant;
    float normalized = 0.0f;
    return ClipTimeFromNormalizedTime(muscle.m_LoopTime, normalized, cycles, normalizedTime < 0.0f, normalizedTime,
                                      muscle.m_StartTime, muscle.m_StopTime, muscle.m_CycleOffset + m_CycleOffset, m_Speed);
}

// Tells whether the clip's samples can go straight into a mixer's sum without a full Evaluate. It
// rules out the cases in which Evaluate does more than copy curves: additive layers, humans, loop
// blending, root motion bones and integer values. It leaves motion output to the caller, which has
// to check that none is requested.
bool AnimationClipPlayable::TakesDirectAdd(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                           const ValueArray& sum) const
{
    return m_ClipConstant != nullptr && m_ClipMemory != nullptr && m_Samples != nullptr && m_WriteDefaultValues &&
           !input.m_Additive && !constant.m_IsHuman && constant.m_DefaultValues != nullptr && sum.m_IntCount == 0 &&
           !(m_ClipConstant->m_LoopTime && m_ClipConstant->m_LoopBlend) &&
           !(constant.m_Avatar != nullptr && constant.m_Avatar->m_RootMotionBoneIndex >= 0);
}

// The flag was worked out for the layout of the curve tables, so it holds for another array only
// if the counts of all four types match.
bool AnimationClipPlayable::BindsEveryValueOf(const ValueArray& values) const
{
    const uint32_t counts[4] = {values.m_PositionCount, values.m_QuaternionCount, values.m_ScaleCount, values.m_FloatCount};
    return m_BindsEveryValue && std::equal(counts, counts + 4, m_EveryValueBound);
}

// Requires a layout of floats alone with the same count. Sampling then writes the value array from
// end to end, with no gap and no overrun.
bool AnimationClipPlayable::SamplesAreValuesOf(const ValueArray& values) const
{
    return m_SampleFloats != 0 && values.m_FloatCount == m_SampleFloats && values.m_PositionCount == 0 &&
           values.m_QuaternionCount == 0 && values.m_ScaleCount == 0 && values.m_IntCount == 0;
}

bool AnimationClipPlayable::SamplesAreQuaternionsOf(const ValueArray& values) const
{
    return m_SampleQuaternions != 0 && values.m_QuaternionCount == m_SampleQuaternions && values.m_PositionCount == 0 &&
           values.m_ScaleCount == 0 && values.m_FloatCount == 0 && values.m_IntCount == 0;
}

// Predicts whether Evaluate will set the whole mask, without running it. The choice of defaults is
// the same as in Evaluate and has to stay so, or the prediction and the result drift apart.
bool AnimationClipPlayable::WritesEveryValue(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                             const ValueArray& values) const
{
    const ValueArray* defaults = (m_WriteDefaultValues || input.m_DefaultValues == nullptr) ? constant.m_DefaultValues
                                                                                           : input.m_DefaultValues;
    return m_ClipConstant != nullptr && m_ClipMemory != nullptr && defaults != nullptr && values.m_IntCount == 0 &&
           BindsEveryValueOf(values);
}

const float* AnimationClipPlayable::SampleForDirectAdd(const AnimatorEvaluationConstant& constant,
                                                      const AnimationPlayableInput& input, const ValueArray& sum)
{
    if (!TakesDirectAdd(constant, input, sum))
        return nullptr;
    return SampleTaken();
}

// Expects that TakesDirectAdd has already said yes, as it dereferences the clip constant, clip
// memory and sample buffer without a test. The returned pointer is the node's own buffer, which
// the next sampling overwrites.
const float* AnimationClipPlayable::SampleTaken()
{
    // Only the sampling time: the plain case has no motion or pose to feed.
    float cycles = 0.0f;
    const ClipTime clipTime = ClipTimeAt(m_ClipLength != 0.0f ? m_Time / m_ClipLength : 0.0f, cycles);
    EvaluateClip(*m_ClipConstant->m_Clip, clipTime.time, *m_ClipMemory, *m_Samples);
    return m_Samples->m_Values;
}

// The per-value form of the direct add, for clips that leave some values unbound: weights and
// touched flags are kept for single values. False sends the mixer to the full Evaluate.
bool AnimationClipPlayable::BlendAddInto(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                         ValueArray& sum, ValueArrayWeight& weights, ValueArrayMask& touched, float weight)
{
    const float* samples = SampleForDirectAdd(constant, input, sum);
    return samples != nullptr && BlendAddCurveSamples(samples, m_Tables, sum, weights, touched, weight);
}

// Makes the tests before anything is written, so on false the sum is unchanged and the caller can
// still add the same clip in another way.
bool AnimationClipPlayable::DenseBlendAddInto(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                              ValueArray& sum, DenseBlendSum& dense, float weight)
{
    return BindsEveryValueOf(sum) && TakesDirectAdd(constant, input, sum) && DenseBlendAddTaken(sum, dense, weight);
}

// Adds the samples by the shortest road the layout allows: floats straight into the sum, whole
// quaternions straight into the sum, or through the sample buffer and the curve tables. The caller
// must have checked TakesDirectAdd; only the binding is tested again here.
bool AnimationClipPlayable::DenseBlendAddTaken(ValueArray& sum, DenseBlendSum& dense, float weight)
{
    if (!BindsEveryValueOf(sum))
        return false;
    if (SamplesAreValuesOf(sum) && AnimationEvaluationPlan::IsEnabled())
    {
        // The samples go straight into the sum: no sample array in between.
        float cycles = 0.0f;
        const ClipTime clipTime = ClipTimeAt(m_ClipLength != 0.0f ? m_Time / m_ClipLength : 0.0f, cycles);
        EvaluateClipWeightedAdd(*m_ClipConstant->m_Clip, clipTime.time, *m_ClipMemory, sum.m_FloatValues.Get(), weight,
                                dense.m_Empty);
    }
    else if (SamplesAreQuaternionsOf(sum) && AnimationEvaluationPlan::IsEnabled())
    {
        float cycles = 0.0f;
        const ClipTime clipTime = ClipTimeAt(m_ClipLength != 0.0f ? m_Time / m_ClipLength : 0.0f, cycles);
        EvaluateClipQuaternionsWeightedAdd(*m_ClipConstant->m_Clip, clipTime.time, *m_ClipMemory, sum.m_QuaternionValues.Get(),
                                           m_QuaternionSlots, weight, dense.m_Empty);
    }
    else
        DenseBlendAddCurveSamples(SampleTaken(), m_Tables, sum, dense.m_Empty, weight);
    // The stored weight counts for nothing while the sum is empty, so it is replaced and not added
    // to. Weights 0.25 and then 0.75 give 0.25 and then 1.0. m_Empty is cleared last because the
    // add above and this line still need its old value.
    dense.m_Weight = (dense.m_Empty ? 0.0f : dense.m_Weight) + weight;
    dense.m_Empty = false;
    return true;
}

// Merges samples taken earlier, passed as before, and this clip's own into the sum in one pass.
// beforeFirst says that those earlier samples open the sum. This works for plain float layouts
// only; on false nothing has been written.
bool AnimationClipPlayable::DenseBlendAddAfter(ValueArray& sum, DenseBlendSum& dense, float weight, const float* before,
                                               float beforeWeight, bool beforeFirst)
{
    if (!BindsEveryValueOf(sum) || !SamplesAreValuesOf(sum) || !AnimationEvaluationPlan::IsEnabled())
        return false;
    float cycles = 0.0f;
    const ClipTime clipTime = ClipTimeAt(m_ClipLength != 0.0f ? m_Time / m_ClipLength : 0.0f, cycles);
    EvaluateClipWeightedAddAfter(*m_ClipConstant->m_Clip, clipTime.time, *m_ClipMemory, sum.m_FloatValues.Get(), before,
                                 beforeWeight, beforeFirst, weight);
    // Only this clip's weight is counted and m_Empty is left alone. beforeWeight is not added
    // here, so the caller has to account for it.
    dense.m_Weight += weight;
    return true;
}

// Condenses what depends on binding and layout into bits, so that the tests need not be repeated
// at each evaluation. The result holds as long as the node's memory and the layout stay as they
// are.
uint8_t AnimationClipPlayable::PlanFacts(const AnimatorEvaluationConstant& constant, const ValueArray& layout) const
{
    using Plan = AnimationEvaluationPlan;
    const bool bound = m_ClipConstant != nullptr && m_ClipMemory != nullptr;
    uint8_t facts = 0;
    // These are the conditions of TakesDirectAdd without m_WriteDefaultValues, the additive flag
    // and loop blending. Code that relies on kClipDirect has to consider those three separately.
    if (bound && m_Samples != nullptr && !constant.m_IsHuman && constant.m_DefaultValues != nullptr && layout.m_IntCount == 0 &&
        !(constant.m_Avatar != nullptr && constant.m_Avatar->m_RootMotionBoneIndex >= 0))
        facts |= Plan::kClipDirect;
    if (BindsEveryValueOf(layout))
        facts |= Plan::kClipBindsAll;
    if (SamplesAreValuesOf(layout))
        facts |= Plan::kClipSamplesAreValues;
    if (SamplesAreQuaternionsOf(layout))
        facts |= Plan::kClipSamplesAreQuaternions;
    if (bound && layout.m_IntCount == 0 && BindsEveryValueOf(layout))
        facts |= Plan::kClipWritesAll;
    // m_Samples is not required here, unlike for kClipDirect, because these samples are written to
    // the output's own arrays.
    if (bound && SamplesAreValuesOf(layout))
        facts |= Plan::kClipPlainValues;
    if (bound && SamplesAreQuaternionsOf(layout))
        facts |= Plan::kClipPlainQuaternions;
    return facts;
}

// The counterpart of DenseBlendAddTaken with the choice of road made in advance. Nothing is
// checked, so facts must come from PlanFacts for the same layout as sum; stale bits would write
// through the wrong array or a missing slot map.
void AnimationClipPlayable::PlanDenseAdd(ValueArray& sum, DenseBlendSum& dense, float weight, uint8_t facts)
{
    if ((facts & AnimationEvaluationPlan::kClipSamplesAreValues) != 0)
    {
        EvaluateClipWeightedAdd(*m_ClipConstant->m_Clip, PlanSampleTime(), *m_ClipMemory, sum.m_FloatValues.Get(), weight,
                                dense.m_Empty);
    }
    else if ((facts & AnimationEvaluationPlan::kClipSamplesAreQuaternions) != 0)
    {
        EvaluateClipQuaternionsWeightedAdd(*m_ClipConstant->m_Clip, PlanSampleTime(), *m_ClipMemory, sum.m_QuaternionValues.Get(),
                                           m_QuaternionSlots, weight, dense.m_Empty);
    }
    else
        DenseBlendAddCurveSamples(SampleTaken(), m_Tables, sum, dense.m_Empty, weight);
    dense.m_Weight = (dense.m_Empty ? 0.0f : dense.m_Weight) + weight;
    dense.m_Empty = false;
}

// Like DenseBlendAddAfter, but without its checks: the caller must know that the samples are the
// sum's floats. Again only this clip's weight is added.
void AnimationClipPlayable::PlanDenseAddAfter(ValueArray& sum, DenseBlendSum& dense, float weight, const float* before,
                                              float beforeWeight, bool beforeFirst)
{
    EvaluateClipWeightedAddAfter(*m_ClipConstant->m_Clip, PlanSampleTime(), *m_ClipMemory, sum.m_FloatValues.Get(), before,
                                 beforeWeight, beforeFirst, weight);
    dense.m_Weight += weight;
}

// Writes values and mask and nothing else. Motion, human pose, additive differences and loop
// blending are left out, so it suits only clips and inputs that need none of them.
void AnimationClipPlayable::PlanEvaluateValues(ClipOutputBlock& output)
{
    // Evaluate's road for these facts: the times, the samples into the values, their flags.
    ClipOutput direct{output.m_Values->m_FloatValues.Get()};
    EvaluateClip(*m_ClipConstant->m_Clip, PlanSampleTime(), *m_ClipMemory, direct);
    std::fill_n(output.m_ValueMask->m_FloatValues.Get(), m_SampleFloats, uint8_t(1));
}

// The quaternion twin of PlanEvaluateValues. It relies on m_QuaternionSlots, which exists only if
// AllocateMemory found whole groups throughout the layout.
void AnimationClipPlayable::PlanEvaluateQuaternions(ClipOutputBlock& output)
{
    EvaluateClipQuaternions(*m_ClipConstant->m_Clip, PlanSampleTime(), *m_ClipMemory, output.m_Values->m_QuaternionValues.Get(),
                            m_QuaternionSlots);
    std::fill_n(output.m_ValueMask->m_QuaternionValues.Get(), m_SampleQuaternions, uint8_t(1));
}

// Samples the clip at the current time and turns the samples into values with a mask, then adds
// motion and human pose if they are requested. Later steps build on earlier ones: values must
// exist before they move to root motion space, and start and stop values must move too before
// their difference is applied.
void AnimationClipPlayable::Evaluate(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                     ClipOutputBlock& output)
{
    const bool wantsMotion = output.m_MotionResult != nullptr;
    if (m_ClipConstant == nullptr || m_ClipMemory == nullptr)
    {
        // An unbound clip has no curves to write. With default writing on, it reports that no
        // value was written and leaves the rest to the parent; otherwise it takes over the
        // defaults that came with the input.
        if (m_WriteDefaultValues)
            ValueArrayMaskClear(*output.m_ValueMask);
        else
        {
            ValueArrayMaskSet(*output.m_ValueMask, true);
            if (input.m_DefaultValues != nullptr)
                ValueArrayCopyMasked(*input.m_DefaultValues, *output.m_Values, *output.m_ValueMask);
        }
        ResetRequestedOutputs(output);
        return;
    }
    const ClipMuscleConstant& muscle = *m_ClipConstant;
    const Clip& clip = *muscle.m_Clip;

    // Times.
    ClipMuscleInput muscleInput;
    float cycles = 0.0f;
    const ClipTime clipTime = SampleTime(input, muscleInput, cycles);

    // For a human only the previous motion pose is sampled at this point, since EvaluateHumanClip
    // below completes the motion from the current samples. A generic clip gets its whole motion
    // here.
    if (wantsMotion)
    {
        if (constant.m_IsHuman)
            SamplePreviousMotionPose(muscle, muscleInput, *output.m_MotionResult, *m_ClipMemory);
        else if (constant.m_GenericRootMotion)
            ComputeClipMotion(muscle, muscleInput, *output.m_MotionResult, *m_ClipMemory);
    }

    // Curves into values.
    memory::Allocator& temp = TempAllocator();
    const ValueArray* defaults = (m_WriteDefaultValues || input.m_DefaultValues == nullptr) ? constant.m_DefaultValues
                                                                                           : input.m_DefaultValues;
    // Samples that are the values as they stand are sampled into them.
    const bool sampleIntoValues = defaults != nullptr && !(wantsMotion && constant.m_IsHuman) && AnimationEvaluationPlan::IsEnabled();
    const bool samplesAreValues = sampleIntoValues && SamplesAreValuesOf(*output.m_Values);
    const bool samplesAreQuaternions = sampleIntoValues && !samplesAreValues && SamplesAreQuaternionsOf(*output.m_Values);
    // This wrapper borrows the output's float array and owns nothing, so it must not reach
    // DestroyClipOutput. In the quaternion case its pointer is null, which does no harm as
    // EvaluateClip is not called then.
    ClipOutput direct{samplesAreValues ? output.m_Values->m_FloatValues.Get() : nullptr};
    ClipOutput* samples = samplesAreValues || samplesAreQuaternions ? &direct
                          : m_Samples != nullptr                    ? m_Samples
                                                                    : CreateClipOutput(clip, temp);
    if (samplesAreQuaternions)
        EvaluateClipQuaternions(clip, clipTime.time, *m_ClipMemory, output.m_Values->m_QuaternionValues.Get(), m_QuaternionSlots);
    else
        EvaluateClip(clip, clipTime.time, *m_ClipMemory, *samples);
    if (samplesAreValues)
        std::fill_n(output.m_ValueMask->m_FloatValues.Get(), m_SampleFloats, uint8_t(1));
    else if (samplesAreQuaternions)
        std::fill_n(output.m_ValueMask->m_QuaternionValues.Get(), m_SampleQuaternions, uint8_t(1));
    else if (defaults != nullptr)
        CurveSamplesToValues(*defaults, samples->m_Values, m_Tables, constant.m_IntegerStride, *output.m_Values,
                             *output.m_ValueMask, m_WriteDefaultValues ? 0 : 1);
    else
        ValueArrayMaskClear(*output.m_ValueMask); // nothing to fill the layout from

    // Start, stop and reference values for additive layers and loop blending.
    const bool loopBlend = muscle.m_LoopTime && muscle.m_LoopBlend;
    ValueArray* startValues = nullptr;
    ValueArray* stopValues = nullptr;
    ValueArray* referenceValues = nullptr;
    // The three arrays are created together, so the first one stands for all of them.
    const bool ownDeltas = m_DeltaValues[0] != nullptr;
    // Additive input needs the reference values and loop blending needs start and stop, but
    // ClipDeltaValues fills all three in one go. If neither applies, the pointers stay null and
    // the steps below are skipped.
    if ((input.m_Additive || loopBlend) && constant.m_Values != nullptr)
    {
        startValues = ownDeltas ? m_DeltaValues[0] : CreateValueArray(*constant.m_Values, temp);
        stopValues = ownDeltas ? m_DeltaValues[1] : CreateValueArray(*constant.m_Values, temp);
        referenceValues = ownDeltas ? m_DeltaValues[2] : CreateValueArray(*constant.m_Values, temp);
        ClipDeltaValues(muscle, m_Tables, *output.m_ValueMask, *startValues, *stopValues, *referenceValues);
    }

    // Human poses.
    if (constant.m_IsHuman && output.m_HumanPose != nullptr && wantsMotion)
    {
        HumanPose& pose = *output.m_HumanPose;
        EvaluateHumanClip(muscle, muscleInput, samples->m_Values, ClipCurveCount(clip), *output.m_MotionResult, pose,
                          *m_ClipMemory);
        if (input.m_Additive)
        {
            // An additive pose is a difference, so a reference is needed: the clip's stored
            // reference pose if it has one, otherwise the start of its value deltas.
            HumanPose reference;
            InitHumanPose(reference);
            if (muscle.m_ValueArrayReferencePoseCount != 0)
                HumanPoseFromValues(muscle, muscle.m_ValueArrayReferencePose.Get(), muscle.m_ValueArrayReferencePoseCount,
                                    reference);
            else
                HumanPoseFromValueDeltaStart(muscle, reference);
            if (muscle.m_Mirror)
                MirrorHumanPose(reference);
            const xform& motionX = output.m_MotionResult->m_MotionX;
            // The combined scale is worked out per component before the two transforms are
            // chained, because it is written over the scale of the chained result below. A motion
            // scale of 2 and a root scale of 1.5 give 3.
            const float4 scale = MakeFloat4(motionX.s.x * pose.m_RootX.s.x, motionX.s.y * pose.m_RootX.s.y,
                                            motionX.s.z * pose.m_RootX.s.z, motionX.s.w * pose.m_RootX.s.w);
            xform scaled = pose.m_RootX;
            // The root translation is stretched by the motion's scale before chaining: 0.5 under a
            // scale of 2 becomes 1.0.
            scaled.t = MakeFloat4(scaled.t.x * motionX.s.x, scaled.t.y * motionX.s.y, scaled.t.z * motionX.s.z, 0.0f);
            pose.m_RootX = ChainX(motionX, scaled);
            pose.m_RootX.s = scale;
            // The root now includes the motion transform, so the difference to the reference
            // covers both. Source and target are the same pose, and the pose is overwritten in
            // place.
            DiffHumanPoses(pose, pose, reference);
            for (HumanGoal& goal : pose.m_GoalArray)
                goal.m_X = xform();
            // The motion has gone into the pose's root, so it is reset here to keep it from
            // reaching the parent a second time as root motion.
            ResetMotionResult(*output.m_MotionResult);
        }
        if (output.m_HumanPoseBase != nullptr)
            CopyHumanPose(*output.m_HumanPoseBase, pose, false);
    }
    else if (!constant.m_IsHuman && wantsMotion && constant.m_Avatar != nullptr && constant.m_Avatar->m_RootMotionBoneIndex >= 0)
    {
        if (input.m_Additive)
            ResetMotionResult(*output.m_MotionResult);
        else if (m_ChainNode >= 0)
        {
            // Rewrites the values so that the root motion bone no longer carries the movement held
            // in m_MotionX, which would otherwise be applied twice.
            ToRootMotionSpace(constant, *output.m_Values, output.m_MotionResult->m_MotionX);
            // Start and stop values are converted with their own motion transforms. The loop
            // difference further down is added to values already in root motion space, so both
            // ends have to be in that space as well.
            if (loopBlend && startValues != nullptr)
            {
                ToRootMotionSpace(constant, *startValues, output.m_MotionResult->m_MotionStartX);
                ToRootMotionSpace(constant, *stopValues, output.m_MotionResult->m_MotionStopX);
            }
        }
    }

    // Gravity weight and motion deltas.
    if (wantsMotion && WantsRootMotion(constant))
    {
        MotionResult& motion = *output.m_MotionResult;
        const int32_t gravity = constant.m_GravityWeightIndex;
        const bool rootNode = constant.m_Avatar != nullptr && constant.m_Avatar->m_RootMotionBoneIndex >= 0;
        // The mask alone does not prove that a curve drives this value, since defaults can set it
        // too; hence the extra look at the curve table. Without a curve, humans and avatars with a
        // root motion bone follow the clip's vertical blend setting, and other rigs get full
        // weight.
        if (gravity >= 0 && uint32_t(gravity) < output.m_Values->m_FloatCount &&
            uint32_t(gravity) < output.m_ValueMask->m_FloatCount && output.m_ValueMask->m_FloatValues.Get()[gravity] != 0 &&
            m_Tables.m_FloatCurveIndex != nullptr && m_Tables.m_FloatCurveIndex[gravity] >= 0)
            motion.m_GravityWeight = output.m_Values->m_FloatValues.Get()[gravity];
        else if (constant.m_IsHuman || rootNode)
            motion.m_GravityWeight = muscle.m_LoopBlendPositionY ? 1.0f : 0.0f;
        else
            motion.m_GravityWeight = 1.0f;
        // Turns velocities into the movement of this step, unless the avatar input asks for
        // blending of velocities as such. A velocity of 2 with a time step of 0.02 becomes 0.04.
        if (input.m_AvatarInput == nullptr || !input.m_AvatarInput->m_LinearVelocityBlending)
        {
            ScaleVector(motion.m_Velocity, motion.m_TimeStep);
            ScaleVector(motion.m_AngularVelocity, motion.m_TimeStep);
        }
    }

    // Differences.
    if (input.m_Additive && referenceValues != nullptr)
        SubtractValueArray(*referenceValues, *output.m_Values, *output.m_ValueMask);
    // Uses the cycle count from SampleTime to apply the difference between the ends of the loop.
    // For an additive input the reference has been subtracted before this.
    if (loopBlend && startValues != nullptr)
        AddValueArrayDifference(*startValues, *stopValues, *output.m_Values, *output.m_ValueMask, cycles);
    // Only arrays taken from the temporary allocator are freed here; the node's own set is kept
    // for the next evaluation.
    if (!ownDeltas)
    {
        DestroyValueArray(startValues, temp);
        DestroyValueArray(stopValues, temp);
        DestroyValueArray(referenceValues, temp);
    }
    // Leaves a buffer made for this call as the only one to free: m_Samples belongs to the node,
    // and direct merely wraps the output's array.
    if (samples != m_Samples && samples != &direct)
        DestroyClipOutput(samples, temp);
}

// Hangs the bone chain from the motion transform while its nodes keep their global place. With the
// motion at x = 5 and a child at global x = 6, the child's local x becomes 1 if neither is rotated
// or scaled. m_ChainNode must be valid, as the chain poses exist only then; the default pose is
// passed along for what the values do not supply.
void AnimationClipPlayable::ToRootMotionSpace(const AnimatorEvaluationConstant& constant, ValueArray& values,
                                              const xform& motion)
{
    const AvatarConstant& avatar = *constant.m_Avatar;
    const Skeleton& chain = *avatar.m_RootMotionSkeleton;
    const int32_t* nodeMap = avatar.m_RootMotionSkeletonIndexArray.Get();
    SkeletonPose& local = *m_ChainPoses[0];
    SkeletonPose& global = *m_ChainPoses[1];
    ValuesToPoseChain(chain, *avatar.m_DefaultPose, values, constant.m_SkeletonBindings, nodeMap, local, m_ChainNode, -1);
    LocalToGlobalPose(chain, local, global);
    // The chain hangs from the motion transform instead of the root.
    global.m_X[0] = motion;
    GlobalToLocalChain(chain, global, local, m_ChainNode, 0);
    // The root's share now lives in the motion transform, so the chain's own root is written back
    // as a default transform.
    local.m_X[0] = xform();
    PoseChainToValues(chain, local, constant.m_SkeletonBindings, nodeMap, values, m_ChainNode, -1);
}

// Adds one time range for this clip and then passes on to its inputs. A clip of weight zero still
// reports when its state is being entered or left, so events at those moments are not lost to a
// blend that has not started or is already over.
void AnimationClipPlayable::CollectAnimationEvents(std::vector<AnimationEventRange>& ranges, float weight)
{
    const bool enter = (m_StateMessageCode & kStateMessageEnter) != 0 && m_StateMessageCode != kStateMessageNone;
    const bool exit = (m_StateMessageCode & kStateMessageExit) != 0 && m_StateMessageCode != kStateMessageNone;
    if (m_Clip != nullptr && !m_Clip->GetEvents().empty() && (weight > 0.0f || enter || exit))
    {
        const bool loop = m_ClipConstant != nullptr && m_ClipConstant->m_LoopTime;
        AnimationEventRange range;
        range.m_Clip = m_Clip;
        const float length = m_ClipLength != 0.0f ? m_ClipLength : m_Clip->GetLength();
        range.m_Time = ClipTimeOf(length != 0.0f ? m_Time / length : 0.0f, loop);
        range.m_PreviousTime = ClipTimeOf(length != 0.0f ? m_PreviousTime / length : 0.0f, loop);
        range.m_State = m_State;
        range.m_ClipInstanceID = m_ClipInstanceID;
        range.m_Weight = weight;
        range.m_Speed = m_Speed * m_State.m_SpeedModifier;
        bool complete = false;
        if (enter)
        {
            // The start of a state needs a range that encloses the clip's first instant. At time 0
            // the previous time moves to just below zero, so 0 lies inside the range and not on
            // its edge.
            if (range.m_Time == 0.0f)
            {
                range.m_PreviousTime = -0.000001f;
                complete = true;
            }
            else
            {
                if (range.m_PreviousTime == 0.0f)
                {
                    range.m_PreviousTime = -0.000001f;
                    complete = true;
                }
                // The same idea at the other end: when either time is exactly 1, the previous time
                // is set just above 1, so that 1 lies inside a range that runs backwards.
                if (range.m_Time == 1.0f || range.m_PreviousTime == 1.0f)
                {
                    range.m_PreviousTime = 1.000001f;
                    complete = true;
                }
            }
        }
        // On leaving a looping state, the range is made to end where the transition ends. An entry
        // range adjusted above is left as it is.
        if (!complete && exit && loop && m_State.m_StateMachineMemory != nullptr && m_ClipConstant != nullptr)
        {
            const StateMachineMemoryBlock& memory = *m_State.m_StateMachineMemory;
            // A fixed duration is taken as it stands, and any other is a fraction of the clip. A
            // duration of 0.25 on a 2-second clip gives 0.5; with the transition starting at clip
            // time 1.2 the end point is 1.7.
            float point = memory.m_TransitionDuration * (memory.m_FixedTransition ? 1.0f : length);
            const float startClipTime = ClipTimeOf(memory.m_TransitionStartTime, true);
            point += startClipTime;
            // A transition that starts exactly on a loop boundary, such as 1.0, maps to clip time
            // 0. It is the end of the loop that is meant, so one clip length is added.
            if (startClipTime == 0.0f && std::trunc(memory.m_TransitionStartTime) != 0.0f)
                point += length;
            // A point beyond the clip's stop time leaves the range unchanged. Otherwise the
            // previous time is pulled back as well where needed, so the range does not end up
            // running backwards from it.
            if (m_ClipConstant->m_StopTime >= point)
            {
                range.m_Time = point;
                if (range.m_PreviousTime > point)
                    range.m_PreviousTime = point;
            }
        }
        ranges.push_back(range);
    }
    AnimationPlayable::CollectAnimationEvents(ranges, weight);
}

// Unlike CollectAnimationClips this skips null clips and lists a clip once, even if several nodes
// play it. The check searches the list passed in, so clips already there count too.
void CollectClipPlayableClips(const AnimationPlayable& root, std::vector<AnimationClip*>& clips)
{
    if (const AnimationClipPlayable* clip = root.AsClipPlayable(); clip != nullptr && clip->GetClip() != nullptr &&
                                                                  std::find(clips.begin(), clips.end(), clip->GetClip()) == clips.end())
        clips.push_back(clip->GetClip());
    for (uint32_t i = 0; i < root.GetInputCount(); ++i)
        if (const AnimationPlayable* input = root.GetAnimationInput(i))
            CollectClipPlayableClips(*input, clips);
}

// ---- Mixer ------------------------------------------------------------------------

AnimationMixerPlayable::~AnimationMixerPlayable()
{
    FreeScratch();
}

// Called from both the destructor and DeallocateMemory. The pointers are cleared so that a second
// call finds nothing left to free and Evaluate falls back to temporary blocks.
void AnimationMixerPlayable::FreeScratch()
{
    AnimationEvaluationPlan::NoteMemoryChanged();
    DestroyClipOutputBlock(m_Scratch, m_Allocator);
    DestroyValueArrayWeight(m_Weights, m_Allocator);
    m_Scratch = nullptr;
    m_Weights = nullptr;
}

void AnimationMixerPlayable::AllocateMemory(const AnimatorEvaluationConstant& constant)
{
    if (m_MemoryAllocated)
        return;
    m_MemoryAllocated = true;
    if (constant.m_Values == nullptr)
        return;
    AnimationEvaluationPlan::NoteMemoryChanged();
    // One block serves all inputs in turn, because each result is added to the sum before the next
    // input is evaluated.
    m_Scratch = CreateClipOutputBlock(*constant.m_Values, WantsRootMotion(constant), constant.m_IsHuman, false, m_Allocator);
    m_Weights = CreateValueArrayWeight(*constant.m_Values, m_Allocator);
}

void AnimationMixerPlayable::DeallocateMemory()
{
    FreeScratch();
    AnimationPlayable::DeallocateMemory();
}

// Returns the input this node merely passes on: the one with a positive weight, provided that
// weight is exactly 1. Weights 0, 1, 0 return the middle input; 0.5 with 0.5, or 1 with 0.2,
// return null, as does a node without contributing inputs.
AnimationPlayable* AnimationMixerPlayable::FullWeightInput()
{
    AnimationPlayable* only = nullptr;
    for (uint32_t i = 0; i < GetInputCount(); ++i)
    {
        if (GetInput(i) == nullptr || !(GetInputWeightAt(i) > 0.0f))
            continue;
        if (only != nullptr || GetInputWeightAt(i) != 1.0f)
            return nullptr;
        only = GetAnimationInput(i);
    }
    return only;
}

// The plan reports false when it does not handle the case, and the walk then does the whole job. A
// change to the blending below therefore has to agree with what the plan does.
void AnimationMixerPlayable::Evaluate(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                      ClipOutputBlock& output)
{
    if (!m_Plan.Evaluate(*this, constant, input, output))
        EvaluateWalk(constant, input, output);
}

void AnimationMixerPlayable::EvaluateWalk(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                          ClipOutputBlock& output)
{
    // Inputs that contribute, in port order.
    ContributingPorts ports;
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (GetInput(i) != nullptr && GetInputWeightAt(i) > 0.0f)
            ports.Add(i);
    const uint32_t count = ports.Count();

    if (count == 0)
    {
        ValueArrayMaskClear(*output.m_ValueMask);
        ResetRequestedOutputs(output);
        return;
    }
    // A lone input at full weight writes straight into the output with no sum to finish. A lone
    // input at 0.5 still takes the long way, because the finishing step has to see its partial
    // weight.
    if (count == 1 && GetInputWeightAt(ports[0]) == 1.0f)
    {
        GetAnimationInput(ports[0])->Evaluate(constant, input, output);
        return;
    }

    const bool rootMotion = output.m_MotionResult != nullptr && WantsRootMotion(constant);
    const bool human = constant.m_IsHuman && output.m_HumanPose != nullptr;
    if (output.m_MotionResult != nullptr)
        ClearMotionResultForSum(*output.m_MotionResult);
    if (human)
    {
        ClearHumanPoseForSum(*output.m_HumanPose);
        if (output.m_HumanPoseBase != nullptr)
            ClearHumanPoseForSum(*output.m_HumanPoseBase);
    }
    // The node's own scratch when it covers what the output asks for.
    memory::Allocator& temp = TempAllocator();
    // The node's scratch was sized when memory was allocated, while the output decides at each
    // call what it wants. If a requested part is missing in the scratch, both scratch and weights
    // are made for this call instead.
    const bool own = m_Scratch != nullptr && (output.m_MotionResult == nullptr || m_Scratch->m_MotionResult != nullptr) &&
                     (!human || (m_Scratch->m_HumanPose != nullptr && (output.m_HumanPoseBase == nullptr ||
                                                                        m_Scratch->m_HumanPoseBase != nullptr)));
    ValueArrayWeight* weights = own ? m_Weights : CreateValueArrayWeight(*constant.m_Values, temp);
    ClipOutputBlock* scratch = own ? m_Scratch
                                   : CreateClipOutputBlock(*constant.m_Values, output.m_MotionResult != nullptr, human,
                                                           output.m_HumanPoseBase == nullptr, temp);
    // While every input carries every value the sum is kept dense (no touched
    // mask, one weight sum); the first input that does not turns it into the
    // per-value form.
    DenseBlendSum dense;
    bool perValue = false;
    // Switches the sum from one common weight to a weight per value, at most once. If two dense
    // inputs have brought the weight to 0.5, that 0.5 has to be spread over the values before an
    // input with gaps can be added. There is no way back to the dense form within the call.
    const auto toPerValue = [&] {
        if (perValue)
            return;
        ValueArrayDenseToPerValue(dense, *weights, *output.m_ValueMask);
        perValue = true;
    };
    float weightSum = 0.0f;
    for (uint32_t k = 0; k < count; ++k)
    {
        const float w = GetInputWeightAt(ports[k]);
        AnimationPlayable* child = GetAnimationInput(ports[k]);
        weightSum += w;
        // A clip without motion or poses to hand up adds its samples straight
        // in, also through mixers that only pass it on.
        AnimationPlayable* leaf = child;
        // Looks through mixers that hand on one input at weight 1. A clip behind two such mixers
        // is found here and added with this port's weight, and the scratch passes of both mixers
        // are saved.
        while (leaf->GetInputCount() != 0) // (a node without inputs passes nothing on)
        {
            AnimationPlayable* only = leaf->FullWeightInput();
            if (only == nullptr)
                break;
            leaf = only;
        }
        if (AnimationClipPlayable* clip = leaf->AsClipPlayable(); clip != nullptr && output.m_MotionResult == nullptr &&
                                                                   !human && clip->TakesDirectAdd(constant, input, *output.m_Values))
        {
            // A refused dense add has written nothing, so the same clip can be tried in the
            // per-value form next, after the sum has been converted.
            if (!perValue && clip->DenseBlendAddInto(constant, input, *output.m_Values, dense, w))
                continue;
            toPerValue();
            if (clip->BlendAddInto(constant, input, *output.m_Values, *weights, *output.m_ValueMask, w))
                continue;
        }
        // The input writes into this node's scratch while a mixer below works in its own, so
        // nested mixers do not overwrite each other's partial sums.
        child->Evaluate(constant, input, *scratch);
        // The dense add refuses an input whose mask has gaps. It must leave the sum as it was in
        // that case, because the same scratch values are then added again in the per-value form.
        if (perValue || !ValueArrayDenseBlendAdd(*output.m_Values, dense, *scratch->m_Values, *scratch->m_ValueMask, w))
        {
            toPerValue();
            ValueArrayBlendAdd(*output.m_Values, *weights, *output.m_ValueMask, *scratch->m_Values, *scratch->m_ValueMask, w);
        }
        if (output.m_MotionResult != nullptr && scratch->m_MotionResult != nullptr)
            AccumulateMotionResult(*output.m_MotionResult, *scratch->m_MotionResult, rootMotion, human,
                                   input.m_HumanPoseMask, w);
        if (human)
        {
            AccumulateHumanPose(*output.m_HumanPose, *scratch->m_HumanPose, w);
            if (output.m_HumanPoseBase != nullptr && scratch->m_HumanPoseBase != nullptr)
                AccumulateHumanPose(*output.m_HumanPoseBase, *scratch->m_HumanPoseBase, w);
        }
    }
    // Defaults that came with the input take precedence over those of the constant, so a layer
    // mixer above can pass down its own base values.
    const ValueArray* defaults = input.m_DefaultValues != nullptr ? input.m_DefaultValues : constant.m_DefaultValues;
    if (perValue)
        ValueArrayBlendFinish(*output.m_Values, *output.m_ValueMask, *weights, defaults);
    else
    {
        ValueArrayDenseBlendFinish(*output.m_Values, dense, defaults);
        // A dense sum has no mask of its own: once something was added, each value in the layout
        // has been written, so one flag is enough for all.
        ValueArrayMaskSet(*output.m_ValueMask, !dense.m_Empty);
    }
    if (output.m_MotionResult != nullptr)
        FinishMotionResultSum(*output.m_MotionResult, rootMotion, human, input.m_HumanPoseMask, weightSum);
    if (human)
    {
        FinishHumanPoseSum(*output.m_HumanPose, weightSum);
        if (output.m_HumanPoseBase != nullptr)
            FinishHumanPoseSum(*output.m_HumanPoseBase, weightSum);
    }
    if (!own)
    {
        // Temporary blocks go back in the reverse order of their creation, the scratch before the
        // weights.
        DestroyClipOutputBlock(scratch, temp);
        DestroyValueArrayWeight(weights, temp);
    }
}

// ---- Layer mixer ------------------------------------------------------------------

AnimationLayerMixerPlayable::~AnimationLayerMixerPlayable()
{
    AnimationEvaluationPlan::NoteMemoryChanged();
    for (ClipOutputBlock*& block : m_Outputs)
    {
        DestroyClipOutputBlock(block, m_Allocator);
        block = nullptr;
    }
}

bool AnimationLayerMixerPlayable::SetInputConnection(Playable* playable, int port)
{
    if (!AnimationPlayable::SetInputConnection(playable, port))
        return false;
    // The layer records only grow and keep their settings when a port is connected again, so
    // m_Layers may be longer than the input count but is brought up to it here.
    if (m_Layers.size() < GetInputCount())
        m_Layers.resize(GetInputCount());
    return true;
}

void AnimationLayerMixerPlayable::AllocateMemory(const AnimatorEvaluationConstant& constant)
{
    if (m_MemoryAllocated)
        return;
    m_MemoryAllocated = true;
    if (constant.m_Values == nullptr)
        return;
    AnimationEvaluationPlan::NoteMemoryChanged();
    // Each input gets a block of its own, unlike in the plain mixer, since a layer's values may
    // still be pending in LayerBlend while later layers are evaluated. The number is fixed by the
    // inputs present at this moment.
    m_Outputs.assign(GetInputCount(), nullptr);
    for (ClipOutputBlock*& block : m_Outputs)
        block = CreateClipOutputBlock(*constant.m_Values, WantsRootMotion(constant), constant.m_IsHuman, false, m_Allocator);
}

void AnimationLayerMixerPlayable::DeallocateMemory()
{
    AnimationEvaluationPlan::NoteMemoryChanged();
    for (ClipOutputBlock* block : m_Outputs)
        DestroyClipOutputBlock(block, m_Allocator);
    m_Outputs.clear();
    AnimationPlayable::DeallocateMemory();
}

void AnimationLayerMixerPlayable::Evaluate(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                           ClipOutputBlock& output)
{
    if (!m_Plan.Evaluate(*this, constant, input, output))
        EvaluateWalk(constant, input, output);
}

void AnimationLayerMixerPlayable::EvaluateWalk(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                               ClipOutputBlock& output)
{
    const uint32_t count = GetInputCount();
    if (m_Layers.size() < count)
        m_Layers.resize(count);
    const auto layerInput = [&](uint32_t i) { return LayerInput(m_Layers[i], input); };
    const bool human = constant.m_IsHuman && output.m_HumanPose != nullptr;

    // A single layer is evaluated straight into the output, and its port weight is not read. Masks
    // are still applied, and the result is copied to the layer's own block, so that block holds
    // the layer's output just as it does with several layers.
    if (count == 1)
    {
        AnimationPlayable* only = GetAnimationInput(0);
        const AnimationPlayableInput copy = layerInput(0);
        if (only == nullptr)
        {
            ValueArrayMaskClear(*output.m_ValueMask);
            ResetRequestedOutputs(output);
            return;
        }
        only->Evaluate(constant, copy, output);
        if (m_Layers[0].m_ValueMask != nullptr)
            ValueArrayMaskAnd(*output.m_ValueMask, *m_Layers[0].m_ValueMask);
        if (human)
            ApplyHumanPoseMask(*output.m_HumanPose, copy.m_HumanPoseMask);
        if (ClipOutputBlock* own = GetLayerOutput(0))
            CopyClipOutputBlock(output, *own, own->m_MotionResult != nullptr && output.m_MotionResult != nullptr, human,
                                copy.m_HumanPoseMask);
        return;
    }

    // Motion and poses start from their reset state, so they are well defined even if no layer
    // contributes. The value mask is settled at the end from the coverage.
    ResetRequestedOutputs(output);
    const bool rootMotion = output.m_MotionResult != nullptr && WantsRootMotion(constant);
    const ValueArray* defaults = input.m_DefaultValues != nullptr ? input.m_DefaultValues : constant.m_DefaultValues;
    // The output's untouched mask stays unwritten while it is uniform: every
    // value untouched, or every value written by layers that carry them all.
    LayerBlend blend;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float w = GetInputWeightAt(i);
        AnimationPlayable* layer = GetAnimationInput(i);
        ClipOutputBlock* block = GetLayerOutput(i);
        // A layer without weight is neither evaluated nor blended, so its output block keeps what
        // an earlier evaluation left in it.
        if (layer == nullptr || w <= 0.0f || block == nullptr)
            continue;
        const AnimationPlayableInput copy = layerInput(i);
        layer->Evaluate(constant, copy, *block);
        // The layer's mask is applied before blending. A layer with a mask that excludes some
        // values therefore no longer counts as covering everything and moves the blend to the
        // per-value form.
        if (m_Layers[i].m_ValueMask != nullptr)
            ValueArrayMaskAnd(*block->m_ValueMask, *m_Layers[i].m_ValueMask);
        if (defaults != nullptr)
            BlendLayerValues(*defaults, *block, m_Layers[i].m_Additive, false, output, blend, w);
        // Additive layers do not contribute root motion; only overriding layers blend theirs in.
        if (!m_Layers[i].m_Additive && rootMotion && block->m_MotionResult != nullptr)
            BlendMotionResults(*output.m_MotionResult, *block->m_MotionResult, rootMotion, human, copy.m_HumanPoseMask, w);
        if (human && block->m_HumanPose != nullptr)
        {
            HumanPoseMask mask = copy.m_HumanPoseMask;
            // The two IK goal bits count only where the avatar has them.
            const bool goals = constant.m_Avatar != nullptr && AvatarIsHuman(*constant.m_Avatar);
            if (!goals)
            {
                mask.Set(HumanPoseMask::kFirstGoal, false);
                mask.Set(HumanPoseMask::kFirstGoal + 1, false);
            }
            if (m_Layers[i].m_Additive)
                BlendHumanPoseAdditive(*output.m_HumanPose, *block->m_HumanPose, mask, w);
            else
                BlendHumanPoseOverride(*output.m_HumanPose, *block->m_HumanPose, mask, w);
        }
    }
    // A pending layer has not reached the output yet, so it is written before the mask is settled.
    FinishLayerValues(blend, output);
    // Written values get the flag.
    if (blend.coverage == LayerCoverage::kPerValue)
        ValueArrayMaskInvert(*output.m_ValueMask);
    else
        ValueArrayMaskSet(*output.m_ValueMask, blend.coverage == LayerCoverage::kAll);
}

// The layer's additive setting replaces the incoming one and is not combined with it. Without a
// pose mask of its own, the layer keeps the mask passed down from above.
AnimationPlayableInput AnimationLayerMixerPlayable::LayerInput(const AnimationLayerRecord& layer, const AnimationPlayableInput& input)
{
    AnimationPlayableInput copy = input;
    copy.m_Additive = layer.m_Additive;
    if (layer.m_HumanPoseMask != nullptr)
        copy.m_HumanPoseMask = *layer.m_HumanPoseMask;
    return copy;
}

// Takes the dense road while block, defaults and mask all cover the layout, and changes to a
// per-value mask at the first layer that does not. blockWritesEveryValue is the caller's promise
// that the mask is fully set; the flags are then not scanned, so a wrong promise would blend in
// values that were never written.
void AnimationLayerMixerPlayable::BlendLayerValues(const ValueArray& defaults, const ClipOutputBlock& block, bool additive,
                                                   bool blockWritesEveryValue, ClipOutputBlock& output, LayerBlend& blend,
                                                   float w)
{
    const ValueArrayMask& mask = *block.m_ValueMask;
    const ValueArray& layout = *output.m_Values;
    // A mask known to be all set needs only its counts checked.
    const auto everyValue = [&] {
        return blockWritesEveryValue ? mask.m_IntCount >= layout.m_IntCount && mask.m_FloatCount >= layout.m_FloatCount &&
                                           mask.m_PositionCount >= layout.m_PositionCount &&
                                           mask.m_QuaternionCount >= layout.m_QuaternionCount &&
                                           mask.m_ScaleCount >= layout.m_ScaleCount
                                     : ValueArrayMaskCoversAll(mask, layout);
    };
    if (blend.coverage != LayerCoverage::kPerValue && ValueArrayCoversLayout(*block.m_Values, layout) &&
        ValueArrayCoversLayout(defaults, layout) && everyValue())
    {
        BlendDenseLayerValues(defaults, *block.m_Values, additive, output, blend, w);
        return;
    }
    // Per-value blending reads the output, so a pending layer has to be written there first. The
    // mask is then made real from the coverage: all set as untouched after no layer, all clear
    // after dense layers. Setting kPerValue afterwards keeps later layers from doing this again.
    FinishLayerValues(blend, output);
    // The untouched mask from here on: set where nothing was written yet.
    if (blend.coverage != LayerCoverage::kPerValue)
        ValueArrayMaskSet(*output.m_ValueMask, blend.coverage == LayerCoverage::kNone);
    blend.coverage = LayerCoverage::kPerValue;
    BlendValueArrayLayer(defaults, *block.m_Values, mask, additive, *output.m_Values, *output.m_ValueMask, w);
}

// Writes a layer that was put off, as an override at full weight. Safe to repeat in one
// evaluation, since pending is cleared and a second call returns at once.
void AnimationLayerMixerPlayable::FinishLayerValues(LayerBlend& blend, ClipOutputBlock& output)
{
    if (blend.pending == nullptr)
        return;
    BlendDenseValueArrayLayerOver(*blend.defaults, *output.m_Values, *blend.pending, false, *output.m_Values, 1.0f);
    blend.pending = nullptr;
}

// ---- Pose playable ----------------------------------------------------------------

AnimationPosePlayable::~AnimationPosePlayable()
{
    DestroyClipOutputBlock(m_Pose, m_Allocator);
}

void AnimationPosePlayable::AllocateMemory(const AnimatorEvaluationConstant& constant)
{
    if (m_MemoryAllocated)
        return;
    m_MemoryAllocated = true;
    if (constant.m_Values == nullptr)
        return;
    // Remembers which parts the stored pose holds, so that later copies do not ask the block for
    // motion or human data it was not made with.
    m_RootMotion = WantsRootMotion(constant);
    m_Human = constant.m_IsHuman;
    m_Pose = CreateClipOutputBlock(*constant.m_Values, m_RootMotion, m_Human, false, m_Allocator);
    // A fresh pose counts as having no values, so until one is captured the node contributes
    // nothing to its parent.
    ValueArrayMaskClear(*m_Pose->m_ValueMask);
}

void AnimationPosePlayable::DeallocateMemory()
{
    DestroyClipOutputBlock(m_Pose, m_Allocator);
    m_Pose = nullptr;
    AnimationPlayable::DeallocateMemory();
}

// Captures the pose once when a replacement is requested. output still holds the earlier result at
// this time and is overwritten by the evaluation that follows, so the copy has to be made in this
// step. If there is no memory yet, the request stays open for a later call.
void AnimationPosePlayable::PrepareEvaluation(const AnimatorEvaluationConstant& constant, ClipOutputBlock& output)
{
    if (m_Replacement && m_Pose != nullptr)
    {
        CopyClipOutputBlock(output, *m_Pose, m_RootMotion && output.m_MotionResult != nullptr,
                            m_Human && output.m_HumanPose != nullptr, FullHumanPoseMask());
        m_Replacement = false;
    }
    AnimationPlayable::PrepareEvaluation(constant, output);
}

// Replays the stored pose together with its mask; time and evaluation constant play no part. The
// human pose mask comes from the input, so the same stored pose can serve layers with different
// masks.
void AnimationPosePlayable::Evaluate(const AnimatorEvaluationConstant&, const AnimationPlayableInput& input,
                                     ClipOutputBlock& output)
{
    if (m_Pose == nullptr)
    {
        ValueArrayMaskClear(*output.m_ValueMask);
        ResetRequestedOutputs(output);
        return;
    }
    CopyClipOutputBlock(*m_Pose, output, m_RootMotion && output.m_MotionResult != nullptr,
                        m_Human && output.m_HumanPose != nullptr, input.m_HumanPoseMask);
}
