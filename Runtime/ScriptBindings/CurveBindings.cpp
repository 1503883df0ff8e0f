/*
 * Gives script its animation curves, gradients and rectangle offsets, each a script object whose
 * handle slot points to a native record. Init allocates the record and stores it, the other calls
 * read it back through GetRef, and Cleanup clears the slot and frees it. Init must therefore come
 * before any other call. Key arrays are copied as raw memory between script arrays and native
 * structures, so both sides must share one layout.
 */
#include "Runtime/ScriptBindings/ScriptBindings.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Frees the record and clears the handle, so a second Cleanup (or a call
// after it) finds nothing instead of freed memory.
template<class T>
void CleanupHandle(ScriptingObject* self, MemoryLabel label)
{
    if (self == nullptr)
        return;
    // The slot is untyped, so T must be the type that Init stored, and the label must be the one
    // it allocated with: kMemAnimation for curves, kMemScriptingNativeRuntime for gradients and
    // offsets.
    T* record = static_cast<T*>(*HandleSlot(self));
    *HandleSlot(self) = nullptr;
    VELMO_DELETE(record, label);
}

// A class of the assembly that declares the calling object's class.
ScriptingClass* SiblingClass(ScriptingObject* self, const char* name)
{
    // Needs a non-null self, since its class decides which assembly is searched. The callers meet
    // this by first getting a record out of the same object.
    return scripting::FindClassInImage(scripting::GetClassImage(scripting::GetObjectClass(self)), "VelmoEngine", name);
}

// Copies native values into a new script array. T must have the same size and layout as the script
// structure className, because the elements are copied as bytes: three 16-byte keyframes are one
// copy of 48 bytes.
template<class T>
ScriptingObject* NewValueArray(ScriptingObject* self, const char* className, const T* values, size_t count)
{
    // With a count of zero script gets an empty array, not null. The copy is then skipped, as
    // there is no first element whose address could be taken.
    ScriptingObject* array = scripting::NewManagedArray(SiblingClass(self, className), count);
    if (array != nullptr && count > 0)
        std::memcpy(scripting::ManagedArrayElementAddress(array, 0, sizeof(T)), values, count * sizeof(T));
    return array;
}

// --- VelmoEngine.AnimationCurve

