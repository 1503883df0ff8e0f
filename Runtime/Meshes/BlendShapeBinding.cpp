/*
 * Lets animation curves drive blend shape weights on skinned mesh renderers. An attribute name is
 * reduced to a hash, the hash is matched to a channel of the renderer's mesh, and the channel
 * index is then used to read and write the weight. One shared binding object is registered with
 * the mesh animation interface and withdrawn at clean-up.
 */
#include "Runtime/Meshes/BlendShapeBinding.h"

#include <cstring>

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
const char kAttributePrefix[] = "blendShape.";

BlendshapePropertyBinding* s_Binding = nullptr;

SkinnedMeshRenderer* TargetRenderer(const BoundCurve& bound)
{
    return ObjectCast<SkinnedMeshRenderer>(bound.targetObject);
}
} // namespace

// --- Channel look-ups of a mesh's blend shapes.

void BlendShapeData::Clear()
{
    // Swapping with an empty temporary hands the old storage to it for release, where a plain
    // clear could keep the capacity.
    decltype(vertices)().swap(vertices);
    decltype(shapes)().swap(shapes);
    decltype(channels)().swap(channels);
    decltype(fullWeights)().swap(fullWeights);
}

int BlendShapeData::GetChannelIndex(const char* name) const
{
    for (size_t i = 0; i < channels.size(); ++i)
        if (std::strcmp(channels[i].name.c_str(), name) == 0)
            return int(i);
    return -1;
}

// With duplicate hashes the lowest channel index wins.
int BlendShapeData::GetChannelIndexByHash(uint32_t hash) const
{
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i].nameHash == hash)
            return int(i);
    return -1;
}

// Hashes exactly length bytes, without a terminator. The result must equal a channel's nameHash
// for BindValue to find it.
uint32_t BlendShapeNameHash(const char* text, size_t length)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), text, length));
}

// --- The binding.

float BlendshapePropertyBinding::GetFloatValue(const BoundCurve& bound) const
{
    SkinnedMeshRenderer* renderer = TargetRenderer(bound);
    return renderer != nullptr ? renderer->GetBlendShapeWeight(uint32_t(bound.boundIndex)) : 0.0f;
}

void BlendshapePropertyBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    if (SkinnedMeshRenderer* renderer = TargetRenderer(bound))
        renderer->SetBlendShapeWeight(uint32_t(bound.boundIndex), value);
}

void BlendshapePropertyBinding::SetObjectValue(const BoundCurve&, InstanceID) const {}

InstanceID BlendshapePropertyBinding::GetObjectValue(const BoundCurve&) const
{
    return 0;
}

bool BlendshapePropertyBinding::GenerateBinding(const core_string& attribute, bool objectReferenceCurve,
                                                GenericBinding& out) const
{
    // sizeof counts the terminator, hence the minus one: the prefix is 11 characters, and
    // "blendShape.Smile" is hashed as "Smile".
    const size_t prefix = sizeof(kAttributePrefix) - 1;
    if (objectReferenceCurve || attribute.compare(0, prefix, kAttributePrefix) != 0)
        return false;
    out.attribute = BlendShapeNameHash(attribute.data() + prefix, attribute.size() - prefix);
    return true;
}

int BlendshapePropertyBinding::BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const
{
    SkinnedMeshRenderer* renderer = ObjectCast<SkinnedMeshRenderer>(&target);
    Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    if (mesh == nullptr)
        return -1;
    const int channel = mesh->GetBlendShapeData().GetChannelIndexByHash(binding.attribute);
    if (channel < 0)
        return -1;
    // Written after all checks have passed, so a failed bind leaves bound untouched. The index
    // refers to the mesh held at this moment.
    bound.targetObject = renderer;
    bound.boundIndex = channel;
    return kBindBlendShapeWeight;
}

void RegisterBlendShapeBinding()
{
    IMeshAnimation* animation = GetMeshAnimation();
    // Without an animation interface nothing is created, so a later call can still register; once
    // registered, repeated calls do nothing.
    if (animation == nullptr || s_Binding != nullptr)
        return;
    s_Binding = VELMO_NEW(BlendshapePropertyBinding, kMemAnimation)();
    animation->RegisterAnimationBinding(kClassSkinnedMeshRenderer, kBlendShapeBindingKind, s_Binding);
}

void CleanupBlendShapeBinding()
{
    if (s_Binding == nullptr)
        return;
    // Withdrawn before deletion, so the interface is not left holding a pointer to freed memory.
    if (IMeshAnimation* animation = GetMeshAnimation())
        animation->RegisterAnimationBinding(kClassSkinnedMeshRenderer, kBlendShapeBindingKind, nullptr);
    VELMO_DELETE(s_Binding, kMemAnimation);
    s_Binding = nullptr;
}
