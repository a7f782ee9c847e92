/*
 * Carries what one frame of the drawing needs in public fields, which are set from outside and
 * read when the renderer calls render(). The size field gives both the area painted and the bounds
 * reported by rect().
 */
#pragma once

#include "modules/resources/topology/topology_graph_painter.h"

#include <QColor>
#include <QSGRenderNode>
#include <QTransform>

#include <memory>

class QQuickWindow;

namespace kestrune::topology_canvas {

/// The software renderer's drawing: the plan painted with QPainter through the transform.
class SoftwareNode : public QSGRenderNode
{
public:
    explicit SoftwareNode(QQuickWindow *window)
        : m_window(window)
    {}

    std::shared_ptr<const TopologyPaintPlan> plan;
    QTransform transform;
    QSizeF size;
    QColor background;
    QColor crosshair;
    bool lens = false;

    void render(const RenderState *state) override;
    // Reports no changed state, as render() saves the painter and restores it.
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return QRectF(QPointF(0, 0), size); }

private:
    QQuickWindow *m_window;
};

} // namespace kestrune::topology_canvas
