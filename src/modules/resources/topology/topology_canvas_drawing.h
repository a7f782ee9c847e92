#pragma once

#include "modules/resources/topology/topology_graph_painter.h"

#include <QByteArray>
#include <QHash>
#include <QPoint>
#include <QRectF>

#include <algorithm>

#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

/// What the canvas draws of one plan, made on the thread pool: the plan, the look of each card
/// and label, and the cards sorted into tiles.
struct TopologyCanvasDrawing
{
    struct Tile
    {
        /// Its cell of the tile grid.
        QPoint cell;
        /// The union of its cards' areas.
        QRectF bounds;
        std::vector<int> cards;
        /// A digest of its cards' looks: two drawings of one layout draw a tile alike when the
        /// digests are equal.
        size_t look = 0;
    };

    std::shared_ptr<const TopologyPaintPlan> plan;
    /// What it draws: the painter's layout, colours and highlight.
    std::optional<TopologyGraphPainter> painter;
    std::shared_ptr<const TopologyLayout> layout;
    /// The looks of the overlay's cards (in its order) and of the labels (in the order of the
    /// labelled edges).
    std::vector<QByteArray> overlayLooks;
    std::vector<QByteArray> labelLooks;
    std::vector<int> labelEdges;
    std::vector<Tile> tiles;
    /// Per card, its tile.
    std::vector<int> tileOfCard;
    /// A hash of each card's look, for the keys of the images that draw it.
    std::vector<size_t> cardLookHash;
    /// What far-out tiles draw, and a hash of what they draw of each card (its size and
    /// colours): a drawing made from scratch comes first as these alone (`sketchOnly`, its plan
    /// empty), then in full with the same, so the far-out tiles drawn from the first stay.
    std::shared_ptr<const TopologySketch> sketch;
    std::vector<size_t> farLookHash;
    bool sketchOnly = false;
    /// The cards a highlight keeps in full (the active one and its neighbours, when others are
    /// faded), drawn above the drawing's tiles so a hover changes only them; empty at rest.
    std::vector<int> overlay;
    /// Per card, whether it is in the overlay (and so left out of the tiles).
    std::vector<bool> overlaid;
};

