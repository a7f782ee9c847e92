#include "modules/resources/topology/topology_scene_sync.h"

#include "modules/resources/topology/topology_canvas.h"
#include "modules/resources/topology/topology_far_sketch.h"
#include "modules/resources/topology/topology_kept_view.h"
#include "modules/resources/topology/topology_view_geometry.h"

#include <QMutexLocker>
#include <QQuickWindow>
#include <QSGClipNode>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGRectangleNode>
#include <QSGTransformNode>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

namespace kestrune::topology_canvas {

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

/// The cells of a grid of `side` that `r` crosses.
QRect cellsCrossing(const QRectF &r, qreal side)
{
    return QRect(QPoint(int(std::floor(r.left() / side)), int(std::floor(r.top() / side))),
                 QPoint(int(std::floor(r.right() / side)), int(std::floor(r.bottom() / side))));
}

/// What each cell of a tile grid draws: the digest of its cards' looks, and the union of the
/// bounds of what crosses it (for the part of it its image covers).
struct CellLooks
{
    QHash<QPoint, size_t> looks;
    QHash<QPoint, QRectF> drawn;
    QRect range;
    qreal side = 1;

    void addDrawn(QPoint cell, const QRectF &area)
    {
        QRectF &d = drawn[cell];
        d = d.isNull() ? area : d.united(area);
    }

    // Everything that crosses a cell of the range counts, also beyond the area looked at: a
    // cell's image draws all that crosses it.
    void addCard(const QRectF &area, size_t cardLook)
    {
        const QRect cells = range & cellsCrossing(area, side);
        for (int y = cells.top(); y <= cells.bottom(); ++y) {
            for (int x = cells.left(); x <= cells.right(); ++x) {
                // A cell's first card hashes into a look of 0, as before any card.
                size_t &look = looks[QPoint(x, y)];
                look = qHashMulti(look, cardLook);
                addDrawn(QPoint(x, y), area);
            }
        }
    }

