/*
 * Builds the node tree that draws the canvas and keeps the cache of textures its image nodes show.
 * A slot ties one image node to one texture key: assign() counts the slot as a user of the key,
 * and release() takes that back but leaves the texture cached for the next slot that wants it.
 * Sheet and tile sets are made when first asked for and stay until cleared, while the active edges
 * are rebuilt as meshes on each call. trim() then brings the cache back towards its budget,
 * judging age by the `frame` that slots and textures were stamped with.
 */
#include "modules/resources/topology/topology_scene_nodes.h"

#include "modules/resources/topology/topology_edge_mesh.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGClipNode>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGRectangleNode>
#include <QSGTextureMaterial>
#include <QSGTransformNode>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune::topology_canvas {

// The format has no alpha channel, so any alpha in `color` is lost. The caller owns the texture.
QSGTexture *opaqueTexture(QQuickWindow *win, QRgb color)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    return win->createTextureFromImage(image);
}

// Each of the 64 triangles runs from the centre to two neighbouring points of the rim, and the
// last one ends at a full turn, where the first began. A box that isn't square gives an ellipse.
// Only the vertices change here: the node that holds the geometry still has to be marked dirty by
// the caller.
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

// Children are painted in the order they are appended, so the order here is the stacking:
// backdrop, holes, resting edges, tiles, active edges, labels, sheets and cards on top.
SceneNode::SceneNode(QQuickWindow *win, bool asLens)
    : lens(asLens)
{
    QSGNode *parent = this;
    if (lens) {
        // In a lens both the backdrop and the drawing hang under the clip. It starts without
        // vertices; fillCircle() can give it triangles, which is why the drawing mode is set to
        // match.
        clip = new QSGClipNode;
        clip->setIsRectangular(false);
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        clip->setGeometry(geometry);
        clip->setFlag(QSGNode::OwnsGeometry);
        appendChildNode(clip);
        parent = clip;
    }
    backdrop = new TileNode;
    parent->appendChildNode(backdrop);
    background = win->createRectangleNode();
    backdrop->appendChildNode(background);
    transform = new QSGTransformNode;
    parent->appendChildNode(transform);
    holes = new Cullable<QSGGeometryNode>;
    auto *holesGeometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0);
    holesGeometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
    holes->setGeometry(holesGeometry);
    holes->setMaterial(new QSGOpaqueTextureMaterial);
    holes->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
    // Blocked from the start because the material has no texture until setBackdrop() is first
    // called with `covered`.
    holes->setBlocked(true);
    transform->appendChildNode(holes);
    restingEdges = new QSGOpacityNode;
    transform->appendChildNode(restingEdges);
    tiles = new QSGNode;
    transform->appendChildNode(tiles);
    activeEdges = new QSGNode;
    transform->appendChildNode(activeEdges);
    labels = new QSGNode;
    transform->appendChildNode(labels);
    sheets = new QSGNode;
    transform->appendChildNode(sheets);
    cards = new QSGNode;
    transform->appendChildNode(cards);
    if (lens) {
        // Added to the root rather than to the clip, so the lines lie above the drawing and aren't
        // cut by the circle.
        for (QSGRectangleNode *&line : crosshair) {
            line = win->createRectangleNode();
            appendChildNode(line);
        }
    }
}

SceneNode::~SceneNode()
{
    // The image nodes first (deleting one takes it out of its parent), then the textures
    // they showed, which are ours.
    sheetSets.clear();
    // The sets hold plain node pointers, so clearing them deletes no node: those go with
    // `transform`.
    tileSets.clear();
    delete transform;
    for (const Texture &t : std::as_const(textures))
        delete t.texture;
    // Kept outside the cache, and the material doesn't own it, so it is deleted here, once the
    // node that used it has gone.
    delete holesTexture;
}

// Does nothing for an empty slot. The key is cleared with the node, so the next assign() sees a
// changed key and sets the texture on the new node.
void SceneNode::release(Slot &slot)
{
    if (!slot.node)
        return;
    unuse(slot.key);
    delete slot.node;
    slot.node = nullptr;
    slot.key.clear();
}

// A key that isn't cached, such as the empty one of a new slot, is ignored.
void SceneNode::unuse(const QByteArray &key)
{
    auto it = textures.find(key);
    if (it != textures.end())
        --it->users;
}

// The texture has to be in the cache under `key` beforehand, as the lookup would otherwise add an
// entry without one. `parent` counts only when the node is created: a later call doesn't move it.
void SceneNode::assign(QQuickWindow *window, Slot &slot, const QByteArray &key, QSGNode *parent,
                       const QRectF &area)
{
    Texture &t = textures[key];
    t.lastUsed = frame;
    if (!slot.node) {
        slot.node = window->createImageNode();
        slot.node->setFiltering(QSGTexture::Linear);
        // Several slots may show the same texture, so no node may delete it.
        slot.node->setOwnsTexture(false);
        parent->appendChildNode(slot.node);
    }
    // Going from key A to B takes A from 1 user to 0 and B from 0 to 1; calling again with B
    // changes neither count.
    if (slot.key != key) {
        unuse(slot.key);
        ++t.users;
        slot.key = key;
        slot.node->setTexture(t.texture);
    }
    if (slot.node->rect() != area)
        slot.node->setRect(area);
}

