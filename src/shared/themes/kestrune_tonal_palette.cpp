/*
 * Converts colours between sRGB and CIE L*a*b*, and builds the tones of one hue from that. Reading
 * a colour goes from sRGB to linear light, to XYZ, to Lab, where hue is an angle and chroma a
 * distance from grey. tone() walks the same path backwards from lightness, chroma and hue, and
 * lowers the chroma by bisection when sRGB cannot show the result. The forward and inverse helpers
 * must stay matched pairs, or a colour would not survive the round trip.
 */
#include "kestrune_tonal_palette.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune {

namespace {

// CIE L*a*b* under D65, over sRGB.
constexpr double kXn = 0.95047;
constexpr double kYn = 1.0;
constexpr double kZn = 1.08883;
constexpr double kDelta = 6.0 / 29.0;

struct Lab
{
    double l;
    double a;
    double b;
};

double toLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double fromLinear(double c)
{
    // Slightly negative input takes the linear branch, so pow never sees a negative base, which
    // would give NaN.
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double labF(double t)
{
    // Below the cube of kDelta a straight line replaces the cube root, whose slope grows without
    // bound near zero. Both pieces give 6/29 where they meet: 2/29 + 4/29.
    return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0;
}

double labFInverse(double t)
{
    // The threshold is kDelta, not its cube, because t is already an output of labF.
    return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0);
}

Lab toLab(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const double r = toLinear(rgb.redF());
    const double g = toLinear(rgb.greenF());
    const double b = toLinear(rgb.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kXn);
    const double fy = labF(y / kYn);
    const double fz = labF(z / kZn);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Linear sRGB of a Lab colour; components may fall outside [0, 1].
void labToLinearRgb(const Lab &lab, double out[3])
{
    const double fy = (lab.l + 16) / 116;
    const double x = kXn * labFInverse(fy + lab.a / 500);
    const double y = kYn * labFInverse(fy);
    const double z = kZn * labFInverse(fy - lab.b / 200);
    out[0] = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    out[1] = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    out[2] = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
}

bool inGamut(const double rgb[3])
{
    // Slack for rounding in the matrices, so that a channel a hair outside the range, as for
    // white, does not count as out of gamut.
    constexpr double e = 1e-7;
    return std::all_of(rgb, rgb + 3, [](double c) { return c >= -e && c <= 1 + e; });
}

Lab lch(double l, double c, double hueDegrees)
{
    const double h = hueDegrees * std::numbers::pi / 180.0;
    return {l, c * std::cos(h), c * std::sin(h)};
}

} // namespace

// Wraps the hue into 0 to 360 degrees. fmod keeps the sign, so -30 stays -30, becomes 330 after
// the addition, and the outer fmod brings a positive hue such as 30 + 360 back to 30.
KestruneTonalPalette::KestruneTonalPalette(double hueDegrees, double chroma)
    : m_hue(std::fmod(std::fmod(hueDegrees, 360.0) + 360.0, 360.0))
    , m_chroma(std::max(0.0, chroma))
{}

KestruneTonalPalette KestruneTonalPalette::fromColor(const QColor &color, double chroma)
{
    return {hueOf(color), chroma};
}

double KestruneTonalPalette::hueOf(const QColor &color)
{
    const Lab lab = toLab(color);
    // atan2 gives -180 to 180, which the constructor wraps. For greys both a and b are close to
    // zero, so the angle carries no meaning.
    return std::atan2(lab.b, lab.a) * 180.0 / std::numbers::pi;
}

double KestruneTonalPalette::chromaOf(const QColor &color)
{
    const Lab lab = toLab(color);
    return std::hypot(lab.a, lab.b);
}

double KestruneTonalPalette::toneOf(const QColor &color)
{
    return toLab(color).l;
}

QColor KestruneTonalPalette::tone(double t) const
{
    const double l = std::clamp(t, 0.0, 100.0);
    double rgb[3];
    labToLinearRgb(lch(l, m_chroma, m_hue), rgb);
    if (!inGamut(rgb)) {
        // The largest chroma at this lightness that sRGB can show.
        double low = 0;
        double high = m_chroma;
        // low fits sRGB, starting from grey, and high does not. Thirty halvings shrink a chroma of
        // 48 to a gap below 0.0000001.
        for (int i = 0; i < 30; ++i) {
            const double mid = (low + high) / 2;
            labToLinearRgb(lch(l, mid, m_hue), rgb);
            (inGamut(rgb) ? low : high) = mid;
        }
        // The last probe may have been one that did not fit, so rgb is computed again from low.
        labToLinearRgb(lch(l, low, m_hue), rgb);
    }
    QColor color;
    color.setRgbF(float(std::clamp(fromLinear(rgb[0]), 0.0, 1.0)),
                  float(std::clamp(fromLinear(rgb[1]), 0.0, 1.0)),
                  float(std::clamp(fromLinear(rgb[2]), 0.0, 1.0)));
    // Round to 8-bit channels so equal tones compare equal.
    return QColor(color.red(), color.green(), color.blue());
}

} // namespace kestrune
