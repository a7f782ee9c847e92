#include "modules/resources/topology/topology_canvas.h"

#include "modules/resources/topology/topology_canvas_drawing.h"
#include "modules/resources/topology/topology_graph_view_controller.h"
#include "modules/resources/topology/topology_kept_view.h"
#include "modules/resources/topology/topology_raster_jobs.h"
#include "modules/resources/topology/topology_scene_nodes.h"
#include "modules/resources/topology/topology_scene_sync.h"
#include "modules/resources/topology/topology_software_node.h"
#include "modules/resources/topology/topology_view_geometry.h"

#include <QMutexLocker>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

namespace kestrune {

using topology_canvas::releaseDrawing;
using topology_canvas::SceneNode;
using topology_canvas::SoftwareNode;

TopologyCanvas::TopologyCanvas(QQuickItem *parent)
    : QQuickItem(parent)
    , m_raster(std::make_shared<TopologyCanvasRaster>())
{
    m_raster->canvas = this;
    setFlag(ItemHasContents, true);
    m_restTimer = new QTimer(this);
    m_restTimer->setSingleShot(true);
    m_restTimer->setInterval(topology_canvas::kRestMs);
    connect(m_restTimer, &QTimer::timeout, this, [this] {
        m_restingScale = m_viewScale;
        update();
    });
}

TopologyCanvas::~TopologyCanvas()
{
    {
        const QMutexLocker lock(&m_raster->mutex);
        m_raster->canvas = nullptr;
    }
    // A large graph's drawings take tens of milliseconds to free: the page goes (at sign-out
    // among others) without the UI thread waiting for that.
    releaseDrawing(std::move(m_drawing));
    releaseDrawing(std::move(m_fullDrawing));
}

int TopologyCanvas::rasterCount() const
{
    return m_raster->count.load();
}

int TopologyCanvas::zoomBand(qreal scale)
{
    return topology_canvas::zoomBand(scale);
}

QByteArray TopologyCanvas::lookKey(const TopologyPaintNode &node)
{
    return topology_canvas::cardLookKey(node);
}

void TopologyCanvas::writeLook(QByteArray &key, const TopologyPaintNode &node)
{
    topology_canvas::writeCardLook(key, node);
}

QByteArray TopologyCanvas::lookKey(const TopologyPaintEdge &edge)
{
    return topology_canvas::labelLookKey(edge);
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
        m_connections[3] =
            connect(controller, &TopologyGraphViewController::fitScheduled, this, [this] {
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
    const std::shared_ptr<TopologyKeptView> kept =
        m_controller ? m_controller->keptView() : nullptr;
    if (m_drawing && !m_lens && kept && kept->data &&
        m_drawing->layout.get() == &kept->data->layout) {
        if (!kept->tiles)
            kept->tiles = sharedFreedOffUiThread(new TopologyKeptTiles);
        m_keptTiles = kept->tiles;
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
    auto *scene = static_cast<SceneNode *>(old);
    if (scene && scene->lens != m_lens) {
        delete scene;
        scene = nullptr;
    }
    if (!scene) {
        // A new tree: what was asked for of the old one is shown by nobody.
        m_requested.clear();
        m_keepWanted.clear();
        scene = new SceneNode(window(), m_lens);
    }
    ++scene->frame;
    // Nothing is drawn for a view about to be fitted: its tiles would be made for nobody.
    if (m_controller && !m_lens && m_controller->fitPending())
        return scene;
    topology_canvas::SceneSync(*this, *scene).run();
    return scene;
}

} // namespace kestrune
