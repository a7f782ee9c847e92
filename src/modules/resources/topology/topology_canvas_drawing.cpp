/*
 * Turns a paint plan or a sketch into an immutable drawing the canvas can share, and builds the
 * byte keys and hashes that tell whether an image already made can be reused. Keys hold sizes,
 * colours and positions relative to the card or pill, so moving one leaves its key unchanged.
 * makeSketchDrawing gives the early far-out drawing; makeDrawing gives the full one, either
 * sorting cards into tiles afresh or copying the previous drawing's tiles and rehashing what a
 * highlight changed. Card and edge indices are shared by plan, sketch and drawing, so their order
 * must agree.
 */
#include "modules/resources/topology/topology_canvas_drawing.h"

#include <QThreadPool>

#include <algorithm>

namespace kestrune::topology_canvas {

namespace {

void putText(QByteArray &key, const TopologyPaintText &text, QPointF origin)
{
    putReal(key, text.position.x() - origin.x());
    putReal(key, text.position.y() - origin.y());
    putColor(key, text.color);
    const int font[2] = {text.font.pixelSize(), text.font.weight()};
    put(key, font, sizeof font);
    // Its length, then its UTF-16 units as they are: no conversion for a key.
    const qsizetype length = text.text.size();
    // The length marks where the characters end, so text cannot run into the fields written after
    // it.
    put(key, &length, sizeof length);
    put(key, text.text.constData(), length * qsizetype(sizeof(QChar)));
}

// Rounds down rather than towards zero, so cells left of or above the origin stay distinct: x =
// -10 falls in cell -1, x = 10 in cell 0.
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
        // Position is left out, so cards of equal size and colours hash alike wherever they lie.
        drawing.farLookHash[i] =
            qHashMulti(0, card.rect.width(), card.rect.height(), quint64(card.fill.rgba64()),
                       quint64(card.border.rgba64()), quint64(card.block.rgba64()));
    }
    drawing.sketch = std::move(sketch);
}

} // namespace

QByteArray cardLookKey(const TopologyPaintNode &node)
{
    QByteArray key;
    key.reserve(160);
    writeCardLook(key, node);
    return key;
}

