/*
 * Turns the text path of an animation curve into a 32-bit attribute, resolves it when the curve is
 * bound, and then reads or writes the renderer through it. Control runs in that order:
 * GenerateBinding parses, BindValue stores the resolved form in boundIndex where one is needed,
 * and the Get and Set calls decode it. The binding objects hold no state of their own. The
 * registrar and the service table are shared; registration does nothing until a registrar is set,
 * and a null service gives zero or skips its step.
 */
#include "Runtime/Meshes/RendererAnimationBinding.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SpriteRenderer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
AnimationBindingRegistrar s_Registrar = nullptr;
RendererAnimationServices s_Services = {};

constexpr ClassID kClassFloatValue = 100002;
const char kMaterialSlotPrefix[] = "m_Materials.Array.data[";
const char kMaterialPrefix[] = "material.";

// Cuts the CRC of the name to its low 28 bits, leaving the top four free for component and type
// flags. BindValue looks properties up by the same masked value, so both must use one mask.
uint32_t NameHash(const char* text, size_t length)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), text, length)) & kMaterialBindingNameMask;
}

Renderer* TargetRenderer(const BoundCurve& bound)
{
    return ObjectCast<Renderer>(bound.targetObject);
}

class RendererMaterialSlotBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetObjectValue(const BoundCurve& bound, InstanceID value) const override
    {
        Renderer* renderer = TargetRenderer(bound);
        const int index = bound.boundIndex;
        // The attribute came from text and was not compared with this renderer's slots, so the
        // range is checked on each call; an index outside it writes nothing.
        if (renderer != nullptr && index >= 0 && index < renderer->GetMaterialCount())
            renderer->SetMaterialInstanceIDAt(index, value);
    }
    InstanceID GetObjectValue(const BoundCurve& bound) const override
    {
        Renderer* renderer = TargetRenderer(bound);
        const int index = bound.boundIndex;
        if (renderer != nullptr && index >= 0 && index < renderer->GetMaterialCount())
            return renderer->GetMaterial(index);
        return 0;
    }
    bool GenerateBinding(const core_string& attribute, bool isPPtrCurve, GenericBinding& out) const override
    {
        const char* path = attribute.c_str();
        const size_t prefix = sizeof(kMaterialSlotPrefix) - 1;
        // Accepts paths such as "m_Materials.Array.data[2]" on object-reference curves only. atoi
        // then stops at the bracket, so "2]" yields slot 2.
        if (std::strchr(path, ']') == nullptr || std::strncmp(path, kMaterialSlotPrefix, prefix) != 0 || !isPPtrCurve)
            return false;
        const int index = std::atoi(path + prefix);
        if (index == -1)
            return false;
        out.attribute = uint32_t(index);
        return true;
    }
    int BindValue(Object&, const GenericBinding& binding, BoundCurve& bound) const override
    {
        bound.boundIndex = int32_t(binding.attribute);
        return kClassMaterial;
    }
};

class RendererMaterialPropertyBinding final : public IAnimationBinding
{
public:
    // Bits 28 and 29 hold the component: 0x50000005 shifted right by 28 is 5, and 5 & 3 gives 1,
    // which is y or g.
    static int Component(uint32_t attribute) { return int((attribute >> kMaterialBindingComponentShift) & 3u); }
    // The top two bits are 0 for a plain vector and 1 for a colour, both stored as vectors. 2
    // marks a float; 3 is neither, so Get and Set ignore it.
    static bool IsVector(uint32_t attribute) { return (attribute >> 30) < 2; }
    static bool IsFloat(uint32_t attribute) { return (attribute >> 30) == 2; }

