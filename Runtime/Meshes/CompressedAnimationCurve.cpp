#include "Runtime/Meshes/CompressedAnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
constexpr int kSlopeBits = 6;
constexpr float kTimeUnitsPerSecond = 100.0f;

template<class T>
using TempArray = dynamic_array<T, kMemTempAlloc>;

bool SameSlope(const Quaternionf& a, const Quaternionf& b)
{
    // A NaN component makes the slopes differ.
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
}

void CompressedAnimationCurve::CompressQuaternionCurve(const QuaternionCurve& source)
{
    const AnimationCurveQuaternion::Keyframes& keys = source.m_Curve.m_Curve;
    const uint32_t n = uint32_t(keys.size());

    float earliest = 0.0f;
    for (const KeyframeQuaternion& key : keys)
        earliest = std::min(earliest, key.time);
    TempArray<uint32_t> differences(n);
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float hundredths = std::floor((keys[i].time - earliest) * kTimeUnitsPerSecond);
        const uint32_t h = hundredths > 0.0f ? uint32_t(hundredths) : 0u;
        differences[i] = h - previous;
        previous = h;
    }
    m_Times.PackInts(differences.data(), n);

    TempArray<Quaternionf> values(n);
    bool sameSlopes = true;
    for (uint32_t i = 0; i < n; ++i)
    {
        values[i] = keys[i].value;
        sameSlopes = sameSlopes && SameSlope(keys[i].inSlope, keys[i].outSlope);
    }
    m_Values.PackQuaternions(values.data(), n);

    TempArray<Quaternionf> slopes(sameSlopes ? n : 2 * n);
    for (uint32_t i = 0; i < n; ++i)
    {
        slopes[i] = keys[i].inSlope;
        if (!sameSlopes)
            slopes[n + i] = keys[i].outSlope;
    }
    m_Slopes.PackFloats(reinterpret_cast<const float*>(slopes.data()), 1, 4, uint32_t(slopes.size()) * 4, kSlopeBits, false);

    m_PreInfinity = source.m_Curve.m_PreInfinity;
    m_PostInfinity = source.m_Curve.m_PostInfinity;
    m_Path = source.m_Path;
}

void CompressedAnimationCurve::DecompressQuaternionCurve(QuaternionCurve& destination) const
{
    // Whatever disagrees is reported in one error naming the path.
    core_string problems;
    TempArray<uint32_t> differences(m_Times.m_NumItems);
    TempArray<Quaternionf> values(m_Values.m_NumItems);
    if (!m_Times.UnpackInts(differences.data()) || !m_Values.UnpackQuaternions(values.data()))
    {
        problems = "is corrupt; it is read without keys";
        differences.clear();
        values.clear();
    }
    else if (differences.size() != values.size())
        problems = FormatString("stores %u key times and %u key values; %u keys are read", uint32_t(differences.size()),
                                uint32_t(values.size()), uint32_t(std::min(differences.size(), values.size())));
    const size_t n = std::min(differences.size(), values.size());

    TempArray<float> slopes(m_Slopes.m_NumItems);
    const bool slopesFit = m_Slopes.m_NumItems == 4 * n || m_Slopes.m_NumItems == 8 * n;
    if (!slopesFit || !m_Slopes.UnpackFloats(slopes.data(), 1, 4, 0, -1))
    {
        if (n != 0 || m_Slopes.m_NumItems != 0)
        {
            if (!problems.empty())
                problems += "; it ";
            problems += FormatString("stores %u slope values for %u keys; its slopes are read as 0", m_Slopes.m_NumItems, uint32_t(n));
        }
        slopes.assign(8 * n, 0.0f);
    }
    if (!problems.empty())
        ErrorStringFormat("Compressed rotation curve '%s' %s", m_Path.c_str(), problems.c_str());
    const bool separateOutSlopes = slopes.size() == 8 * n;

    AnimationCurveQuaternion::Keyframes& keys = destination.m_Curve.m_Curve;
    keys.resize(n);
    uint32_t hundredths = 0;
    for (size_t i = 0; i < n; ++i)
    {
        hundredths += differences[i];
        KeyframeQuaternion& key = keys[i];
        key.time = float(hundredths) * 0.01f;
        key.value = values[i];
        std::memcpy(&key.inSlope, &slopes[4 * i], sizeof(Quaternionf));
        std::memcpy(&key.outSlope, &slopes[(separateOutSlopes ? 4 * n : 0) + 4 * i], sizeof(Quaternionf));
    }
    destination.m_Curve.m_PreInfinity = m_PreInfinity;
    destination.m_Curve.InvalidateCache();
    destination.m_Curve.m_PostInfinity = m_PostInfinity;
    destination.m_Curve.InvalidateCache();
    destination.m_Path = m_Path;
}

template<class TransferFunction>
void CompressedAnimationCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Path);
    TRANSFER(m_Times);
    TRANSFER(m_Values);
    TRANSFER(m_Slopes);
    TRANSFER(m_PreInfinity);
    TRANSFER(m_PostInfinity);
}

INSTANTIATE_TEMPLATE_TRANSFER(CompressedAnimationCurve)
