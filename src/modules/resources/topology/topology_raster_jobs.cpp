#include "modules/resources/topology/topology_raster_jobs.h"

#include "modules/resources/topology/topology_edge_mesh.h"
#include "modules/resources/topology/topology_far_sketch.h"
#include "modules/resources/topology/topology_line_raster.h"

#include <QPainter>
#include <QQuickItem>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace kestrune::topology_canvas {

namespace {

/// Draws the edges that cross `area` at `scale` into `image` (its top-left corner at the area's)
/// as one stroke `width` content units wide, with the line routine rather than a painter.
void drawEdges(QImage &image, const TopologyPaintPlan &plan, const QRectF &area, qreal scale,
               const QColor &color, qreal width, QPointF offset = {})
{
    TopologyLineRaster lines(image.size());
    QPolygonF piece;
    for (const TopologyPaintEdge &edge : plan.edges) {
        if (!edge.bounds.intersects(area))
            continue;
        flattenEdge(edge.shape, scale, piece);
        for (QPointF &p : piece)
            p = (p - area.topLeft()) * scale - offset;
        lines.add(piece, width * scale);
    }
    lines.blendOnto(image, color);
}

/// The resting edges that cross a cell, in the resting colour at full opacity (the resting
/// opacity is the node's), as the edge meshes draw them: a stroke thinner than a pixel stays a
/// pixel wide and fades instead. A null image when no edge crosses it.
QImage rasteriseEdges(const TopologyPaintPlan &plan, const QRectF &area, qreal scale)
{
    const auto crossing = [&](const TopologyPaintEdge &edge) {
        return edge.bounds.intersects(area);
    };
    if (std::none_of(plan.edges.cbegin(), plan.edges.cend(), crossing))
        return {};
    QImage image(std::max(1, int(std::lround(area.width() * scale))),
                 std::max(1, int(std::lround(area.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QColor color = plan.restingEdgeColor;
    qreal width = plan.restingEdgeWidth;
    if (width * scale < 1) {
        color = withOpacity(color, std::max(width * scale, 0.25));
        width = 1 / scale;
    }
    drawEdges(image, plan, area, scale, color, width);
    return image;
}

/// A tile of the drawing: the resting edges that cross it (every edge in the resting look: the
/// highlighted ones are drawn over it) and the cards that are not in the overlay, in plan order,
/// on the background when it is opaque. A null image when nothing crosses it.
QImage rasteriseTile(const TopologyCanvasDrawing &drawing, const RasterJob &job)
{
    const TopologyPaintPlan &plan = *drawing.plan;
    const QRectF &area = job.area;
    const auto crossing = [&](const TopologyPaintEdge &edge) {
        return edge.bounds.intersects(area);
    };
    std::vector<int> cards;
    for (qsizetype i = 0; i < plan.nodes.size(); ++i) {
        if (!drawing.overlaid[size_t(i)] && cardArea(plan.nodes.at(i)).intersects(area))
            cards.push_back(int(i));
    }
    if (cards.empty() && std::none_of(plan.edges.cbegin(), plan.edges.cend(), crossing))
        return {};
    QImage image = tileImage(job);
    const QPointF offset = image.offset();
    // As the active edges' meshes draw a stroke: full colour across its width (a pixel at
    // least, faded when thinner) and a pixel of fringe either side, drawn a pixel wider, so
    // its antialiased edge ramps over about that fringe.
    const auto [half, alpha] = strokeBand(plan.restingEdgeWidth, job.scale);
    const QColor color = withOpacity(plan.restingEdgeColor, plan.restingEdgeOpacity * alpha);
    drawEdges(image, plan, area, job.scale, color, 2 * half + 1 / job.scale, offset);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(-offset);
    painter.scale(job.scale, job.scale);
    painter.translate(-area.topLeft());
    for (const int i : cards)
        paintTopologyCard(painter, plan.nodes.at(i));
    return image;
}

} // namespace

QImage tileImage(const RasterJob &job)
{
    const bool opaque = job.background.alpha() == 255;
    const QRect pixels = job.pixels.isEmpty() ? QRect(0, 0, kTilePixels, kTilePixels) : job.pixels;
    QImage image(pixels.size(),
                 opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? job.background : QColor(Qt::transparent));
    image.setOffset(pixels.topLeft());
    return image;
}

QRectF tileArea(const QRectF &square, const QRect &pixels)
{
    if (pixels.isEmpty())
        return square;
    const qreal unit = square.width() / kTilePixels;
    return QRectF(QPointF(square.left() + pixels.left() * unit, square.top() + pixels.top() * unit),
                  QPointF(square.left() + (pixels.right() + 1) * unit,
                          square.top() + (pixels.bottom() + 1) * unit));
}

QImage rasterise(const TopologyCanvasDrawing &drawing, const RasterJob &job)
{
    const TopologyPaintPlan &plan = *drawing.plan;
    if (job.kind == RasterJob::far)
        return rasteriseFarTile(drawing, job);
    if (job.kind == RasterJob::edges)
        return rasteriseEdges(plan, job.area, job.scale);
    if (job.kind == RasterJob::tile)
        return rasteriseTile(drawing, job);
    const QRectF area = job.kind == RasterJob::card ? cardArea(plan.nodes.at(job.index))
                        : job.kind == RasterJob::label
                            ? labelArea(plan.edges.at(drawing.labelEdges[size_t(job.index)]))
                            : job.area;
    const QSize pixels(std::max(1, int(std::ceil(area.width() * job.scale))),
                       std::max(1, int(std::ceil(area.height() * job.scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.scale(pixels.width() / area.width(), pixels.height() / area.height());
    painter.translate(-area.topLeft());
    switch (job.kind) {
    case RasterJob::card:
        paintTopologyCard(painter, plan.nodes.at(job.index));
        break;
    case RasterJob::label:
        paintTopologyEdgeLabel(painter, plan.edges.at(drawing.labelEdges[size_t(job.index)]));
        break;
    case RasterJob::sheet:
        // Far out a card's texts are under a pixel tall: its fill and border are what shows.
        for (const int i : job.cards) {
            if (job.scale * kSmallestTextPixels < 1)
                paintTopologyCardFrame(painter, plan.nodes.at(i));
            else
                paintTopologyCard(painter, plan.nodes.at(i));
        }
        break;
    case RasterJob::edges:
    case RasterJob::tile:
    case RasterJob::far:
        break;
    }
    return image;
}

void startRaster(std::shared_ptr<TopologyCanvasRaster> raster,
                 std::shared_ptr<const TopologyCanvasDrawing> drawing, std::vector<RasterJob> jobs)
{
    QThreadPool::globalInstance()->start(
        [raster = std::move(raster), drawing = std::move(drawing), jobs = std::move(jobs)] {
            QHash<QByteArray, QImage> images;
            images.reserve(qsizetype(jobs.size()));
            for (const RasterJob &job : jobs) {
                // A sheet takes a second or more: once the canvas has gone, the rest would be
                // drawn for nobody while holding a pool thread.
                if (!raster->alive())
                    return;
                images.insert(job.key, rasterise(*drawing, job));
            }
            raster->count += int(jobs.size());
            const QMutexLocker lock(&raster->mutex);
            if (!raster->canvas)
                return;
            raster->ready.insert(images);
            // Queued on the canvas: dropped with it if it goes before the event is handled.
            QMetaObject::invokeMethod(raster->canvas, &QQuickItem::update, Qt::QueuedConnection);
        });
}

} // namespace kestrune::topology_canvas