    void addEdge(const QRectF &bounds)
    {
        const QRect cells = range & cellsCrossing(bounds, side);
        for (int y = cells.top(); y <= cells.bottom(); ++y) {
            for (int x = cells.left(); x <= cells.right(); ++x) {
                if (!looks.contains(QPoint(x, y)))
                    looks.insert(QPoint(x, y), 0);
                addDrawn(QPoint(x, y), bounds);
            }
        }
    }
};

/// The part of a tile's square its image covers: what is drawn in `drawn` and two pixels around
/// it for antialiasing, on whole pixels of the square, so its pixels are drawn as in a whole
/// tile. Far out or for a sparse drawing most of a square is background, which the backdrop
/// draws.
QRect drawnPixels(const QRectF &drawn, const QRectF &rect, qreal tileScale)
{
    const auto low = [&](qreal v, qreal origin) {
        return std::clamp(int(std::floor((v - origin) * tileScale)) - 2, 0, kTilePixels);
    };
    const auto high = [&](qreal v, qreal origin) {
        return std::clamp(int(std::ceil((v - origin) * tileScale)) + 2, 0, kTilePixels);
    };
    // Each side a power of two (kTilePixels is one): llvmpipe compiles a shader variant per
    // pairing of power-of-two and other sides, some 10 ms each the first time, where a fitted
    // strip of tiles would otherwise bring four at once.
    const auto span = [](int from, int to) {
        if (to <= from)
            return std::pair(from, to);
        const int side = int(std::bit_ceil(unsigned(to - from)));
        from = std::min(from, kTilePixels - side);
        return std::pair(from, from + side);
    };
    const auto [left, right] =
        span(low(drawn.left(), rect.left()), high(drawn.right(), rect.left()));
    const auto [top, bottom] = span(low(drawn.top(), rect.top()), high(drawn.bottom(), rect.top()));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace

SceneSync::SceneSync(TopologyCanvas &canvas, SceneNode &scene)
    : m_canvas(canvas)
    , m_scene(scene)
    , m_window(canvas.window())
    , m_area(QPointF(0, 0), canvas.size())
    , m_background(canvas.m_background.isValid() ? canvas.m_background : QColor(Qt::transparent))
{}

void SceneSync::run()
{
    layOutFrame();
    adoptArrivedImages();
    placeView();
    if (!chooseDrawing()) {
        clearDrawing();
        return;
    }
    prepareDrawing();
    syncActiveEdges();
    placeArrivedCards();
    if (m_band <= kSheetBand && !m_far)
        syncSheets();
    else
        syncTiles();
    syncLabels();
    m_scene.setBackdrop(m_window, m_covered, std::move(m_holes), m_background, m_tileFiltering);
    startJobs();
    m_scene.trim();
}

/// The lens's circle and crosshair, and the background over the whole canvas.
void SceneSync::layOutFrame()
{
    SceneNode &scene = m_scene;
    const QRectF &area = m_area;
    if (scene.size != area.size()) {
        scene.size = area.size();
        if (scene.clip) {
            scene.clip->setClipRect(area);
            fillCircle(scene.clip->geometry(), area);
            scene.clip->markDirty(QSGNode::DirtyGeometry);
        }
        if (scene.crosshair[0]) {
            const QPointF c = area.center();
            scene.crosshair[0]->setRect(QRectF(c.x() - 10, c.y() - 0.5, 20, 1));
            scene.crosshair[1]->setRect(QRectF(c.x() - 0.5, c.y() - 10, 1, 20));
        }
    }
    // Set only on a change: a rectangle node uploads its vertices again whenever it is set.
    if (scene.background->rect() != area)
        scene.background->setRect(area);
    if (scene.background->color() != m_background)
        scene.background->setColor(m_background);
    if (scene.crosshair[0]) {
        for (QSGRectangleNode *line : scene.crosshair)
            line->setColor(withOpacity(m_canvas.m_crosshairColor, 0.35));
    }
}

void SceneSync::adoptArrivedImages()
{
    {
        const QMutexLocker lock(&m_canvas.m_raster->mutex);
        m_arrived.swap(m_canvas.m_raster->ready);
    }
    for (auto it = m_arrived.cbegin(); it != m_arrived.cend(); ++it) {
        m_canvas.m_requested.remove(it.key());
        if (m_canvas.m_keepWanted.remove(it.key()) && m_canvas.m_keptTiles)
            keepTile(it.key(), *it);
        if (m_scene.textures.contains(it.key()))
            continue;
        adopt(it.key(), *it);
    }
}

QHash<QByteArray, SceneNode::Texture>::iterator SceneSync::adopt(const QByteArray &key,
                                                                 const QImage &image)
{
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
        t.texture = m_window->createTextureFromImage(image, options);
        t.bytes = qint64(image.sizeInBytes());
        t.opaque = !image.hasAlphaChannel();
        if (tile)
            t.pixels = QRect(image.offset(), image.size());
    }
    t.lastUsed = m_scene.frame;
    m_scene.bytes += t.bytes;
    return m_scene.textures.insert(key, t);
}

void SceneSync::keepTile(const QByteArray &key, const QImage &image)
{
    TopologyKeptTiles &kept = *m_canvas.m_keptTiles;
    if (kept.images.size() >= kKeptTiles)
        kept.images.clear();
    kept.images.insert(keptTileKey(key), image);
}

void SceneSync::placeView()
{
    TopologyGraphViewController *controller = m_canvas.m_controller;
    QTransform transform = !controller       ? QTransform()
                           : m_canvas.m_lens ? controller->lensTransform()
                                             : controller->transform();
    // On whole device pixels: at a band's own scale a tile's texels then fall on pixels one to
    // one, where a fraction of a pixel would blur every line and text in it.
    const qreal dpr = m_window->effectiveDevicePixelRatio();
    transform.setMatrix(transform.m11(), transform.m12(), transform.m13(), transform.m21(),
                        transform.m22(), transform.m23(), std::round(transform.dx() * dpr) / dpr,
                        std::round(transform.dy() * dpr) / dpr, transform.m33());
    m_transform = transform;
    m_viewScale = topology_view::scaleOf(transform);
    m_pixelScale = m_viewScale * dpr;
    // Far out, where a card's texts are under a pixel, the tiles draw every card as a block and
    // every edge as a hairline: a sketch is enough there.
    m_far = m_pixelScale * kSmallestTextPixels < 1;
}

bool SceneSync::chooseDrawing()
{
    // Nearer than far out, the full drawing of the same layout, once it is made.
    const TopologyCanvas &canvas = m_canvas;
    m_drawing = canvas.m_drawing.get();
    m_drawingSerial = canvas.m_drawingCount;
    if (m_drawing && m_drawing->sketchOnly && !m_far) {
        const bool sameLayout =
            canvas.m_fullDrawing && canvas.m_fullDrawing->layout == m_drawing->layout;
        m_drawing = sameLayout ? canvas.m_fullDrawing.get() : nullptr;
        m_drawingSerial = canvas.m_fullCount;
    }
    m_plan = m_drawing ? m_drawing->plan.get() : nullptr;
    return m_plan && canvas.m_controller;
}

void SceneSync::clearDrawing()
{
    SceneNode &scene = m_scene;
    scene.clearCards();
    scene.clearSheets();
    scene.clearTiles();
    for (Slot &slot : scene.labelSlots)
        scene.release(slot);
    scene.labelSlots.clear();
    scene.setActiveEdges(nullptr);
    scene.activeEdgeDrawing = nullptr;
    scene.layout = nullptr;
    scene.setBackdrop(m_window, false, {}, m_background, QSGTexture::Nearest);
    scene.trim();
}

void SceneSync::prepareDrawing()
{
    SceneNode &scene = m_scene;
    if (scene.layout != m_drawing->layout) {
        // Another drawing: nothing of the old one stays on screen while the new one arrives.
        scene.clearCards();
        scene.clearSheets();
        scene.clearTiles();
        scene.layout = m_drawing->layout;
        ++scene.layoutSerial;
    }

    // Each drawing taken has its own count, unlike its address, which a later one may reuse.
    scene.drawingSerial = m_drawingSerial;

    scene.transform->setMatrix(QMatrix4x4(m_transform));
    bool invertible = false;
    const QTransform inverse = m_transform.inverted(&invertible);
    m_band = zoomBand(m_pixelScale);
    m_inView = invertible ? inverse.mapRect(m_area) : QRectF();
    m_visible = m_inView;
    m_visible.adjust(-m_visible.width() / 2, -m_visible.height() / 2, m_visible.width() / 2,
                     m_visible.height() / 2);

    m_restingColor = m_plan->restingEdgeColor.rgba64();
    m_restingOpacity = m_plan->restingEdgeOpacity;
    if (scene.restingEdges->opacity() != m_restingOpacity)
        scene.restingEdges->setOpacity(m_restingOpacity);

    // Far out the tiles are drawn at the power of two at or below the view's scale while it
    // moves (so a zoom between two only scales them) and at the view's own once it rests.
    m_tileBand = m_far ? farLevelOf(m_pixelScale) : m_band;
}

/// The edges that touch the active node, over the resting ones: few, so made right here. Far
/// out the tiles draw them.
void SceneSync::syncActiveEdges()
{
    SceneNode &scene = m_scene;
    if (m_far) {
        if (scene.activeEdgeDrawing) {
            scene.setActiveEdges(nullptr);
            scene.activeEdgeDrawing = nullptr;
            scene.activeEdgeScale = 0;
        }
    } else if (scene.activeEdgeDrawing != m_drawing || scene.activeEdgeScale != bandScale(m_band)) {
        scene.setActiveEdges(m_drawing, bandScale(m_band));
        scene.activeEdgeDrawing = m_drawing;
        scene.activeEdgeScale = bandScale(m_band);
    }
}

void SceneSync::request(RasterJob job, std::vector<RasterJob> &jobs, qreal scale)
{
    QSet<QByteArray> &requested = m_canvas.m_requested;
    if (requested.contains(job.key))
        return;
    requested.insert(job.key);
    job.scale = scale > 0 ? scale : bandScale(m_band);
    jobs.push_back(std::move(job));
}

/// Cards whose image arrived take it now, without a pass over the others.
void SceneSync::placeArrivedCards()
{
    SceneNode &scene = m_scene;
    for (auto it = m_arrived.cbegin(); it != m_arrived.cend(); ++it) {
        const auto waiting = scene.waiting.find(it.key());
        if (waiting == scene.waiting.end())
            continue;
        for (const int i : *waiting) {
            Slot &slot = scene.cardSlots[size_t(i)];
            if (slot.wanted != it.key())
                continue;
            scene.assign(m_window, slot, it.key(), scene.cards, cardArea(m_plan->nodes.at(i)));
            slot.wanted.clear();
        }
        scene.waiting.erase(waiting);
    }
}

/// Zoomed out: a sheet of tiles per image, over images of the resting edges in a cell of the
/// sheets' grid each. The cards, or another band's sheets, stay on screen until every sheet in
/// view has its image.
void SceneSync::syncSheets()
{
    SheetSet &set = m_scene.sheetSet(*m_drawing, m_band);
    const bool complete = syncSheetCards(set);
    const bool edgesComplete = syncSheetEdges(set);
    if (complete && edgesComplete) {
        m_scene.clearSheets(m_band);
        m_scene.clearTiles();
        if (!m_scene.cardSlots.empty())
            m_scene.clearCards();
    }
}

bool SceneSync::syncSheetCards(SheetSet &set)
{
    // A pass over the sheets each frame is cheap (a few hundred at most).
    SceneNode &scene = m_scene;
    const TopologyCanvasDrawing *drawing = m_drawing;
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
            const int where[3] = {m_band, sheet.cell.x(), sheet.cell.y()};
            put(sheet.key, where, sizeof where);
            put(sheet.key, &look, sizeof look);
        }
        const bool sheetInView = sheet.bounds.intersects(m_inView);
        sheet.node->setBlocked(!sheetInView);
        const bool nearView = sheet.bounds.intersects(m_visible);
        if (nearView)
            sheet.slot.lastSeen = scene.frame;
        if (scene.textures.contains(sheet.key)) {
            scene.assign(m_window, sheet.slot, sheet.key, sheet.node, sheet.bounds);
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
            request(std::move(job), m_jobs);
            // Meanwhile the sheet keeps its old look.
            if (sheet.slot.node)
                scene.textures[sheet.slot.key].lastUsed = scene.frame;
            if (sheetInView)
                complete = false;
        }
    }
    return complete;
}

