#pragma once
// The base of every asset: an Object with a serialized name, m_Name.
#include "Runtime/BaseClasses/ConstantStringTransfer.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Utilities/ConstantString.h"

class NamedObject : public EditorExtension
{
    VELMO_OBJECT_CLASS(NamedObject, EditorExtension, kClassNamedObject, true);

    explicit NamedObject(MemoryLabel label) : EditorExtension(label) {}

    const char* GetName() const override { return m_Name.c_str(); }
    // Same text: nothing changes. Otherwise stored under the object's label.
    void SetName(const char* name) override;

protected:
    ConstantString m_Name;
};

template<class TransferFunction>
void NamedObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConstantString(transfer, m_Name, "m_Name", kMemString);
}
