#pragma once

#include <QColor>

namespace kestrune {

/// Tones of one hue and chroma in CIE L*C*h, where a tone is the L* lightness (0 black,
/// 100 white). Qt has no scheme generator, so the colour roles of a theme that are not given
/// explicitly come from palettes like this one, in the manner of Material Design 3.
class KestruneTonalPalette
{
public:
    KestruneTonalPalette(double hueDegrees, double chroma);

    /// The palette of a colour's own hue, with the chroma given.
    static KestruneTonalPalette fromColor(const QColor &color, double chroma);
    /// Hue (degrees) and chroma of a colour in CIE L*C*h.
    static double hueOf(const QColor &color);
    static double chromaOf(const QColor &color);
    static double toneOf(const QColor &color);

    /// The colour of tone t; chroma is reduced as far as needed to stay inside sRGB.
    QColor tone(double t) const;

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

} // namespace kestrune
