#pragma once
// The animation binding of blend-shape curves: attributes "blendShape." +
// channel name bind to a channel of a skinned renderer's mesh (by the CRC-32
// of the name), and weights are read and written through the renderer.
#include "Runtime/Meshes/MeshAnimation.h"

class BlendshapePropertyBinding : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetObjectValue(const BoundCurve& bound, InstanceID value) const override;
    InstanceID GetObjectValue(const BoundCurve& bound) const override;
    bool GenerateBinding(const core_string& attribute, bool objectReferenceCurve, GenericBinding& out) const override;
    int BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override;
};

// With an animation module: one binding registered for the skinned renderer
// class; the clean-up withdraws and frees it.
void RegisterBlendShapeBinding();
void CleanupBlendShapeBinding();
// The CRC-32 of a text, as blend-shape channel name hashes are made.
uint32_t BlendShapeNameHash(const char* text, size_t length);
