#pragma once
// Colours of the stand-in platform: in the red-green-blue space (colours
// made from hue, saturation and brightness are converted into it), grey
// (a white level), or of neither form (a pattern). Components are doubles
// in 0..1 as given (not clamped). Immutable and shared.
#include <memory>

class UIColor;
typedef std::shared_ptr<const UIColor> UIColorRef;

class UIColor
{
public:
    enum class Space
    {
        RGB,
        Grey,
        Pattern,
    };

    static UIColorRef ColorWithRed(double red, double green, double blue, double alpha);
    static UIColorRef ColorWithWhite(double white, double alpha);
    static UIColorRef ColorWithHue(double hue, double saturation, double brightness, double alpha);
    // A colour with neither component form.
    static UIColorRef PatternColor();

    Space ColorSpace() const { return m_Space; }
    double Alpha() const { return m_Alpha; }
    // False when the colour has no such form (a grey has no red-green-blue
    // components of its own, and neither form answers for a pattern).
    bool GetRed(double& red, double& green, double& blue, double& alpha) const;
    bool GetHue(double& hue, double& saturation, double& brightness, double& alpha) const;
    bool GetWhite(double& white, double& alpha) const;

    UIColor(Space space, double a, double b, double c, double alpha) : m_Space(space), m_C{a, b, c}, m_Alpha(alpha) {}

private:
    Space m_Space;
    double m_C[3]; // red, green, blue; or white first
    double m_Alpha;
};
