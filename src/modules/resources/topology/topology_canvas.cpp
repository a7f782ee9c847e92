#include "modules/resources/topology/topology_canvas.h"

#include "modules/resources/topology/topology_graph_view_controller.h"
#include "modules/resources/topology/topology_line_raster.h"
#include "modules/resources/topology/topology_view_geometry.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGClipNode>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGRectangleNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QSGTextureMaterial>
#include <QSGTransformNode>
#include <QSGVertexColorMaterial>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <iterator>
#include <numbers>

namespace kestrune {

namespace {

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

qreal bandScale(int band)
{
    return std::ldexp(1.0, band);
}

/// Tiles per side of a sheet at a band; 1 above the sheet bands, where cards go one by one.
int sheetSpan(int band)
{
    return band < kSheetBand ? 1 << (kSheetBand - band) : 1;
}

/// Floor division, for grid cells.
int cellDiv(int v, int span)
{
    return v >= 0 ? v / span : -((-v + span - 1) / span);
}

} // namespace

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
    TopologyCanvas *canvas = nullptr;
    QHash<QByteArray, QImage> ready;
    std::atomic<int> count{0};
};

/// The tiles of a kept view's fitted view, by their key without the scene's layout serial: the
/// next visit's canvas fits the same view and shows them in its first frame.
struct TopologyKeptTiles
{
    QHash<QByteArray, QImage> images;
};

