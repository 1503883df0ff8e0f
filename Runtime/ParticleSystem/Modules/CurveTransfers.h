#pragma once
// Stored forms of the gradient types the particle modules hold (curves use the
// engine's one curve body), and the transfer bodies of MinMaxCurve and
// MinMaxGradient. Include it only in the .cpp files that instantiate
// transfers.
#include <algorithm>
#include <cstring>

#include "Runtime/ParticleSystem/Modules/MinMaxCurve.h"
#include "Runtime/Serialize/AnimationCurveTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTypes.h"

namespace ParticleTransferDetail
{
// A packed colour word "rgba" (type-tree flag 1) inside a "ColorRGBA" node of
// version 2; its four bytes keep their order in either stream byte order.
struct PackedColor
{
    uint32_t& word;
    static const char* GetTypeString() { return "ColorRGBA"; }
    static constexpr bool kMightContainPPtr = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        uint32_t v = word;
        if (transfer.ConvertEndianess())
            v = Swap(v);
        transfer.Transfer(v, "rgba", FieldMetaFlags(1));
        if (transfer.ConvertEndianess())
            v = Swap(v);
        word = v;
    }
    static uint32_t Swap(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }
};
}

template<>
struct SerializeExternal<Gradient>
{
    static const char* GetTypeString() { return "GradientNEW"; }
    template<class TransferFunction>
    static void Transfer(Gradient& gradient, TransferFunction& transfer)
    {
        static const char* const kKeys[] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kColorTimes[] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimes[] = {"atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7"};
        for (int i = 0; i < Gradient::kMaxNumKeys; ++i)
        {
            uint32_t word = gradient.m_Keys[i].GetUInt32();
            ParticleTransferDetail::PackedColor color{word};
            transfer.Transfer(color, kKeys[i]);
            gradient.m_Keys[i] = ColorRGBA32::FromUInt32(word);
        }
        for (int i = 0; i < Gradient::kMaxNumKeys; ++i)
            transfer.Transfer(gradient.m_ColorTimes[i], kColorTimes[i]);
        for (int i = 0; i < Gradient::kMaxNumKeys; ++i)
            transfer.Transfer(gradient.m_AlphaTimes[i], kAlphaTimes[i]);
        transfer.Transfer(gradient.m_NumColorKeys, "m_NumColorKeys");
        transfer.Transfer(gradient.m_NumAlphaKeys, "m_NumAlphaKeys");
        transfer.Align();
        if (transfer.IsReading())
        {
            // Fewer than two keys are repaired; more than the tables hold
            // would be read past them, so they are cut.
            gradient.ValidateColorKeys();
            gradient.ValidateAlphaKeys();
            gradient.m_NumColorKeys = std::min<uint8_t>(gradient.m_NumColorKeys, Gradient::kMaxNumKeys);
            gradient.m_NumAlphaKeys = std::min<uint8_t>(gradient.m_NumAlphaKeys, Gradient::kMaxNumKeys);
        }
    }
};

template<class TransferFunction>
void MinMaxCurve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(scalar, "scalar");
    transfer.Transfer(maxCurve, "maxCurve");
    transfer.Transfer(minCurve, "minCurve");
    transfer.Transfer(minMaxState, "minMaxState");
    transfer.Align();
    if (transfer.IsReading())
        RebuildFastCurves();
}

template<class TransferFunction>
void MinMaxGradient::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(maxGradient, "maxGradient");
    transfer.Transfer(minGradient, "minGradient");
    ParticleTransferDetail::PackedColor minPacked{minColor};
    transfer.Transfer(minPacked, "minColor");
    ParticleTransferDetail::PackedColor maxPacked{maxColor};
    transfer.Transfer(maxPacked, "maxColor");
    transfer.Transfer(minMaxState, "minMaxState");
    transfer.Align();
}