/// The resting edges, a cell of the sheets' grid per image, for the cells near the view; true
/// when every cell in view has its image.
bool SceneSync::syncSheetEdges(SheetSet &set)
{
    SceneNode &scene = m_scene;
    const TopologyPaintPlan *plan = m_plan;
    const qreal side = kTileSize * sheetSpan(m_band);
    const QRectF near = m_visible & QRectF(QPointF(0, 0), plan->contentSize);
    bool edgesComplete = true;
    if (set.edgeColor != m_restingColor || set.edgeWidth != plan->restingEdgeWidth) {
        for (SheetSet::EdgeCell &cell : set.edgeCells) {
            scene.release(cell.slot);
            delete cell.node;
        }
        set.edgeCells.clear();
        set.edgeColor = m_restingColor;
        set.edgeWidth = plan->restingEdgeWidth;
    }
    if (!near.isEmpty()) {
        const QRect cells = cellsCrossing(near, side);
        for (int y = cells.top(); y <= cells.bottom(); ++y) {
            for (int x = cells.left(); x <= cells.right(); ++x) {
                auto it = set.edgeCells.find(QPoint(x, y));
                if (it == set.edgeCells.end()) {
                    it = set.edgeCells.insert(QPoint(x, y), {});
                    it->rect = QRectF(x * side, y * side, side, side);
                    it->key.append('e');
                    const qint64 where[4] = {qint64(scene.layoutSerial), m_band, x, y};
                    put(it->key, where, sizeof where);
                    put(it->key, &m_restingColor, sizeof m_restingColor);
                    putReal(it->key, plan->restingEdgeWidth);
                    it->node = new TileNode;
                    it->node->bounds = it->rect;
                    set.edgeRoot->appendChildNode(it->node);
                }
                SheetSet::EdgeCell &cell = *it;
                cell.slot.lastSeen = scene.frame;
                const auto t = scene.textures.constFind(cell.key);
                if (t != scene.textures.cend()) {
                    if (t->texture)
                        scene.assign(m_window, cell.slot, cell.key, cell.node, cell.rect);
                    continue;
                }
                RasterJob job;
                job.key = cell.key;
                job.kind = RasterJob::edges;
                job.area = cell.rect;
                request(std::move(job), m_jobs);
                if (cell.rect.intersects(m_inView))
                    edgesComplete = false;
            }
        }
    }
    for (SheetSet::EdgeCell &cell : set.edgeCells)
        cell.node->setBlocked(!cell.rect.intersects(m_inView));
    return edgesComplete;
}

