#pragma once

#include "modules/resources/topology/topology_graph_painter.h"
#include "modules/resources/topology/topology_graph_view_controller.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

/// Executes the topology's paint plan on the canvas: only the part of the drawing inside the
/// item, through the controller's transform, so the cost of a frame follows the viewport and not
/// the graph's full extent. As a lens it paints the same plan through the lens transform inside
/// a circle, with a crosshair on top.
class TopologyCanvas : public QQuickPaintedItem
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

    TopologyGraphViewController *controller() const { return m_controller; }
    void setController(TopologyGraphViewController *controller);
    bool lens() const { return m_lens; }
    void setLens(bool lens);
    QColor background() const { return m_background; }
    void setBackground(const QColor &color);
    QColor crosshairColor() const { return m_crosshairColor; }
    void setCrosshairColor(const QColor &color);

    void paint(QPainter *painter) override;

    /// How many plans were made: one per real change of the painter's inputs.
    int planCount() const { return m_planCount; }

Q_SIGNALS:
    void controllerChanged();
    void lensChanged();
    void backgroundChanged();
    void crosshairColorChanged();

private:
    void refreshPlan();

    QPointer<TopologyGraphViewController> m_controller;
    bool m_lens = false;
    QColor m_background;
    QColor m_crosshairColor;
    std::optional<TopologyGraphPainter> m_painter;
    TopologyPaintPlan m_plan;
    int m_planCount = 0;
    QMetaObject::Connection m_connections[3];
};

} // namespace kestrune
