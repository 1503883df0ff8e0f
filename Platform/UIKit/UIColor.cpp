/*
 * Builds immutable shared colours and reads their components back in the form asked for. Hue
 * colours are converted to red, green and blue on creation, so GetHue computes its answer from
 * those and may not return the hue that was given. A getter that does not fit the colour's space
 * returns false and leaves its outputs untouched.
 */
#include "Platform/UIKit/UIColor.h"

#include <algorithm>
#include <cmath>

UIColorRef UIColor::ColorWithRed(double red, double green, double blue, double alpha)
{
    return std::make_shared<const UIColor>(Space::RGB, red, green, blue, alpha);
}

UIColorRef UIColor::ColorWithWhite(double white, double alpha)
{
    return std::make_shared<const UIColor>(Space::Grey, white, 0, 0, alpha);
}

UIColorRef UIColor::ColorWithHue(double hue, double saturation, double brightness, double alpha)
{
    // The hexcone: six sectors of the hue circle.
    const double h = (hue - std::floor(hue)) * 6.0;
    // Hue wraps, so 1.25 equals 0.25. The remainder keeps the index in the table when a tiny
    // negative hue rounds up to exactly 6. Hue 0.5 at full saturation and brightness gives sector
    // 3, f 0, and so 0, 1, 1.
    const int sector = int(h) % 6;
    const double f = h - std::floor(h);
    const double v = brightness;
    const double p = v * (1 - saturation), q = v * (1 - saturation * f), t = v * (1 - saturation * (1 - f));
    const double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return ColorWithRed(rgb[sector][0], rgb[sector][1], rgb[sector][2], alpha);
}

UIColorRef UIColor::PatternColor()
{
    return std::make_shared<const UIColor>(Space::Pattern, 0, 0, 0, 1);
}

bool UIColor::GetRed(double& red, double& green, double& blue, double& alpha) const
{
    if (m_Space != Space::RGB)
        return false;
    red = m_C[0], green = m_C[1], blue = m_C[2], alpha = m_Alpha;
    return true;
}

bool UIColor::GetWhite(double& white, double& alpha) const
{
    if (m_Space != Space::Grey)
        return false;
    white = m_C[0], alpha = m_Alpha;
    return true;
}

bool UIColor::GetHue(double& hue, double& saturation, double& brightness, double& alpha) const
{
    if (m_Space != Space::RGB)
        return false;
    const double r = m_C[0], g = m_C[1], b = m_C[2];
    const double high = std::max({r, g, b}), low = std::min({r, g, b}), range = high - low;
    brightness = high;
    saturation = high > 0 ? range / high : 0;
    double h = 0;
    // With equal components there is no hue to compute, and dividing by range would fail; hue
    // stays 0.
    if (range > 0)
    {
        if (high == r)
            h = (g - b) / range;
        else if (high == g)
            h = 2 + (b - r) / range;
        else
            h = 4 + (r - g) / range;
        h /= 6;
        // Between red and blue the hue comes out negative: 1, 0, 0.5 gives -0.5 / 6, about -0.083,
        // which wraps to 0.917.
        if (h < 0)
            h += 1;
    }
    hue = h;
    alpha = m_Alpha;
    return true;
}
