#pragma once

#include "modules/resources/topology/topology_canvas_drawing.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QRect>

#include <atomic>
#include <memory>
#include <vector>

class QQuickItem;

namespace kestrune {

/// Work on its way from the thread pool to the next sync. The canvas clears `canvas` (under
/// the mutex) when it goes, so a late job delivers to nobody.
struct TopologyCanvasRaster
{
    bool alive()
    {
        const QMutexLocker lock(&mutex);
        return canvas != nullptr;
    }

    QMutex mutex;
    QQuickItem *canvas = nullptr;
    QHash<QByteArray, QImage> ready;
    std::atomic<int> count{0};
};

namespace topology_canvas {

/// One image to rasterise at a scale: a card, an edge's label or a sheet of cards (in plan
/// order) of the drawing.
struct RasterJob
{
    QByteArray key;
    enum Kind { card, label, sheet, edges, tile, far } kind = card;
    /// The card's index in the plan, or the label's in the labelled edges.
    int index = 0;
    std::vector<int> cards;
    /// The sheet's or the edge cell's area.
    QRectF area;
    /// Of a tile, the part of its kTilePixels square that something is drawn in: the image
    /// covers only that (its offset in the square is the image's offset).
    QRect pixels;
    qreal scale = 1;
    /// A tile's background, drawn in when opaque.
    QColor background;

    int cost() const
    {
        // A tile is as much work as a batch of cards: one per job spreads a view over cores.
        return kind == sheet                 ? std::max(1, int(cards.size()))
               : kind == edges               ? 16
               : kind == tile || kind == far ? kJobCards
                                             : 1;
    }
};

/// The image of `job` of `drawing`: a null image for a tile or cell that nothing crosses.
QImage rasterise(const TopologyCanvasDrawing &drawing, const RasterJob &job);
/// Rasterises `jobs` of `drawing` in turn on the thread pool, for `raster`'s canvas.
void startRaster(std::shared_ptr<TopologyCanvasRaster> raster,
                 std::shared_ptr<const TopologyCanvasDrawing> drawing, std::vector<RasterJob> jobs);

/// The image of a tile: the part of its square in `pixels`, filled with the background.
QImage tileImage(const RasterJob &job);
/// Where the part `pixels` of a tile's square `square` lies, in content units.
QRectF tileArea(const QRectF &square, const QRect &pixels);

} // namespace topology_canvas

} // namespace kestrune
