#pragma once

#include "modules/resources/topology/topology_raster_jobs.h"
#include "modules/resources/topology/topology_scene_nodes.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QTransform>

#include <vector>

class QQuickWindow;

namespace kestrune {

class TopologyCanvas;

namespace topology_canvas {

/// One sync of a canvas's node tree with its drawing and view, in the steps run() takes from
/// the top: what came back from the pool, where the view is, which drawing it shows, the cards
/// (as sheets zoomed out, else as tiles and an overlay), the labels, the background around the
/// tiles, and the images still to make.
class SceneSync
{
public:
    SceneSync(TopologyCanvas &canvas, SceneNode &scene);

    void run();

private:
    // ---- the frame
    void layOutFrame();
    void adoptArrivedImages();
    void placeView();
    /// The drawing the view shows: false when there is none to show.
    bool chooseDrawing();
    void clearDrawing();
    void prepareDrawing();
    void syncActiveEdges();
    void placeArrivedCards();

    // ---- zoomed out: sheets of cards and images of the resting edges
    void syncSheets();
    /// Keys the sheets for the drawing and shows those that have images; true when every sheet
    /// in view has its image.
    bool syncSheetCards(SheetSet &set);
    bool syncSheetEdges(SheetSet &set);

    // ---- closer: tiles, and the overlay's cards above them
    void syncTiles();
    qreal chooseTileScale() const;
    /// Keys the cells near the view for what crosses them, when the drawing, the background or
    /// the area looked at changed.
    void keyTiles(TileSet &set, qreal tileScale);
    /// Shows the cells that have images and asks for the rest; true when every cell in view
    /// shows its image.
    bool matchTiles(TileSet &set, qreal tileScale, QSGTexture::Filtering filtering);
    /// Far out, the tiles in view while none of them shows anything yet.
    struct FirstView
    {
        std::vector<RasterJob> jobs;
        std::vector<QPoint> cells;
        qint64 pixels = 0;
    };
    /// Draws the first view's tiles in this frame when that is cheap; false when it is not.
    bool drawFirstView(TileSet &set, const FirstView &first, bool keep,
                       QSGTexture::Filtering filtering);
    void showCell(TileSet::Cell &cell, const QByteArray &key, const SceneNode::Texture &texture,
                  QSGTexture::Filtering filtering);
    void chooseShownTiles(bool complete, qreal tileScale);
    void findHoles(const TileSet &set, qreal tileScale);
    void syncOverlay(bool complete);

    void syncLabels();
    void startJobs();

    // ---- images
    void request(RasterJob job, std::vector<RasterJob> &jobs, qreal scale = 0);
    QHash<QByteArray, SceneNode::Texture>::iterator adopt(const QByteArray &key,
                                                          const QImage &image);
    void keepTile(const QByteArray &key, const QImage &image);

    TopologyCanvas &m_canvas;
    SceneNode &m_scene;
    QQuickWindow *m_window;
    QRectF m_area;
    QColor m_background;
    /// Images that came back since the last sync.
    QHash<QByteArray, QImage> m_arrived;

    QTransform m_transform;
    qreal m_viewScale = 0;
    qreal m_pixelScale = 0;
    bool m_far = false;
    const TopologyCanvasDrawing *m_drawing = nullptr;
    const TopologyPaintPlan *m_plan = nullptr;
    quint64 m_drawingSerial = 0;
    int m_band = 0;
    /// The band of the tiles: far out, the power of two at or below the view's scale.
    int m_tileBand = 0;
    QRectF m_inView;
    /// What is in view, and half a view around it so a pan finds its cards ready.
    QRectF m_visible;
    QRgba64 m_restingColor = {};
    qreal m_restingOpacity = 1;

    /// Whether the shown tiles cover the view, all but the cells in `m_holes`.
    bool m_covered = false;
    std::vector<QRectF> m_holes;
    /// The holes are sampled as the tiles that cover the rest.
    QSGTexture::Filtering m_tileFiltering = QSGTexture::Nearest;

    /// The images to make: those in view first, those around it after.
    std::vector<RasterJob> m_jobs;
    std::vector<RasterJob> m_aroundView;
};

} // namespace topology_canvas

} // namespace kestrune
