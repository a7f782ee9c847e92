/*
 * Samples and blends gradients, and builds the light and dark colour sets. All colour mixing goes
 * through lerpColor: colorAt uses it between neighbouring stops, and the lerp methods use it
 * between two gradients or sets. Sampling needs the stops in ascending order of position, an order
 * that the gradient lerp restores in its result.
 */
#include "kestrune_colors.h"

#include <QVariantMap>

#include <algorithm>

namespace kestrune {

QColor lerpColor(const QColor &a, const QColor &b, qreal t)
{
    // Brings colours held in another model, such as HSV, to RGB so that the channels can be mixed
    // one by one.
    const QColor from = a.toRgb();
    const QColor to = b.toRgb();
    // The result is clamped, not t: at t = 1.5, 0.2 to 0.6 gives 0.8, while 0.2 to 0.8 gives 1.1,
    // cut to 1.
    auto channel = [t](float x, float y) { return std::clamp(float(x + (y - x) * t), 0.0f, 1.0f); };
    QColor result;
    result.setRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                   channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
    return result;
}

QColor KestruneLinearGradient::colorAt(qreal position) const
{
    // Without stops the result is an invalid QColor.
    if (stops.isEmpty())
        return {};
    if (position <= stops.first().first)
        return stops.first().second;
    if (position >= stops.last().first)
        return stops.last().second;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const auto &[p1, c1] = stops.at(i);
        if (position <= p1) {
            const auto &[p0, c0] = stops.at(i - 1);
            // With stops at 0.5 and 1, position 0.75 gives (0.75 - 0.5) / 0.5 = 0.5, an even mix.
            // The check on p1 and p0 keeps the division from having a zero divisor.
            return p1 > p0 ? lerpColor(c0, c1, (position - p0) / (p1 - p0)) : c1;
        }
    }
    // Ordinary positions have returned by now; a NaN fails every comparison and ends here.
    return stops.last().second;
}

QVariantList KestruneLinearGradient::stopList() const
{
    QVariantList list;
    for (const auto &[position, color] : stops)
        list.append(
            QVariantMap{{QStringLiteral("position"), position}, {QStringLiteral("color"), color}});
    return list;
}

QLinearGradient KestruneLinearGradient::toGradient(const QRectF &box) const
{
    // A start of x = 0.5 in a box 200 wide with its left edge at 10 lands at 110. Stop positions
    // are relative to the line and need no such mapping.
    auto at = [&box](const QPointF &f) {
        return QPointF(box.left() + f.x() * box.width(), box.top() + f.y() * box.height());
    };
    QLinearGradient gradient(at(start), at(end));
    gradient.setStops(stops);
    return gradient;
}

KestruneLinearGradient KestruneLinearGradient::lerp(const KestruneLinearGradient &a,
                                                    const KestruneLinearGradient &b, qreal t)
{
    KestruneLinearGradient result;
    result.start = a.start + (b.start - a.start) * t;
    result.end = a.end + (b.end - a.end) * t;
    QList<qreal> positions;
    for (const auto &stop : a.stops)
        positions.append(stop.first);
    for (const auto &stop : b.stops)
        positions.append(stop.first);
    std::sort(positions.begin(), positions.end());
    // std::unique drops only adjacent duplicates, so the sort has to come first. Stops at 0, 0.5,
    // 1 and 0, 0.55, 1 merge to 0, 0.5, 0.55, 1, even at t = 0, so the result may differ from a
    // under operator==.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (qreal position : positions)
        result.stops.append({position, lerpColor(a.colorAt(position), b.colorAt(position), t)});
    return result;
}

KestruneColors KestruneColors::light()
{
    KestruneColors c;
    c.backgroundGradient.start = {0, 0};
    c.backgroundGradient.end = {1, 1};
    c.backgroundGradient.stops = {{0.0, QColor::fromRgba(0xFFF2FAF9)},
                                  {0.5, QColor::fromRgba(0xFFEEF2F6)},
                                  {1.0, QColor::fromRgba(0xFFE6ECF2)}};
    c.railGradient.start = {0.5, 0};
    c.railGradient.end = {0.5, 1};
    c.railGradient.stops = {{0.0, QColor::fromRgba(0xFFE9F5F4)},
                            {1.0, QColor::fromRgba(0xFFE0E7EE)}};
    // The top byte is alpha: 0x12 is 18 of 255, about 7 % black. KestruneTheme::light sets the
    // same value as its own divider colour.
    c.dividerColor = QColor::fromRgba(0x12000000);
    return c;
}

KestruneColors KestruneColors::dark()
{
    KestruneColors c;
    c.backgroundGradient.start = {0, 0};
    c.backgroundGradient.end = {1, 1};
    c.backgroundGradient.stops = {{0.0, QColor::fromRgba(0xFF101D28)},
                                  {0.55, QColor::fromRgba(0xFF0B1118)},
                                  {1.0, QColor::fromRgba(0xFF090E14)}};
    c.railGradient.start = {0.5, 0};
    c.railGradient.end = {0.5, 1};
    c.railGradient.stops = {{0.0, QColor::fromRgba(0xFF121E2A)},
                            {1.0, QColor::fromRgba(0xFF0E141D)}};
    c.dividerColor = QColor::fromRgba(0x14FFFFFF);
    return c;
}

KestruneColors KestruneColors::lerp(const KestruneColors &other, qreal t) const
{
    KestruneColors c;
    c.backgroundGradient =
        KestruneLinearGradient::lerp(backgroundGradient, other.backgroundGradient, t);
    c.railGradient = KestruneLinearGradient::lerp(railGradient, other.railGradient, t);
    c.dividerColor = lerpColor(dividerColor, other.dividerColor, t);
    return c;
}

KestruneColors KestruneColors::lerp(const QVariant &other, qreal t) const
{
    // The type must match exactly. Without this check, value() would yield a default set with
    // empty gradients for a foreign type, and the blend would run towards that.
    if (other.metaType() != QMetaType::fromType<KestruneColors>())
        return *this;
    return lerp(other.value<KestruneColors>(), t);
}

} // namespace kestrune
