/*
 * Turns a rotation curve into packed bit vectors and back, losing precision on the way.
 * Compression walks the keys of the source curve and fills the time, value and slope vectors,
 * which the transfer function then stores with the path and the two infinity modes. Decompression
 * first settles how many keys the stored counts and bytes can support, then decodes times, values
 * and slopes by key index. The two directions share unwritten layout rules: times are running
 * differences, and the slope count alone tells whether out slopes were stored.
 */
#include "Runtime/Meshes/CompressedAnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Six bits give 64 levels for a slope component.
constexpr int kSlopeBits = 6;
constexpr float kTimeUnitsPerSecond = 100.0f;

template<class T>
using TempArray = dynamic_array<T, kMemTempAlloc>;

// The comparison is exact: one key whose slopes differ in the slightest makes the whole curve
// store both sets.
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

    // Starting from 0 means that only negative times shift the curve. Keys at -0.5 and 1 s are
    // stored as 0 and 1.5 s, while a curve starting at 2 s keeps its offset.
    float earliest = 0.0f;
    for (const KeyframeQuaternion& key : keys)
        earliest = std::min(earliest, key.time);
    TempArray<uint32_t> differences(n);
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        // Each time is rounded down from its own value, not from the previous difference, so
        // rounding does not add up. Times 0, 0.255 and 0.505 s give 0, 25 and 50, stored as 0, 25,
        // 25.
        const float hundredths = std::floor((keys[i].time - earliest) * kTimeUnitsPerSecond);
        // The comparison is false for NaN too, so nothing negative or undefined reaches the
        // unsigned conversion.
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

    // Three keys store 12 floats when in and out slopes agree, otherwise 24: the in slopes of the
    // whole curve first, then the out slopes.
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
    // Times, values and slopes are decoded straight into the keys, a block of
    // keys at a time so that each block is written while it is in the cache.
    AnimationCurveQuaternion::Keyframes& keys = destination.m_Curve.m_Curve;
    // Whatever disagrees is reported in one error naming the path.
    core_string problems;
    // The stored bytes bound the counts before anything is sized by them.
    const bool readable = m_Times.IsReadable() && uint64_t(m_Values.m_NumItems) * 4 <= m_Values.m_Data.size();
    // The smaller count wins, so no key is left with a time but no value.
    size_t n = readable ? std::min(m_Times.m_NumItems, m_Values.m_NumItems) : 0;
    keys.resize(n);
    constexpr size_t kStackTimes = 256;
    uint32_t stackTimes[kStackTimes];
    TempArray<uint32_t> heapTimes;
    uint32_t* differences = stackTimes;
    if (n > kStackTimes)
    {
        heapTimes.resize(n);
        differences = heapTimes.data();
    }
    if (!readable || !m_Times.UnpackInts(differences, uint32_t(n)))
    {
        problems = "is corrupt; it is read without keys";
        n = 0;
        keys.clear();
    }
    else if (m_Times.m_NumItems != m_Values.m_NumItems)
        problems = FormatString("stores %u key times and %u key values; %u keys are read", m_Times.m_NumItems, m_Values.m_NumItems,
                                uint32_t(n));

    // Without the test for 0 keys an empty curve would pass as one with separate out slopes, since
    // 8 * 0 is 0.
    const bool separateOutSlopes = n != 0 && m_Slopes.m_NumItems == 8 * n;
    const bool slopesFit = m_Slopes.m_NumItems == 4 * n || m_Slopes.m_NumItems == 8 * n;
    // Both checks the slope reads make, up front: then no block fails.
    const bool slopesRead = slopesFit && m_Slopes.IsReadable();
    // An empty curve without slopes is in order and logs nothing.
    if (!slopesRead && (n != 0 || m_Slopes.m_NumItems != 0))
    {
        if (!problems.empty())
            problems += "; it ";
        problems += FormatString("stores %u slope values for %u keys; its slopes are read as 0", m_Slopes.m_NumItems, uint32_t(n));
    }
    if (!problems.empty())
        ErrorStringFormat("Compressed rotation curve '%s' %s", m_Path.c_str(), problems.c_str());

    constexpr size_t kBlock = 64;
    const uint32_t stride = sizeof(KeyframeQuaternion);
    const Quaternionf zero(0.0f, 0.0f, 0.0f, 0.0f);
    // The sum lives outside the block loop because a block's first difference continues from the
    // last key of the block before.
    uint32_t hundredths = 0;
    for (size_t first = 0; first < n; first += kBlock)
    {
        const size_t count = std::min(kBlock, n - first);
        KeyframeQuaternion* block = keys.data() + first;
        m_Values.UnpackQuaternions(&block->value, stride, uint32_t(first), uint32_t(count));
        if (slopesRead)
        {
            // The start is counted in floats. With 100 keys, the block at key 64 reads its in
            // slopes from 256 and its out slopes from 4 * (100 + 64) = 656.
            m_Slopes.UnpackFloats(&block->inSlope.x, 4, stride, uint32_t(4 * first), int(count));
            if (separateOutSlopes)
                m_Slopes.UnpackFloats(&block->outSlope.x, 4, stride, uint32_t(4 * (n + first)), int(count));
        }
        for (size_t i = 0; i < count; ++i)
        {
            hundredths += differences[first + i];
            KeyframeQuaternion& key = block[i];
            // Summing whole hundredths and scaling last keeps float error from growing along the
            // curve: 0, 25, 25 becomes 0, 0.25 and 0.5 s.
            key.time = float(hundredths) * 0.01f;
            if (!slopesRead)
                key.inSlope = zero;
            if (!slopesRead || !separateOutSlopes)
                key.outSlope = key.inSlope;
        }
    }
    destination.m_Curve.m_PreInfinity = m_PreInfinity;
    destination.m_Curve.m_PostInfinity = m_PostInfinity;
    // The keys were replaced directly in the array, so whatever the curve cached from the old ones
    // must go.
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