/// Closer: the drawing in tiles of the view's band, each a kTilePixels square image of the
/// resting edges and the cards, and the overlay's cards above them. A pan moves the tiles; a
/// hover re-keys only the tiles whose cards change look. Far out, the same grid of blocks and
/// hairlines (rasteriseFarTile), at the power of two below the view's scale.
void SceneSync::syncTiles()
{
    const qreal tileScale = chooseTileScale();
    TileSet &set = m_scene.tileSet(m_tileBand, tileScale);
    set.lastUsed = m_scene.frame;
    keyTiles(set, tileScale);
    // At the tiles' own scale (a pan at 1:1 or at rest) texels fall on pixels one to one, on
    // whole pixels: nearest sampling draws the same for about a third less of llvmpipe's work.
    const QSGTexture::Filtering filtering =
        qFuzzyCompare(m_pixelScale, tileScale) ? QSGTexture::Nearest : QSGTexture::Linear;
    m_tileFiltering = filtering;
    const bool complete = matchTiles(set, tileScale, filtering);
    chooseShownTiles(complete, tileScale);
    findHoles(set, tileScale);
    syncOverlay(complete);
    // The sheets of a zoomed-out view stay until the tiles in view have their images.
    if (complete) {
        if (!m_scene.sheetSets.empty())
            m_scene.clearSheets();
    }
}

