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

} // namespace kestrune
