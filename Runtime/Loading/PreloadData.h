#pragma once
// PreloadData (class 150): the assets a scene needs read before its own
// objects, stored as the object with path ID 1 of the scene's shared-assets
// file, and the names of the asset bundles they may come from.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Utilities/ConstantString.h"

typedef dynamic_array<PPtr<Object>, kMemBaseObject> PPtrArray;
typedef dynamic_array<ConstantString, kMemBaseObject> ConstantStringArray;

// An array of names kept as ConstantStrings, stored as a vector of strings.
// Reading sets the array to the stored count; each name is assigned under the
// string label (common strings point into the common buffer). The remap back
// end does not visit it; a type-checked read of a missing field keeps it.
template<class TransferFunction>
void TransferConstantStringArray(TransferFunction& transfer, ConstantStringArray& names, const char* fieldName)
{
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        dynamic_array<core_string, kMemTempAlloc> texts;
        texts.reserve(names.size());
        for (const ConstantString& name : names)
            texts.push_back(core_string(name.c_str()));
        transfer.Transfer(texts, fieldName);
        if constexpr (TransferFunction::IsReading())
        {
            names.resize(texts.size());
            for (size_t i = 0; i < texts.size(); ++i)
            {
                if (!(names[i] == texts[i].c_str()))
                    names[i].Assign(texts[i].c_str(), kMemString);
            }
        }
    }
}

class PreloadData : public NamedObject
{
    VELMO_OBJECT_CLASS(PreloadData, NamedObject, kClassPreloadData, false);

    explicit PreloadData(MemoryLabel label) : NamedObject(label) {}
    bool ClassTrait() const override { return true; }

    const PPtrArray& GetAssets() const { return m_Assets; }
    PPtrArray& GetAssets() { return m_Assets; }
    const ConstantStringArray& GetDependencies() const { return m_Dependencies; }
    ConstantStringArray& GetDependencies() { return m_Dependencies; }

private:
    PPtrArray m_Assets;
    ConstantStringArray m_Dependencies;
};

template<class TransferFunction>
void PreloadData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Assets);
    TransferConstantStringArray(transfer, m_Dependencies, "m_Dependencies");
}

// Registers PreloadData (and NamedObject first when needed) with the class
// registry's start-up list.
void RegisterLoadingClassCallbacks();
