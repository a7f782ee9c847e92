#pragma once

#include "modules/resources/topology/topology_graph_painter.h"
#include "modules/resources/topology/topology_graph_view_controller.h"

#include <QByteArray>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

struct TopologyCanvasRaster;

/// Shows the topology's paint plan through the scene graph. Each card and edge label is
/// rasterised once per look and zoom band, off the UI thread, into a texture that later frames
/// reuse; the edges are one vertex-coloured mesh. A pan or zoom changes only the transform node
/// (and, at a band's edge, asks for sharper textures); a hover or selection re-textures only the
/// cards whose look changed. As a lens it shows the same nodes through the lens transform inside
/// a circle, with a crosshair on top. The software renderer, which draws no custom geometry,
/// paints the plan with QPainter instead.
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
    /// How many card and label images were rasterised: one per look and zoom band.
    int rasterCount() const;
    /// Whether images asked for are still being rasterised (read between frames).
    bool texturesPending() const { return !m_requested.isEmpty(); }

    /// The zoom band of a scale: textures are drawn at 2^band pixels per content unit.
    static int zoomBand(qreal scale);

    /// Identifies what a card or label image shows, independent of where it lies.
    static QByteArray lookKey(const TopologyPaintNode &node);
    static QByteArray lookKey(const TopologyPaintEdge &edge);

Q_SIGNALS:
    void controllerChanged();
    void lensChanged();
    void backgroundChanged();
    void crosshairColorChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void releaseResources() override;

private:
    void refreshPlan();
    QSGNode *updateSoftwareNode(QSGNode *old);
    QSGNode *updateSceneNode(QSGNode *old);

    QPointer<TopologyGraphViewController> m_controller;
    bool m_lens = false;
    QColor m_background;
    QColor m_crosshairColor;
    std::optional<TopologyGraphPainter> m_painter;
    std::shared_ptr<const TopologyPaintPlan> m_plan;
    /// The look of each card and labelled edge of the plan, in plan order.
    std::vector<QByteArray> m_cardLooks;
    std::vector<QByteArray> m_labelLooks;
    int m_planCount = 0;
    /// Images being rasterised, by texture key; only the scene graph's sync touches it.
    QSet<QByteArray> m_requested;
    std::shared_ptr<TopologyCanvasRaster> m_raster;
    QMetaObject::Connection m_connections[3];
};

} // namespace kestrune
