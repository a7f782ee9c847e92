#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// Interpolates every channel (alpha included) between a and b at t, clamped to valid values.
QColor lerpColor(const QColor &a, const QColor &b, qreal t);

/// A linear gradient whose two ends are fractions of the painted box ((0, 0) its top left,
/// (1, 1) its bottom right), so one gradient fits a box of any size.
class KestruneLinearGradient
{
    Q_GADGET
    QML_VALUE_TYPE(kestruneLinearGradient)
    Q_PROPERTY(QPointF start MEMBER start)
    Q_PROPERTY(QPointF end MEMBER end)
    Q_PROPERTY(QVariantList stops READ stopList)

public:
    QPointF start;
    QPointF end{0, 1};
    QGradientStops stops;

    /// The colour at a position along the gradient; before the first stop the first colour,
    /// after the last the last one.
    Q_INVOKABLE QColor colorAt(qreal position) const;
    /// Stops as a list of {position, color} maps, for QML.
    QVariantList stopList() const;
    /// A QLinearGradient over the given box.
    QLinearGradient toGradient(const QRectF &box) const;

    /// Interpolates ends and colours; the stops of the result are the union of both sets of
    /// stops, each coloured by sampling both gradients there.
    static KestruneLinearGradient lerp(const KestruneLinearGradient &a,
                                       const KestruneLinearGradient &b, qreal t);

    bool operator==(const KestruneLinearGradient &) const = default;
};

/// The colours that the toolkit's theme has no slot for: the page background gradient,
/// the navigation rail gradient and the divider between rail and pages.
class KestruneColors
{
    Q_GADGET
    QML_VALUE_TYPE(kestruneColors)
    Q_PROPERTY(kestrune::KestruneLinearGradient backgroundGradient MEMBER backgroundGradient)
    Q_PROPERTY(kestrune::KestruneLinearGradient railGradient MEMBER railGradient)
    Q_PROPERTY(QColor dividerColor MEMBER dividerColor)

public:
    KestruneLinearGradient backgroundGradient;
    KestruneLinearGradient railGradient;
    QColor dividerColor;

    static KestruneColors light();
    static KestruneColors dark();

    /// A set interpolated between this one and other at t.
    KestruneColors lerp(const KestruneColors &other, qreal t) const;
    /// For QML: interpolates when other holds a KestruneColors, otherwise returns this set.
    Q_INVOKABLE kestrune::KestruneColors lerp(const QVariant &other, qreal t) const;

    bool operator==(const KestruneColors &) const = default;
};

} // namespace kestrune