namespace {

/// A fitted view of a 1280x800 window shows at most a dozen tiles: more come from another
/// window size, and replace them.
constexpr qsizetype kKeptTiles = 24;

/// A tile's key without the layout serial that follows its two kind letters: the same for the
/// same drawing of the same layout in any scene.
QByteArray keptTileKey(const QByteArray &key)
{
    return key.left(2) + key.mid(2 + qsizetype(sizeof(qint64)));
}

void put(QByteArray &key, const void *data, qsizetype size)
{
    key.append(static_cast<const char *>(data), size);
}

void putColor(QByteArray &key, const QColor &color)
{
    const QRgba64 c = color.rgba64();
    put(key, &c, sizeof c);
}

void putReal(QByteArray &key, qreal value)
{
    put(key, &value, sizeof value);
}

void putText(QByteArray &key, const TopologyPaintText &text, QPointF origin)
{
    putReal(key, text.position.x() - origin.x());
    putReal(key, text.position.y() - origin.y());
    putColor(key, text.color);
    const int font[2] = {text.font.pixelSize(), text.font.weight()};
    put(key, font, sizeof font);
    // Its length, then its UTF-16 units as they are: no conversion for a key.
    const qsizetype length = text.text.size();
    put(key, &length, sizeof length);
    put(key, text.text.constData(), length * qsizetype(sizeof(QChar)));
}

QRectF cardArea(const TopologyPaintNode &node)
{
    return node.rect.adjusted(-kHitMargin, -kHitMargin, kHitMargin, kHitMargin);
}

QRectF labelArea(const TopologyPaintEdge &edge)
{
    return edge.label->pill.adjusted(-kHitMargin, -kHitMargin, kHitMargin, kHitMargin);
}

/// The texture key: a look at one band.
QByteArray textureKey(const QByteArray &look, int band)
{
    QByteArray key;
    key.reserve(look.size() + 1);
    key.append(look);
    key.append(char(band - kMinBand));
    return key;
}

QPoint tileOf(QPointF p)
{
    return QPoint(int(std::floor(p.x() / kTileSize)), int(std::floor(p.y() / kTileSize)));
}

/// The far-out part of a drawing: the sketch and its cards' far looks.
void setSketch(TopologyCanvasDrawing &drawing, std::shared_ptr<const TopologySketch> sketch)
{
    drawing.farLookHash.resize(sketch->cards.size());
    for (size_t i = 0; i < sketch->cards.size(); ++i) {
        const TopologySketch::Card &card = sketch->cards[i];
        drawing.farLookHash[i] =
            qHashMulti(0, card.rect.width(), card.rect.height(), quint64(card.fill.rgba64()),
                       quint64(card.border.rgba64()));
    }
    drawing.sketch = std::move(sketch);
}

/// The sketch of a plan restyled from the one before it (another highlight of the same layout
/// and colours): the cards it restyles and the edges' looks change, the rest is copied.
TopologySketch restyledSketch(const TopologySketch &before, const TopologyPaintPlan &plan)
{
    TopologySketch sketch = before;
    sketch.restingEdgeOpacity = plan.restingEdgeOpacity;
    for (const int i : plan.restyledCards) {
        sketch.cards[size_t(i)].fill = plan.nodes.at(i).fill;
        sketch.cards[size_t(i)].border = plan.nodes.at(i).border;
    }
    sketch.activeDigest = 0;
    for (size_t j = 0; j < sketch.edges.size(); ++j) {
        TopologySketch::Edge &edge = sketch.edges[j];
        const bool active = plan.edges.at(qsizetype(j)).hasLabel();
        if (active)
            sketch.activeDigest = qHashMulti(sketch.activeDigest, j);
        edge.active = active;
    }
    return sketch;
}

/// A drawing of `painter` that only a far-out view can show: its sketch, the plan empty but for
/// the content's size and the resting edges' look.
std::shared_ptr<const TopologyCanvasDrawing>
makeSketchDrawing(const TopologyGraphPainter &painter, std::shared_ptr<const TopologySketch> sketch)
{
    auto drawing = std::make_shared<TopologyCanvasDrawing>();
    drawing->painter = painter;
    drawing->layout = painter.layout();
    auto plan = std::make_shared<TopologyPaintPlan>();
    if (drawing->layout)
        plan->contentSize = drawing->layout->contentSize;
    plan->restingEdgeColor = sketch->restingEdgeColor;
    plan->restingEdgeOpacity = sketch->restingEdgeOpacity;
    plan->restingEdgeWidth = sketch->restingEdgeWidth;
    drawing->plan = std::move(plan);
    drawing->overlaid.assign(sketch->cards.size(), false);
    setSketch(*drawing, std::move(sketch));
    drawing->sketchOnly = true;
    return drawing;
}

/// The drawing of a plan of `painter`. Given the drawing of a painter that draws the same
/// (another highlight of the same layout and colours) and a plan made from it, only the cards
/// the highlight restyles get new looks; the rest, and the tiles they are sorted into, are taken
/// from it.
std::shared_ptr<const TopologyCanvasDrawing>
makeDrawing(const TopologyGraphPainter &painter, std::shared_ptr<TopologyPaintPlan> plan,
            const std::shared_ptr<const TopologyCanvasDrawing> &previous,
            std::shared_ptr<const TopologySketch> sketch)
{
    auto drawing = std::make_shared<TopologyCanvasDrawing>();
    drawing->painter = painter;
    drawing->layout = painter.layout();
    setSketch(*drawing, std::move(sketch));
    // Only a hash of each card's look is kept: the overlay's few are all that need the look.
    QByteArray look;
    const auto lookOf = [&](qsizetype i) {
        look.resize(0);
        TopologyCanvas::writeLook(look, plan->nodes.at(i));
        drawing->cardLookHash[size_t(i)] = qHashBits(look.constData(), size_t(look.size()));
    };
    if (previous && plan->madeCards == 0) {
        drawing->cardLookHash = previous->cardLookHash;
        drawing->tiles = previous->tiles;
        drawing->tileOfCard = previous->tileOfCard;
        std::vector<bool> touched(drawing->tiles.size(), false);
        for (const int i : plan->restyledCards) {
            lookOf(i);
            touched[size_t(drawing->tileOfCard[size_t(i)])] = true;
        }
        for (size_t t = 0; t < drawing->tiles.size(); ++t) {
            if (!touched[t])
                continue;
            TopologyCanvasDrawing::Tile &tile = drawing->tiles[t];
            tile.look = 0;
            for (const int i : tile.cards)
                tile.look = qHashMulti(tile.look, drawing->cardLookHash[size_t(i)]);
        }
    } else {
        const size_t n = size_t(plan->nodes.size());
        drawing->cardLookHash.resize(n);
        drawing->tileOfCard.resize(n);
        QHash<QPoint, int> tiles;
        for (qsizetype i = 0; i < plan->nodes.size(); ++i) {
            const TopologyPaintNode &node = plan->nodes.at(i);
            lookOf(i);
            const QPoint cell = tileOf(node.rect.center());
            auto it = tiles.find(cell);
            if (it == tiles.end()) {
                it = tiles.insert(cell, int(drawing->tiles.size()));
                drawing->tiles.emplace_back();
                drawing->tiles.back().cell = cell;
            }
            drawing->tileOfCard[size_t(i)] = *it;
            TopologyCanvasDrawing::Tile &tile = drawing->tiles[size_t(*it)];
            tile.bounds =
                tile.bounds.isNull() ? cardArea(node) : tile.bounds.united(cardArea(node));
            tile.cards.push_back(int(i));
            tile.look = qHashMulti(tile.look, drawing->cardLookHash[size_t(i)]);
        }
    }
    const bool highlight = std::any_of(plan->nodes.cbegin(), plan->nodes.cend(),
                                       [](const TopologyPaintNode &n) { return n.dimmed; });
    drawing->overlaid.assign(size_t(plan->nodes.size()), false);
    if (highlight) {
        for (qsizetype i = 0; i < plan->nodes.size(); ++i) {
            if (!plan->nodes.at(i).dimmed) {
                drawing->overlay.push_back(int(i));
                drawing->overlayLooks.push_back(TopologyCanvas::lookKey(plan->nodes.at(i)));
                drawing->overlaid[size_t(i)] = true;
            }
        }
    }
    for (qsizetype i = 0; i < plan->edges.size(); ++i) {
        const TopologyPaintEdge &edge = plan->edges.at(i);
        if (!edge.hasLabel())
            continue;
        drawing->labelLooks.push_back(TopologyCanvas::lookKey(edge));
        drawing->labelEdges.push_back(int(i));
    }
    drawing->plan = std::move(plan);
    return drawing;
}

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

void flattenEdge(const TopologySketch::Edge &edge, qreal scale, QPolygonF &line);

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
    const auto crossing = [&](const TopologyPaintEdge &edge) { return edge.bounds.intersects(area); };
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

/// A stroke's band at `scale` pixels per content unit: its half width and its opacity. A
/// stroke thinner than a pixel stays a pixel wide and fades instead.
std::pair<qreal, qreal> strokeBand(qreal width, qreal scale)
{
    if (width * scale < 1)
        return {0.5 / scale, std::max(width * scale, 0.25)};
    return {width / 2, 1};
}

/// The image of a tile: the part of its square in `pixels`, filled with the background.
QImage tileImage(const RasterJob &job)
{
    const bool opaque = job.background.alpha() == 255;
    const QRect pixels =
        job.pixels.isEmpty() ? QRect(0, 0, kTilePixels, kTilePixels) : job.pixels;
    QImage image(pixels.size(),
                 opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? job.background : QColor(Qt::transparent));
    image.setOffset(pixels.topLeft());
    return image;
}

/// A tile of the drawing: the resting edges that cross it (every edge in the resting look: the
/// highlighted ones are drawn over it) and the cards that are not in the overlay, in plan order,
/// on the background when it is opaque. A null image when nothing crosses it.
QImage rasteriseTile(const TopologyCanvasDrawing &drawing, const RasterJob &job)
{
    const TopologyPaintPlan &plan = *drawing.plan;
    const QRectF &area = job.area;
    const auto crossing = [&](const TopologyPaintEdge &edge) { return edge.bounds.intersects(area); };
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

/// Where the part `pixels` of a tile's square `square` lies, in content units.
QRectF tileArea(const QRectF &square, const QRect &pixels)
{
    if (pixels.isEmpty())
        return square;
    const qreal unit = square.width() / kTilePixels;
    return QRectF(QPointF(square.left() + pixels.left() * unit, square.top() + pixels.top() * unit),
                  QPointF(square.left() + (pixels.right() + 1) * unit,
                          square.top() + (pixels.bottom() + 1) * unit));
}

/// A texture of one colour, opaque, sampled by llvmpipe as a tile's (each side a power of two).
QSGTexture *opaqueTexture(QQuickWindow *win, QRgb color)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    return win->createTextureFromImage(image);
}

/// What of `outer` is not in `inner` (inside it), as up to four rectangles whose edges meet
/// `inner`'s exactly.
void addAround(std::vector<QRectF> &out, const QRectF &outer, const QRectF &inner)
{
    if (inner.top() > outer.top())
        out.emplace_back(outer.topLeft(), QPointF(outer.right(), inner.top()));
    if (inner.bottom() < outer.bottom())
        out.emplace_back(QPointF(outer.left(), inner.bottom()), outer.bottomRight());
    if (inner.left() > outer.left())
        out.emplace_back(QPointF(outer.left(), inner.top()), inner.bottomLeft());
    if (inner.right() < outer.right())
        out.emplace_back(inner.topRight(), QPointF(outer.right(), inner.bottom()));
}

/// A card far out: a block of its fill, centred on it, `pixel` content units at least each way.
QRectF farBlock(const QRectF &rect, qreal pixel)
{
    const qreal w = std::max(rect.width(), pixel);
    const qreal h = std::max(rect.height(), pixel);
    return QRectF(rect.center().x() - w / 2, rect.center().y() - h / 2, w, h);
}

/// A tile of the drawing far out, where a card's texts are under a pixel: every edge a hairline
/// (a stroke thinner than a pixel fades instead), then every card a block of its fill a pixel at
/// least each way, framed in its border colour once it is four pixels across. A null image when
/// nothing crosses it.
QImage rasteriseFarTile(const TopologyCanvasDrawing &drawing, const RasterJob &job)
{
    const TopologySketch &sketch = *drawing.sketch;
    const qreal scale = job.scale;
    const qreal pixel = 1 / scale;
    // A hairline reaches a pixel beyond the edge's path.
    const QRectF reach = job.area.adjusted(-2 * pixel, -2 * pixel, 2 * pixel, 2 * pixel);
    std::vector<int> cards;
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
        const int x1 = std::max(x0 + 1, int(std::lround((b.right() - origin.x()) * scale)));
        const int y1 = std::max(y0 + 1, int(std::lround((b.bottom() - origin.y()) * scale)));
        const QRect r = QRect(x0, y0, x1 - x0, y1 - y0).translated(-offset);
        painter.fillRect(r, node.fill);
        if (r.width() < 4 || r.height() < 4)
            continue;
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), node.border);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), node.border);
        painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), node.border);
        painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), node.border);
    }
    return image;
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
    const QRectF area = job.kind == RasterJob::card
                            ? cardArea(plan.nodes.at(job.index))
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
    QThreadPool::globalInstance()->start([raster = std::move(raster), drawing = std::move(drawing),
                                          jobs = std::move(jobs)] {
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

// ---- edges as geometry -------------------------------------------------------------------

QPointF unitNormal(QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const qreal length = std::hypot(d.x(), d.y());
    return length > 1e-9 ? QPointF(-d.y() / length, d.x() / length) : QPointF();
}

/// An edge as one polyline at `scale` pixels per content unit: a cubic in about one straight
/// step per 6 pixels of its control polygon, at most 12 (which at the largest zoom still reads
/// as a curve), so a zoomed-out drawing hands the rasteriser a few triangles per edge.
void flattenEdge(const TopologySketch::Edge &edge, qreal scale, QPolygonF &line)
{
    QPointF points[4];
    const int n = edge.points(points);
    line.clear();
    line.append(points[0]);
    if (n == 2) {
        line.append(points[1]);
        return;
    }
    const QPointF p0 = points[0];
    const QPointF p1 = points[1];
    const QPointF p2 = points[2];
    const QPointF p3 = points[3];
    const qreal length =
        QLineF(p0, p1).length() + QLineF(p1, p2).length() + QLineF(p2, p3).length();
    const int steps = std::clamp(int(std::ceil(length * scale / 6)), 1, 12);
    for (int k = 1; k <= steps; ++k) {
        const qreal t = qreal(k) / steps;
        const qreal u = 1 - t;
        line.append(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) +
                    p3 * (t * t * t));
    }
}

/// Strokes as an indexed triangle mesh at `scale` pixels per content unit, antialiased without
/// multisampling: a band of full colour with a one-pixel fringe fading out on either side (four
/// rails of vertices along it, three strips of triangles between them).
class MeshWriter
{
public:
    explicit MeshWriter(qreal scale)
        : m_scale(scale)
    {}

    struct Stroke
    {
        QPolygonF line;
        QColor color;
        qreal width = 1;
    };

    /// Adds a stroke; false when it would not fit in the vertex limit of one mesh.
    bool add(const TopologySketch::Edge &edge, const QColor &color, qreal width)
    {
        Stroke stroke;
        flattenEdge(edge, m_scale, stroke.line);
        int vertices = 0;
        int indices = 0;
        const int rails = 4;
        if (stroke.line.size() >= 2) {
            vertices = int(stroke.line.size()) * rails;
            indices = int(stroke.line.size() - 1) * (rails - 1) * 6;
        }
        if (m_vertices > 0 && m_vertices + vertices > kMeshVertices)
            return false;
        stroke.color = color;
        stroke.width = width;
        m_vertices += vertices;
        m_indices += indices;
        m_strokes.push_back(std::move(stroke));
        return true;
    }

    bool isEmpty() const { return m_vertices == 0; }

    /// A new geometry for this writer's meshes.
    QSGGeometry *newGeometry() const
    {
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0,
                                         QSGGeometry::UnsignedShortType);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        return geometry;
    }

    /// Writes the strokes added so far into `geometry` (made by newGeometry) and starts afresh.
    void write(QSGGeometry *geometry)
    {
        geometry->allocate(m_vertices, m_indices);
        quint16 *x = geometry->indexDataAsUShort();
        const qreal fringe = 1 / m_scale;
        const int rails = 4;
        QSGGeometry::ColoredPoint2D *v = geometry->vertexDataAsColoredPoint2D();
        int base = 0;
        std::vector<QPointF> normals;
        for (const Stroke &stroke : m_strokes) {
            const auto [half, alpha] = strokeBand(stroke.width, m_scale);
            // Premultiplied, at each rail's coverage.
            const QColor c = stroke.color.toRgb();
            const float a = c.alphaF();
            const uchar rgba[4] = {uchar(std::lround(c.redF() * a * alpha * 255)),
                                   uchar(std::lround(c.greenF() * a * alpha * 255)),
                                   uchar(std::lround(c.blueF() * a * alpha * 255)),
                                   uchar(std::lround(a * alpha * 255))};
            const qreal offsets[4] = {half + fringe, half, -half, -(half + fringe)};
            const QPolygonF &line = stroke.line;
            const qsizetype n = line.size();
            if (n < 2)
                continue;
            // Per-point normals, mitred between segments so the band stays whole at a joint.
            normals.assign(size_t(n), QPointF());
            for (qsizetype i = 0; i < n; ++i) {
                const QPointF before = i > 0 ? unitNormal(line[i - 1], line[i]) : QPointF();
                const QPointF after = i + 1 < n ? unitNormal(line[i], line[i + 1]) : QPointF();
                QPointF m = before + after;
                const qreal length = std::hypot(m.x(), m.y());
                if (length < 1e-9) {
                    normals[size_t(i)] = after.isNull() ? before : after;
                    continue;
                }
                m /= length;
                const QPointF ref = after.isNull() ? before : after;
                const qreal cosine = std::max(m.x() * ref.x() + m.y() * ref.y(), 0.5);
                normals[size_t(i)] = m / cosine;
            }
            for (qsizetype i = 0; i < n; ++i) {
                for (int r = 0; r < 4; ++r) {
                    const QPointF p = line[i] + normals[size_t(i)] * offsets[r];
                    const bool inner = r == 1 || r == 2;
                    v->set(float(p.x()), float(p.y()), inner ? rgba[0] : 0,
                           inner ? rgba[1] : 0, inner ? rgba[2] : 0, inner ? rgba[3] : 0);
                    ++v;
                }
            }
            for (qsizetype i = 0; i + 1 < n; ++i) {
                const int a0 = base + int(i) * rails;
                const int b0 = a0 + rails;
                for (int r = 0; r + 1 < rails; ++r) {
                    const quint16 q[6] = {quint16(a0 + r),     quint16(b0 + r),
                                          quint16(a0 + r + 1), quint16(a0 + r + 1),
                                          quint16(b0 + r),     quint16(b0 + r + 1)};
                    std::copy(std::begin(q), std::end(q), x);
                    x += 6;
                }
            }
            base += int(n) * rails;
        }
        m_strokes.clear();
        m_vertices = 0;
        m_indices = 0;
    }

private:
    qreal m_scale;
    std::vector<Stroke> m_strokes;
    int m_vertices = 0;
    int m_indices = 0;
};

/// The power of two at or below a pixel scale.
int farLevelOf(qreal pixelScale)
{
    return int(std::floor(std::log2(std::max(pixelScale, 1e-9))));
}

/// Lets a reference to a drawing go on the thread pool: freeing the plan of thousands of cards
/// and edges, when it is the last, is too long for the UI thread.
void releaseDrawing(std::shared_ptr<const TopologyCanvasDrawing> drawing)
{
    if (drawing)
        QThreadPool::globalInstance()->start([drawing = std::move(drawing)]() mutable {
            drawing.reset();
        });
}

