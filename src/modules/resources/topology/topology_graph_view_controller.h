#pragma once

#include "modules/resources/topology/topology_fling.h"
#include "modules/resources/topology/topology_graph_painter.h"
#include "modules/resources/topology/topology_pipeline.h"
#include "modules/resources/topology/topology_view_geometry.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrune {

/// The interactive topology of one loaded snapshot: filters, layout algorithm, selection, hover,
/// magnifier, the canvas transform with its fit, and full screen. The page makes a new one for
/// every load, so all of this starts afresh with each reload. Positions that QML hands in are
/// canvas coordinates; the controller maps them to the content through the transform.
class TopologyGraphViewController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the topology page for each load")

    Q_PROPERTY(bool ready READ ready NOTIFY dataChanged)
    Q_PROPERTY(bool hasNodes READ hasNodes NOTIFY dataChanged)
    Q_PROPERTY(int nodeCount READ nodeCount NOTIFY dataChanged)
    Q_PROPERTY(int edgeCount READ edgeCount NOTIFY dataChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY dataChanged)
    /// 0 layered, 1 force-directed: the algorithm shown.
    Q_PROPERTY(int algorithm READ algorithmIndex NOTIFY dataChanged)
    Q_PROPERTY(QString algorithmName READ algorithmName NOTIFY dataChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY dataChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY dataChanged)
    Q_PROPERTY(QSizeF contentSize READ contentSize NOTIFY dataChanged)
    /// How far the layout asked for is, from 0 to 1; −1 when none is under way.
    Q_PROPERTY(qreal layoutProgress READ layoutProgress NOTIFY layoutProgressChanged)

    Q_PROPERTY(bool hasFilterOptions READ hasFilterOptions CONSTANT)
    Q_PROPERTY(QVariantList categoryOptions READ categoryOptions CONSTANT)
    Q_PROPERTY(QVariantList providerOptions READ providerOptions CONSTANT)
    Q_PROPERTY(QVariantList typeOptions READ typeOptions CONSTANT)
    Q_PROPERTY(QVariantList selectedCategories READ selectedCategories NOTIFY filterChanged)
    Q_PROPERTY(QVariantList selectedProviders READ selectedProviders NOTIFY filterChanged)
    Q_PROPERTY(QVariantList selectedTypes READ selectedTypes NOTIFY filterChanged)
    Q_PROPERTY(bool filterActive READ filterActive NOTIFY filterChanged)

    Q_PROPERTY(bool magnify READ magnify NOTIFY interactionChanged)
    /// The filter bar's hint; magnify counts as off while the graph is empty.
    Q_PROPERTY(QString hint READ hint NOTIFY interactionChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY fullscreenChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY transformChanged)
    /// Whether the drawing glides on after a drag.
    Q_PROPERTY(bool flinging READ flinging NOTIFY flingingChanged)

    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY interactionChanged)
    Q_PROPERTY(QString selectedLabel READ selectedLabel NOTIFY interactionChanged)
    Q_PROPERTY(QString selectedSubtitle READ selectedSubtitle NOTIFY interactionChanged)
    Q_PROPERTY(QString selectedIcon READ selectedIcon NOTIFY interactionChanged)
    Q_PROPERTY(QString selectedConnections READ selectedConnections NOTIFY interactionChanged)
    Q_PROPERTY(int selectedServiceCount READ selectedServiceCount NOTIFY interactionChanged)
    /// The first 8 services: {text, unhealthy}.
    Q_PROPERTY(QVariantList selectedServices READ selectedServices NOTIFY interactionChanged)
    Q_PROPERTY(QString selectedMoreServices READ selectedMoreServices NOTIFY interactionChanged)
    Q_PROPERTY(bool canOpenSelected READ canOpenSelected NOTIFY interactionChanged)

    Q_PROPERTY(bool hoverVisible READ hoverVisible NOTIFY interactionChanged)
    Q_PROPERTY(QPointF hoverAnchor READ hoverAnchor NOTIFY interactionChanged)
    Q_PROPERTY(QString hoverLabel READ hoverLabel NOTIFY interactionChanged)
    Q_PROPERTY(QString hoverType READ hoverType NOTIFY interactionChanged)
    Q_PROPERTY(int hoverServiceCount READ hoverServiceCount NOTIFY interactionChanged)
    /// The first 5 service lines, "• " + name [+ " :" + port].
    Q_PROPERTY(QStringList hoverServices READ hoverServices NOTIFY interactionChanged)
    Q_PROPERTY(QString hoverMoreServices READ hoverMoreServices NOTIFY interactionChanged)
    Q_PROPERTY(bool hoverUnhealthy READ hoverUnhealthy NOTIFY interactionChanged)

    Q_PROPERTY(bool lensVisible READ lensVisible NOTIFY interactionChanged)
    Q_PROPERTY(QPointF lensPosition READ lensPosition NOTIFY interactionChanged)

    Q_PROPERTY(kestrune::KestruneColorScheme colorScheme READ colorScheme WRITE setColorScheme
                   NOTIFY paintChanged)

