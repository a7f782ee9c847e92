/*
 * Paints one tile of a zoomed-out topology from its sketch, without any card texts. It first
 * gathers the cards and edges that reach the tile, then blends the edges in at most two passes,
 * and last paints the cards over them. Content coordinates become pixels from the tile area's
 * corner, then move by the image's offset; edges and cards must use the same mapping to line up.
 */
#include "modules/resources/topology/topology_far_sketch.h"

#include "modules/resources/topology/topology_edge_mesh.h"
#include "modules/resources/topology/topology_line_raster.h"

#include <QPainter>

namespace kestrune::topology_canvas {

QImage rasteriseFarTile(const TopologyCanvasDrawing &drawing, const RasterJob &job)
{
    const TopologySketch &sketch = *drawing.sketch;
    const qreal scale = job.scale;
    const qreal pixel = 1 / scale;
    // A hairline reaches a pixel beyond the edge's path.
    const QRectF reach = job.area.adjusted(-2 * pixel, -2 * pixel, 2 * pixel, 2 * pixel);
    std::vector<int> cards;
    // Tested by the enlarged block, not the card's own rectangle, so a tiny card is found wherever
    // its block reaches. At scale 0.25 a pixel is 4 units, and a card of 10 by 3 counts as 10 by
    // 4.
    for (size_t i = 0; i < sketch.cards.size(); ++i) {
        if (farBlock(sketch.cards[i].rect, pixel).intersects(job.area))
            cards.push_back(int(i));
    }
    std::vector<const TopologySketch::Edge *> edges;
    for (const TopologySketch::Edge &edge : sketch.edges) {
        if (sketch.bounds(edge).intersects(reach))
            edges.push_back(&edge);
    }
    if (cards.empty() && edges.empty())
        return {};
    QImage image = tileImage(job);
    const QPoint offset = image.offset();
    const QPointF origin = job.area.topLeft();
    // The resting edges in one pass, then those that touch the active node (all of one look).
    QPolygonF piece;
    for (const bool active : {false, true}) {
        // Each pass needs its own raster, because the lines gathered in it are blended with a
        // single colour. The active edges come second and so lie over the resting ones.
        TopologyLineRaster lines(image.size());
        bool any = false;
        for (const TopologySketch::Edge *edge : edges) {
            if (edge->active != active)
                continue;
            any = true;
            flattenEdge(*edge, scale, piece);
            for (QPointF &p : piece)
                p = (p - origin) * scale - QPointF(offset);
            lines.addHairline(piece);
        }
        if (!any)
            continue;
        // A hairline has no width of its own, so a thin stroke shows only as lower opacity: a
        // width of 1 at scale 0.5 gives 0.5, and the fade stops at 0.25.
        const QColor color =
            active ? withOpacity(sketch.activeEdgeColor,
                                 strokeBand(sketch.activeEdgeWidth, scale).second)
                   : withOpacity(sketch.restingEdgeColor,
                                 sketch.restingEdgeOpacity *
                                     strokeBand(sketch.restingEdgeWidth, scale).second);
        lines.blendOnto(image, color);
    }
    QPainter painter(&image);
    for (const int i : cards) {
        const TopologySketch::Card &node = sketch.cards[size_t(i)];
        const QRectF b = farBlock(node.rect, pixel);
        // On whole pixels of the tile's square: a block a pixel wide covers exactly one,
        // wherever it falls.
        const int x0 = int(std::lround((b.left() - origin.x()) * scale));
        const int y0 = int(std::lround((b.top() - origin.y()) * scale));
        // Both sides are rounded, not the width, so cards that share a side in content units meet
        // without a gap. A block from 6.3 to 9.8 fills pixels 6 up to, but not including, 10.
        const int x1 = std::max(x0 + 1, int(std::lround((b.right() - origin.x()) * scale)));
        const int y1 = std::max(y0 + 1, int(std::lround((b.bottom() - origin.y()) * scale)));
        const QRect r = QRect(x0, y0, x1 - x0, y1 - y0).translated(-offset);
        if (r.width() < 4 || r.height() < 4) {
            painter.fillRect(r, node.block);
            continue;
        }
        painter.fillRect(r, node.fill);
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), node.block);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), node.block);
        // The side lines leave out the corner pixels, which the top and bottom lines have painted;
        // a translucent tone would otherwise be blended there twice.
        painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), node.block);
        painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), node.block);
    }
    return image;
}

} // namespace kestrune::topology_canvas
