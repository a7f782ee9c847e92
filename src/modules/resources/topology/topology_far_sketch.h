#pragma once

#include "modules/resources/topology/topology_raster_jobs.h"

#include <QImage>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace kestrune::topology_canvas {

/// A card far out: a block of its fill, centred on it, `pixel` content units at least each way.
inline QRectF farBlock(const QRectF &rect, qreal pixel)
{
    const qreal w = std::max(rect.width(), pixel);
    const qreal h = std::max(rect.height(), pixel);
    return QRectF(rect.center().x() - w / 2, rect.center().y() - h / 2, w, h);
}

/// The power of two at or below a pixel scale.
inline int farLevelOf(qreal pixelScale)
{
    return int(std::floor(std::log2(std::max(pixelScale, 1e-9))));
}

/// A tile of the drawing far out, where a card's texts are under a pixel: every edge a hairline
/// (a stroke thinner than a pixel fades instead), then every card a block a pixel at least each
/// way: of its far-out tone (which stands out from the canvas) while under four pixels across,
/// then of its fill framed in that tone. A null image when nothing crosses it.
QImage rasteriseFarTile(const TopologyCanvasDrawing &drawing, const RasterJob &job);

} // namespace kestrune::topology_canvas
