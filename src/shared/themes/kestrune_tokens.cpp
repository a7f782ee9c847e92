/*
 * Turns a window's size into layout measures and a tone into a colour that can be read on its
 * background. The layout side hangs on isCompact, so gutters and list clearance switch at the same
 * width. On the colour side readableOnPage calls readableOn once per page colour, and readableOn
 * steps lightness until contrastRatio is high enough. Nothing is stored here; only readableOnPage
 * and the one-argument severityColor look up the active theme, at the moment of the call.
 */
#include "kestrune_tokens.h"

#include "shared/themes/kestrune_theme.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

bool KestruneTokens::isCompact(qreal windowWidth)
{
    // NaN compares false, so it falls on the wide side.
    return windowWidth < compactBreakpoint();
}

qreal KestruneTokens::pageGutter(qreal windowWidth)
{
    return isCompact(windowWidth) ? 16 : 24;
}

KestruneEdgeInsets KestruneTokens::pagePadding(qreal windowWidth, std::optional<qreal> top)
{
    const qreal gutter = pageGutter(windowWidth);
    // The order is left, top, right, bottom. A top of 0 counts as given and stays 0; only nullopt
    // falls back to the gutter.
    return {gutter, top.value_or(gutter), gutter, gutter};
}

KestruneEdgeInsets KestruneTokens::pagePadding(qreal windowWidth)
{
    return pagePadding(windowWidth, std::nullopt);
}

KestruneEdgeInsets KestruneTokens::pagePadding(qreal windowWidth, qreal top)
{
    return pagePadding(windowWidth, std::optional<qreal>(top));
}

qreal KestruneTokens::listBottomClearance(qreal windowWidth, bool includeFab)
{
    return (isCompact(windowWidth) ? 24 : 16) + (includeFab ? 72 : 0);
}

qreal KestruneTokens::qrCodeSide(qreal windowWidth, qreal windowHeight)
{
    // A 1000 by 700 window gives 0.55 * 700 = 385; a shorter side of 400 gives 220, which is
    // raised to 260.
    return std::clamp(0.55 * std::min(windowWidth, windowHeight), 260.0, 420.0);
}

QColor KestruneTokens::severityColor(const QString &severity, const QColor &outline)
{
    if (severity == QLatin1String("critical"))
        return QColor::fromRgba(0xFFE53935);
    if (severity == QLatin1String("high"))
        return QColor::fromRgba(0xFFFB8C00);
    if (severity == QLatin1String("medium"))
        return QColor::fromRgba(0xFFFDD835);
    if (severity == QLatin1String("low"))
        return QColor::fromRgba(0xFF42A5F5);
    return outline;
}

QColor KestruneTokens::severityColor(const QString &severity)
{
    return severityColor(severity, KestruneTheme::instance()->colorScheme().outline);
}

namespace {

qreal relativeLuminance(const QColor &color)
{
    const auto linear = [](qreal c) {
        // Undoes the sRGB transfer curve, because the luminance weights below apply to linear
        // light.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

} // namespace

qreal KestruneTokens::contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = relativeLuminance(a);
    const qreal lb = relativeLuminance(b);
    // Lighter over darker, so the argument order does not matter. Black and white give 1.05 / 0.05
    // = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor KestruneTokens::tintOver(const QColor &tone, qreal alpha, const QColor &base)
{
    const QColor t = tone.toRgb();
    const QColor b = base.toRgb();
    // Only alpha weighs the mix; any transparency carried by tone itself is ignored.
    const auto mix = [alpha](qreal over, qreal under) { return over * alpha + under * (1 - alpha); };
    return QColor::fromRgbF(float(mix(t.redF(), b.redF())), float(mix(t.greenF(), b.greenF())),
                            float(mix(t.blueF(), b.blueF())));
}

QColor KestruneTokens::readableOn(const QColor &tone, const QColor &background)
{
    // A little above 4.5 so that rounding to 8-bit channels cannot fall below it.
    constexpr qreal target = 4.6;
    const QColor hsl = tone.toHsl();
    const float h = std::max(0.f, hsl.hslHueF()); // -1 for greys, whose hue is moot
    const float s = hsl.hslSaturationF();
    float l = hsl.lightnessF();
    // Towards black on a light background, towards white on a dark one: the side with room.
    const bool darken = relativeLuminance(background) > 0.18;
    QColor candidate = QColor::fromHslF(h, s, l).toRgb();
    while (contrastRatio(candidate, background) < target) {
        l = darken ? l - 0.01f : l + 0.01f;
        // Ends the loop at the limit of the lightness range, before fromHslF would get a value
        // outside it.
        if (l <= 0.f || l >= 1.f)
            return darken ? QColor(Qt::black) : QColor(Qt::white);
        candidate = QColor::fromHslF(h, s, l).toRgb();
    }
    return candidate;
}

QColor KestruneTokens::readableOnPage(const QColor &tone)
{
    const KestruneTheme *theme = KestruneTheme::instance();
    // Each step only moves further from the page's side, so the result keeps every earlier one.
    QColor readable = readableOn(tone, theme->current().pageBackground);
    for (const QGradientStop &stop : theme->kestruneColors().backgroundGradient.stops)
        readable = readableOn(readable, stop.second);
    return readable;
}

} // namespace kestrune