/// A circle as triangles, for the lens's clip.
void fillCircle(QSGGeometry *geometry, const QRectF &box)
{
    constexpr int kSegments = 64;
    geometry->allocate(kSegments * 3);
    QSGGeometry::Point2D *v = geometry->vertexDataAsPoint2D();
    const QPointF c = box.center();
    const qreal rx = box.width() / 2;
    const qreal ry = box.height() / 2;
    for (int i = 0; i < kSegments; ++i) {
        const qreal a0 = 2 * std::numbers::pi * i / kSegments;
        const qreal a1 = 2 * std::numbers::pi * (i + 1) / kSegments;
        v[3 * i].set(float(c.x()), float(c.y()));
        v[3 * i + 1].set(float(c.x() + rx * std::cos(a0)), float(c.y() + ry * std::sin(a0)));
        v[3 * i + 2].set(float(c.x() + rx * std::cos(a1)), float(c.y() + ry * std::sin(a1)));
    }
}

// ---- the scene graph's nodes -------------------------------------------------------------

/// A node the renderer skips, with its subtree, while it is out of view.
template<typename Base>
class Cullable : public Base
{
public:
    QRectF bounds;

    bool isSubtreeBlocked() const override { return m_blocked; }
    void setBlocked(bool blocked)
    {
        if (blocked == m_blocked)
            return;
        m_blocked = blocked;
        this->markDirty(QSGNode::DirtySubtreeBlocked);
    }

private:
    bool m_blocked = false;
};

using TileNode = Cullable<QSGNode>;

struct Slot
{
    QSGImageNode *node = nullptr;
    QByteArray key;
    /// The texture the card should show: an image being rasterised, until it arrives.
    QByteArray wanted;
    quint64 lastSeen = 0;
};

/// The cards of a drawing at one sheet band, a sheet of tiles per image.
struct SheetSet
{
    struct Sheet
    {
        QPoint cell;
        QRectF bounds;
        std::vector<int> tiles;
        /// Its texture key in the drawing it was last keyed for.
        QByteArray key;
        Slot slot;
        TileNode *node = nullptr;
    };

    /// A cell of the grid of sheets, with the resting edges that cross it drawn into one image.
    struct EdgeCell
    {
        QRectF rect;
        QByteArray key;
        Slot slot;
        TileNode *node = nullptr;
    };

    int band = 0;
    QSGNode *root = nullptr;
    std::vector<Sheet> sheets;
    const TopologyCanvasDrawing *keyedFor = nullptr;
    /// Under the resting edges' opacity node; the cells near the view, made as they come.
    QSGNode *edgeRoot = nullptr;
    QHash<QPoint, EdgeCell> edgeCells;
    /// The resting colour and width the cells were keyed for.
    QRgba64 edgeColor = {};
    qreal edgeWidth = -1;
};

/// The drawing at one band above the sheet bands in tiles of kTilePixels square, each an image
/// of the part of its square that something is drawn in, for the cells near the view; made as
/// they come.
struct TileSet
{
    struct Cell
    {
        QRectF rect;
        /// What it should show: its texture key in the drawing it was last matched against.
        QByteArray key;
        /// The part of its square that key draws in (see RasterJob::pixels).
        QRect pixels;
        Slot slot;
        TileNode *node = nullptr;
    };

    int band = 0;
    /// Pixels per content unit of its images: the band's, or the scale a view came to rest at.
    qreal scale = 1;
    /// The frame it was last shown or wanted in.
    quint64 lastUsed = 0;
    TileNode *root = nullptr;
    QHash<QPoint, Cell> cells;
    /// What the cells' keys were last made for: drawing (its serial), background and the area
    /// looked at.
    quint64 keyedFor = 0;
    QRgba64 background = {};
    QRectF keyedArea;
};

/// The canvas's node tree and the textures it owns, on the render thread.
class SceneNode : public QSGNode
{
public:
    struct Texture
    {
        QSGTexture *texture = nullptr;
        int users = 0;
        quint64 lastUsed = 0;
        qint64 bytes = 0;
        /// Covers its area wholly: nothing beneath it shows.
        bool opaque = false;
        /// A tile's part of its square (see RasterJob::pixels).
        QRect pixels;
    };

    ~SceneNode() override
    {
        // The image nodes first (deleting one takes it out of its parent), then the textures
        // they showed, which are ours.
        sheetSets.clear();
        tileSets.clear();
        delete transform;
        for (const Texture &t : std::as_const(textures))
            delete t.texture;
        delete holesTexture;
    }

    bool lens = false;
    /// The background over the whole canvas, under `backdrop`, which blocks it while tiles
    /// cover the view.
    QSGRectangleNode *background = nullptr;
    TileNode *backdrop = nullptr;
    /// The background in the view's cells that have no tile, while tiles cover the rest. It
    /// is drawn as the tiles are, an opaque texture (here of the background colour) sampled as
    /// theirs: llvmpipe then has one shader fewer to compile, some 30 ms the first time.
    Cullable<QSGGeometryNode> *holes = nullptr;
    std::vector<QRectF> holeRects;
    QSGTexture *holesTexture = nullptr;
    QRgb holesColor = 0;
    QSGClipNode *clip = nullptr;
    QSGTransformNode *transform = nullptr;
    QSGOpacityNode *restingEdges = nullptr;
    QSGNode *tiles = nullptr;
    QSGNode *activeEdges = nullptr;
    QSGNode *labels = nullptr;
    QSGNode *sheets = nullptr;
    QSGNode *cards = nullptr;
    QSGRectangleNode *crosshair[2] = {nullptr, nullptr};

    /// The overlay's cards, by plan index.
    std::vector<Slot> cardSlots;
    std::vector<Slot> labelSlots;
    /// The sheets of the sheet band shown and of those still showing until it is complete.
    std::vector<std::unique_ptr<SheetSet>> sheetSets;
    /// The tiles of the bands looked at, and of the scale the view rests at; one set shows at a
    /// time.
    std::vector<std::unique_ptr<TileSet>> tileSets;
    /// The scale of the set shown; 0 for none.
    qreal shownTileScale = 0;
    QHash<QByteArray, Texture> textures;
    /// Cards waiting for an image being rasterised, by texture key.
    QHash<QByteArray, std::vector<int>> waiting;
    qint64 bytes = 0;
    quint64 frame = 0;
    /// Held, so a new layout can never be taken for the old one at the same address.
    std::shared_ptr<const TopologyLayout> layout;
    /// Counts the layouts shown, for the keys of edge images.
    quint64 layoutSerial = 0;
    /// The count of the drawing shown (the canvas's planCount).
    quint64 drawingSerial = 0;
    /// What the overlay's cards were last matched against (a drawing serial).
    quint64 overlayDrawing = 0;
    int overlayBand = INT_MIN;
    /// Cards may still show that left the overlay.
    bool overlayStale = false;
    const TopologyCanvasDrawing *activeEdgeDrawing = nullptr;
    qreal activeEdgeScale = 0;
    QSizeF size;

    void release(Slot &slot)
    {
        if (!slot.node)
            return;
        unuse(slot.key);
        delete slot.node;
        slot.node = nullptr;
        slot.key.clear();
    }

    void unuse(const QByteArray &key)
    {
        auto it = textures.find(key);
        if (it != textures.end())
            --it->users;
    }

    /// Shows `key`'s texture in the slot, under `parent`, over `area`.
    void assign(QQuickWindow *window, Slot &slot, const QByteArray &key, QSGNode *parent,
                const QRectF &area)
    {
        Texture &t = textures[key];
        t.lastUsed = frame;
        if (!slot.node) {
            slot.node = window->createImageNode();
            slot.node->setFiltering(QSGTexture::Linear);
            slot.node->setOwnsTexture(false);
            parent->appendChildNode(slot.node);
        }
        if (slot.key != key) {
            unuse(slot.key);
            ++t.users;
            slot.key = key;
            slot.node->setTexture(t.texture);
        }
        if (slot.node->rect() != area)
            slot.node->setRect(area);
    }

    /// The sheets of `band`, grouped from the drawing's tiles when first asked for.
    SheetSet &sheetSet(const TopologyCanvasDrawing &drawing, int band)
    {
        for (const std::unique_ptr<SheetSet> &set : sheetSets) {
            if (set->band == band)
                return *set;
        }
        auto set = std::make_unique<SheetSet>();
        set->band = band;
        set->root = new QSGNode;
        sheets->appendChildNode(set->root);
        set->edgeRoot = new QSGNode;
        restingEdges->appendChildNode(set->edgeRoot);
        const int span = sheetSpan(band);
        QHash<QPoint, int> byCell;
        for (size_t t = 0; t < drawing.tiles.size(); ++t) {
            const TopologyCanvasDrawing::Tile &tile = drawing.tiles[t];
            const QPoint cell(cellDiv(tile.cell.x(), span), cellDiv(tile.cell.y(), span));
            auto it = byCell.find(cell);
            if (it == byCell.end()) {
                it = byCell.insert(cell, int(set->sheets.size()));
                set->sheets.emplace_back();
                set->sheets.back().cell = cell;
            }
            SheetSet::Sheet &sheet = set->sheets[size_t(*it)];
            sheet.bounds = sheet.bounds.isNull() ? tile.bounds : sheet.bounds.united(tile.bounds);
            sheet.tiles.push_back(int(t));
        }
        for (SheetSet::Sheet &sheet : set->sheets) {
            sheet.node = new TileNode;
            sheet.node->bounds = sheet.bounds;
            set->root->appendChildNode(sheet.node);
        }
        sheetSets.push_back(std::move(set));
        return *sheetSets.back();
    }

    /// Drops every sheet set but the one of `keep` (all for INT_MIN).
    void clearSheets(int keep = INT_MIN)
    {
        std::erase_if(sheetSets, [&](std::unique_ptr<SheetSet> &set) {
            if (set->band == keep)
                return false;
            for (SheetSet::Sheet &sheet : set->sheets)
                release(sheet.slot);
            for (SheetSet::EdgeCell &cell : set->edgeCells)
                release(cell.slot);
            delete set->root;
            delete set->edgeRoot;
            return true;
        });
    }

    void clearCards()
    {
        for (Slot &slot : cardSlots)
            release(slot);
        cardSlots.clear();
        waiting.clear();
        overlayDrawing = 0;
    }

    /// The tiles at `scale` (of `band`), made empty when first asked for.
    TileSet &tileSet(int band, qreal scale)
    {
        for (const std::unique_ptr<TileSet> &set : tileSets) {
            if (set->scale == scale)
                return *set;
        }
        auto set = std::make_unique<TileSet>();
        set->band = band;
        set->scale = scale;
        set->root = new TileNode;
        tiles->appendChildNode(set->root);
        tileSets.push_back(std::move(set));
        return *tileSets.back();
    }