// An existing set is returned as it was grouped, whatever `drawing` holds now, so it has to be
// cleared before other tiles can be grouped. The reference stays good while sets are added, as
// each lives on the heap, but not past its clearing.
SheetSet &SceneNode::sheetSet(const TopologyCanvasDrawing &drawing, int band)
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
    // Holds indices, not pointers, because `sheets` may move its elements as it grows.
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
    // Made after the grouping, when the bounds take in all the tiles of the sheet.
    for (SheetSet::Sheet &sheet : set->sheets) {
        sheet.node = new TileNode;
        sheet.node->bounds = sheet.bounds;
        set->root->appendChildNode(sheet.node);
    }
    sheetSets.push_back(std::move(set));
    return *sheetSets.back();
}

void SceneNode::clearSheets(int keep)
{
    std::erase_if(sheetSets, [&](std::unique_ptr<SheetSet> &set) {
        if (set->band == keep)
            return false;
        // Slots are released while their nodes still exist, since deleting a root deletes
        // everything beneath it. `edgeRoot` hangs under the resting edges, so it needs a delete of
        // its own.
        for (SheetSet::Sheet &sheet : set->sheets)
            release(sheet.slot);
        for (SheetSet::EdgeCell &cell : set->edgeCells)
            release(cell.slot);
        delete set->root;
        delete set->edgeRoot;
        return true;
    });
}

void SceneNode::clearCards()
{
    for (Slot &slot : cardSlots)
        release(slot);
    cardSlots.clear();
    waiting.clear();
    // Forgets which drawing the cards were matched against, now that none are left.
    overlayDrawing = 0;
}

// Sets are told apart by exact scale, not band: one band may have a set at its own scale and
// another at the scale a view rests at. `band` is just recorded when the set is made.
TileSet &SceneNode::tileSet(int band, qreal scale)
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

void SceneNode::clearTiles()
{
    std::erase_if(tileSets, [&](std::unique_ptr<TileSet> &set) {
        clearTileSet(*set);
        return true;
    });
    shownTileScale = 0;
}

// The cells stay in the map with empty slots and the root is gone, so the set is meant to be
// erased next, as clearTiles() does.
void SceneNode::clearTileSet(TileSet &set)
{
    for (TileSet::Cell &cell : set.cells)
        release(cell.slot);
    delete set.root;
    set.root = nullptr;
}

void SceneNode::setActiveEdges(const TopologyCanvasDrawing *drawing, qreal scale)
{
    // Deleting a child takes it out of its parent, so the loop ends. Each node frees its own
    // geometry and material.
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
        // When the writer refuses an edge, what it has gathered becomes a node of its own and the
        // edge is offered again.
        if (!writer.add(edge.shape, edge.color, edge.width)) {
            flush();
            writer.add(edge.shape, edge.color, edge.width);
        }
    }
    flush();
}

void SceneNode::setBackdrop(QQuickWindow *win, bool covered, std::vector<QRectF> cells,
                            const QColor &color, QSGTexture::Filtering filtering)
{
    backdrop->setBlocked(covered);
    holes->setBlocked(!covered || cells.empty());
    // The hole cells and their texture are kept, so covering the view again with the same cells
    // and colour rebuilds nothing.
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
    // Four vertices a rectangle and two for each join: three rectangles take 3 * 6 - 2 = 16. None
    // has to be handled apart, as the formula would give -2.
    geometry->allocate(holeRects.empty() ? 0 : int(holeRects.size()) * 6 - 2);
    QSGGeometry::TexturedPoint2D *v = geometry->vertexDataAsTexturedPoint2D();
    for (const QRectF &r : holeRects) {
        const float l = float(r.left()), t = float(r.top());
        const float rt = float(r.right()), b = float(r.bottom());
        // A join repeats the last corner of one rectangle and the first of the next, which makes
        // only triangles without area. The texture is one colour, so its centre serves every
        // vertex.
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

// The total may stay over the budget: textures in slots seen this frame are not taken, nor are
// those of cards and labels still in use.
void SceneNode::trim()
{
    if (bytes <= kTextureBudget)
        return;
    std::vector<std::pair<quint64, QByteArray>> unused;
    for (auto it = textures.cbegin(); it != textures.cend(); ++it) {
        if (it->users <= 0)
            unused.emplace_back(it->lastUsed, it.key());
    }
    // Pairs sort by the frame of last use first, and by key when that is equal.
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
        // Copied because release() clears the slot's key. If another slot still shows the texture,
        // its users go from 2 to 1 and it stays.
        const QByteArray key = slot->key;
        release(*slot);
        if (textures.value(key).users <= 0)
            drop(key);
    }
}

// Call it only for a texture without users: an image node still showing it would be left with a
// deleted texture. An unknown key is ignored.
void SceneNode::drop(const QByteArray &key)
{
    auto it = textures.find(key);
    if (it == textures.end())
        return;
    bytes -= it->bytes;
    delete it->texture;
    textures.erase(it);
}

} // namespace kestrune::topology_canvas
