#pragma once

#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// One frame of the radar scan loader: rings, cross, a sweep wedge and line, the blips of the
/// devices found so far (at most 12) and the centre dot. Angles are in radians from the
/// positive x axis, growing clockwise on screen. Repaints only when an input changes.
class RadarPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal sweepAngle READ sweepAngle WRITE setSweepAngle NOTIFY sweepAngleChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int blipCount READ blipCount WRITE setBlipCount NOTIFY blipCountChanged)

public:
    static constexpr int kMaxBlips = 12;
    static constexpr qreal kGoldenAngle = 2.399963;

    explicit RadarPainter(QQuickItem *parent = nullptr);

    /// The count actually drawn: below 0 counts as 0, above 12 as 12.
    static int clampedBlipCount(int count);
    /// The angle of blip i, in [0, 2π).
    static qreal blipAngle(int index);
    /// The distance of blip i from the centre, as a fraction of the radius.
    static qreal blipDistance(int index);
    /// The centre of blip i for a radar of the given centre and radius.
    static QPointF blipPosition(int index, const QPointF &centre, qreal radius);

    qreal sweepAngle() const { return m_sweepAngle; }
    void setSweepAngle(qreal angle);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    int blipCount() const { return m_blipCount; }
    void setBlipCount(int count);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sweepAngleChanged();
    void colorChanged();
    void blipCountChanged();

private:
    qreal m_sweepAngle = 0;
    QColor m_color;
    int m_blipCount = 0;
};

} // namespace kestrune