/// The sizes and keys the canvas's drawing, tiles and node tree share.
namespace topology_canvas {

/// A fitted graph of thousands of cards is far below the smallest wheel zoom: its sheets and
/// edge images stay about 256 pixels across there.
constexpr int kMinBand = -8;
constexpr int kMaxBand = 3;
/// Room around a card or pill for its border stroke and antialiasing, in content units.
constexpr qreal kHitMargin = 2;
/// Texture memory kept for images out of view, beyond which they give theirs back: room for the
/// tiles of a sparse drawing around the view at two bands, so a wheel zoom to and fro draws
/// nothing anew, within what the page may cost (a dense one draws the band it leaves again).
constexpr qint64 kTextureBudget = 24 * 1024 * 1024;
/// The side of a group of cards, in content units, from which the sheets are made.
constexpr qreal kTileSize = 1024;
/// Vertices of one edge mesh: what 16-bit indices reach.
constexpr int kMeshVertices = 65535;
/// From this band down a tile is at most 256 pixels across and a card a few pixels: the cards
/// are drawn a sheet of tiles at a time, about 256 pixels square, so a zoomed-out drawing of
/// thousands of cards takes a few hundred textures and nodes instead of one per card.
constexpr int kSheetBand = -2;
/// The side of a tile of the drawing above the sheet bands, in pixels of its band: a 1280x800
/// window shows a dozen, a pan only moves them.
constexpr int kTilePixels = 512;
static_assert(std::has_single_bit(unsigned(kTilePixels)));
/// The pixel size of the smallest text on a card.
constexpr qreal kSmallestTextPixels = 11;
/// Raster work per job, in cards: enough to amortise a job, few enough to spread a big first
/// frame over cores.
constexpr int kJobCards = 48;
/// Far out, the view's first tiles are drawn within the frame that asks for them while their
/// images together are at most this many pixels and they look at most at this many cards and
/// edges (each far-out tile looks at all of the sketch's): a couple of milliseconds, less than
/// the frame of background it saves. Beyond, the pool draws them as it does any tile.
constexpr qint64 kFirstViewPixels = 64 * 1024;
constexpr qint64 kFirstViewItems = 64 * 1024;
/// How long the view's scale stays unchanged before the tiles are drawn at it: longer than the
/// gap between two steps of a wheel or pinch zoom.
constexpr int kRestMs = 250;
/// Tile sets kept at scales a view rested at, beside the bands': the one shown and the last
/// one, for a zoom back to it.
constexpr size_t kRestingSets = 2;

inline qreal bandScale(int band)
{
    return std::ldexp(1.0, band);
}

/// Tiles per side of a sheet at a band; 1 above the sheet bands, where cards go one by one.
inline int sheetSpan(int band)
{
    return band < kSheetBand ? 1 << (kSheetBand - band) : 1;
}

/// Floor division, for grid cells.
inline int cellDiv(int v, int span)
{
    return v >= 0 ? v / span : -((-v + span - 1) / span);
}

/// The zoom band of a scale: textures are drawn at 2^band pixels per content unit.
inline int zoomBand(qreal scale)
{
    return std::clamp(int(std::ceil(std::log2(std::max(scale, 1e-6)) - 1e-9)), kMinBand, kMaxBand);
}

inline void put(QByteArray &key, const void *data, qsizetype size)
{
    key.append(static_cast<const char *>(data), size);
}

inline void putColor(QByteArray &key, const QColor &color)
{
    const QRgba64 c = color.rgba64();
    put(key, &c, sizeof c);
}

inline void putReal(QByteArray &key, qreal value)
{
    put(key, &value, sizeof value);
}

inline QRectF cardArea(const TopologyPaintNode &node)
{
    return node.rect.adjusted(-kHitMargin, -kHitMargin, kHitMargin, kHitMargin);
}

inline QRectF labelArea(const TopologyPaintEdge &edge)
{
    return edge.label->pill.adjusted(-kHitMargin, -kHitMargin, kHitMargin, kHitMargin);
}

/// What a card's image shows, independent of where it lies.
QByteArray cardLookKey(const TopologyPaintNode &node);
/// Appends what a card's image shows, independent of where it lies, to `key`.
void writeCardLook(QByteArray &key, const TopologyPaintNode &node);
/// What an edge label's image shows, independent of where it lies.
QByteArray labelLookKey(const TopologyPaintEdge &edge);
/// The texture key: a look at one band.
QByteArray textureKey(const QByteArray &look, int band);

/// A drawing of `painter` that only a far-out view can show: its sketch, the plan empty but for
/// the content's size and the resting edges' look.
std::shared_ptr<const TopologyCanvasDrawing>
makeSketchDrawing(const TopologyGraphPainter &painter,
                  std::shared_ptr<const TopologySketch> sketch);
/// The drawing of a plan of `painter`. Given the drawing of a painter that draws the same
/// (another highlight of the same layout and colours) and a plan made from it, only the cards
/// the highlight restyles get new looks; the rest, and the tiles they are sorted into, are taken
/// from it.
std::shared_ptr<const TopologyCanvasDrawing>
makeDrawing(const TopologyGraphPainter &painter, std::shared_ptr<TopologyPaintPlan> plan,
            const std::shared_ptr<const TopologyCanvasDrawing> &previous,
            std::shared_ptr<const TopologySketch> sketch);
/// The sketch of a plan restyled from the one before it (another highlight of the same layout
/// and colours): the cards it restyles and the edges' looks change, the rest is copied.
TopologySketch restyledSketch(const TopologySketch &before, const TopologyPaintPlan &plan);
/// Lets a reference to a drawing go on the thread pool: freeing the plan of thousands of cards
/// and edges, when it is the last, is too long for the UI thread.
void releaseDrawing(std::shared_ptr<const TopologyCanvasDrawing> drawing);

} // namespace topology_canvas

} // namespace kestrune
