/*
 * Turns a requested input value into the one a procedural material stores and tells the caller
 * what the change entails. SetSubstanceInputValue first replaces non-finite numbers, then adjusts
 * the value by its enumeration list or by its component count and kind, and finally compares it
 * with the stored one. A change is recorded as flags on the input and, for materials that cache
 * their outputs, on the record as well.
 */
#include "Runtime/ProceduralMaterials/ProceduralMaterialData.h"

#include <cmath>

#include "Runtime/Logging/LogAssert.h"

int SubstanceComponentCount(int internalType)
{
    if (internalType >= 0 && internalType <= 3)
        return internalType + 1;
    if (internalType == 4)
        return 1;
    // Kinds 8 to 10 hold two to four components, so kind 9 gives 9 - 6 = 3.
    if (internalType >= 8 && internalType <= 10)
        return internalType - 6;
    return 0;
}

bool IsSubstanceIntegerKind(int internalType)
{
    return internalType == 4 || (internalType >= 8 && internalType <= 10);
}

SubstanceInput* ProceduralMaterialData::FindInput(const std::string& name)
{
    for (SubstanceInput& input : inputs)
        if (input.name == name)
            return &input;
    return nullptr;
}

void ProceduralMaterialData::MarkEveryInput(uint32_t inputFlags)
{
    for (SubstanceInput& input : inputs)
        input.flags |= inputFlags;
}

namespace
{
// Largest float below 2^31, so the conversion to int32 is defined.
constexpr float kMaxInt32Float = 2147483520.0f;
// -2^31 is exactly a float, so this bound needs no step inward; 2^31 - 1 is not and would round up
// to 2^31.
constexpr float kMinInt32Float = -2147483648.0f;

float WholeNumber(float v)
{
    float whole = std::trunc(v + 0.5f);
    return whole < kMinInt32Float ? kMinInt32Float : whole > kMaxInt32Float ? kMaxInt32Float : whole;
}

float ClampToInt32(float v)
{
    return v < kMinInt32Float ? kMinInt32Float : v > kMaxInt32Float ? kMaxInt32Float : v;
}
} // namespace

InputChange SetSubstanceInputValue(ProceduralMaterialData& data, SubstanceInput& input, const SubstanceValue& requested)
{
    InputChange result;
    SubstanceValue value = requested;
    const int components = SubstanceComponentCount(input.internalType);
    bool reported = false;
    // Checks four components even when the kind uses fewer, because the enumeration branch reads
    // scalar[0] whatever the component count is.
    for (int c = 0; c < 4; ++c)
        if (!std::isfinite(value.scalar[c]))
        {
            if (c < components && !reported)
            {
                ErrorStringFormat("Substance input %s: value is not a finite number, keeping %g", input.name.c_str(),
                                  double(input.value.scalar[c]));
                reported = true;
            }
            value.scalar[c] = input.value.scalar[c];
        }

    if (input.type == kSubstanceEnum && !input.enumValues.empty())
    {
        // Clamped before the cast, since converting an out-of-range float to int is undefined.
        // With listed values 1, 2 and 5, a request for 3 falls back to 1, the first entry.
        int chosen = int(ClampToInt32(value.scalar[0]));
        bool listed = false;
        for (const SubstanceEnumItem& item : input.enumValues)
            listed |= item.value == chosen;
        value.scalar[0] = float(listed ? chosen : input.enumValues[0].value);
    }
    else
    {
        const bool integer = IsSubstanceIntegerKind(input.internalType);
        for (int c = 0; c < components; ++c)
        {
            float& v = value.scalar[c];
            if (integer)
            {
                v = WholeNumber(v);
                if (input.flags & kInputClamp)
                {
                    // The limits drop their fraction toward zero, so 0.5 to 3.7 acts as 0 to 3.
                    // The default limits of about 3.4e38 either way become the int32 bounds.
                    float lo = std::trunc(ClampToInt32(input.minimum)), hi = std::trunc(ClampToInt32(input.maximum));
                    v = v < lo ? lo : v > hi ? hi : v;
                }
            }
            else if (input.flags & kInputClamp)
                v = v < input.minimum ? input.minimum : v > input.maximum ? input.maximum : v;
        }
    }

    if (input.type == kSubstanceTexture)
    {
        input.value.texture = value.texture;
        result.changed = true;
    }
    else
    {
        // Components past the count are neither compared nor copied, so a kind with a count of 0
        // reports no change.
        for (int c = 0; c < components; ++c)
            if (input.value.scalar[c] != value.scalar[c])
                result.changed = true;
        if (result.changed)
            for (int c = 0; c < components; ++c)
                input.value.scalar[c] = value.scalar[c];
    }

    if (result.changed)
    {
        input.flags |= kInputChanged;
        // With cached outputs, one changed value marks the whole set of inputs for applying, not
        // just this one.
        if (data.CachesOutputs())
        {
            data.flags |= kProceduralCacheBypassed | kProceduralApplyEverything;
            data.MarkEveryInput(kInputMustApply);
        }
    }
    // Independent of result.changed: setting the same seed again also ends the fixed state. The
    // flag is cleared here, so the next such call leaves invalidatesLink false.
    if ((data.flags & kProceduralConstSizeAndSeed) && (input.name == "$outputsize" || input.name == "$randomseed"))
    {
        data.flags &= ~uint32_t(kProceduralConstSizeAndSeed);
        result.invalidatesLink = true;
    }
    return result;
}
