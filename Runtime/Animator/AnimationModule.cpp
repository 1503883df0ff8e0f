/*
 * Plugs a module object into the engine's animation slots at start-up and takes it out again at
 * shutdown. InstallAnimationModule creates the curve binding cache before it publishes the module,
 * because bindings that arrive through the registrar end up in that cache;
 * UninstallAnimationModule undoes the steps in reverse. The module keeps no animation data of its
 * own and forwards to the cache, the skin bone binder and the skin matrix job.
 */
#include "Runtime/Animator/AnimationModule.h"

#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AvatarSkinning.h"
#include "Runtime/Animator/KinetraAnimation.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/Meshes/RendererAnimationBinding.h"
#include "Runtime/Animation/AnimationInterface.h"

namespace
{
class KinetraAnimation final : public IAnimation
{
public:
    bool BindSkeletonIndices(Object& object, const uint32_t* hashes, int count, uint16_t* outIndices) override
    {
        const Animator* animator = ObjectCast<Animator>(&object);
        return animator != nullptr && BindSkinBones(animator->GetSkinBoneSource(), hashes, count, outIndices);
    }
    void RegisterAnimationBinding(int classID, int bindingKind, IAnimationBinding* binding) override
    {
        if (CurveBindingCache* cache = CurveBindingCache::Get())
            cache->RegisterCustomBinding(ClassID(classID), bindingKind, binding);
    }
    JobFence& GetAnimatorJobFence(Object&) override
    {
        // The fence is a member because a reference to it is returned. It is reset on each call,
        // so whatever a caller stored through an earlier reference does not linger.
        m_NoFence = JobFence();
        return m_NoFence;
    }
    // Skin matrices straight from an animator's pose.
    ComputeBoneMatricesJobFunc GetComputeBoneMatricesJob() override { return &SkinMatricesFromAnimatorPose; }
    // Nothing of the legacy module outlives a scene.
    void ResetForSceneLoad() override {}

private:
    JobFence m_NoFence;
};

KinetraAnimation s_AnimationModule;

void RegisterThroughAnimationModule(ClassID classID, int customType, IAnimationBinding* binding)
{
    s_AnimationModule.RegisterAnimationBinding(classID, customType, binding);
}
}

void InstallAnimationModule()
{
    CurveBindingCache::Create();
    SetIAnimation(&s_AnimationModule);
    SetAnimationBindingRegistrar(&RegisterThroughAnimationModule);
    s_AnimationModule.RegisterAnimationBinding(kClassScriptBehaviour, kScriptEnabledBinding, &GetScriptEnabledAnimationBinding());
}

void UninstallAnimationModule()
{
    SetAnimationBindingRegistrar(nullptr);
    if (GetIAnimation() == &s_AnimationModule)
        SetIAnimation(nullptr);
    CurveBindingCache::Destroy();
}
