#include "modules/resources/topology/topology_canvas.h"

#include "modules/resources/topology/topology_graph_view_controller.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrune {

TopologyCanvas::TopologyCanvas(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void TopologyCanvas::setController(TopologyGraphViewController *controller)
{
    if (controller == m_controller)
        return;
    for (QMetaObject::Connection &c : m_connections)
        disconnect(c);
    m_controller = controller;
    m_painter.reset();
    if (controller) {
        m_connections[0] = connect(controller, &TopologyGraphViewController::paintChanged, this,
                                   [this] { update(); });
        // The canvas follows every pan and zoom; the lens only its own rebuilds.
        m_connections[1] =
            connect(controller, &TopologyGraphViewController::transformChanged, this, [this] {
                if (!m_lens)
                    update();
            });
        m_connections[2] =
            connect(controller, &TopologyGraphViewController::interactionChanged, this, [this] {
                if (m_lens)
                    update();
            });
    }
    Q_EMIT controllerChanged();
    update();
}

void TopologyCanvas::setLens(bool lens)
{
    if (lens == m_lens)
        return;
    m_lens = lens;
    Q_EMIT lensChanged();
    update();
}

void TopologyCanvas::setBackground(const QColor &color)
{
    if (color == m_background)
        return;
    m_background = color;
    Q_EMIT backgroundChanged();
    update();
}

void TopologyCanvas::setCrosshairColor(const QColor &color)
{
    if (color == m_crosshairColor)
        return;
    m_crosshairColor = color;
    Q_EMIT crosshairColorChanged();
    update();
}

void TopologyCanvas::refreshPlan()
{
    TopologyGraphPainter painter = m_controller->painter();
    if (m_painter && !painter.shouldRepaint(*m_painter))
        return;
    m_plan = painter.plan();
    m_painter = std::move(painter);
    ++m_planCount;
}

void TopologyCanvas::paint(QPainter *painter)
{
    const QRectF area(0, 0, width(), height());
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (m_lens) {
        QPainterPath circle;
        circle.addEllipse(area);
        painter->setClipPath(circle);
    }
    if (m_background.isValid())
        painter->fillRect(area, m_background);
    if (!m_controller || !m_controller->ready())
        return;
    refreshPlan();
    const QTransform transform = m_lens ? m_controller->lensTransform() : m_controller->transform();
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    if (invertible) {
        painter->save();
        painter->setTransform(transform, true);
        paintTopologyPlan(*painter, m_plan, inverse.mapRect(area));
        painter->restore();
    }
    if (m_lens) {
        const QPointF c = area.center();
        painter->setPen(QPen(withOpacity(m_crosshairColor, 0.35), 1));
        painter->drawLine(c - QPointF(10, 0), c + QPointF(10, 0));
        painter->drawLine(c - QPointF(0, 10), c + QPointF(0, 10));
    }
}

} // namespace kestrune
