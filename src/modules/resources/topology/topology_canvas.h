#pragma once

#include "modules/resources/topology/topology_canvas_planner.h"
#include "modules/resources/topology/topology_graph_painter.h"
#include "modules/resources/topology/topology_graph_view_controller.h"
#include "modules/resources/topology/topology_shader_warm_up.h"

#include <QByteArray>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace kestrune {

struct TopologyCanvasDrawing;
struct TopologyCanvasRaster;
struct TopologyKeptTiles;

namespace topology_canvas {
class SceneSync;
}

/// Shows the topology's paint plan through the scene graph. The plan is made on the thread
/// pool whenever the painter's inputs change, never on the UI thread (TopologyCanvasPlanner).
/// The drawing is rasterised off the UI thread into images that later frames reuse: at each
/// zoom band, tiles of 512 pixels square of the resting edges and the cards (opaque on an
/// opaque background), for the cells near the view, so a pan or zoom draws about one layer of
/// window pixels and only moves the transform node (at a band's edge the old band's tiles stay,
/// scaled, until the new ones are ready). Once the view's scale rests, its tiles are drawn at
/// that scale, so a pan samples them texel for pixel. Zoomed out, where a card is a few pixels, a
/// sheet of cards is one image and the resting edges are images of the same grid; further out,
/// where a card's texts are under a pixel, the tiles hold every card as a block and every edge
/// as a hairline. A highlight keeps the active card and its neighbours in full as an overlay of
/// card images above the tiles (far out the tiles draw them too), with the edges that touch the
/// active node as a small vertex-coloured mesh and their labels,
/// so a hover re-keys only the tiles whose cards change look. As a lens it shows the same
/// drawing through the lens transform inside a circle, with a crosshair on top. The software
/// renderer, which draws no custom geometry, paints the plan with QPainter instead.
class TopologyCanvas : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::TopologyGraphViewController *controller READ controller WRITE setController
                   NOTIFY controllerChanged)
    Q_PROPERTY(bool lens READ lens WRITE setLens NOTIFY lensChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(QColor crosshairColor READ crosshairColor WRITE setCrosshairColor NOTIFY
                   crosshairColorChanged)

public:
    explicit TopologyCanvas(QQuickItem *parent = nullptr);
    ~TopologyCanvas() override;

    TopologyGraphViewController *controller() const { return m_controller; }
    void setController(TopologyGraphViewController *controller);
    bool lens() const { return m_lens; }
    void setLens(bool lens);
    QColor background() const { return m_background; }
    void setBackground(const QColor &color);
    QColor crosshairColor() const { return m_crosshairColor; }
    void setCrosshairColor(const QColor &color);

    /// How many plans were made: one per real change of the painter's inputs.
    int planCount() const { return m_planCount; }
    /// How many cards those plans laid out anew (texts and all): a new highlight of the same
    /// drawing restyles the cards it changes and lays out none.
    qint64 cardsLaidOut() const { return m_cardsLaidOut; }
    /// How many images were rasterised: cards and labels one per look and zoom band, tiles and
    /// sheets one per content and zoom band.
    int rasterCount() const;
    /// Whether nothing of the plan of the current inputs (not even its sketch) has arrived.
    bool planPending() const { return m_planner && m_planner->pending(); }
    /// Whether the plan or images asked for are still being made (read between frames).
    bool texturesPending() const
    {
        return (m_planner && m_planner->busy()) || !m_requested.isEmpty();
    }

    /// The zoom band of a scale: textures are drawn at 2^band pixels per content unit.
    static int zoomBand(qreal scale);

    /// Identifies what a card or label image shows, independent of where it lies.
    static QByteArray lookKey(const TopologyPaintNode &node);
    /// Appends a card's look key to `key`.
    static void writeLook(QByteArray &key, const TopologyPaintNode &node);
    static QByteArray lookKey(const TopologyPaintEdge &edge);

Q_SIGNALS:
    void controllerChanged();
    void lensChanged();
    void backgroundChanged();
    void crosshairColorChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void updatePolish() override;
    void releaseResources() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    friend class topology_canvas::SceneSync;

    void takeDrawing();
    QSGNode *updateSoftwareNode(QSGNode *old);
    QSGNode *updateSceneNode(QSGNode *old);

    QPointer<TopologyGraphViewController> m_controller;
    bool m_lens = false;
    QColor m_background;
    QColor m_crosshairColor;
    QPointer<TopologyCanvasPlanner> m_planner;
    /// The newest drawing, and the newest full one (the same unless the newest is a sketch):
    /// a view near enough to read the cards shows the full one of the same layout, if any.
    std::shared_ptr<const TopologyCanvasDrawing> m_drawing;
    std::shared_ptr<const TopologyCanvasDrawing> m_fullDrawing;
    /// Counts the drawings taken, sketches included, and the full one's count.
    quint64 m_drawingCount = 0;
    quint64 m_fullCount = 0;
    int m_planCount = 0;
    qint64 m_cardsLaidOut = 0;
    /// Images being rasterised, by texture key; only the scene graph's sync touches it.
    QSet<QByteArray> m_requested;
    std::shared_ptr<TopologyCanvasRaster> m_raster;
    /// The tile images kept with the view kept for the next visit, when the drawing shown draws
    /// that view, and the keys of its fitted view's tiles being rasterised, to keep as they come.
    std::shared_ptr<TopologyKeptTiles> m_keptTiles;
    QSet<QByteArray> m_keepWanted;
    QMetaObject::Connection m_connections[4];
    QMetaObject::Connection m_frameBegins;
    /// The view's scale, and the same once it has stayed unchanged for a moment (0 while it
    /// moves): at rest the tiles are drawn at the view's own scale.
    qreal m_viewScale = 0;
    qreal m_restingScale = 0;
    QTimer *m_restTimer = nullptr;
};

} // namespace kestrune