    void clearTiles()
    {
        std::erase_if(tileSets, [&](std::unique_ptr<TileSet> &set) {
            clearTileSet(*set);
            return true;
        });
        shownTileScale = 0;
    }

    void clearTileSet(TileSet &set)
    {
        for (TileSet::Cell &cell : set.cells)
            release(cell.slot);
        delete set.root;
        set.root = nullptr;
    }

    /// The edges that touch the active node, as meshes under `activeEdges`; none without a
    /// drawing.
    void setActiveEdges(const TopologyCanvasDrawing *drawing, qreal scale = 1)
    {
        while (QSGNode *child = activeEdges->firstChild())
            delete child;
        if (!drawing)
            return;
        MeshWriter writer(scale);
        const auto flush = [&] {
            if (writer.isEmpty())
                return;
            auto *node = new QSGGeometryNode;
            QSGGeometry *geometry = writer.newGeometry();
            writer.write(geometry);
            node->setGeometry(geometry);
            node->setMaterial(new QSGVertexColorMaterial);
            node->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
            activeEdges->appendChildNode(node);
        };
        for (const int i : drawing->labelEdges) {
            const TopologyPaintEdge &edge = drawing->plan->edges.at(i);
            if (!writer.add(edge.shape, edge.color, edge.width)) {
                flush();
                writer.add(edge.shape, edge.color, edge.width);
            }
        }
        flush();
    }

    /// Shows the background over the whole canvas, or, while the tiles cover the view, only in
    /// the cells of `holes` (content coordinates): a window-sized layer of the background
    /// under the tiles would cost as much as the tiles themselves, every pixel shaded hidden
    /// or not under llvmpipe.
    void setBackdrop(QQuickWindow *win, bool covered, std::vector<QRectF> cells,
                     const QColor &color, QSGTexture::Filtering filtering)
    {
        backdrop->setBlocked(covered);
        holes->setBlocked(!covered || cells.empty());
        if (!covered)
            return;
        auto *material = static_cast<QSGOpaqueTextureMaterial *>(holes->material());
        if (!holesTexture || holesColor != color.rgb()) {
            delete holesTexture;
            holesColor = color.rgb();
            holesTexture = opaqueTexture(win, holesColor);
            material->setTexture(holesTexture);
            holes->markDirty(QSGNode::DirtyMaterial);
        }
        if (material->filtering() != filtering) {
            material->setFiltering(filtering);
            holes->markDirty(QSGNode::DirtyMaterial);
        }
        if (cells == holeRects)
            return;
        holeRects = std::move(cells);
        // One strip, as a tile's: the rectangles joined by degenerate triangles.
        QSGGeometry *geometry = holes->geometry();
        geometry->allocate(holeRects.empty() ? 0 : int(holeRects.size()) * 6 - 2);
        QSGGeometry::TexturedPoint2D *v = geometry->vertexDataAsTexturedPoint2D();
        for (const QRectF &r : holeRects) {
            const float l = float(r.left()), t = float(r.top());
            const float rt = float(r.right()), b = float(r.bottom());
            if (&r != &holeRects.front())
                (v++)->set(l, t, 0.5f, 0.5f);
            (v++)->set(l, t, 0.5f, 0.5f);
            (v++)->set(rt, t, 0.5f, 0.5f);
            (v++)->set(l, b, 0.5f, 0.5f);
            (v++)->set(rt, b, 0.5f, 0.5f);
            if (&r != &holeRects.back())
                (v++)->set(rt, b, 0.5f, 0.5f);
        }
        holes->markDirty(QSGNode::DirtyGeometry);
    }

    /// Drops unused textures, oldest first, and then takes textures back from cards out of
    /// view, longest unseen first, while over the budget.
    void trim()
    {
        if (bytes <= kTextureBudget)
            return;
        std::vector<std::pair<quint64, QByteArray>> unused;
        for (auto it = textures.cbegin(); it != textures.cend(); ++it) {
            if (it->users <= 0)
                unused.emplace_back(it->lastUsed, it.key());
        }
        std::sort(unused.begin(), unused.end());
        for (const auto &[_, key] : unused) {
            if (bytes <= kTextureBudget)
                return;
            drop(key);
        }
        std::vector<Slot *> away;
        // Sheets and tiles are matched every frame.
        for (const std::unique_ptr<TileSet> &set : tileSets) {
            for (TileSet::Cell &cell : set->cells) {
                if (cell.slot.node && cell.slot.lastSeen < frame)
                    away.push_back(&cell.slot);
            }
        }
        for (const std::unique_ptr<SheetSet> &set : sheetSets) {
            for (SheetSet::Sheet &sheet : set->sheets) {
                if (sheet.slot.node && sheet.slot.lastSeen < frame)
                    away.push_back(&sheet.slot);
            }
            for (SheetSet::EdgeCell &cell : set->edgeCells) {
                if (cell.slot.node && cell.slot.lastSeen < frame)
                    away.push_back(&cell.slot);
            }
        }
        std::sort(away.begin(), away.end(),
                  [](const Slot *a, const Slot *b) { return a->lastSeen < b->lastSeen; });
        for (Slot *slot : away) {
            if (bytes <= kTextureBudget)
                return;
            const QByteArray key = slot->key;
            release(*slot);
            if (textures.value(key).users <= 0)
                drop(key);
        }
    }

    void drop(const QByteArray &key)
    {
        auto it = textures.find(key);
        if (it == textures.end())
            return;
        bytes -= it->bytes;
        delete it->texture;
        textures.erase(it);
    }
};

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

    void render(const RenderState *state) override
    {
        auto *painter = static_cast<QPainter *>(m_window->rendererInterface()->getResource(
            m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        painter->save();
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
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return QRectF(QPointF(0, 0), size); }

private:
    QQuickWindow *m_window;
};

} // namespace

TopologyCanvas::TopologyCanvas(QQuickItem *parent)
    : QQuickItem(parent)
    , m_raster(std::make_shared<TopologyCanvasRaster>())
{
    m_raster->canvas = this;
    setFlag(ItemHasContents, true);
    m_restTimer = new QTimer(this);
    m_restTimer->setSingleShot(true);
    m_restTimer->setInterval(kRestMs);
    connect(m_restTimer, &QTimer::timeout, this, [this] {
        m_restingScale = m_viewScale;
        update();
    });
}

TopologyCanvas::~TopologyCanvas()
{
    const QMutexLocker lock(&m_raster->mutex);
    m_raster->canvas = nullptr;
}

int TopologyCanvas::rasterCount() const
{
    return m_raster->count.load();
}

int TopologyCanvas::zoomBand(qreal scale)
{
    return std::clamp(int(std::ceil(std::log2(std::max(scale, 1e-6)) - 1e-9)), kMinBand, kMaxBand);
}

QByteArray TopologyCanvas::lookKey(const TopologyPaintNode &node)
{
    QByteArray key;
    key.reserve(160);
    writeLook(key, node);
    return key;
}

void TopologyCanvas::writeLook(QByteArray &key, const TopologyPaintNode &node)
{
    key.append('c');
    putReal(key, node.rect.width());
    putReal(key, node.rect.height());
    putColor(key, node.fill);
    putColor(key, node.border);
    putReal(key, node.borderWidth);
    const QPointF origin = node.rect.topLeft();
    putText(key, node.iconText, origin);
    putText(key, node.title, origin);
    putText(key, node.subtitle, origin);
    if (node.hasServices) {
        putColor(key, node.dividerColor);
        putReal(key, node.divider.y1() - origin.y());
        putText(key, node.services, origin);
    }
}

QByteArray TopologyCanvas::lookKey(const TopologyPaintEdge &edge)
{
    QByteArray key;
    key.append('l');
    const TopologyPaintLabel &label = *edge.label;
    putReal(key, label.pill.width());
    putReal(key, label.pill.height());
    putColor(key, label.fill);
    putColor(key, label.stroke);
    putText(key, label.text, label.pill.topLeft());
    return key;
}

void TopologyCanvas::setController(TopologyGraphViewController *controller)
{
    if (controller == m_controller)
        return;
    for (QMetaObject::Connection &c : m_connections)
        disconnect(c);
    m_controller = controller;
    m_planner = controller ? TopologyCanvasPlanner::of(controller) : nullptr;
    releaseDrawing(std::move(m_drawing));
    releaseDrawing(std::move(m_fullDrawing));
    // The view it comes with is at rest.
    m_viewScale = controller ? topology_view::scaleOf(controller->transform()) : 0;
    m_restingScale = m_viewScale;
    m_restTimer->stop();
    if (controller) {
        m_connections[0] = connect(m_planner, &TopologyCanvasPlanner::drawingChanged, this,
                                   &TopologyCanvas::takeDrawing);
        // The canvas follows every pan and zoom; the lens only its own rebuilds.
        m_connections[1] =
            connect(controller, &TopologyGraphViewController::transformChanged, this, [this] {
                if (m_lens)
                    return;
                const qreal scale = topology_view::scaleOf(m_controller->transform());
                if (scale != m_viewScale) {
                    m_viewScale = scale;
                    m_restingScale = 0;
                    m_restTimer->start();
                }
                update();
            });
        m_connections[2] =
            connect(controller, &TopologyGraphViewController::interactionChanged, this, [this] {
                if (m_lens)
                    update();
            });
        // A view is fitted as the frame that shows it begins, not a frame later.
        m_connections[3] = connect(controller, &TopologyGraphViewController::fitScheduled, this,
                                   [this] {
                                       if (!m_lens)
                                           polish();
                                   });
        if (!m_lens && controller->fitPending())
            polish();
        takeDrawing();
    }
    Q_EMIT controllerChanged();
    update();
}

void TopologyCanvas::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange) {
        disconnect(m_frameBegins);
        // A drawing made while the event loop waits on a frame goes into that frame: the
        // queued delivery would come after it.
        if (value.window)
            m_frameBegins = connect(value.window, &QQuickWindow::afterAnimating, this, [this] {
                if (m_planner)
                    m_planner->collect();
            });
    }
    QQuickItem::itemChange(change, value);
}

void TopologyCanvas::takeDrawing()
{
    if (!m_planner || m_planner->drawing() == m_drawing)
        return;
    releaseDrawing(std::exchange(m_drawing, m_planner->drawing()));
    ++m_drawingCount;
    if (!m_drawing || !m_drawing->sketchOnly) {
        releaseDrawing(std::exchange(m_fullDrawing, m_drawing));
        m_fullCount = m_drawingCount;
        ++m_planCount;
    }
    if (m_drawing)
        m_cardsLaidOut += m_drawing->plan->madeCards;
    m_keptTiles.reset();
    const std::shared_ptr<TopologyKeptView> kept = TopologyPipeline::keptView();
    if (m_drawing && !m_lens && kept && kept->data &&
        m_drawing->layout.get() == &kept->data->layout) {
        if (!kept->tiles)
            kept->tiles = std::make_shared<TopologyKeptTiles>();
        m_keptTiles = std::static_pointer_cast<TopologyKeptTiles>(kept->tiles);
    }
    update();
}