    float GetFloatValue(const BoundCurve& bound) const override
    {
        Renderer* renderer = TargetRenderer(bound);
        if (renderer == nullptr)
            return 0.0f;
        const uint32_t attribute = uint32_t(bound.boundIndex);
        if (!IsVector(attribute) && !IsFloat(attribute))
            return 0.0f;
        const int32_t name = int32_t(attribute & kMaterialBindingNameMask);
        // The renderer's own sheet is asked first; materials are consulted only when it is absent
        // or lacks the property.
        if (const ShaderPropertySheet* sheet = renderer->GetCustomProperties())
        {
            const int kind = IsVector(attribute) ? kShaderPropVector : kShaderPropFloat;
            const int position = sheet->FindPosition(kind, name);
            if (position >= 0)
                return IsVector(attribute) ? sheet->GetVectorAt(position)[Component(attribute)] : sheet->GetFloatAt(position);
        }
        if (s_Services.materialHasProperty == nullptr)
            return 0.0f;
        // The first live material that has the property answers for the whole renderer; empty
        // slots and IDs that resolve to no object are passed over.
        for (int i = 0; i < renderer->GetMaterialCount(); ++i)
        {
            const InstanceID material = renderer->GetMaterial(i);
            if (material == 0 || DereferenceInstanceID(material) == nullptr || !s_Services.materialHasProperty(material, name))
                continue;
            if (IsVector(attribute))
                return s_Services.materialGetVector != nullptr ? s_Services.materialGetVector(material, name)[Component(attribute)]
                                                               : 0.0f;
            return s_Services.materialGetFloat != nullptr ? s_Services.materialGetFloat(material, name) : 0.0f;
        }
        return 0.0f;
    }
    void SetFloatValue(const BoundCurve& bound, float value) const override
    {
        Renderer* renderer = TargetRenderer(bound);
        const uint32_t attribute = uint32_t(bound.boundIndex);
        if (renderer == nullptr || (!IsVector(attribute) && !IsFloat(attribute)))
            return;
        const int32_t name = int32_t(attribute & kMaterialBindingNameMask);
        // Fetched only after the checks above, so a wrong target or an attribute of neither kind
        // leaves the sheet untouched.
        ShaderPropertySheet& sheet = renderer->GetWritablePropertySheet();
        if (IsVector(attribute))
            sheet.SetVectorComponent(name, Component(attribute), Vector4f(0, 0, 0, 0), false, value);
        else
            sheet.SetFloat(name, false, value);
        // Has to follow the write, so that the hash is taken with the new value in place.
        sheet.ComputeHash();

        // A colour curve updates realtime lighting once, after its blue channel.
        static const int32_t emissionColor = FastPropertyName::IndexOf("_EmissionColor");
        // The whole vector is sent, so red and green must be in the sheet by the time blue is
        // written; a later alpha write sends nothing.
        if (IsVector(attribute) && Component(attribute) == 2 && name == emissionColor &&
            renderer->GetDynamicLightmapIndex() <= 0xFFFD && s_Services.updateRendererEmission != nullptr)
        {
            const int position = sheet.FindPosition(kShaderPropVector, name);
            if (position >= 0)
                s_Services.updateRendererEmission(*renderer, sheet.GetVectorAt(position));
        }
    }
    void SetObjectValue(const BoundCurve&, InstanceID) const override {}
    InstanceID GetObjectValue(const BoundCurve&) const override { return 0; }
    // Joins name hash and flags: "material._Color.g" gives the hash of "_Color" with 0x50000000
    // (component 1 and the colour bit), while "material._Cutoff" gives its hash with 0x80000000.
    bool GenerateBinding(const core_string& attribute, bool isPPtrCurve, GenericBinding& out) const override
    {
        const char* path = attribute.c_str();
        const size_t prefix = sizeof(kMaterialPrefix) - 1;
        if (isPPtrCurve || std::strncmp(path, kMaterialPrefix, prefix) != 0)
            return false;
        const char* text = path + prefix;
        const char* dot = std::strchr(text, '.');
        if (dot == nullptr)
        {
            // The returned index is dropped here: the attribute carries a name hash, and BindValue
            // finds the index from that.
            FastPropertyName::IndexOf(text);
            out.attribute = kMaterialBindingFloatBit | NameHash(text, std::strlen(text));
            return true;
        }
        // dot[1] is tested first, so dot[2] is not read past the terminator.
        if (dot[1] == '\0' || dot[2] != '\0')
            return false; // exactly one letter after the "."
        uint32_t component, color;
        switch (dot[1])
        {
            case 'r': component = 0, color = kMaterialBindingColorBit; break;
            case 'g': component = 1, color = kMaterialBindingColorBit; break;
            case 'b': component = 2, color = kMaterialBindingColorBit; break;
            case 'a': component = 3, color = kMaterialBindingColorBit; break;
            case 'x': component = 0, color = 0; break;
            case 'y': component = 1, color = 0; break;
            case 'z': component = 2, color = 0; break;
            case 'w': component = 3, color = 0; break;
            default: return false;
        }
        // IndexOf gets a terminated string, so the part before the dot is copied out; the hash
        // takes a length and works on the original text.
        const core_string name(text, size_t(dot - text));
        FastPropertyName::IndexOf(name.c_str());
        out.attribute = NameHash(text, size_t(dot - text)) | component << kMaterialBindingComponentShift | color;
        return true;
    }
    int BindValue(Object&, const GenericBinding& binding, BoundCurve& bound) const override
    {
        int32_t index = -1;
        FindPropertyByNameHash(binding.attribute & kMaterialBindingNameMask, index);
        // Swaps the hash for the property index and keeps the top four bits: index 5 with flags
        // 0x50000000 becomes 0x50000005. A hash without a match gets 0x0FFFFFFF, which stays clear
        // of the flags.
        const uint32_t identity = index == -1 ? kMaterialBindingNameMask : uint32_t(index) & kMaterialBindingNameMask;
        bound.boundIndex = int32_t(identity | (binding.attribute & ~kMaterialBindingNameMask));
        return kClassFloatValue;
    }
};

class SpriteRendererSpriteBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetObjectValue(const BoundCurve& bound, InstanceID value) const override
    {
        if (SpriteRenderer* renderer = ObjectCast<SpriteRenderer>(bound.targetObject))
            renderer->SetSprite(value);
    }
    InstanceID GetObjectValue(const BoundCurve& bound) const override
    {
        SpriteRenderer* renderer = ObjectCast<SpriteRenderer>(bound.targetObject);
        return renderer != nullptr ? renderer->GetSpriteID() : 0;
    }
    bool GenerateBinding(const core_string& attribute, bool isPPtrCurve, GenericBinding& out) const override
    {
        const char* path = attribute.c_str();
        if (!isPPtrCurve || std::strcmp(path, "m_Sprite") != 0)
            return false;
        // The target alone identifies the sprite, so the attribute carries nothing and BindValue
        // leaves boundIndex as it was.
        out.attribute = 0;
        return true;
    }
    int BindValue(Object&, const GenericBinding&, BoundCurve&) const override { return kClassSprite; }
};

// These live as long as the program, so the pointers given to the registrar stay valid.
RendererMaterialSlotBinding s_MaterialSlotBinding;
RendererMaterialPropertyBinding s_MaterialPropertyBinding;
SpriteRendererSpriteBinding s_SpriteBinding;
} // namespace

void SetAnimationBindingRegistrar(AnimationBindingRegistrar registrar)
{
    s_Registrar = registrar;
}

RendererAnimationServices& GetRendererAnimationServices()
{
    return s_Services;
}

const IAnimationBinding& GetRendererMaterialSlotBinding()
{
    return s_MaterialSlotBinding;
}

const IAnimationBinding& GetRendererMaterialPropertyBinding()
{
    return s_MaterialPropertyBinding;
}

const IAnimationBinding& GetSpriteRendererSpriteBinding()
{
    return s_SpriteBinding;
}

void RegisterRendererAnimationBindings()
{
    // A call made before the registrar is set is not remembered; it has to be repeated afterwards.
    if (s_Registrar == nullptr)
        return;
    s_Registrar(kClassRenderer, kRendererMaterialSlotBinding, &s_MaterialSlotBinding);
    s_Registrar(kClassRenderer, kRendererMaterialPropertyBinding, &s_MaterialPropertyBinding);
}

IAnimationBinding* RegisterSpriteRendererAnimationBinding()
{
    if (s_Registrar == nullptr)
        return nullptr;
    s_Registrar(kClassSpriteRenderer, kSpriteRendererSpriteBinding, &s_SpriteBinding);
    return &s_SpriteBinding;
}
