#pragma once

// "Shown" for the topology page means pixels: every card whose centre is in the canvas has a
// pixel other than the canvas background at or next to its centre in a grab of the window.
#include "modules/resources/topology/topology_canvas.h"
#include "modules/resources/topology/topology_graph_view_controller.h"

#include <QImage>
#include <QQuickWindow>

#include <cstdlib>

namespace kestrune::bench {

inline bool topologyCardsOnScreen(QQuickWindow &window, TopologyCanvas &canvas)
{
    TopologyGraphViewController *view = canvas.controller();
    const auto layout = view ? view->layout() : nullptr;
    if (!layout || layout->nodes.isEmpty())
        return false;
    const QImage image = window.grabWindow();
    const qreal dpr = image.devicePixelRatio();
    const QColor background = canvas.background();
    const QRectF inside = QRectF(QPointF(0, 0), canvas.size()).adjusted(2, 2, -2, -2);
    const auto differs = [&](QPoint p) {
        const QColor c = image.pixelColor(p);
        return std::abs(c.red() - background.red()) > 8 ||
               std::abs(c.green() - background.green()) > 8 ||
               std::abs(c.blue() - background.blue()) > 8;
    };
    int inView = 0;
    for (const TopologyLayoutNode &n : layout->nodes) {
        const QPointF c = view->transform().map(n.rect().center());
        if (!inside.contains(c))
            continue;
        ++inView;
        const QPointF s = canvas.mapToScene(c) * dpr;
        bool drawn = false;
        for (int dy = -1; dy <= 1 && !drawn; ++dy) {
            for (int dx = -1; dx <= 1 && !drawn; ++dx)
                drawn = differs(QPoint(int(s.x()) + dx, int(s.y()) + dy));
        }
        if (!drawn)
            return false;
    }
    return inView > 0;
}

} // namespace kestrune::bench
