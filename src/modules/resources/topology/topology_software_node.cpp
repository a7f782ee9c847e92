/*
 * Paints the topology with the QPainter that the window's renderer hands out. Clip, matrix and
 * opacity come from the scene graph first, then the background, the plan and the lens crosshair go
 * on top of one another.
 */
#include "modules/resources/topology/topology_software_node.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace kestrune::topology_canvas {

void SoftwareNode::render(const RenderState *state)
{
    auto *painter = static_cast<QPainter *>(m_window->rendererInterface()->getResource(
        m_window, QSGRendererInterface::PainterResource));
    if (!painter)
        return;
    painter->save();
    // Set before the matrix, because QPainter reads a clip region in the coordinates current at
    // that moment.
    if (const QRegion *clip = state->clipRegion(); clip && !clip->isEmpty())
        painter->setClipRegion(*clip, Qt::ReplaceClip);
    painter->setTransform(matrix()->toTransform());
    painter->setOpacity(inheritedOpacity());
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF area(QPointF(0, 0), size);
    if (lens) {
        QPainterPath circle;
        circle.addEllipse(area);
        painter->setClipPath(circle, Qt::IntersectClip);
    }
    if (background.isValid())
        painter->fillRect(area, background);
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    // The inverse turns the item's area into plan coordinates: at scale 2, an area 200 wide asks
    // for 100 of plan. A transform without an inverse leaves only the background.
    if (plan && invertible) {
        painter->save();
        painter->setTransform(transform, true);
        paintTopologyPlan(*painter, *plan, inverse.mapRect(area));
        painter->restore();
    }
    if (lens) {
        const QPointF c = area.center();
        painter->setPen(QPen(withOpacity(crosshair, 0.35), 1));
        painter->drawLine(c - QPointF(10, 0), c + QPointF(10, 0));
        painter->drawLine(c - QPointF(0, 10), c + QPointF(0, 10));
    }
    painter->restore();
}

} // namespace kestrune::topology_canvas