void AnimationCurve_Init(ScriptingObject* self, ScriptingObject* keys)
{
    if (self == nullptr)
        return;
    // The curve is stored in the handle before the keys are looked at, so a null key array still
    // leaves a usable, empty curve that Cleanup will free.
    AnimationCurve* curve = VELMO_NEW(AnimationCurve, kMemAnimation)();
    *HandleSlot(self) = curve;
    if (keys == nullptr)
        return;
    const size_t count = scripting::GetManagedArrayLength(keys);
    // An empty array has no element to point at, so first stays null and the assign below covers
    // an empty range.
    const Keyframe* first = count > 0 ? static_cast<const Keyframe*>(scripting::ManagedArrayElementAddress(keys, 0, sizeof(Keyframe))) : nullptr;
    curve->m_Curve.assign(first, first + count);
    // Stripping comes before sorting because std::sort needs times that compare consistently,
    // which a NaN would not do.
    curve->StripInvalidKeys();
    curve->InvalidateCache();
    // Script may pass keys in any order: times 2, 0, 1 end up as 0, 1, 2. The sort is not stable,
    // so keys with equal times may change places. The cache is invalidated again afterwards
    // because the keys have moved.
    std::sort(curve->m_Curve.begin(), curve->m_Curve.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    curve->InvalidateCache();
}

void AnimationCurve_Cleanup(ScriptingObject* self)
{
    CleanupHandle<AnimationCurve>(self, kMemAnimation);
}

float AnimationCurve_Evaluate(ScriptingObject* self, float time)
{
    AnimationCurve* curve = GetRef<AnimationCurve>(self);
    return curve != nullptr ? curve->Evaluate(time) : 0.0f;
}

int32_t AnimationCurve_GetLength(ScriptingObject* self)
{
    AnimationCurve* curve = GetRef<AnimationCurve>(self);
    return curve != nullptr ? curve->GetKeyCount() : 0;
}

ScriptingObject* AnimationCurve_GetKeys(ScriptingObject* self)
{
    AnimationCurve* curve = GetRef<AnimationCurve>(self);
    if (curve == nullptr)
        return nullptr;
    // Script gets a copy, so changing the returned array does not change the curve.
    return NewValueArray(self, "Keyframe", curve->m_Curve.data(), curve->m_Curve.size());
}

// --- VelmoEngine.Gradient

void Gradient_Init(ScriptingObject* self)
{
    if (self != nullptr)
        *HandleSlot(self) = VELMO_NEW(Gradient, kMemScriptingNativeRuntime)();
}

void Gradient_Cleanup(ScriptingObject* self)
{
    CleanupHandle<Gradient>(self, kMemScriptingNativeRuntime);
}

void Gradient_Evaluate(ScriptingObject* self, float time, ColorRGBAf* value)
{
    if (Gradient* gradient = GetRef<Gradient>(self))
        *value = gradient->Evaluate(time);
}

// Converts the packed colour keys back to floats. A channel of 51 becomes 51 / 255 = 0.2, and a
// time of 13107 becomes 13107 / 65535 = 0.2.
ScriptingObject* Gradient_GetColorKeys(ScriptingObject* self)
{
    Gradient* gradient = GetRef<Gradient>(self);
    if (gradient == nullptr)
        return nullptr;
    GradientColorKey keys[Gradient::kMaxNumKeys];
    // Limits the count to the size of the local array, so the loop cannot write past its end.
    const int count = std::min<int>(gradient->m_NumColorKeys, Gradient::kMaxNumKeys);
    for (int i = 0; i < count; ++i)
    {
        const ColorRGBA32& word = gradient->m_Keys[i];
        // Alpha is fixed at 1 because the alpha byte of the same entry belongs to the alpha keys,
        // which have their own count and times. Colour key i and alpha key i share storage but are
        // otherwise unrelated.
        keys[i].color = ColorRGBAf(word.r / 255.0f, word.g / 255.0f, word.b / 255.0f, 1.0f);
        keys[i].time = gradient->m_ColorTimes[i] / 65535.0f;
    }
    return NewValueArray(self, "GradientColorKey", keys, count);
}

ScriptingObject* Gradient_GetAlphaKeys(ScriptingObject* self)
{
    Gradient* gradient = GetRef<Gradient>(self);
    if (gradient == nullptr)
        return nullptr;
    GradientAlphaKey keys[Gradient::kMaxNumKeys];
    const int count = std::min<int>(gradient->m_NumAlphaKeys, Gradient::kMaxNumKeys);
    for (int i = 0; i < count; ++i)
    {
        // Reads only the alpha byte of the shared entry and pairs it with m_AlphaTimes, not with
        // the colour times.
        keys[i].alpha = gradient->m_Keys[i].a / 255.0f;
        keys[i].time = gradient->m_AlphaTimes[i] / 65535.0f;
    }
    return NewValueArray(self, "GradientAlphaKey", keys, count);
}

// A key array the gradient takes, or null after logging why not.
template<class Key>
const Key* ValidKeys(ScriptingObject* keys, const char* kind, int& count)
{
    if (keys == nullptr)
    {
        ErrorStringFormat("SetKeys: Invalid input %sKey array", kind);
        return nullptr;
    }
    // Set before the limit is checked, so a caller can recognise an array that is too long by its
    // count. For a null array, count keeps the value the caller gave it.
    count = static_cast<int>(scripting::GetManagedArrayLength(keys));
    if (count > Gradient::kMaxNumKeys)
    {
        ErrorStringFormat("Max number of %s keys is %d (given %d)", std::strcmp(kind, "Color") == 0 ? "color" : "alpha",
                          static_cast<int>(Gradient::kMaxNumKeys), count);
        return nullptr;
    }
    return count > 0 ? static_cast<const Key*>(scripting::ManagedArrayElementAddress(keys, 0, sizeof(Key))) : nullptr;
}

void Gradient_SetColorKeys(ScriptingObject* self, ScriptingObject* keys)
{
    int count = 0;
    const GradientColorKey* valid = ValidKeys<GradientColorKey>(keys, "Color", count);
    // Repeats the two failure tests of ValidKeys instead of testing valid, so that an empty array
    // still reaches the gradient as null with a count of 0.
    if (keys == nullptr || count > Gradient::kMaxNumKeys)
        return;
    if (Gradient* gradient = GetRef<Gradient>(self))
        gradient->SetColorKeys(valid, count);
}

void Gradient_SetAlphaKeys(ScriptingObject* self, ScriptingObject* keys)
{
    int count = 0;
    const GradientAlphaKey* valid = ValidKeys<GradientAlphaKey>(keys, "Alpha", count);
    if (keys == nullptr || count > Gradient::kMaxNumKeys)
        return;
    if (Gradient* gradient = GetRef<Gradient>(self))
        gradient->SetAlphaKeys(valid, count);
}

// Both arrays are checked before the gradient is touched, so a bad alpha array does not leave new
// colours combined with old alphas. If the colour array fails, the alpha array is not examined and
// only one error is logged.
void Gradient_SetKeys(ScriptingObject* self, ScriptingObject* colorKeys, ScriptingObject* alphaKeys)
{
    int colorCount = 0;
    const GradientColorKey* colors = ValidKeys<GradientColorKey>(colorKeys, "Color", colorCount);
    if (colorKeys == nullptr || colorCount > Gradient::kMaxNumKeys)
        return;
    int alphaCount = 0;
    const GradientAlphaKey* alphas = ValidKeys<GradientAlphaKey>(alphaKeys, "Alpha", alphaCount);
    if (alphaKeys == nullptr || alphaCount > Gradient::kMaxNumKeys)
        return;
    if (Gradient* gradient = GetRef<Gradient>(self))
        gradient->SetKeys(colors, colorCount, alphas, alphaCount);
}

// --- VelmoEngine.RectOffset: left, right, top, bottom.

struct RectOffsetRecord
{
    // Whole numbers that may be set one at a time; nothing here keeps them positive or ordered.
    int32_t left, right, top, bottom;
};

void RectOffset_Init(ScriptingObject* self)
{
    if (self != nullptr)
        *HandleSlot(self) = VELMO_NEW(RectOffsetRecord, kMemScriptingNativeRuntime)(RectOffsetRecord{0, 0, 0, 0});
}

void RectOffset_Cleanup(ScriptingObject* self)
{
    CleanupHandle<RectOffsetRecord>(self, kMemScriptingNativeRuntime);
}

// Makes a getter and a setter for one field. The field's name is pasted into the function names,
// so left gives RectOffset_Get_left and RectOffset_Set_left. Renaming a field also renames the
// functions that kBindings lists.
#define RECT_OFFSET_FIELD(Field)                                           \
    int32_t RectOffset_Get_##Field(ScriptingObject* self)                  \
    {                                                                      \
        RectOffsetRecord* record = GetRef<RectOffsetRecord>(self);         \
        return record != nullptr ? record->Field : 0;                      \
    }                                                                      \
    void RectOffset_Set_##Field(ScriptingObject* self, int32_t value)      \
    {                                                                      \
        if (RectOffsetRecord* record = GetRef<RectOffsetRecord>(self))     \
            record->Field = value;                                         \
    }
RECT_OFFSET_FIELD(left)
RECT_OFFSET_FIELD(right)
RECT_OFFSET_FIELD(top)
RECT_OFFSET_FIELD(bottom)

int32_t RectOffset_GetHorizontal(ScriptingObject* self)
{
    RectOffsetRecord* record = GetRef<RectOffsetRecord>(self);
    // Computed on each call and not stored, so it follows every change to the fields: left 3 and
    // right 4 give 7.
    return record != nullptr ? record->left + record->right : 0;
}

int32_t RectOffset_GetVertical(ScriptingObject* self)
{
    RectOffsetRecord* record = GetRef<RectOffsetRecord>(self);
    return record != nullptr ? record->top + record->bottom : 0;
}

// The raw copies rely on these sizes: four floats of colour and one of time make 20 bytes, alpha
// and time make 8. The check covers size only, so a changed field order would compile and still
// mix up the values.
static_assert(sizeof(Keyframe) == 16 && sizeof(GradientColorKey) == 20 && sizeof(GradientAlphaKey) == 8,
              "the key records cross as script arrays");

// Init and Cleanup appear as a pair for each of the three classes, since script is what drives the
// lifetime of the records.
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationCurve::Init", AnimationCurve_Init),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationCurve::Cleanup", AnimationCurve_Cleanup),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationCurve::Evaluate", AnimationCurve_Evaluate),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationCurve::get_length", AnimationCurve_GetLength),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationCurve::GetKeys", AnimationCurve_GetKeys),
    VELMO_SCRIPT_BINDING("VelmoEngine.Gradient::Init", Gradient_Init),
    VELMO_SCRIPT_BINDING("VelmoEngine.Gradient::Cleanup", Gradient_Cleanup),
    VELMO_SCRIPT_BINDING("VelmoEngine.Gradient::INTERNAL_CALL_Evaluate", Gradient_Evaluate),
    VELMO_SCRIPT_BINDING("VelmoEngine.Gradient::get_colorKeys", Gradient_GetColorKeys),
    VELMO_SCRIPT_BINDING("VelmoEngine.Gradient::set_colorKeys", Gradient_SetColorKeys),
    VELMO_SCRIPT_BINDING("VelmoEngine.Gradient::get_alphaKeys", Gradient_GetAlphaKeys),
    VELMO_SCRIPT_BINDING("VelmoEngine.Gradient::set_alphaKeys", Gradient_SetAlphaKeys),
    VELMO_SCRIPT_BINDING("VelmoEngine.Gradient::SetKeys", Gradient_SetKeys),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::Init", RectOffset_Init),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::Cleanup", RectOffset_Cleanup),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::get_left", RectOffset_Get_left),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::set_left", RectOffset_Set_left),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::get_right", RectOffset_Get_right),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::set_right", RectOffset_Set_right),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::get_top", RectOffset_Get_top),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::set_top", RectOffset_Set_top),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::get_bottom", RectOffset_Get_bottom),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::set_bottom", RectOffset_Set_bottom),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::get_horizontal", RectOffset_GetHorizontal),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectOffset::get_vertical", RectOffset_GetVertical),
};
}

void RegisterCurveBindings()
{
    // Registers all three classes in one step, so none of them is available to script before this
    // call.
    RegisterScriptBindingTable(kBindings);
}
