#pragma once
// A vector field followed by padding to the next multiple of 4 bytes. In the
// type tree the padding belongs to the field's "Array" node (align-after),
// and the field itself is marked as having a child that aligns, the shape
// strings have.
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTypes.h"

template<class TransferFunction, class Vector>
void TransferAlignedArray(TransferFunction& transfer, Vector& data, const char* name, FieldMetaFlags flags = kNoFieldFlags)
{
    if constexpr (TransferFunction::IsTypeTreeTransfer())
    {
        transfer.BeginField(name, GetSerializeTypeName<Vector>(), &data, flags);
        transfer.TransferSTLStyleArray(data);
        transfer.Align();
        transfer.EndField();
    }
    else
    {
        transfer.Transfer(data, name, flags);
        transfer.Align();
    }
}