void writeCardLook(QByteArray &key, const TopologyPaintNode &node)
{
    // The leading letter keeps card keys apart from label keys, which start with 'l'.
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

QByteArray labelLookKey(const TopologyPaintEdge &edge)
{
    QByteArray key;
    key.append('l');
    // The edge must have a label, as it is dereferenced unchecked; makeDrawing tests hasLabel()
    // first.
    const TopologyPaintLabel &label = *edge.label;
    putReal(key, label.pill.width());
    putReal(key, label.pill.height());
    putColor(key, label.fill);
    putColor(key, label.stroke);
    putText(key, label.text, label.pill.topLeft());
    return key;
}

QByteArray textureKey(const QByteArray &look, int band)
{
    QByteArray key;
    key.reserve(look.size() + 1);
    key.append(look);
    // Shifts the band to start at zero so it fits one byte: band -8 gives 0, band 3 gives 11.
    key.append(char(band - kMinBand));
    return key;
}

TopologySketch restyledSketch(const TopologySketch &before, const TopologyPaintPlan &plan)
{
    TopologySketch sketch = before;
    sketch.restingEdgeOpacity = plan.restingEdgeOpacity;
    for (const int i : plan.restyledCards) {
        sketch.cards[size_t(i)].fill = plan.nodes.at(i).fill;
        sketch.cards[size_t(i)].border = plan.nodes.at(i).border;
        sketch.cards[size_t(i)].block = plan.nodes.at(i).farBlock;
    }
    // Folds in the index of each active edge in ascending order, so the same set of active edges
    // gives the same digest.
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
    // Sized before setSketch takes the sketch, because the pointer is empty after the move.
    drawing->overlaid.assign(sketch->cards.size(), false);
    setSketch(*drawing, std::move(sketch));
    drawing->sketchOnly = true;
    return drawing;
}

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
    // Reuses one buffer for all cards; cardLookHash must already have a slot for card i.
    const auto lookOf = [&](qsizetype i) {
        look.resize(0);
        writeCardLook(look, plan->nodes.at(i));
        drawing->cardLookHash[size_t(i)] = qHashBits(look.constData(), size_t(look.size()));
    };
    // No card was laid out anew, so indices and tiles still match. The previous drawing must be a
    // full one, since a sketch has no tiles to copy.
    if (previous && plan->madeCards == 0) {
        drawing->cardLookHash = previous->cardLookHash;
        drawing->tiles = previous->tiles;
        drawing->tileOfCard = previous->tileOfCard;
        std::vector<bool> touched(drawing->tiles.size(), false);
        for (const int i : plan->restyledCards) {
            lookOf(i);
            // Tiles are only marked here and digested afterwards, so one with several restyled
            // cards is redone once, from final hashes.
            touched[size_t(drawing->tileOfCard[size_t(i)])] = true;
        }
        for (size_t t = 0; t < drawing->tiles.size(); ++t) {
            if (!touched[t])
                continue;
            TopologyCanvasDrawing::Tile &tile = drawing->tiles[t];
            // Starts from zero and folds in card order, exactly as the full build does, so
            // unchanged looks give an equal digest.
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
            // The centre alone picks the tile, so each card is in one tile though its area may
            // cross the cell's edge: a card from x = 1000 to 1100 has its centre at 1050, hence
            // cell 1, yet the bounds start at 998.
            const QPoint cell = tileOf(node.rect.center());
            auto it = tiles.find(cell);
            if (it == tiles.end()) {
                it = tiles.insert(cell, int(drawing->tiles.size()));
                drawing->tiles.emplace_back();
                drawing->tiles.back().cell = cell;
            }
            drawing->tileOfCard[size_t(i)] = *it;
            // Taken after emplace_back, which may move the tiles and invalidate earlier
            // references.
            TopologyCanvasDrawing::Tile &tile = drawing->tiles[size_t(*it)];
            tile.bounds =
                tile.bounds.isNull() ? cardArea(node) : tile.bounds.united(cardArea(node));
            tile.cards.push_back(int(i));
            tile.look = qHashMulti(tile.look, drawing->cardLookHash[size_t(i)]);
        }
    }
    // Without a dimmed card nothing is highlighted; the test below would otherwise put every card
    // in the overlay.
    const bool highlight = std::any_of(plan->nodes.cbegin(), plan->nodes.cend(),
                                       [](const TopologyPaintNode &n) { return n.dimmed; });
    drawing->overlaid.assign(size_t(plan->nodes.size()), false);
    if (highlight) {
        for (qsizetype i = 0; i < plan->nodes.size(); ++i) {
            if (!plan->nodes.at(i).dimmed) {
                drawing->overlay.push_back(int(i));
                drawing->overlayLooks.push_back(cardLookKey(plan->nodes.at(i)));
                drawing->overlaid[size_t(i)] = true;
            }
        }
    }
    for (qsizetype i = 0; i < plan->edges.size(); ++i) {
        const TopologyPaintEdge &edge = plan->edges.at(i);
        if (!edge.hasLabel())
            continue;
        drawing->labelLooks.push_back(labelLookKey(edge));
        drawing->labelEdges.push_back(int(i));
    }
    // Moved last, because lookOf and the loops above read the plan through this pointer.
    drawing->plan = std::move(plan);
    return drawing;
}

// Takes the pointer by value so callers can move theirs in and be left empty. A null drawing
// starts no job.
void releaseDrawing(std::shared_ptr<const TopologyCanvasDrawing> drawing)
{
    if (drawing)
        QThreadPool::globalInstance()->start(
            [drawing = std::move(drawing)]() mutable { drawing.reset(); });
}

} // namespace kestrune::topology_canvas