/// At rest, or before anything is shown, the tiles are drawn at the view's own scale, so their
/// texels fall on pixels one to one and are sampled nearest; while the scale moves, at its
/// band's (kept for a zoom back), filtered. A set kept at the view's scale (a zoom back to where
/// it rested) is used as it is.
qreal SceneSync::chooseTileScale() const
{
    const qreal restingScale = m_canvas.m_restingScale;
    const bool atRest = (restingScale > 0 && restingScale == m_viewScale) ||
                        m_scene.shownTileScale == 0 ||
                        std::any_of(m_scene.tileSets.cbegin(), m_scene.tileSets.cend(),
                                    [&](const std::unique_ptr<TileSet> &kept) {
                                        return kept->scale == m_pixelScale;
                                    });
    return atRest && !qFuzzyCompare(m_pixelScale, bandScale(m_tileBand)) ? m_pixelScale
                                                                         : bandScale(m_tileBand);
}

void SceneSync::keyTiles(TileSet &set, qreal tileScale)
{
    const QRgba64 backgroundKey = m_background.rgba64();
    if (set.keyedFor == m_scene.drawingSerial && set.background == backgroundKey &&
        set.keyedArea.contains(m_inView))
        return;
    set.keyedFor = m_scene.drawingSerial;
    set.background = backgroundKey;
    set.keyedArea = m_visible;
    // Each card and edge near the view, in plan order, into the cells of the grid it crosses: a
    // cell's look is the digest of its cards' looks.
    CellLooks cells;
    cells.side = kTilePixels / tileScale;
    cells.range = cellsCrossing(m_visible, cells.side);
    const qreal pixel = 1 / tileScale;
    // Far out every card is in the tiles, as a block, and the edges that touch the active node
    // too, all from the sketch; closer, an overlaid card is left out, whatever its look.
    const TopologyCanvasDrawing &drawing = *m_drawing;
    const TopologySketch &sketch = *drawing.sketch;
    if (m_far) {
        for (size_t i = 0; i < sketch.cards.size(); ++i)
            cells.addCard(farBlock(sketch.cards[i].rect, pixel), drawing.farLookHash[i]);
        for (const TopologySketch::Edge &edge : sketch.edges)
            cells.addEdge(
                sketch.bounds(edge).adjusted(-2 * pixel, -2 * pixel, 2 * pixel, 2 * pixel));
    } else {
        for (qsizetype i = 0; i < m_plan->nodes.size(); ++i) {
            cells.addCard(cardArea(m_plan->nodes.at(i)), drawing.overlaid[size_t(i)]
                                                             ? size_t(1)
                                                             : drawing.cardLookHash[size_t(i)]);
        }
        for (const TopologyPaintEdge &edge : m_plan->edges)
            cells.addEdge(edge.bounds);
    }
    const size_t activeEdges = m_far ? sketch.activeDigest : 0;
    const qreal side = cells.side;
    for (auto cell = cells.looks.cbegin(); cell != cells.looks.cend(); ++cell) {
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
        it->pixels = drawnPixels(cells.drawn.value(cell.key()), rect, tileScale);
        QByteArray &key = it->key;
        key.clear();
        key.append('t');
        key.append(m_far ? 'f' : 'c');
        const qint64 where[4] = {qint64(m_scene.layoutSerial), m_tileBand, x, y};
        put(key, where, sizeof where);
        put(key, &m_restingColor, sizeof m_restingColor);
        putReal(key, m_restingOpacity);
        putReal(key, m_plan->restingEdgeWidth);
        put(key, &backgroundKey, sizeof backgroundKey);
        put(key, &cell.value(), sizeof(size_t));
        put(key, &activeEdges, sizeof activeEdges);
        putReal(key, tileScale);
    }
}

