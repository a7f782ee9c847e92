/*
 * Paints a radar frame from a sweep angle, a colour and a blip count. Each setter ignores an
 * unchanged value; otherwise it stores the value, asks for a repaint if the picture changes, and
 * signals. paint works from back to front: rings and cross, wedge and sweep line, blips, then the
 * centre dot. Apart from the item's size, a blip's place depends on its index alone, so earlier
 * blips stay put as more are added.
 */
#include "radar_painter.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune {

namespace {

constexpr qreal kTwoPi = 2 * std::numbers::pi;

QColor radarWithOpacity(QColor color, qreal opacity)
{
    // Scales the colour's own alpha: 0.5 at opacity 0.25 gives 0.125.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

qreal degrees(qreal radians)
{
    return radians * 180.0 / std::numbers::pi;
}

} // namespace

RadarPainter::RadarPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

int RadarPainter::clampedBlipCount(int count)
{
    return std::clamp(count, 0, kMaxBlips);
}

qreal RadarPainter::blipAngle(int index)
{
    // Steps of the golden angle keep successive blips from bunching up; index 3 gives 7.199889,
    // which wraps to about 0.9167.
    return std::fmod(index * kGoldenAngle, kTwoPi);
}

qreal RadarPainter::blipDistance(int index)
{
    // Cycles through 0.25, 0.40, 0.55 and 0.70, so blips stay off both the centre and the rim.
    return (index % 4) * 0.15 + 0.25;
}

QPointF RadarPainter::blipPosition(int index, const QPointF &centre, qreal radius)
{
    const qreal angle = blipAngle(index);
    const qreal distance = blipDistance(index) * radius;
    return centre + QPointF(std::cos(angle) * distance, std::sin(angle) * distance);
}

void RadarPainter::setSweepAngle(qreal angle)
{
    if (angle == m_sweepAngle)
        return;
    m_sweepAngle = angle;
    update();
    Q_EMIT sweepAngleChanged();
}

void RadarPainter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void RadarPainter::setBlipCount(int count)
{
    if (count == m_blipCount)
        return;
    // Going from 12 to 15 draws the same twelve blips, so it needs no repaint, though the property
    // still signals its change.
    const bool drawnChanged = clampedBlipCount(count) != clampedBlipCount(m_blipCount);
    m_blipCount = count;
    if (drawnChanged)
        update();
    Q_EMIT blipCountChanged();
}

void RadarPainter::paint(QPainter *painter)
{
    const QPointF c(width() / 2, height() / 2);
    // The margin leaves room for the line widths at the rim; an item 8 wide or less draws nothing.
    const qreal r = width() / 2 - 4;
    if (r <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);

    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(radarWithOpacity(m_color, 0.25), 1));
    for (qreal ring : {r, 0.33 * r, 0.66 * r})
        painter->drawEllipse(c, ring, ring);

    painter->setPen(QPen(radarWithOpacity(m_color, 0.18), 1));
    painter->drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    painter->drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));

    // The wedge runs a quarter turn clockwise from the sweep angle, fading in towards its far
    // edge. Qt's angles grow counter-clockwise on screen, so the conical gradient starts at
    // the far edge (position 0) and reaches the sweep angle at position 0.25.
    const qreal farEdge = -degrees(m_sweepAngle + std::numbers::pi / 2);
    QConicalGradient sweep(c, farEdge);
    sweep.setColorAt(0.0, radarWithOpacity(m_color, 0.35));
    // Position 0.1125 lies 55% of the way from the sweep line to the far edge, so most of the fade
    // falls in the last part.
    sweep.setColorAt(0.25 * (1 - 0.55), radarWithOpacity(m_color, 0.08));
    sweep.setColorAt(0.25, radarWithOpacity(m_color, 0.0));
    sweep.setColorAt(1.0, radarWithOpacity(m_color, 0.0));
    painter->setPen(Qt::NoPen);
    painter->setBrush(sweep);
    const QRectF disc(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // drawPie takes sixteenths of a degree: a sweep angle of 0 gives a start of -1440 and a span
    // of 1440, from the bottom of the disc to its right.
    painter->drawPie(disc, int(std::lround(farEdge * 16)), 90 * 16);

    QPen line(radarWithOpacity(m_color, 0.85), 2);
    line.setCapStyle(Qt::RoundCap);
    painter->setPen(line);
    painter->drawLine(c, c + QPointF(std::cos(m_sweepAngle) * r, std::sin(m_sweepAngle) * r));

    painter->setPen(Qt::NoPen);
    painter->setBrush(radarWithOpacity(m_color, 0.9));
    for (int i = 0; i < clampedBlipCount(m_blipCount); ++i)
        painter->drawEllipse(blipPosition(i, c, r), 3, 3);

    painter->setBrush(m_color);
    painter->drawEllipse(c, 4, 4);
}

} // namespace kestrune
