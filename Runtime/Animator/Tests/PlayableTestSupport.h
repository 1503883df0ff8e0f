#pragma once
// Clips of float curves (one generic float binding per curve), the
// animation set made from them, and the evaluation constant and output
// blocks an animator would hand its graph; on top of the controller fixture.
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/AnimationPlayable.h"
#include "Runtime/Animator/AnimatorBindings.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animator/Tests/AnimatorControllerTestSupport.h"
#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"

// One curve of a test clip: linear from `from` at the clip start to `to` at its stop.
struct TestCurve
{
    float from = 0.0f;
    float to = 0.0f;
};

class PlayableTest : public AnimatorControllerTest
{
protected:
    void TearDown() override
    {
        DestroyOutputs();
        for (kinetra::ValueArray* values : m_Defaults)
            kinetra::DestroyValueArray(values, allocator);
        m_Defaults.clear();
        if (set != nullptr)
            DestroyAnimationSetBindings(set, allocator);
        set = nullptr;
        AnimatorControllerTest::TearDown();
    }

    // A clip of one float curve per entry, over [0, length] seconds.
    AnimationClip* MakeClip(const std::vector<TestCurve>& curves, float length = 1.0f)
    {
        AnimationClip* clip = NewClip();
        kinetra::ClipBuilder builder;
        for (const TestCurve& curve : curves)
        {
            const float slope = (curve.to - curve.from) / length;
            builder.AddStreamedCurve({{0.0f, curve.from, slope, slope}, {length, curve.to, slope, slope}});
        }
        builder.SetTimeRange(0.0f, length);
        kinetra::ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(64);
        muscle = *builder.Build(clip->GetAllocator());
        AddClip(clip, uint32_t(curves.size()));
        return clip;
    }
    // A clip built elsewhere, with its curve count.
    void AddClip(AnimationClip* clip, uint32_t curves)
    {
        m_ClipCurves.push_back(curves);
        clips.push_back(clip);
    }

    // The set of every clip made so far, curve k of each clip bound to float value k.
    // custom: every clip's bindings in curve order instead.
    void BindClips(const kinetra::ValueArrayConstant* controllerValues = nullptr, std::vector<GenericBinding> extra = {},
                   std::vector<GenericBinding> custom = {})
    {
        uint32_t most = 0;
        for (uint32_t count : m_ClipCurves)
            most = std::max(most, count);
        m_Bindings.clear();
        for (uint32_t k = 0; k < most; ++k)
        {
            GenericBinding binding;
            binding.path = 0;
            binding.classID = 114;
            binding.attribute = 1000 + k;
            m_Bindings.push_back(binding);
        }
        m_Bindings.insert(m_Bindings.end(), extra.begin(), extra.end());
        if (!custom.empty())
            m_Bindings = custom;
        std::vector<AnimationSetClip> inputs;
        for (size_t i = 0; i < clips.size(); ++i)
        {
            AnimationSetClip input;
            input.clip = clips[i];
            input.bindings = m_Bindings.data();
            input.bindingCount = custom.empty() ? uint32_t(m_ClipCurves[i] + (i == 0 ? extra.size() : 0)) : uint32_t(custom.size());
            input.muscleClip = clips[i]->GetMuscleClip();
            inputs.push_back(input);
        }
        set = CreateAnimationSetBindings(inputs.data(), uint32_t(inputs.size()), 2, controllerValues, allocator);
        const kinetra::ClipBindingSet& animationSet = *set->animationSet;
        constant.m_Values = animationSet.m_Values;
        kinetra::ValueArray* defaults = kinetra::CreateValueArray(*animationSet.m_Values, allocator);
        for (uint32_t i = 0; i < defaults->m_FloatCount; ++i)
            defaults->m_FloatValues.Get()[i] = kDefault;
        m_Defaults.push_back(defaults);
        constant.m_DefaultValues = defaults;
        constant.m_Clips = animationSet.m_Clips;
        constant.m_ClipCount = animationSet.m_ClipCount;
    }

    // A new output block over the bound values; freed at tear-down.
    kinetra::ClipOutputBlock& NewOutput(bool rootMotion = false, bool human = false)
    {
        m_Outputs.push_back(kinetra::CreateClipOutputBlock(*constant.m_Values, rootMotion, human, false, allocator));
        return *m_Outputs.back();
    }
    void DestroyOutputs()
    {
        for (kinetra::ClipOutputBlock* block : m_Outputs)
            kinetra::DestroyClipOutputBlock(block, allocator);
        m_Outputs.clear();
    }

    float Float(const kinetra::ClipOutputBlock& block, uint32_t value) const
    {
        return block.m_Values->m_FloatValues.Get()[FloatIndex(value)];
    }
    bool Written(const kinetra::ClipOutputBlock& block, uint32_t value) const
    {
        return block.m_ValueMask->m_FloatValues.Get()[FloatIndex(value)] != 0;
    }
    // The float slot bound to curve k.
    uint32_t FloatIndex(uint32_t curve) const
    {
        const int32_t index = kinetra::FindValueIndex(constant.m_Values, 1000 + curve);
        EXPECT_GE(index, 0);
        return index < 0 ? 0 : constant.m_Values->m_ValueArray.Get()[index].m_Index;
    }

    static constexpr float kDefault = -7.0f;
    CheckingAllocator allocator;
    AnimationSetBindings* set = nullptr;
    AnimatorEvaluationConstant constant;
    std::vector<AnimationClip*> clips;

private:
    std::vector<uint32_t> m_ClipCurves;
    std::vector<GenericBinding> m_Bindings;
    std::vector<kinetra::ValueArray*> m_Defaults;
    std::vector<kinetra::ClipOutputBlock*> m_Outputs;
};
