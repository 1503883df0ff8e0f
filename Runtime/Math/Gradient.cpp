/*
 * Stores colour and alpha keys as small integers and blends between them with integer arithmetic.
 * The setters quantise the keys, sort them by time, store the count and then repair a count below
 * two. Evaluate clamps the time to the key range, finds the segment and blends, with colour and
 * alpha on separate timelines. BuildPackedTable samples Evaluate at each distinct key time.
 */
#include "Runtime/Math/Gradient.h"

#include <algorithm>
#include <cmath>

namespace
{
uint16_t QuantizeTime(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    // NaN fails every comparison and so passes through the clamp; it is caught here before the
    // integer cast.
    if (!(t == t))
        t = 0.0f;
    // Rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768.
    return (uint16_t)std::floor(t * 65535.0f + 0.5f);
}

uint8_t QuantizeChannel(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    if (!(v == v))
        v = 0.0f;
    return (uint8_t)std::floor(v * 255.0f + 0.5f);
}

// Index k of the segment [times[k], times[k + 1]] holding t, and the weight
// 0..256 of key k + 1. t must already lie within [times[0], times[count-1]].
void FindSegment(const uint16_t* times, int count, uint32_t t, int& k, uint32_t& weight)
{
    k = 0;
    // The first test keeps k + 1 a valid index. The strict comparison leaves a time equal to a key
    // in the segment ending there: for keys 0, 100, 200 and t = 100, k is 0 and the weight is 256.
    while (k + 2 < count && times[k + 1] < t)
        ++k;
    uint32_t d = uint32_t(times[k + 1]) - times[k];
    // Keys at the same time, or out of order, would otherwise give a zero or wrapped divisor.
    if (times[k + 1] <= times[k])
        d = 1;
    // t - times[k] is at most 65535, so the shift by 16 still fits in 32 bits.
    weight = (((t - times[k]) << 16) / d) >> 8;
}
}

Gradient::Gradient()
{
    for (int i = 0; i < kMaxNumKeys; ++i)
    {
        m_Keys[i] = ColorRGBA32(0, 0, 0, 0);
        m_ColorTimes[i] = 0;
        m_AlphaTimes[i] = 0;
    }
    m_Keys[0] = m_Keys[1] = ColorRGBA32(255, 255, 255, 255);
    m_ColorTimes[1] = 65535;
    m_AlphaTimes[1] = 65535;
    m_NumColorKeys = 2;
    m_NumAlphaKeys = 2;
}

void Gradient::SetColorKeys(const GradientColorKey* keys, int count)
{
    count = std::clamp(count, 0, (int)kMaxNumKeys);
    for (int i = 0; i < count; ++i)
    {
        // The alpha byte is left alone because it belongs to the alpha key of the same index.
        m_Keys[i].r = QuantizeChannel(keys[i].color.r);
        m_Keys[i].g = QuantizeChannel(keys[i].color.g);
        m_Keys[i].b = QuantizeChannel(keys[i].color.b);
        m_ColorTimes[i] = QuantizeTime(keys[i].time);
    }
    // Gnome sort: stable, and the lists are at most 8 long.
    for (int i = 0; i + 1 < count;)
    {
        if (m_ColorTimes[i + 1] < m_ColorTimes[i])
        {
            // Swapped channel by channel, since swapping whole entries would also reorder the
            // alpha keys.
            std::swap(m_Keys[i].r, m_Keys[i + 1].r);
            std::swap(m_Keys[i].g, m_Keys[i + 1].g);
            std::swap(m_Keys[i].b, m_Keys[i + 1].b);
            std::swap(m_ColorTimes[i], m_ColorTimes[i + 1]);
            if (i > 0)
                --i;
        }
        else
        {
            ++i;
        }
    }
    m_NumColorKeys = (uint8_t)count;
    ValidateColorKeys();
}

void Gradient::SetAlphaKeys(const GradientAlphaKey* keys, int count)
{
    count = std::clamp(count, 0, (int)kMaxNumKeys);
    for (int i = 0; i < count; ++i)
    {
        m_Keys[i].a = QuantizeChannel(keys[i].alpha);
        m_AlphaTimes[i] = QuantizeTime(keys[i].time);
    }
    // Same sort as for the colours, moving only the alpha byte and its time.
    for (int i = 0; i + 1 < count;)
    {
        if (m_AlphaTimes[i + 1] < m_AlphaTimes[i])
        {
            std::swap(m_Keys[i].a, m_Keys[i + 1].a);
            std::swap(m_AlphaTimes[i], m_AlphaTimes[i + 1]);
            if (i > 0)
                --i;
        }
        else
        {
            ++i;
        }
    }
    m_NumAlphaKeys = (uint8_t)count;
    ValidateAlphaKeys();
}

void Gradient::SetKeys(const GradientColorKey* colorKeys, int colorCount, const GradientAlphaKey* alphaKeys, int alphaCount)
{
    SetColorKeys(colorKeys, colorCount);
    SetAlphaKeys(alphaKeys, alphaCount);
}

