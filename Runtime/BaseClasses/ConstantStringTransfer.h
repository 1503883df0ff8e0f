#pragma once
// A ConstantString field stored as a "string": written from its text, read
// through a temporary and assigned under the read label when it changed (a
// field the stored data lacks leaves the current text).
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/SerializeTypes.h"
#include "Runtime/Utilities/ConstantString.h"

template<class TransferFunction>
void TransferConstantString(TransferFunction& transfer, ConstantString& value, const char* name,
                            MemoryLabel readLabel, FieldMetaFlags flags = kNoFieldFlags)
{
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return; // a text holds no references
    else
    {
        core_string text(value.c_str());
        transfer.Transfer(text, name, flags);
        if constexpr (TransferFunction::IsReading())
        {
            if (!(value == text.c_str()))
                value.Assign(text.c_str(), readLabel);
        }
    }
}
