/*
 * Moves a muscle clip between its serialized form and memory, with one Transfer template per
 * record shared by the transfer kinds. TransferMuscleClip is the entry point: it transfers the
 * size, creates the root record in the clip's allocator when there is none, then transfers that
 * root, which leads down into the pose, goal, hand and clip records. The order of the lines in a
 * Transfer is the stored order, so moving one changes the data format.
 */
#include "Runtime/Kinetra/MuscleClip.h"

#include <algorithm>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Serialize/BlobTransfers.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace kinetra
{
ClipMuscleConstant::ClipMuscleConstant()
{
    // This array has no initializer in the header, so it is filled here. The fill value is -1
    // because 0 could be taken for a real index.
    std::fill(std::begin(m_IndexArray), std::end(m_IndexArray), -1);
}

ClipMuscleConstant* CreateClipMuscleConstant(kinetra::memory::Allocator& allocator)
{
    // The 16-byte alignment is what float4 demands of every record that contains one. The memory
    // belongs to the allocator, so the caller must not delete the result.
    void* memory = allocator.Allocate(sizeof(ClipMuscleConstant), 16);
    // Clears the bytes that no initializer writes, such as the 8 bytes of padding between
    // m_WeightR and m_HintT in each HumanGoal. It has to come before the placement new, or it
    // would wipe the defaults.
    std::memset(memory, 0, sizeof(ClipMuscleConstant));
    return ::new (memory) ClipMuscleConstant();
}

template<class TransferFunction>
void float4::Transfer(TransferFunction& transfer)
{
    TRANSFER(x);
    TRANSFER(y);
    TRANSFER(z);
    TRANSFER(w);
}

template<class TransferFunction>
void xform::Transfer(TransferFunction& transfer)
{
    TRANSFER(t);
    TRANSFER(q);
    TRANSFER(s);
}

template<class TransferFunction>
void HumanGoal::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_X);
    TRANSFER(m_WeightT);
    TRANSFER(m_WeightR);
    TRANSFER(m_HintT);
    TRANSFER(m_HintWeightT);
}

template<class TransferFunction>
void HandPose::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_GrabX);
    TRANSFER_STATIC_VECTOR(m_DoFArray);
    TRANSFER(m_Override);
    TRANSFER(m_CloseOpen);
    TRANSFER(m_InOut);
    TRANSFER(m_Grab);
}

template<class TransferFunction>
void HumanPose::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_RootX);
    TRANSFER(m_LookAtPosition);
    TRANSFER(m_LookAtWeight);
    TRANSFER_STATIC_VECTOR(m_GoalArray);
    TRANSFER(m_LeftHandPose);
    TRANSFER(m_RightHandPose);
    TRANSFER_STATIC_VECTOR(m_DoFArray);
    TRANSFER_STATIC_VECTOR(m_TDoFArray);
}

template<class TransferFunction>
void ValueConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_ID);
    TRANSFER(m_TypeID);
    TRANSFER(m_Type);
    TRANSFER(m_Index);
}

template<class TransferFunction>
void ValueArrayConstant::Transfer(TransferFunction& transfer)
{
    // m_Count has no line of its own: it travels with the array as the element count, and a read
    // sets both together.
    TRANSFER_OFFSET_ARRAY(m_ValueArray, m_Count);
}

template<class TransferFunction>
void ValueDelta::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Start);
    TRANSFER(m_Stop);
}

template<class TransferFunction>
void StreamedClip::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(data, dataSize);
    TRANSFER(curveCount);
}

template<class TransferFunction>
void DenseClip::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_FrameCount);
    TRANSFER(m_CurveCount);
    TRANSFER(m_SampleRate);
    TRANSFER(m_BeginTime);
    // m_SampleArraySize is transferred here as the array's count, so it is missing from the fields
    // above.
    TRANSFER_OFFSET_ARRAY(m_SampleArray, m_SampleArraySize);
}

template<class TransferFunction>
void ConstantClip::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(data, dataSize);
}

template<class TransferFunction>
void Clip::Transfer(TransferFunction& transfer)
{
    // The three curve stores are embedded in the Clip, whereas m_Binding is a separate record
    // reached through its pointer.
    TRANSFER(m_StreamedClip);
    TRANSFER(m_DenseClip);
    TRANSFER(m_ConstantClip);
    TRANSFER(m_Binding);
}

template<class TransferFunction>
void ClipMuscleConstant::Transfer(TransferFunction& transfer)
{
    // Declares the current layout. The version check at the end compares the stored version with
    // older ones, so a change to the fields needs a higher number here and a matching conversion
    // there.
    transfer.SetVersion(2);
    TRANSFER(m_DeltaPose);
    TRANSFER(m_StartX);
    TRANSFER(m_LeftFootStartX);
    TRANSFER(m_RightFootStartX);
    TRANSFER(m_AverageSpeed);
    TRANSFER(m_Clip);
    TRANSFER(m_StartTime);
    TRANSFER(m_StopTime);
    TRANSFER(m_OrientationOffsetY);
    TRANSFER(m_Level);
    TRANSFER(m_CycleOffset);
    TRANSFER(m_AverageAngularSpeed);
    TRANSFER_STATIC_VECTOR(m_IndexArray);
    TRANSFER_OFFSET_ARRAY(m_ValueArrayDelta, m_ValueArrayDeltaCount);
    TRANSFER_OFFSET_ARRAY(m_ValueArrayReferencePose, m_ValueArrayReferencePoseCount);
    TRANSFER(m_Mirror);
    TRANSFER(m_LoopTime);
    TRANSFER(m_LoopBlend);
    TRANSFER(m_LoopBlendOrientation);
    TRANSFER(m_LoopBlendPositionY);
    TRANSFER(m_LoopBlendPositionXZ);
    TRANSFER(m_KeepOriginalOrientation);
    TRANSFER(m_KeepOriginalPositionY);
    TRANSFER(m_KeepOriginalPositionXZ);
    TRANSFER(m_HeightFromFeet);
    // The run of bools can end off an aligned position, so padding is transferred before whatever
    // follows the record.
    transfer.Align();
    // The conversion must follow the field transfers because it reads m_LoopBlend. That field is
    // not cleared: a version 1 clip stored with m_LoopBlend true ends up with both m_LoopBlend and
    // m_LoopTime true. Transfers other than the safe read compile without this step.
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Version 1 kept the looping flag in m_LoopBlend.
        if (transfer.IsVersionSmallerOrEqual(1))
            m_LoopTime = m_LoopBlend;
    }
}

