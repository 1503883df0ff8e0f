#pragma once
// The stored form of keyframed curves: "AnimationCurve" (node version 2) with
// m_Curve, a vector of "Keyframe" (time, value, inSlope, outSlope), then
// m_PreInfinity, m_PostInfinity and m_RotationOrder. Float keys take 16
// bytes; vector and rotation keys store Vector3f or Quaternionf values and
// slopes, whose nodes carry meta flag 0x200000. Every read invalidates both
// evaluation caches.
#include <cstdint>
#include <type_traits>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctionsFwd.h"

template<class T>
struct SerializeExternal<KeyframeTpl<T>>
{
    static const char* GetTypeString() { return "Keyframe"; }
    // Every stored key takes its time and three values: counts the bytes
    // left cannot hold are refused before the key array is sized.
    static constexpr uint64_t kMinimumSerializedSize = sizeof(float) + 3 * sizeof(T);

    template<class TransferFunction>
    static void Transfer(KeyframeTpl<T>& key, TransferFunction& transfer)
    {
        constexpr FieldMetaFlags kValueFlags = std::is_same_v<T, float> ? kNoFieldFlags : FieldMetaFlags(0x200000);
        transfer.Transfer(key.time, "time");
        transfer.Transfer(key.value, "value", kValueFlags);
        transfer.Transfer(key.inSlope, "inSlope", kValueFlags);
        transfer.Transfer(key.outSlope, "outSlope", kValueFlags);
    }
};

template<class T>
struct SerializeExternal<AnimationCurveTpl<T>>
{
    static const char* GetTypeString() { return "AnimationCurve"; }

    template<class TransferFunction>
    static void Transfer(AnimationCurveTpl<T>& curve, TransferFunction& transfer)
    {
        typedef KeyframeTpl<T> Key;
        transfer.SetVersion(2);
        constexpr bool kPacked = sizeof(Key) == sizeof(float) * (1 + 3 * sizeof(T) / sizeof(float));
        if constexpr (std::is_same_v<TransferFunction, ReadTransfer> && kPacked)
        {
            // Native keys are read as one block.
            int32_t count = 0;
            transfer.TransferBasicData(count);
            const uint64_t bytesLeft = transfer.GetCachedReader().GetBytesLeft();
            if (count < 0 || uint64_t(count) * sizeof(Key) > bytesLeft)
            {
                if (count != 0)
                    transfer.GetCachedReader().ReportCorruption();
                count = 0;
            }
            curve.m_Curve.resize(size_t(count));
            if (count > 0)
                transfer.GetCachedReader().Read(curve.m_Curve.data(), size_t(count) * sizeof(Key));
        }
        else
            transfer.Transfer(curve.m_Curve, "m_Curve", 1);
        transfer.Transfer(curve.m_PreInfinity, "m_PreInfinity", 1);
        transfer.Transfer(curve.m_PostInfinity, "m_PostInfinity", 1);
        transfer.Transfer(curve.m_RotationOrder, "m_RotationOrder", 1);
        if constexpr (TransferFunction::IsReading())
            curve.InvalidateCache();
    }
};