/// Puts a cell's image, or takes it away when the cell draws nothing.
void SceneSync::showCell(TileSet::Cell &cell, const QByteArray &key,
                         const SceneNode::Texture &texture, QSGTexture::Filtering filtering)
{
    if (texture.texture)
        m_scene.assign(m_window, cell.slot, key, cell.node, tileArea(cell.rect, texture.pixels));
    else
        m_scene.release(cell.slot);
    if (cell.slot.node && cell.slot.node->filtering() != filtering)
        cell.slot.node->setFiltering(filtering);
}

bool SceneSync::matchTiles(TileSet &set, qreal tileScale, QSGTexture::Filtering filtering)
{
    SceneNode &scene = m_scene;
    TopologyCanvas &canvas = m_canvas;
    const std::shared_ptr<TopologyKeptTiles> &keptTiles = canvas.m_keptTiles;
    bool complete = true;
    // The fitted view's tiles in view are kept with the view kept for the next visit.
    const bool keep = keptTiles && !canvas.m_lens && canvas.m_controller->atFit();
    // Far out, the tiles in view while none of them shows anything yet: drawn in this frame
    // when cheap (see kFirstViewPixels), rather than a frame of background first.
    FirstView first;
    bool inViewShown = false;
    for (auto it = set.cells.begin(); it != set.cells.end();) {
        TileSet::Cell &cell = *it;
        const QPoint where = it.key();
        const bool nearView = cell.rect.intersects(m_visible);
        if (!cell.slot.node && !cell.rect.intersects(set.keyedArea)) {
            // Far and without its image (given back): keyed again if it comes near.
            delete cell.node;
            it = set.cells.erase(it);
            continue;
        }
        ++it;
        const bool cellInView = cell.rect.intersects(m_inView);
        cell.node->setBlocked(!cellInView);
        if (nearView)
            cell.slot.lastSeen = scene.frame;
        auto t = scene.textures.constFind(cell.key);
        // The fitted view of the last visit's drawing shows as it was drawn then.
        if (t == scene.textures.cend() && keptTiles && !canvas.m_requested.contains(cell.key)) {
            const auto image = keptTiles->images.constFind(keptTileKey(cell.key));
            if (image != keptTiles->images.cend())
                t = adopt(cell.key, *image);
        }
        if (t != scene.textures.cend())
            showCell(cell, cell.key, *t, filtering);
        if (cellInView && cell.slot.node)
            inViewShown = true;
        if (t != scene.textures.cend())
            continue;
        if (!nearView)
            continue;
        RasterJob job;
        job.key = cell.key;
        job.kind = m_far ? RasterJob::far : RasterJob::tile;
        job.area = cell.rect;
        job.pixels = cell.pixels;
        job.background = m_background;
        if (m_far && cellInView && !canvas.m_requested.contains(job.key)) {
            job.scale = tileScale;
            first.pixels += qint64(job.pixels.width()) * job.pixels.height();
            first.jobs.push_back(std::move(job));
            first.cells.push_back(where);
            if (cell.slot.node)
                scene.textures[cell.slot.key].lastUsed = scene.frame;
            continue;
        }
        if (cellInView && keep)
            canvas.m_keepWanted.insert(cell.key);
        // The pool takes jobs in turn: the tiles in view first, those around it after.
        request(std::move(job), cellInView ? m_jobs : m_aroundView, tileScale);
        // Meanwhile the cell keeps its old look.
        if (cell.slot.node)
            scene.textures[cell.slot.key].lastUsed = scene.frame;
        if (cellInView)
            complete = false;
    }
    if (first.jobs.empty() || inViewShown || !drawFirstView(set, first, keep, filtering)) {
        for (RasterJob &job : first.jobs) {
            if (keep)
                canvas.m_keepWanted.insert(job.key);
            request(std::move(job), m_jobs, tileScale);
            complete = false;
        }
    }
    return complete;
}

