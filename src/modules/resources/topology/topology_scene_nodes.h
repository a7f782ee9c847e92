#pragma once

#include "modules/resources/topology/topology_canvas_drawing.h"

#include <QByteArray>
#include <QHash>
#include <QRect>
#include <QSGNode>
#include <QSGTexture>

#include <climits>
#include <memory>
#include <vector>

class QQuickWindow;
class QSGClipNode;
class QSGGeometry;
class QSGGeometryNode;
class QSGImageNode;
class QSGOpacityNode;
class QSGRectangleNode;
class QSGTransformNode;

namespace kestrune::topology_canvas {

/// A node the renderer skips, with its subtree, while it is out of view.
template<typename Base> class Cullable : public Base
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

/// The canvas's node tree and the textures it owns, on the render thread: the texture cache
/// the tiles, sheets, cards and labels share, and the nodes that show them.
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

    /// A new tree; a lens's is clipped to a circle, with a crosshair on top.
    SceneNode(QQuickWindow *win, bool lens);
    ~SceneNode() override;

    void release(Slot &slot);

    void unuse(const QByteArray &key);

    /// Shows `key`'s texture in the slot, under `parent`, over `area`.
    void assign(QQuickWindow *window, Slot &slot, const QByteArray &key, QSGNode *parent,
                const QRectF &area);

    /// The sheets of `band`, grouped from the drawing's tiles when first asked for.
    SheetSet &sheetSet(const TopologyCanvasDrawing &drawing, int band);

    /// Drops every sheet set but the one of `keep` (all for INT_MIN).
    void clearSheets(int keep = INT_MIN);

    void clearCards();

    /// The tiles at `scale` (of `band`), made empty when first asked for.
    TileSet &tileSet(int band, qreal scale);

    void clearTiles();

    void clearTileSet(TileSet &set);

    /// The edges that touch the active node, as meshes under `activeEdges`; none without a
    /// drawing.
    void setActiveEdges(const TopologyCanvasDrawing *drawing, qreal scale = 1);

    /// Shows the background over the whole canvas, or, while the tiles cover the view, only in
    /// the cells of `holes` (content coordinates): a window-sized layer of the background
    /// under the tiles would cost as much as the tiles themselves, every pixel shaded hidden
    /// or not under llvmpipe.
    void setBackdrop(QQuickWindow *win, bool covered, std::vector<QRectF> cells,
                     const QColor &color, QSGTexture::Filtering filtering);

    /// Drops unused textures, oldest first, and then takes textures back from cards out of
    /// view, longest unseen first, while over the budget.
    void trim();

    void drop(const QByteArray &key);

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
};

/// A texture of one colour, opaque, sampled by llvmpipe as a tile's (each side a power of two).
QSGTexture *opaqueTexture(QQuickWindow *win, QRgb color);
/// A circle as triangles, for the lens's clip.
void fillCircle(QSGGeometry *geometry, const QRectF &box);

} // namespace kestrune::topology_canvas