public:
    TopologyGraphViewController(TopologySnapshot snapshot, std::optional<QString> focusResourceId,
                                QObject *parent = nullptr);
    /// Over a pipeline made elsewhere (a large snapshot's is made off the UI thread).
    explicit TopologyGraphViewController(std::unique_ptr<TopologyPipeline> pipeline,
                                         QObject *parent = nullptr);
    ~TopologyGraphViewController() override;

    bool ready() const { return m_data != nullptr; }
    const TopologyGraph &graph() const;
    std::shared_ptr<const TopologyLayout> layout() const;
    bool hasNodes() const { return !graph().nodes.isEmpty(); }
    int nodeCount() const { return int(graph().nodes.size()); }
    int edgeCount() const { return int(graph().edges.size()); }
    QString summary() const;
    TopologyLayoutAlgorithm algorithm() const { return m_algorithm; }
    int algorithmIndex() const;
    QString algorithmName() const;
    QString emptyTitle() const;
    QString emptyMessage() const;
    QSizeF contentSize() const;
    qreal layoutProgress() const { return m_layoutProgress; }

    bool hasFilterOptions() const;
    QVariantList categoryOptions() const;
    QVariantList providerOptions() const;
    QVariantList typeOptions() const;
    QVariantList selectedCategories() const;
    QVariantList selectedProviders() const;
    QVariantList selectedTypes() const;
    const TopologyFilterState &filter() const { return m_pipeline->filter(); }
    bool filterActive() const { return filter().isActive(); }
    quint64 filterGeneration() const { return m_pipeline->filterGeneration(); }

    bool magnify() const { return m_magnify; }
    QString hint() const;
    bool fullscreen() const { return m_fullscreen; }
    const QTransform &transform() const { return m_transform; }
    void setTransform(const QTransform &transform);
    qreal scale() const { return topology_view::scaleOf(m_transform); }
    /// Whether a fit is asked for and not yet applied: what the canvas would draw meanwhile
    /// is at a scale nobody sees.
    bool fitPending() const { return m_fitPending; }
    /// Applies a fit asked for now rather than after the frame: the canvas calls it as its
    /// frame begins, so the view's first frame is drawn fitted.
    void applyPendingFit();
    std::optional<QSizeF> viewportSize() const { return m_viewportSize; }
    /// Whether the view shows the whole graph as a fit shows it (not zoomed or panned since).
    bool atFit() const;

    std::optional<QString> selectedNodeId() const { return m_selectedNodeId; }
    std::optional<QString> hoveredNodeId() const { return m_hoveredNodeId; }
    std::optional<QPointF> pointerPosition() const { return m_pointerPosition; }
    /// The hovered node, else the selected one.
    std::optional<QString> highlightedNodeId() const;
    const std::optional<QString> &focusResourceId() const { return m_pipeline->focusResourceId(); }
    /// The view kept from the last visit by the page that made this view, if any.
    std::shared_ptr<TopologyKeptView> keptView() const { return m_pipeline->keptView(); }
    /// Keeps nothing more for the next visit, whatever is still laid out.
    void stopKeeping() { m_pipeline->stopKeeping(); }

    bool hasSelection() const { return selectedNode() != nullptr; }
    QString selectedLabel() const;
    QString selectedSubtitle() const;
    QString selectedIcon() const;
    QString selectedConnections() const;
    int selectedServiceCount() const;
    QVariantList selectedServices() const;
    QString selectedMoreServices() const;
    bool canOpenSelected() const;

    bool hoverVisible() const;
    QPointF hoverAnchor() const { return m_hoverAnchor; }
    QString hoverLabel() const;
    QString hoverType() const;
    int hoverServiceCount() const;
    QStringList hoverServices() const;
    QString hoverMoreServices() const;
    bool hoverUnhealthy() const;

    bool lensVisible() const { return m_magnify && m_pointerPosition.has_value(); }
    QPointF lensPosition() const { return m_lensPosition; }
    /// Content to lens coordinates, as of the last pointer move.
    QTransform lensTransform() const { return m_lensTransform; }

    KestruneColorScheme colorScheme() const { return m_colorScheme; }
    void setColorScheme(const KestruneColorScheme &scheme);
    /// The painter of the current drawing and highlight.
    TopologyGraphPainter painter() const;

    /// A new filter generation; the view data for it is computed off the UI thread and shown
    /// when ready (dataChanged).
    void setFilter(TopologyFilterState filter);

    Q_INVOKABLE void setAlgorithm(int algorithm);
    Q_INVOKABLE void setCategoryFilter(const QVariantList &values);
    Q_INVOKABLE void setProviderFilter(const QVariantList &values);
    Q_INVOKABLE void setTypeFilter(const QVariantList &values);
    Q_INVOKABLE void clearFilter();

    /// The size the canvas was laid out with, by the inline or the full-screen copy; only the
    /// canvas in charge fits, and only when the fit key changed.
    Q_INVOKABLE void setCanvasSize(qreal width, qreal height, bool fullscreenCopy);
    Q_INVOKABLE void zoomIn() { zoomBy(1.25); }
    Q_INVOKABLE void zoomOut() { zoomBy(0.8); }
    Q_INVOKABLE void zoomBy(qreal factor);
    Q_INVOKABLE void zoomToFit();
    /// A wheel event at a canvas point: a mouse wheel (angle delta only) zooms about it, a
    /// trackpad's pixel delta pans.
    Q_INVOKABLE void wheel(QPointF angleDelta, QPointF pixelDelta, qreal x, qreal y);
    Q_INVOKABLE void panBy(qreal dx, qreal dy);
    /// A drag that pans, at canvas points with the time of each (milliseconds): it starts (and
    /// stops a glide), moves, and at its end flings the drawing on (see TopologyFling).
    Q_INVOKABLE void dragStarted(qreal x, qreal y, double timeMs);
    Q_INVOKABLE void dragMoved(qreal x, qreal y, double timeMs);
    Q_INVOKABLE void dragEnded(double timeMs);
    bool flinging() const { return m_glideTimer.isActive(); }
    /// A pinch step: scales by `factor` about the canvas point.
    Q_INVOKABLE void pinchBy(qreal factor, qreal x, qreal y);

    Q_INVOKABLE void pointerMoved(qreal x, qreal y);
    Q_INVOKABLE void pointerLeft();
    Q_INVOKABLE void tapped(qreal x, qreal y);
    Q_INVOKABLE void toggleMagnify();
    Q_INVOKABLE void closeSelection();
    /// Asks the page to open the selected node's resource (openResource).
    Q_INVOKABLE void openSelected();
    Q_INVOKABLE void enterFullscreen();
    Q_INVOKABLE void exitFullscreen();

    /// Content-coordinate versions of the pointer handlers.
    void updatePointer(QPointF content);
    void clearPointer();
    void handleTap(QPointF content);

