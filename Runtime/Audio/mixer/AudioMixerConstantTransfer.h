/*
 * Each Transfer method names its fields in stored order, so the sequence of calls is itself the
 * format and a reordered line changes the layout. AudioMixerConstant is the root, and its groups,
 * effects and snapshots have Transfer methods of their own.
 */
#pragma once
// The stored form of the mixer constant, run by every transfer back end:
// each array a 32-bit count then its elements, arrays that share a count
// stored with it each, name buffers padded to 4 bytes.
#include "Runtime/Audio/mixer/AudioMixerConstant.h"
#include "Runtime/Serialize/BlobTransfers.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace AudioMixerRuntime
{
template<class TransferFunction>
void GroupConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(parentConstantIndex);
    TRANSFER(volumeIndex);
    TRANSFER(pitchIndex);
    TRANSFER(mute);
    TRANSFER(solo);
    TRANSFER(bypassEffects);
    // Pads after the flags so that the next group's fields start aligned.
    transfer.Align();
}

template<class TransferFunction>
void EffectConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(type);
    TRANSFER(groupConstantIndex);
    TRANSFER(sendTargetEffectIndex);
    TRANSFER(wetMixLevelIndex);
    TRANSFER(prevEffectIndex);
    TRANSFER(bypass);
    // The padding comes before the parameter array, not at the end of the record, so that the
    // array's count is aligned.
    transfer.Align();
    TRANSFER_OFFSET_ARRAY(parameterIndices, parameterCount);
}

template<class TransferFunction>
void SnapshotConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(nameHash);
    TRANSFER_OFFSET_ARRAY(values, valueCount);
    TRANSFER_OFFSET_ARRAY(transitionTypes, transitionCount);
    // Runs parallel to transitionTypes: entry k there is the curve for the parameter named by
    // entry k here.
    TRANSFER_SHARED_OFFSET_ARRAY(transitionIndices, transitionCount);
}

template<class TransferFunction>
void AudioMixerConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(groups, groupCount);
    TRANSFER_SHARED_OFFSET_ARRAY(groupGUIDs, groupCount);
    TRANSFER_OFFSET_ARRAY(effects, effectCount);
    TRANSFER_SHARED_OFFSET_ARRAY(effectGUIDs, effectCount);
    TRANSFER(numSideChainBuffers);
    TRANSFER_OFFSET_ARRAY(snapshots, snapshotCount);
    TRANSFER_SHARED_OFFSET_ARRAY(snapshotGUIDs, snapshotCount);
    TRANSFER_OFFSET_ARRAY(groupNameBuffer, groupNameBufferSize);
    // A name buffer can end at any byte; one of 5 bytes needs 3 more before the next count.
    transfer.Align();
    TRANSFER_OFFSET_ARRAY(snapshotNameBuffer, snapshotNameBufferSize);
    transfer.Align();
    TRANSFER_OFFSET_ARRAY(pluginEffectNameBuffer, pluginEffectNameBufferSize);
    transfer.Align();
    TRANSFER_OFFSET_ARRAY(exposedParameterNames, exposedCount);
    TRANSFER_SHARED_OFFSET_ARRAY(exposedParameterIndices, exposedCount);
}
}
