#include "kestrune_gradient_box.h"

#include <QPainter>

namespace kestrune {

KestruneGradientBox::KestruneGradientBox(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{}

void KestruneGradientBox::setGradient(const KestruneLinearGradient &gradient)
{
    if (gradient == m_gradient)
        return;
    m_gradient = gradient;
    update();
    Q_EMIT gradientChanged();
}

void KestruneGradientBox::paint(QPainter *painter)
{
    const QRectF box(0, 0, width(), height());
    painter->fillRect(box, QBrush(m_gradient.toGradient(box)));
}

} // namespace kestrune
