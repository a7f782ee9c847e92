#include "kestrune_gradient_box.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace kestrune {

namespace {

// A linear gradient scales up smoothly without visible loss, so the box paints a texture of a
// quarter of its size each way: a window-sized texture was much of the first frame's cost.
constexpr qreal kTextureScale = 4.0;

} // namespace

KestruneGradientBox::KestruneGradientBox(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{}

void KestruneGradientBox::setGradient(const KestruneLinearGradient &gradient)
{
    if (gradient == m_gradient)
        return;
    m_gradient = gradient;
    // An opaque gradient covers every pixel: the texture need not be cleared first.
    const auto opaque = [](const QGradientStop &stop) { return stop.second.alpha() == 255; };
    setOpaquePainting(!m_gradient.stops.isEmpty() &&
                      std::all_of(m_gradient.stops.cbegin(), m_gradient.stops.cend(), opaque));
    update();
    Q_EMIT gradientChanged();
}

void KestruneGradientBox::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    setTextureSize(QSize(qMax(1, qCeil(newGeometry.width() / kTextureScale)),
                         qMax(1, qCeil(newGeometry.height() / kTextureScale))));
}

void KestruneGradientBox::paint(QPainter *painter)
{
    const QRectF box(0, 0, width(), height());
    painter->fillRect(box, QBrush(m_gradient.toGradient(box)));
}

} // namespace kestrune