bool SceneSync::drawFirstView(TileSet &set, const FirstView &first, bool keep,
                              QSGTexture::Filtering filtering)
{
    const TopologyCanvasDrawing *drawing = m_drawing;
    const qint64 items = qint64(first.jobs.size()) *
                         qint64(drawing->sketch->cards.size() + drawing->sketch->edges.size());
    if (first.pixels > kFirstViewPixels || items > kFirstViewItems)
        return false;
    // This thread draws too, so the wait is bounded by the drawing itself even when the pool is
    // busy.
    const QList<QImage> images = QtConcurrent::blockingMapped<QList<QImage>>(
        first.jobs, [drawing](const RasterJob &job) { return rasterise(*drawing, job); });
    m_canvas.m_raster->count += int(first.jobs.size());
    for (size_t i = 0; i < first.jobs.size(); ++i) {
        const QImage &image = images.at(qsizetype(i));
        const QByteArray &key = first.jobs[i].key;
        if (keep)
            keepTile(key, image);
        showCell(set.cells[first.cells[i]], key, *adopt(key, image), filtering);
    }
    return true;
}

/// Another set's tiles, scaled, stay on screen until every tile in view has its image; the
/// bands' are kept, hidden, for a zoom back, a resting scale's dropped once it is neither shown
/// nor wanted.
void SceneSync::chooseShownTiles(bool complete, qreal tileScale)
{
    SceneNode &scene = m_scene;
    const bool otherShown = scene.shownTileScale != tileScale &&
                            std::any_of(scene.tileSets.cbegin(), scene.tileSets.cend(),
                                        [&](const std::unique_ptr<TileSet> &other) {
                                            return other->scale == scene.shownTileScale;
                                        });
    if (complete || !otherShown)
        scene.shownTileScale = tileScale;
    std::vector<TileSet *> resting;
    for (const std::unique_ptr<TileSet> &other : scene.tileSets) {
        if (other->scale == scene.shownTileScale)
            other->lastUsed = scene.frame;
        if (other->scale != bandScale(other->band))
            resting.push_back(other.get());
    }
    if (resting.size() > kRestingSets) {
        std::sort(resting.begin(), resting.end(),
                  [](const TileSet *a, const TileSet *b) { return a->lastUsed > b->lastUsed; });
        const std::vector<TileSet *> drop(resting.begin() + kRestingSets, resting.end());
        std::erase_if(scene.tileSets, [&](std::unique_ptr<TileSet> &other) {
            if (std::find(drop.cbegin(), drop.cend(), other.get()) == drop.cend())
                return false;
            scene.clearTileSet(*other);
            return true;
        });
    }
    for (const std::unique_ptr<TileSet> &other : scene.tileSets)
        other->root->setBlocked(other->scale != scene.shownTileScale);
}

/// The view's cells whose tile is not (yet) an opaque image of this band take the background;
/// another band's tiles, scaled, may leave slivers: it goes under the window.
void SceneSync::findHoles(const TileSet &set, qreal tileScale)
{
    const SceneNode &scene = m_scene;
    if (m_background.alpha() != 255 || scene.shownTileScale != tileScale || m_inView.isEmpty())
        return;
    m_covered = true;
    const qreal side = kTilePixels / tileScale;
    const QRect cells = cellsCrossing(m_inView, side);
    for (int y = cells.top(); y <= cells.bottom(); ++y) {
        for (int x = cells.left(); x <= cells.right(); ++x) {
            const QRectF square(x * side, y * side, side, side);
            const auto cell = set.cells.constFind(QPoint(x, y));
            if (cell != set.cells.cend() && cell->slot.node) {
                const auto t = scene.textures.constFind(cell->slot.key);
                if (t != scene.textures.cend() && t->opaque) {
                    // Around the part its image covers.
                    addAround(m_holes, square, tileArea(cell->rect, t->pixels));
                    continue;
                }
            }
            m_holes.push_back(square);
        }
    }
}