void Gradient::ValidateColorKeys()
{
    if (m_NumColorKeys >= 2)
        return;
    // A single key becomes a constant colour over the whole range. With a count of zero, whatever
    // colour m_Keys[0] already held is used.
    m_NumColorKeys = 2;
    m_Keys[1].r = m_Keys[0].r;
    m_Keys[1].g = m_Keys[0].g;
    m_Keys[1].b = m_Keys[0].b;
    m_ColorTimes[0] = 0;
    m_ColorTimes[1] = 65535;
}

void Gradient::ValidateAlphaKeys()
{
    if (m_NumAlphaKeys >= 2)
        return;
    m_NumAlphaKeys = 2;
    m_Keys[1].a = m_Keys[0].a;
    m_AlphaTimes[0] = 0;
    m_AlphaTimes[1] = 65535;
}

ColorRGBA32 Gradient::Evaluate(uint32_t time) const
{
    uint32_t result = 0xFFFFFFFFu;
    // A stored gradient may carry a count above 8; never read past the keys.
    int colorCount = std::min<int>(m_NumColorKeys, kMaxNumKeys);
    int alphaCount = std::min<int>(m_NumAlphaKeys, kMaxNumKeys);

    if (colorCount >= 2)
    {
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires, even if stored times are unsorted.
        uint32_t t = std::clamp<uint32_t>(time, m_ColorTimes[0], std::max(m_ColorTimes[0], m_ColorTimes[colorCount - 1]));
        int k;
        uint32_t w;
        FindSegment(m_ColorTimes, colorCount, t, k, w);
        uint32_t c0 = m_Keys[k].GetUInt32();
        uint32_t c1 = m_Keys[k + 1].GetUInt32();
        // Red and blue blended together in one word, green and alpha in another.
        // Wider than 32 bits so the signed product cannot overflow; only
        // bits below 32 of the sums are read.
        int64_t rb = (((int64_t)(c1 & 0x00FF00FF) - (int64_t)(c0 & 0x00FF00FF)) * (int64_t)w) >> 8;
        uint32_t red = (c0 + (uint32_t)rb) & 0xFF;
        // A negative red difference borrows from the blue field. Adding the combined word of c0
        // pays that back before blue is extracted.
        uint32_t blue = (((c0 & 0x00FF00FF) + (uint32_t)rb) >> 16) & 0xFF;
        // Green and alpha are moved down 8 bits, and the multiplication by a weight of up to 256
        // moves them back up, so no shift follows. Green 0 to 255 at weight 128 gives 32640, whose
        // bits 8-15 are 127. Unsigned wraparound cancels in the sum.
        uint32_t g = (c0 & 0xFF00FF00) + w * (((c1 >> 8) & 0x00FF00FF) - ((c0 >> 8) & 0x00FF00FF));
        uint32_t green = (g >> 8) & 0xFF;
        uint32_t alpha = g >> 24;
        result = red | (green << 8) | (blue << 16) | (alpha << 24);
    }

    if (alphaCount >= 2)
    {
        uint32_t t = std::clamp<uint32_t>(time, m_AlphaTimes[0], std::max(m_AlphaTimes[0], m_AlphaTimes[alphaCount - 1]));
        int k;
        uint32_t w;
        FindSegment(m_AlphaTimes, alphaCount, t, k, w);
        int32_t a0 = m_Keys[k].a;
        int32_t a1 = m_Keys[k + 1].a;
        // From 200 to 100 at weight 64, -6400 >> 8 is -25, giving 175.
        uint32_t alpha = (uint32_t)(a0 + (((int32_t)w * (a1 - a0)) >> 8)) & 0xFF;
        // Replaces the alpha blended with the colours, which followed the colour times.
        result = (result & 0x00FFFFFF) | (alpha << 24);
    }
    return ColorRGBA32::FromUInt32(result);
}

ColorRGBAf Gradient::Evaluate(float time) const
{
    return ColorRGBA32ToColorRGBAf(Evaluate((uint32_t)QuantizeTime(time)));
}

void Gradient::BuildPackedTable(uint32_t out[kPackedTableSize]) const
{
    int colorCount = std::min<int>(m_NumColorKeys, kMaxNumKeys);
    int alphaCount = std::min<int>(m_NumAlphaKeys, kMaxNumKeys);

    // Two lists of at most 8 times give at most 16 entries, which fit the 16 slots of each table
    // section.
    uint32_t times[2 * kMaxNumKeys];
    int count = 0;
    auto addTime = [&](uint32_t t) {
        for (int i = 0; i < count; ++i)
        {
            // Dropping duplicates also ensures that no span below is zero.
            if (times[i] == t)
                return;
        }
        times[count++] = t;
    };
    for (int i = 0; i < colorCount; ++i)
        addTime(m_ColorTimes[i]);
    for (int i = 0; i < alphaCount; ++i)
        addTime(m_AlphaTimes[i]);
    std::sort(times, times + count);

    for (int i = 0; i < count; ++i)
    {
        out[i] = Evaluate(times[i]).GetUInt32();
        out[16 + i] = times[i];
    }
    // Starts at 1 because a span needs a previous time. A full span of 65535 gives 256 + 1 = 257.
    // Slot 32 and the slots past count are not written, so readers must go by out[48].
    for (int k = 1; k < count; ++k)
        out[32 + k] = 16777216u / (times[k] - times[k - 1]) + 1;
    out[48] = (uint32_t)count;
}