void TopologyCanvas::setLens(bool lens)
{
    if (lens == m_lens)
        return;
    m_lens = lens;
    // The lens draws at its own scale: nothing of it is a fitted view's tile.
    if (m_lens)
        m_keptTiles.reset();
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

// ---- the planner ---------------------------------------------------------------------------

/// Where a finished drawing goes: the planner, while it lives.
struct TopologyCanvasPlanner::Mailbox
{
    struct Letter
    {
        quint64 serial = 0;
        std::shared_ptr<const TopologyCanvasDrawing> drawing;
        bool full = false;
    };

    QMutex mutex;
    TopologyCanvasPlanner *planner = nullptr;
    /// Drawings made and not yet collected, in the order they were made.
    std::vector<Letter> letters;
};

TopologyCanvasPlanner *TopologyCanvasPlanner::of(TopologyGraphViewController *controller)
{
    if (auto *planner =
            controller->findChild<TopologyCanvasPlanner *>(QString(), Qt::FindDirectChildrenOnly))
        return planner;
    return new TopologyCanvasPlanner(controller);
}

TopologyCanvasPlanner::TopologyCanvasPlanner(TopologyGraphViewController *controller)
    : QObject(controller)
    , m_controller(controller)
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->planner = this;
    connect(controller, &TopologyGraphViewController::paintChanged, this, [this] { request(); });
    // Made as a page is made: its bindings (the colours among them) are not all set yet.
    request(true);
}

TopologyCanvasPlanner::~TopologyCanvasPlanner()
{
    const QMutexLocker lock(&m_mailbox->mutex);
    m_mailbox->planner = nullptr;
}

void TopologyCanvasPlanner::request(bool soon)
{
    if (!m_controller->ready()) {
        ++m_serial;
        m_painter.reset();
        m_wanted = false;
        releaseDrawing(std::move(m_base));
        if (m_drawing) {
            releaseDrawing(std::move(m_drawing));
            Q_EMIT drawingChanged();
        }
        return;
    }
    TopologyGraphPainter painter = m_controller->painter();
    if (m_painter && !painter.shouldRepaint(*m_painter))
        return;
    m_painter = std::move(painter);
    ++m_serial;
    // One at a time: a change while one is made asks for the newest when it is done.
    m_wanted = true;
    if (m_busy)
        return;
    if (!soon) {
        start();
        return;
    }
    // Waits for the event loop, so the changes of the pass that made the planner (a page's
    // bindings as it is made: colours after the data) make one drawing.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            if (m_wanted && !m_busy && m_painter)
                start();
        },
        Qt::QueuedConnection);
}

namespace {

/// The full drawing kept with the view of the last visit, when it draws that view's layout.
std::shared_ptr<const TopologyCanvasDrawing> keptDrawing()
{
    const std::shared_ptr<TopologyKeptView> kept = TopologyPipeline::keptView();
    if (!kept || !kept->drawing)
        return nullptr;
    auto drawing = std::static_pointer_cast<const TopologyCanvasDrawing>(kept->drawing);
    return drawing->layout.get() == &kept->data->layout ? drawing : nullptr;
}

} // namespace

void TopologyCanvasPlanner::start()
{
    m_busy = true;
    m_wanted = false;
    // A new highlight of the last full drawing restyles only what it changes; the drawing kept
    // from the last visit of the same data shows as it is, or restyled.
    std::shared_ptr<const TopologyCanvasDrawing> previous;
    if (!m_base || !m_base->painter || !m_base->painter->sameDrawing(*m_painter)) {
        releaseDrawing(std::move(m_base));
        std::shared_ptr<const TopologyCanvasDrawing> kept = keptDrawing();
        if (kept && kept->painter && kept->painter->sameDrawing(*m_painter)) {
            if (!m_painter->shouldRepaint(*kept->painter)) {
                arrived(m_serial, std::move(kept), true);
                return;
            }
            m_base = std::move(kept);
        }
    }
    if (m_base && m_base->painter && m_base->painter->sameDrawing(*m_painter))
        previous = m_base;
    QThreadPool::globalInstance()->start([mailbox = m_mailbox, painter = *m_painter,
                                          serial = m_serial,
                                          previous = std::move(previous)]() mutable {
        const auto deliver = [&](std::shared_ptr<const TopologyCanvasDrawing> drawing, bool full) {
            const QMutexLocker lock(&mailbox->mutex);
            TopologyCanvasPlanner *planner = mailbox->planner;
            if (!planner)
                return false;
            mailbox->letters.push_back({serial, std::move(drawing), full});
            // Queued on the planner: dropped with it if it goes before the event is handled.
            QMetaObject::invokeMethod(planner, &TopologyCanvasPlanner::collect,
                                      Qt::QueuedConnection);
            return true;
        };
        if (previous) {
            auto plan = std::make_shared<TopologyPaintPlan>(painter.plan(previous->plan.get()));
            // Restyled from the one before when the plan was (the same cards and edges).
            const bool restyled = plan->madeCards == 0 &&
                                  previous->sketch->cards.size() == size_t(plan->nodes.size()) &&
                                  previous->sketch->edges.size() == size_t(plan->edges.size());
            auto sketch = std::make_shared<const TopologySketch>(
                restyled ? restyledSketch(*previous->sketch, *plan) : painter.sketch());
            std::shared_ptr<const TopologyCanvasDrawing> drawing =
                makeDrawing(painter, std::move(plan), previous, std::move(sketch));
            // Let go here: the last reference to a drawing is long to free.
            previous.reset();
            deliver(std::move(drawing), true);
            return;
        }
        // From scratch: first the sketch, which is all a far-out view draws, then the cards'
        // texts.
        auto sketch = std::make_shared<const TopologySketch>(painter.sketch());
        if (!deliver(makeSketchDrawing(painter, sketch), false))
            return;
        deliver(makeDrawing(painter, std::make_shared<TopologyPaintPlan>(painter.plan()), nullptr,
                            std::move(sketch)),
                true);
    });
}

void TopologyCanvasPlanner::collect()
{
    std::vector<Mailbox::Letter> letters;
    {
        const QMutexLocker lock(&m_mailbox->mutex);
        letters.swap(m_mailbox->letters);
    }
    for (Mailbox::Letter &letter : letters)
        arrived(letter.serial, std::move(letter.drawing), letter.full);
}

void TopologyCanvasPlanner::arrived(quint64 serial,
                                    std::shared_ptr<const TopologyCanvasDrawing> drawing, bool full)
{
    const bool current = serial == m_serial && m_painter;
    if (full) {
        // Kept, shown or not, for the next highlight to restyle, and with the view kept for
        // the next visit when it draws that.
        if (m_painter && drawing && drawing->painter && drawing->painter->sameDrawing(*m_painter)) {
            if (m_base != drawing)
                releaseDrawing(std::exchange(m_base, drawing));
            const std::shared_ptr<TopologyKeptView> kept = TopologyPipeline::keptView();
            if (kept && drawing->layout.get() == &kept->data->layout && kept->drawing != drawing)
                releaseDrawing(std::static_pointer_cast<const TopologyCanvasDrawing>(
                    std::exchange(kept->drawing, drawing)));
        }
        m_busy = false;
        if (m_wanted && m_painter)
            start();
    }
    if (current && (full || m_drawingSerial != serial)) {
        m_drawingSerial = serial;
        releaseDrawing(std::exchange(m_drawing, std::move(drawing)));
        Q_EMIT drawingChanged();
    } else {
        releaseDrawing(std::move(drawing));
    }
}

void TopologyCanvas::updatePolish()
{
    if (m_controller && !m_lens)
        m_controller->applyPendingFit();
}

void TopologyCanvas::releaseResources()
{
    // The tree and its textures go with the scene graph; what was asked for may come again.
    m_requested.clear();
    m_keepWanted.clear();
}

QSGNode *TopologyCanvas::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (width() <= 0 || height() <= 0) {
        delete old;
        m_requested.clear();
        m_keepWanted.clear();
        return nullptr;
    }
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        return updateSoftwareNode(old);
    return updateSceneNode(old);
}

QSGNode *TopologyCanvas::updateSoftwareNode(QSGNode *old)
{
    auto *node = static_cast<SoftwareNode *>(old);
    if (!node)
        node = new SoftwareNode(window());
    // A sketch's cards have no texts: the full drawing of the same layout while there is one.
    const bool full = m_drawing && m_drawing->sketchOnly && m_fullDrawing &&
                      m_fullDrawing->layout == m_drawing->layout;
    node->plan = full ? m_fullDrawing->plan : m_drawing ? m_drawing->plan : nullptr;
    node->transform = !m_controller ? QTransform()
                      : m_lens      ? m_controller->lensTransform()
                                    : m_controller->transform();
    node->size = size();
    node->background = m_background;
    node->crosshair = m_crosshairColor;
    node->lens = m_lens;
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}