/// The cards a highlight keeps in full, above the tiles. Far out the tiles draw every card; the
/// overlay of a nearer view stays until they are shown.
void SceneSync::syncOverlay(bool complete)
{
    SceneNode &scene = m_scene;
    const TopologyCanvasDrawing *drawing = m_drawing;
    if (m_far) {
        if (complete && !scene.cardSlots.empty())
            scene.clearCards();
        return;
    }
    if (scene.overlayDrawing != scene.drawingSerial || scene.overlayBand != m_band) {
        scene.overlayDrawing = scene.drawingSerial;
        scene.overlayBand = m_band;
        scene.cardSlots.resize(size_t(m_plan->nodes.size()));
        scene.overlayStale = true;
        for (size_t o = 0; o < drawing->overlay.size(); ++o) {
            const int i = drawing->overlay[o];
            Slot &slot = scene.cardSlots[size_t(i)];
            const QByteArray key = textureKey(drawing->overlayLooks[o], m_band);
            slot.wanted.clear();
            slot.lastSeen = scene.frame;
            if (scene.textures.contains(key)) {
                scene.assign(m_window, slot, key, scene.cards, cardArea(m_plan->nodes.at(i)));
                continue;
            }
            RasterJob job;
            job.key = key;
            job.index = i;
            request(std::move(job), m_jobs);
            slot.wanted = key;
            scene.waiting[key].push_back(i);
            // Meanwhile the card keeps what it shows, at another band or in its old look.
            if (slot.node)
                scene.textures[slot.key].lastUsed = scene.frame;
        }
    }
    // A card leaving the overlay stays until the tiles that draw it in its place are shown.
    if (scene.overlayStale && complete) {
        scene.overlayStale = false;
        for (size_t i = 0; i < scene.cardSlots.size(); ++i) {
            if (!drawing->overlaid[i]) {
                scene.release(scene.cardSlots[i]);
                scene.cardSlots[i].wanted.clear();
            }
        }
    }
}

/// The labels of the few edges that touch the active node, rebuilt with each plan.
void SceneSync::syncLabels()
{
    SceneNode &scene = m_scene;
    const TopologyCanvasDrawing *drawing = m_drawing;
    size_t label = 0;
    for (; label < drawing->labelEdges.size(); ++label) {
        const TopologyPaintEdge &edge = m_plan->edges.at(drawing->labelEdges[label]);
        if (scene.labelSlots.size() <= label)
            scene.labelSlots.emplace_back();
        Slot &slot = scene.labelSlots[label];
        const QByteArray key = textureKey(drawing->labelLooks[label], m_band);
        const QRectF rect = labelArea(edge);
        if (scene.textures.contains(key)) {
            scene.assign(m_window, slot, key, scene.labels, rect);
        } else {
            if (rect.intersects(m_visible)) {
                RasterJob job;
                job.key = key;
                job.kind = RasterJob::label;
                job.index = int(label);
                request(std::move(job), m_jobs);
            }
            // A label never shows another edge's text, even for a frame.
            if (slot.node && slot.node->rect() != rect)
                scene.release(slot);
        }
    }
    while (scene.labelSlots.size() > label) {
        scene.release(scene.labelSlots.back());
        scene.labelSlots.pop_back();
    }
}

/// The images asked for, in batches of about kJobCards cards' work for the pool.
void SceneSync::startJobs()
{
    std::move(m_aroundView.begin(), m_aroundView.end(), std::back_inserter(m_jobs));
    // The jobs index the drawing this sync shows: the full one while a newer sketch waits for
    // its own, never the sketch, whose plan has no cards to index.
    const std::shared_ptr<const TopologyCanvasDrawing> &shown =
        m_drawing == m_canvas.m_fullDrawing.get() ? m_canvas.m_fullDrawing : m_canvas.m_drawing;
    std::vector<RasterJob> batch;
    int cost = 0;
    for (RasterJob &job : m_jobs) {
        cost += job.cost();
        batch.push_back(std::move(job));
        if (cost >= kJobCards) {
            startRaster(m_canvas.m_raster, shown, std::move(batch));
            batch.clear();
            cost = 0;
        }
    }
    if (!batch.empty())
        startRaster(m_canvas.m_raster, shown, std::move(batch));
}

} // namespace kestrune::topology_canvas
