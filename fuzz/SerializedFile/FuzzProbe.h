#pragma once
// The object class the fuzzer reads and the seed generator writes.
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Serialize/AnimationCurveTransfer.h"
#include "Runtime/Serialize/StreamingInfo.h"

// Fields of every kind the readers handle.
class FuzzProbe : public EditorExtension
{
    VELMO_OBJECT_CLASS(FuzzProbe, EditorExtension, 312, false);
    explicit FuzzProbe(MemoryLabel label) : EditorExtension(label) {}

    int32_t m_Number = 0;
    core_string m_Name;
    dynamic_array<float> m_Values;
    dynamic_array<core_string> m_Names;
    PPtr<Object> m_Ref;
    uint8_t m_Flag = 0;
    StreamingInfo m_Stream;
    dynamic_array<uint8_t> m_Blob;
    AnimationCurve m_Curve;
};

template<class TransferFunction>
void FuzzProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Number);
    TRANSFER(m_Name);
    TRANSFER(m_Values);
    TRANSFER(m_Names);
    TRANSFER(m_Ref);
    TRANSFER(m_Flag);
    transfer.Align();
    TRANSFER(m_Stream);
    uint32_t count = static_cast<uint32_t>(m_Blob.size());
    transfer.TransferTypeless(&count, "m_Blob");
    if (transfer.IsReading())
        m_Blob.resize(count);
    transfer.TransferTypelessData(count, m_Blob.data());
    transfer.Align();
    TRANSFER(m_Curve);
}


// Sets up the object model with FuzzProbe and Mesh registered.
void InitializeFuzzObjectModel();