QSGNode *TopologyCanvas::updateSceneNode(QSGNode *old)
{
    QQuickWindow *win = window();
    auto *scene = static_cast<SceneNode *>(old);
    if (scene && scene->lens != m_lens) {
        delete scene;
        scene = nullptr;
    }
    if (!scene) {
        // A new tree: what was asked for of the old one is shown by nobody.
        m_requested.clear();
        m_keepWanted.clear();
        scene = new SceneNode;
        scene->lens = m_lens;
        QSGNode *parent = scene;
        if (m_lens) {
            scene->clip = new QSGClipNode;
            scene->clip->setIsRectangular(false);
            auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0);
            geometry->setDrawingMode(QSGGeometry::DrawTriangles);
            scene->clip->setGeometry(geometry);
            scene->clip->setFlag(QSGNode::OwnsGeometry);
            scene->appendChildNode(scene->clip);
            parent = scene->clip;
        }
        scene->backdrop = new TileNode;
        parent->appendChildNode(scene->backdrop);
        scene->background = win->createRectangleNode();
        scene->backdrop->appendChildNode(scene->background);
        scene->transform = new QSGTransformNode;
        parent->appendChildNode(scene->transform);
        scene->holes = new Cullable<QSGGeometryNode>;
        auto *holesGeometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0);
        holesGeometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
        scene->holes->setGeometry(holesGeometry);
        scene->holes->setMaterial(new QSGOpaqueTextureMaterial);
        scene->holes->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
        scene->holes->setBlocked(true);
        scene->transform->appendChildNode(scene->holes);
        scene->restingEdges = new QSGOpacityNode;
        scene->transform->appendChildNode(scene->restingEdges);
        scene->tiles = new QSGNode;
        scene->transform->appendChildNode(scene->tiles);
        scene->activeEdges = new QSGNode;
        scene->transform->appendChildNode(scene->activeEdges);
        scene->labels = new QSGNode;
        scene->transform->appendChildNode(scene->labels);
        scene->sheets = new QSGNode;
        scene->transform->appendChildNode(scene->sheets);
        scene->cards = new QSGNode;
        scene->transform->appendChildNode(scene->cards);
        if (m_lens) {
            for (QSGRectangleNode *&line : scene->crosshair) {
                line = win->createRectangleNode();
                scene->appendChildNode(line);
            }
        }
    }
    ++scene->frame;
    // Nothing is drawn for a view about to be fitted: its tiles would be made for nobody.
    if (m_controller && !m_lens && m_controller->fitPending())
        return scene;

    const QRectF area(QPointF(0, 0), size());
    if (scene->size != size()) {
        scene->size = size();
        if (scene->clip) {
            scene->clip->setClipRect(area);
            fillCircle(scene->clip->geometry(), area);
            scene->clip->markDirty(QSGNode::DirtyGeometry);
        }
        if (scene->crosshair[0]) {
            const QPointF c = area.center();
            scene->crosshair[0]->setRect(QRectF(c.x() - 10, c.y() - 0.5, 20, 1));
            scene->crosshair[1]->setRect(QRectF(c.x() - 0.5, c.y() - 10, 1, 20));
        }
    }
    // Set only on a change: a rectangle node uploads its vertices again whenever it is set.
    if (scene->background->rect() != area)
        scene->background->setRect(area);
    const QColor background = m_background.isValid() ? m_background : QColor(Qt::transparent);
    if (scene->background->color() != background)
        scene->background->setColor(background);
    if (scene->crosshair[0]) {
        for (QSGRectangleNode *line : scene->crosshair)
            line->setColor(withOpacity(m_crosshairColor, 0.35));
    }

    // Images that came back since the last sync.
    QHash<QByteArray, QImage> arrived;
    {
        const QMutexLocker lock(&m_raster->mutex);
        arrived.swap(m_raster->ready);
    }
    const auto adopt = [&](const QByteArray &key, const QImage &image) {
        SceneNode::Texture t;
        // A null image is a cell that nothing crosses: known, and drawn by no node.
        if (!image.isNull()) {
            // A tile is its own texture (in the atlas its neighbours would bleed into its
            // filtered edges); an opaque one goes through the renderer's opaque pass: no
            // blending, and what it covers is rejected by the depth test before it is shaded.
            const bool tile = key.startsWith('t');
            QQuickWindow::CreateTextureOptions options;
            if (!tile)
                options |= QQuickWindow::TextureCanUseAtlas;
            if (image.hasAlphaChannel())
                options |= QQuickWindow::TextureHasAlphaChannel;
            t.texture = win->createTextureFromImage(image, options);
            t.bytes = qint64(image.sizeInBytes());
            t.opaque = !image.hasAlphaChannel();
            if (tile)
                t.pixels = QRect(image.offset(), image.size());
        }
        t.lastUsed = scene->frame;
        scene->bytes += t.bytes;
        return scene->textures.insert(key, t);
    };
    const auto keepTile = [&](const QByteArray &key, const QImage &image) {
        if (m_keptTiles->images.size() >= kKeptTiles)
            m_keptTiles->images.clear();
        m_keptTiles->images.insert(keptTileKey(key), image);
    };
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
        m_requested.remove(it.key());
        if (m_keepWanted.remove(it.key()) && m_keptTiles)
            keepTile(it.key(), *it);
        if (scene->textures.contains(it.key()))
            continue;
        adopt(it.key(), *it);
    }

    QTransform transform = !m_controller ? QTransform()
                           : m_lens      ? m_controller->lensTransform()
                                         : m_controller->transform();
    // On whole device pixels: at a band's own scale a tile's texels then fall on pixels one to
    // one, where a fraction of a pixel would blur every line and text in it.
    const qreal dpr = win->effectiveDevicePixelRatio();
    transform.setMatrix(transform.m11(), transform.m12(), transform.m13(), transform.m21(),
                        transform.m22(), transform.m23(), std::round(transform.dx() * dpr) / dpr,
                        std::round(transform.dy() * dpr) / dpr, transform.m33());
    const qreal viewScale = topology_view::scaleOf(transform);
    const qreal pixelScale = viewScale * dpr;
    // Far out, where a card's texts are under a pixel, the tiles draw every card as a block and
    // every edge as a hairline: a sketch is enough there. Nearer, the full drawing of the same
    // layout, once it is made.
    const bool far = pixelScale * kSmallestTextPixels < 1;
    const TopologyCanvasDrawing *drawing = m_drawing.get();
    quint64 drawingSerial = m_drawingCount;
    if (drawing && drawing->sketchOnly && !far) {
        const bool sameLayout = m_fullDrawing && m_fullDrawing->layout == drawing->layout;
        drawing = sameLayout ? m_fullDrawing.get() : nullptr;
        drawingSerial = m_fullCount;
    }
    const TopologyPaintPlan *plan = drawing ? drawing->plan.get() : nullptr;
    if (!plan || !m_controller) {
        scene->clearCards();
        scene->clearSheets();
        scene->clearTiles();
        for (Slot &slot : scene->labelSlots)
            scene->release(slot);
        scene->labelSlots.clear();
        scene->setActiveEdges(nullptr);
        scene->activeEdgeDrawing = nullptr;
        scene->layout = nullptr;
        scene->setBackdrop(win, false, {}, background, QSGTexture::Nearest);
        scene->trim();
        return scene;
    }
    if (scene->layout != drawing->layout) {
        // Another drawing: nothing of the old one stays on screen while the new one arrives.
        scene->clearCards();
        scene->clearSheets();
        scene->clearTiles();
        scene->layout = drawing->layout;
        ++scene->layoutSerial;
    }

    // Each drawing taken has its own count, unlike its address, which a later one may reuse.
    scene->drawingSerial = drawingSerial;

    scene->transform->setMatrix(QMatrix4x4(transform));
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    const int band = zoomBand(pixelScale);
    const QRectF inView = invertible ? inverse.mapRect(area) : QRectF();
    // What is in view, and half a view around it so a pan finds its cards ready.
    QRectF visible = inView;
    visible.adjust(-visible.width() / 2, -visible.height() / 2, visible.width() / 2,
                   visible.height() / 2);

    // Zoomed out, the resting edges are images of the sheets' grid under the sheets; closer,
    // they are in the tiles.
    const bool sheetBand = band <= kSheetBand;
    // Whether the shown tiles cover the view, all but the cells in `holes`.
    bool covered = false;
    std::vector<QRectF> holes;
    // The holes are sampled as the tiles that cover the rest.
    QSGTexture::Filtering tileFiltering = QSGTexture::Nearest;
    const QRgba64 restingColor = plan->restingEdgeColor.rgba64();
    const qreal restingOpacity = plan->restingEdgeOpacity;
    if (scene->restingEdges->opacity() != restingOpacity)
        scene->restingEdges->setOpacity(restingOpacity);

    // Far out the tiles are drawn at the power of two at or below the view's scale while it
    // moves (so a zoom between two only scales them) and at the view's own once it rests.
    const int tileBand = far ? farLevelOf(pixelScale) : band;
    // The edges that touch the active node, over the resting ones: few, so made right here.
    // Far out the tiles draw them.
    if (far) {
        if (scene->activeEdgeDrawing) {
            scene->setActiveEdges(nullptr);
            scene->activeEdgeDrawing = nullptr;
            scene->activeEdgeScale = 0;
        }
    } else if (scene->activeEdgeDrawing != drawing || scene->activeEdgeScale != bandScale(band)) {
        scene->setActiveEdges(drawing, bandScale(band));
        scene->activeEdgeDrawing = drawing;
        scene->activeEdgeScale = bandScale(band);
    }

    // ---- cards and labels
    const auto request = [&](RasterJob job, std::vector<RasterJob> &jobs, qreal scale = 0) {
        if (m_requested.contains(job.key))
            return;
        m_requested.insert(job.key);
        job.scale = scale > 0 ? scale : bandScale(band);
        jobs.push_back(std::move(job));
    };
    std::vector<RasterJob> jobs;
    std::vector<RasterJob> aroundView;

    // Cards whose image arrived take it now, without a pass over the others.
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
        const auto waiting = scene->waiting.find(it.key());
        if (waiting == scene->waiting.end())
            continue;
        for (const int i : *waiting) {
            Slot &slot = scene->cardSlots[size_t(i)];
            if (slot.wanted != it.key())
                continue;
            scene->assign(win, slot, it.key(), scene->cards, cardArea(plan->nodes.at(i)));
            slot.wanted.clear();
        }
        scene->waiting.erase(waiting);
    }

    if (sheetBand && !far) {
        // Zoomed out: a sheet of tiles per image. A pass over the sheets each frame is cheap
        // (a few hundred at most). The cards, or another band's sheets, stay on screen until
        // every sheet in view has its image.
        SheetSet &set = scene->sheetSet(*drawing, band);
        const bool rekey = set.keyedFor != drawing;
        set.keyedFor = drawing;
        bool complete = true;
        for (SheetSet::Sheet &sheet : set.sheets) {
            if (rekey) {
                size_t look = 0;
                for (const int t : sheet.tiles)
                    look = qHashMulti(look, drawing->tiles[size_t(t)].look);
                sheet.key.clear();
                sheet.key.append('s');
                const int where[3] = {band, sheet.cell.x(), sheet.cell.y()};
                put(sheet.key, where, sizeof where);
                put(sheet.key, &look, sizeof look);
            }
            const bool sheetInView = sheet.bounds.intersects(inView);
            sheet.node->setBlocked(!sheetInView);
            const bool nearView = sheet.bounds.intersects(visible);
            if (nearView)
                sheet.slot.lastSeen = scene->frame;
            if (scene->textures.contains(sheet.key)) {
                scene->assign(win, sheet.slot, sheet.key, sheet.node, sheet.bounds);
            } else if (nearView) {
                RasterJob job;
                job.key = sheet.key;
                job.kind = RasterJob::sheet;
                job.area = sheet.bounds;
                for (const int t : sheet.tiles) {
                    const std::vector<int> &cards = drawing->tiles[size_t(t)].cards;
                    job.cards.insert(job.cards.end(), cards.begin(), cards.end());
                }
                std::sort(job.cards.begin(), job.cards.end());
                request(std::move(job), jobs);
                // Meanwhile the sheet keeps its old look.
                if (sheet.slot.node)
                    scene->textures[sheet.slot.key].lastUsed = scene->frame;
                if (sheetInView)
                    complete = false;
            }
        }

        // The resting edges, a cell of the sheets' grid per image, for the cells near the view.
        const qreal side = kTileSize * sheetSpan(band);
        const QRectF near = visible & QRectF(QPointF(0, 0), plan->contentSize);
        bool edgesComplete = true;
        if (set.edgeColor != restingColor || set.edgeWidth != plan->restingEdgeWidth) {
            for (SheetSet::EdgeCell &cell : set.edgeCells) {
                scene->release(cell.slot);
                delete cell.node;
            }
            set.edgeCells.clear();
            set.edgeColor = restingColor;
            set.edgeWidth = plan->restingEdgeWidth;
        }
        if (!near.isEmpty()) {
            const int x0 = int(std::floor(near.left() / side));
            const int x1 = int(std::floor(near.right() / side));
            const int y0 = int(std::floor(near.top() / side));
            const int y1 = int(std::floor(near.bottom() / side));
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    auto it = set.edgeCells.find(QPoint(x, y));
                    if (it == set.edgeCells.end()) {
                        it = set.edgeCells.insert(QPoint(x, y), {});
                        it->rect = QRectF(x * side, y * side, side, side);
                        it->key.append('e');
                        const qint64 where[4] = {qint64(scene->layoutSerial), band, x, y};
                        put(it->key, where, sizeof where);
                        put(it->key, &restingColor, sizeof restingColor);
                        putReal(it->key, plan->restingEdgeWidth);
                        it->node = new TileNode;
                        it->node->bounds = it->rect;
                        set.edgeRoot->appendChildNode(it->node);
                    }
                    SheetSet::EdgeCell &cell = *it;
                    cell.slot.lastSeen = scene->frame;
                    const auto t = scene->textures.constFind(cell.key);
                    if (t != scene->textures.cend()) {
                        if (t->texture)
                            scene->assign(win, cell.slot, cell.key, cell.node, cell.rect);
                        continue;
                    }
                    RasterJob job;
                    job.key = cell.key;
                    job.kind = RasterJob::edges;
                    job.area = cell.rect;
                    request(std::move(job), jobs);
                    if (cell.rect.intersects(inView))
                        edgesComplete = false;
                }
            }
        }
        for (SheetSet::EdgeCell &cell : set.edgeCells)
            cell.node->setBlocked(!cell.rect.intersects(inView));
        if (complete && edgesComplete) {
            scene->clearSheets(band);
            scene->clearTiles();
            if (!scene->cardSlots.empty())
                scene->clearCards();
        }
    } else {
        // Closer: the drawing in tiles of the view's band, each a kTilePixels square image of
        // the resting edges and the cards, and the overlay's cards above them. A pan moves the
        // tiles; a hover re-keys only the tiles whose cards change look. Far out, the same grid
        // of blocks and hairlines (rasteriseFarTile), at the power of two below the view's scale.
        // At rest, or before anything is shown, the tiles are drawn at the view's own scale, so
        // their texels fall on pixels one to one and are sampled nearest; while the scale moves,
        // at its band's (kept for a zoom back), filtered.
        // A set kept at the view's scale (a zoom back to where it rested) is used as it is.
        const bool atRest = (m_restingScale > 0 && m_restingScale == viewScale) ||
                            scene->shownTileScale == 0 ||
                            std::any_of(scene->tileSets.cbegin(), scene->tileSets.cend(),
                                        [&](const std::unique_ptr<TileSet> &kept) {
                                            return kept->scale == pixelScale;
                                        });
        const qreal tileScale = atRest && !qFuzzyCompare(pixelScale, bandScale(tileBand))
                                    ? pixelScale
                                    : bandScale(tileBand);
        TileSet &set = scene->tileSet(tileBand, tileScale);
        set.lastUsed = scene->frame;
        const QRgba64 backgroundKey = background.rgba64();
        if (set.keyedFor != scene->drawingSerial || set.background != backgroundKey ||
            !set.keyedArea.contains(inView)) {
            set.keyedFor = scene->drawingSerial;
            set.background = backgroundKey;
            set.keyedArea = visible;
            // Each card and edge near the view, in plan order, into the cells of the grid it
            // crosses: a cell's look is the digest of its cards' looks.
            const qreal side = kTilePixels / tileScale;
            const QRect range(QPoint(int(std::floor(visible.left() / side)),
                                     int(std::floor(visible.top() / side))),
                              QPoint(int(std::floor(visible.right() / side)),
                                     int(std::floor(visible.bottom() / side))));
            const auto cellsOf = [&](const QRectF &r) {
                return range & QRect(QPoint(int(std::floor(r.left() / side)),
                                            int(std::floor(r.top() / side))),
                                     QPoint(int(std::floor(r.right() / side)),
                                            int(std::floor(r.bottom() / side))));
            };
            QHash<QPoint, size_t> looks;
            // What each cell draws in (a union of bounds), for the part of it its image covers.
            QHash<QPoint, QRectF> drawn;
            const auto addDrawn = [&](QPoint cell, const QRectF &area) {
                QRectF &d = drawn[cell];
                d = d.isNull() ? area : d.united(area);
            };
            const qreal pixel = 1 / tileScale;
            // Everything that crosses a cell of the range counts, also beyond `visible`: a
            // cell's image draws all that crosses it.
            const auto addCard = [&](const QRectF &area, size_t cardLook) {
                const QRect cells = cellsOf(area);
                for (int y = cells.top(); y <= cells.bottom(); ++y) {
                    for (int x = cells.left(); x <= cells.right(); ++x) {
                        // A cell's first card hashes into a look of 0, as before any card.
                        size_t &look = looks[QPoint(x, y)];
                        look = qHashMulti(look, cardLook);
                        addDrawn(QPoint(x, y), area);
                    }
                }
            };
            const auto addEdge = [&](const QRectF &bounds) {
                const QRect cells = cellsOf(bounds);
                for (int y = cells.top(); y <= cells.bottom(); ++y) {
                    for (int x = cells.left(); x <= cells.right(); ++x) {
                        if (!looks.contains(QPoint(x, y)))
                            looks.insert(QPoint(x, y), 0);
                        addDrawn(QPoint(x, y), bounds);
                    }
                }
            };
            // Far out every card is in the tiles, as a block, and the edges that touch the
            // active node too, all from the sketch; closer, an overlaid card is left out,
            // whatever its look.
            const TopologySketch &sketch = *drawing->sketch;
            if (far) {
                for (size_t i = 0; i < sketch.cards.size(); ++i)
                    addCard(farBlock(sketch.cards[i].rect, pixel), drawing->farLookHash[i]);
                for (const TopologySketch::Edge &edge : sketch.edges)
                    addEdge(
                        sketch.bounds(edge).adjusted(-2 * pixel, -2 * pixel, 2 * pixel, 2 * pixel));
            } else {
                for (qsizetype i = 0; i < plan->nodes.size(); ++i) {
                    addCard(cardArea(plan->nodes.at(i)), drawing->overlaid[size_t(i)]
                                                             ? size_t(1)
                                                             : drawing->cardLookHash[size_t(i)]);
                }
                for (const TopologyPaintEdge &edge : plan->edges)
                    addEdge(edge.bounds);
            }
            const size_t activeEdges = far ? sketch.activeDigest : 0;
            for (auto cell = looks.cbegin(); cell != looks.cend(); ++cell) {
                const int x = cell.key().x();
                const int y = cell.key().y();
                const QRectF rect(x * side, y * side, side, side);
                auto it = set.cells.find(QPoint(x, y));
                if (it == set.cells.end()) {
                    it = set.cells.insert(QPoint(x, y), {});
                    it->rect = rect;
                    it->node = new TileNode;
                    it->node->bounds = rect;
                    set.root->appendChildNode(it->node);
                }
                // The drawn part and two pixels around it for antialiasing, on whole pixels of
                // the square: pixels drawn as in a whole tile. Far out or for a sparse drawing
                // most of a square is background, which the backdrop draws.
                const QRectF d = drawn.value(cell.key());
                const auto low = [&](qreal v, qreal origin) {
                    return std::clamp(int(std::floor((v - origin) * tileScale)) - 2, 0,
                                      kTilePixels);
                };
                const auto high = [&](qreal v, qreal origin) {
                    return std::clamp(int(std::ceil((v - origin) * tileScale)) + 2, 0,
                                      kTilePixels);
                };
                // Each side a power of two (kTilePixels is one): llvmpipe compiles a shader
                // variant per pairing of power-of-two and other sides, some 10 ms each the first
                // time, where a fitted strip of tiles would otherwise bring four at once.
                const auto span = [](int from, int to) {
                    if (to <= from)
                        return std::pair(from, to);
                    const int side = int(std::bit_ceil(unsigned(to - from)));
                    from = std::min(from, kTilePixels - side);
                    return std::pair(from, from + side);
                };
                const auto [left, right] =
                    span(low(d.left(), rect.left()), high(d.right(), rect.left()));
                const auto [top, bottom] =
                    span(low(d.top(), rect.top()), high(d.bottom(), rect.top()));
                it->pixels = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
                QByteArray &key = it->key;
                key.clear();
                key.append('t');
                key.append(far ? 'f' : 'c');
                const qint64 where[4] = {qint64(scene->layoutSerial), tileBand, x, y};
                put(key, where, sizeof where);
                put(key, &restingColor, sizeof restingColor);
                putReal(key, restingOpacity);
                putReal(key, plan->restingEdgeWidth);
                put(key, &backgroundKey, sizeof backgroundKey);
                put(key, &cell.value(), sizeof(size_t));
                put(key, &activeEdges, sizeof activeEdges);
                putReal(key, tileScale);
            }
        }
        // At the tiles' own scale (a pan at 1:1 or at rest) texels fall on pixels one to one, on
        // whole pixels: nearest sampling draws the same for about a third less of llvmpipe's work.
        const QSGTexture::Filtering filtering = qFuzzyCompare(pixelScale, tileScale)
                                                    ? QSGTexture::Nearest
                                                    : QSGTexture::Linear;
        tileFiltering = filtering;
        bool complete = true;
        // Puts a cell's image, or takes it away when the cell draws nothing.
        const auto show = [&](TileSet::Cell &cell, const QByteArray &key,
                              const SceneNode::Texture &t) {
            if (t.texture)
                scene->assign(win, cell.slot, key, cell.node, tileArea(cell.rect, t.pixels));
            else
                scene->release(cell.slot);
            if (cell.slot.node && cell.slot.node->filtering() != filtering)
                cell.slot.node->setFiltering(filtering);
        };
        // The fitted view's tiles in view are kept with the view kept for the next visit.
        const bool keep = m_keptTiles && !m_lens && m_controller->atFit();
        // Far out, the tiles in view while none of them shows anything yet: drawn in this frame
        // when cheap (see kFirstViewPixels), rather than a frame of background first.
        std::vector<RasterJob> firstView;
        std::vector<QPoint> firstViewCells;
        qint64 firstViewPixels = 0;
        bool inViewShown = false;
        for (auto it = set.cells.begin(); it != set.cells.end();) {
            TileSet::Cell &cell = *it;
            const QPoint where = it.key();
            const bool nearView = cell.rect.intersects(visible);
            if (!cell.slot.node && !cell.rect.intersects(set.keyedArea)) {
                // Far and without its image (given back): keyed again if it comes near.
                delete cell.node;
                it = set.cells.erase(it);
                continue;
            }
            ++it;
            const bool cellInView = cell.rect.intersects(inView);
            cell.node->setBlocked(!cellInView);
            if (nearView)
                cell.slot.lastSeen = scene->frame;
            auto t = scene->textures.constFind(cell.key);
            // The fitted view of the last visit's drawing shows as it was drawn then.
            if (t == scene->textures.cend() && m_keptTiles && !m_requested.contains(cell.key)) {
                const auto image = m_keptTiles->images.constFind(keptTileKey(cell.key));
                if (image != m_keptTiles->images.cend())
                    t = adopt(cell.key, *image);
            }
            if (t != scene->textures.cend())
                show(cell, cell.key, *t);
            if (cellInView && cell.slot.node)
                inViewShown = true;
            if (t != scene->textures.cend())
                continue;
            if (!nearView)
                continue;
            RasterJob job;
            job.key = cell.key;
            job.kind = far ? RasterJob::far : RasterJob::tile;
            job.area = cell.rect;
            job.pixels = cell.pixels;
            job.background = background;
            if (far && cellInView && !m_requested.contains(job.key)) {
                job.scale = tileScale;
                firstViewPixels += qint64(job.pixels.width()) * job.pixels.height();
                firstView.push_back(std::move(job));
                firstViewCells.push_back(where);
                if (cell.slot.node)
                    scene->textures[cell.slot.key].lastUsed = scene->frame;
                continue;
            }
            if (cellInView && keep)
                m_keepWanted.insert(cell.key);
            // The pool takes jobs in turn: the tiles in view first, those around it after.
            request(std::move(job), cellInView ? jobs : aroundView, tileScale);
            // Meanwhile the cell keeps its old look.
            if (cell.slot.node)
                scene->textures[cell.slot.key].lastUsed = scene->frame;
            if (cellInView)
                complete = false;
        }
        const qint64 firstViewItems =
            firstView.empty() ? 0
                              : qint64(firstView.size()) * qint64(drawing->sketch->cards.size() +
                                                                  drawing->sketch->edges.size());
        if (!firstView.empty() && !inViewShown && firstViewPixels <= kFirstViewPixels &&
            firstViewItems <= kFirstViewItems) {
            // This thread draws too, so the wait is bounded by the drawing itself even when
            // the pool is busy.
            const QList<QImage> images = QtConcurrent::blockingMapped<QList<QImage>>(
                firstView, [drawing](const RasterJob &job) { return rasterise(*drawing, job); });
            m_raster->count += int(firstView.size());
            for (size_t i = 0; i < firstView.size(); ++i) {
                const QImage &image = images.at(qsizetype(i));
                const QByteArray &key = firstView[i].key;
                if (keep)
                    keepTile(key, image);
                show(set.cells[firstViewCells[i]], key, *adopt(key, image));
            }
        } else {
            for (RasterJob &job : firstView) {
                if (keep)
                    m_keepWanted.insert(job.key);
                request(std::move(job), jobs, tileScale);
                complete = false;
            }
        }
        // Another set's tiles, scaled, stay on screen until every tile in view has its image;
        // the bands' are kept, hidden, for a zoom back, a resting scale's dropped once it is
        // neither shown nor wanted.
        const bool otherShown = scene->shownTileScale != tileScale &&
                                std::any_of(scene->tileSets.cbegin(), scene->tileSets.cend(),
                                            [&](const std::unique_ptr<TileSet> &other) {
                                                return other->scale == scene->shownTileScale;
                                            });
        if (complete || !otherShown)
            scene->shownTileScale = tileScale;
        std::vector<TileSet *> resting;
        for (const std::unique_ptr<TileSet> &other : scene->tileSets) {
            if (other->scale == scene->shownTileScale)
                other->lastUsed = scene->frame;
            if (other->scale != bandScale(other->band))
                resting.push_back(other.get());
        }
        if (resting.size() > kRestingSets) {
            std::sort(resting.begin(), resting.end(), [](const TileSet *a, const TileSet *b) {
                return a->lastUsed > b->lastUsed;
            });
            const std::vector<TileSet *> drop(resting.begin() + kRestingSets, resting.end());
            std::erase_if(scene->tileSets, [&](std::unique_ptr<TileSet> &other) {
                if (std::find(drop.cbegin(), drop.cend(), other.get()) == drop.cend())
                    return false;
                scene->clearTileSet(*other);
                return true;
            });
        }
        for (const std::unique_ptr<TileSet> &other : scene->tileSets)
            other->root->setBlocked(other->scale != scene->shownTileScale);
        // The view's cells whose tile is not (yet) an opaque image of this band take the
        // background; another band's tiles, scaled, may leave slivers: it goes under the window.
        if (background.alpha() == 255 && scene->shownTileScale == tileScale && !inView.isEmpty()) {
            covered = true;
            const qreal side = kTilePixels / tileScale;
            const int x0 = int(std::floor(inView.left() / side));
            const int x1 = int(std::floor(inView.right() / side));
            const int y0 = int(std::floor(inView.top() / side));
            const int y1 = int(std::floor(inView.bottom() / side));
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const QRectF square(x * side, y * side, side, side);
                    const auto cell = set.cells.constFind(QPoint(x, y));
                    if (cell != set.cells.cend() && cell->slot.node) {
                        const auto t = scene->textures.constFind(cell->slot.key);
                        if (t != scene->textures.cend() && t->opaque) {
                            // Around the part its image covers.
                            addAround(holes, square, tileArea(cell->rect, t->pixels));
                            continue;
                        }
                    }
                    holes.push_back(square);
                }
            }
        }

        if (far) {
            // Far out the tiles draw every card; the overlay of a nearer view stays until
            // they are shown.
            if (complete && !scene->cardSlots.empty())
                scene->clearCards();
        } else if (scene->overlayDrawing != scene->drawingSerial || scene->overlayBand != band) {
            scene->overlayDrawing = scene->drawingSerial;
            scene->overlayBand = band;
            scene->cardSlots.resize(size_t(plan->nodes.size()));
            scene->overlayStale = true;
            for (size_t o = 0; o < drawing->overlay.size(); ++o) {
                const int i = drawing->overlay[o];
                Slot &slot = scene->cardSlots[size_t(i)];
                const QByteArray key = textureKey(drawing->overlayLooks[o], band);
                slot.wanted.clear();
                slot.lastSeen = scene->frame;
                if (scene->textures.contains(key)) {
                    scene->assign(win, slot, key, scene->cards, cardArea(plan->nodes.at(i)));
                    continue;
                }
                RasterJob job;
                job.key = key;
                job.index = i;
                request(std::move(job), jobs);
                slot.wanted = key;
                scene->waiting[key].push_back(i);
                // Meanwhile the card keeps what it shows, at another band or in its old look.
                if (slot.node)
                    scene->textures[slot.key].lastUsed = scene->frame;
            }
        }
        // A card leaving the overlay stays until the tiles that draw it in its place are shown.
        if (!far && scene->overlayStale && complete) {
            scene->overlayStale = false;
            for (size_t i = 0; i < scene->cardSlots.size(); ++i) {
                if (!drawing->overlaid[i]) {
                    scene->release(scene->cardSlots[i]);
                    scene->cardSlots[i].wanted.clear();
                }
            }
        }
        // The sheets of a zoomed-out view stay until the tiles in view have their images.
        if (complete) {
            if (!scene->sheetSets.empty())
                scene->clearSheets();
        }
    }

    // Labels: the few edges that touch the active node, rebuilt with each plan.
    size_t label = 0;
    for (; label < drawing->labelEdges.size(); ++label) {
        const TopologyPaintEdge &edge = plan->edges.at(drawing->labelEdges[label]);
        if (scene->labelSlots.size() <= label)
            scene->labelSlots.emplace_back();
        Slot &slot = scene->labelSlots[label];
        const QByteArray key = textureKey(drawing->labelLooks[label], band);
        const QRectF rect = labelArea(edge);
        if (scene->textures.contains(key)) {
            scene->assign(win, slot, key, scene->labels, rect);
        } else {
            if (rect.intersects(visible)) {
                RasterJob job;
                job.key = key;
                job.kind = RasterJob::label;
                job.index = int(label);
                request(std::move(job), jobs);
            }
            // A label never shows another edge's text, even for a frame.
            if (slot.node && slot.node->rect() != rect)
                scene->release(slot);
        }
    }
    while (scene->labelSlots.size() > label) {
        scene->release(scene->labelSlots.back());
        scene->labelSlots.pop_back();
    }

    scene->setBackdrop(win, covered, std::move(holes), background, tileFiltering);

    std::move(aroundView.begin(), aroundView.end(), std::back_inserter(jobs));
    std::vector<RasterJob> batch;
    int cost = 0;
    for (RasterJob &job : jobs) {
        cost += job.cost();
        batch.push_back(std::move(job));
        if (cost >= kJobCards) {
            startRaster(m_raster, m_drawing, std::move(batch));
            batch.clear();
            cost = 0;
        }
    }
    if (!batch.empty())
        startRaster(m_raster, m_drawing, std::move(batch));
    scene->trim();
    return scene;
}

TopologyShaderWarmUp::TopologyShaderWarmUp(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

QSGNode *TopologyShaderWarmUp::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // Drawn in its first frame, gone in the next.
    if (m_drawn) {
        delete old;
        return nullptr;
    }
    m_drawn = true;
    QMetaObject::invokeMethod(this, &QQuickItem::update, Qt::QueuedConnection);
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        return nullptr;
    // A point, so nothing shows, under a scaling transform as the tiles are: the renderer
    // then draws it unmerged, with the same shader and state as theirs.
    auto *root = new QSGTransformNode;
    QTransform scaling;
    scaling.scale(2, 2);
    root->setMatrix(scaling);
    QSGImageNode *node = window()->createImageNode();
    node->setTexture(opaqueTexture(window(), 0));
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Nearest);
    node->setRect(QRectF());
    root->appendChildNode(node);
    return root;
}

} // namespace kestrune