// The template bodies are visible only in this source file, so a record that others transfer
// directly needs a line here. ValueConstant, ValueDelta and the streamed, dense and constant clips
// have none, because the records that contain them instantiate them implicitly.
INSTANTIATE_TEMPLATE_TRANSFER(float4)
INSTANTIATE_TEMPLATE_TRANSFER(xform)
INSTANTIATE_TEMPLATE_TRANSFER(HumanGoal)
INSTANTIATE_TEMPLATE_TRANSFER(HandPose)
INSTANTIATE_TEMPLATE_TRANSFER(HumanPose)
INSTANTIATE_TEMPLATE_TRANSFER(Clip)
INSTANTIATE_TEMPLATE_TRANSFER(ValueArrayConstant)
INSTANTIATE_TEMPLATE_TRANSFER(ClipMuscleConstant)
}

namespace
{
// The blob in memory is its three fixed records (each at most 16 bytes of
// alignment away) and element arrays no larger than the bytes that store
// them (each array's stored count pays for its alignment).
constexpr uint64_t kMuscleClipRecordBytes =
    sizeof(kinetra::ClipMuscleConstant) + sizeof(kinetra::Clip) + sizeof(kinetra::ValueArrayConstant) + 3 * 16;

// The stored size is only the first block's size: a read reserves no more
// than the bytes left can fill, so a damaged size asks for no gigabytes.
template<class TransferFunction>
size_t MuscleClipReservation(TransferFunction& transfer, uint32_t muscleClipSize)
{
    // With a stored size of 4,000,000,000 and 1,000 bytes left to read, the result is 1,000 +
    // kMuscleClipRecordBytes. A stored size below that bound is used unchanged. Only reading
    // transfers have a cached reader to ask, hence the compile-time branch.
    if constexpr (TransferFunction::IsReading())
        return size_t(std::min<uint64_t>(muscleClipSize, transfer.GetCachedReader().GetBytesLeft() + kMuscleClipRecordBytes));
    else
        return muscleClipSize;
}
}

template<class TransferFunction>
void TransferMuscleClip(TransferFunction& transfer, kinetra::ClipMuscleConstant*& muscleClip, uint32_t& muscleClipSize,
                        kinetra::memory::ChainedAllocator& allocator)
{
    // The size goes first because the reservation below depends on it. It is transferred for every
    // kind of transfer, even those that skip the blob.
    transfer.Transfer(muscleClipSize, "m_MuscleClipSize");
    if constexpr (TransferFunction::IsTypeTreeTransfer())
    {
        // A type tree describes only the layout, so a default record on the stack is enough, and
        // neither muscleClip nor the allocator is touched. The field name must match the one used
        // for the real blob below.
        kinetra::ClipMuscleConstant scratch;
        transfer.Transfer(scratch, "m_MuscleClip");
    }
    else if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        // Remapping never gets here, since none of the blob's records can contain an object
        // reference (kMightContainPPtr is false). Writing does: a null muscleClip is then created
        // and written with its defaults, and the caller's pointer is set.
        if (muscleClip == nullptr)
        {
            // Reserving has to precede the creation so that the root record already comes out of
            // the reserved block.
            allocator.Reserve(MuscleClipReservation(transfer, muscleClipSize));
            muscleClip = kinetra::CreateClipMuscleConstant(allocator);
        }
        transfer.Transfer(*muscleClip, "m_MuscleClip");
    }
}

// One instantiation per transfer kind. The body is not in the header, so using a further kind
// elsewhere needs another line here.
template void TransferMuscleClip<WriteTransfer>(WriteTransfer&, kinetra::ClipMuscleConstant*&, uint32_t&, kinetra::memory::ChainedAllocator&);
template void TransferMuscleClip<ReadTransfer>(ReadTransfer&, kinetra::ClipMuscleConstant*&, uint32_t&, kinetra::memory::ChainedAllocator&);
template void TransferMuscleClip<ReadSwappedTransfer>(ReadSwappedTransfer&, kinetra::ClipMuscleConstant*&, uint32_t&, kinetra::memory::ChainedAllocator&);
template void TransferMuscleClip<RemapTransfer>(RemapTransfer&, kinetra::ClipMuscleConstant*&, uint32_t&, kinetra::memory::ChainedAllocator&);
template void TransferMuscleClip<TypeTreeTransfer>(TypeTreeTransfer&, kinetra::ClipMuscleConstant*&, uint32_t&, kinetra::memory::ChainedAllocator&);
template void TransferMuscleClip<SafeReadTransfer>(SafeReadTransfer&, kinetra::ClipMuscleConstant*&, uint32_t&, kinetra::memory::ChainedAllocator&);