Q_SIGNALS:
    void dataChanged();
    void filterChanged();
    void interactionChanged();
    void transformChanged();
    /// A fit is pending (fitPending): applied after the current frame unless asked for sooner.
    void fitScheduled();
    void fullscreenChanged();
    /// The painter's inputs changed: layout, highlight or colours.
    void paintChanged();
    void layoutProgressChanged();
    void flingingChanged();
    void openResource(const QString &resourceId);

private:
    static QCoro::Task<> requestFlow(QPointer<TopologyGraphViewController> self,
                                     QCoro::Task<std::shared_ptr<const TopologyViewData>> task);
    void request();
    void apply(std::shared_ptr<const TopologyViewData> data);
    void scheduleFit();
    void updateProgress();
    void glide();
    void stopGlide();
    void updateOverlays();
    void setState(const std::function<void()> &change, bool paint);
    const TopologyNode *selectedNode() const;
    const TopologyLayoutNode *hoveredLayoutNode() const;
    /// The canvas point mapped to content, or none outside the drawing.
    std::optional<QPointF> toContent(qreal x, qreal y) const;

    std::unique_ptr<TopologyPipeline> m_pipeline;
    std::shared_ptr<const TopologyViewData> m_data;
    TopologyLayoutAlgorithm m_algorithm = TopologyLayoutAlgorithm::layered;
    QTransform m_transform;
    std::optional<QString> m_selectedNodeId;
    std::optional<QString> m_hoveredNodeId;
    std::optional<QPointF> m_pointerPosition;
    bool m_magnify = false;
    bool m_fullscreen = false;
    std::optional<QSizeF> m_viewportSize;
    /// The last size each canvas (inline, full screen) reported.
    std::optional<QSizeF> m_canvasSize[2];
    std::optional<topology_view::FitKey> m_lastFitKey;
    bool m_fitPending = false;
    /// The pending fit's viewport and content, and a count of the fits asked for.
    QSizeF m_fitViewport;
    QSizeF m_fitContent;
    quint64 m_fitCount = 0;
    /// Reads the layout's progress while one is under way.
    QTimer m_progressPoll;
    qreal m_layoutProgress = -1;
    QPointF m_hoverAnchor;
    QPointF m_lensPosition;
    QTransform m_lensTransform;
    TopologyFling m_fling;
    QPointF m_dragLast;
    /// The glide after a drag: its start velocity, clock and length, and how far it went.
    QTimer m_glideTimer;
    QElapsedTimer m_glideClock;
    QPointF m_glideVelocity;
    double m_glideSeconds = 0;
    QPointF m_glided;
    KestruneColorScheme m_colorScheme;
};

} // namespace kestrune
