/*
 * Holds the state behind a topology canvas: the data shown, the pan and zoom, and the hovered and
 * selected nodes. A filter or algorithm change ends in request(), which takes view data from the
 * pipeline's cache or awaits it in a coroutine; apply() then drops an answer that no longer
 * matches. New data or a new canvas size schedules a fit, while drags, wheel turns, pinches and
 * glides move the same transform through setTransform(). Pointer and selection changes go through
 * setState(), which refreshes the overlays before it signals. painter() combines layout, colours
 * and highlight for drawing.
 */
#include "modules/resources/topology/topology_graph_view_controller.h"

#include "core/common/async.h"
#include "modules/resources/topology/topology_view_bars.h"

#include <QTimer>
#include <QVariantMap>

#include <cmath>

namespace kestrune {

namespace {

const TopologyGraph &emptyGraph()
{
    static const TopologyGraph graph;
    return graph;
}

QVariantMap option(const QString &value, const QString &label)
{
    return {{u"value"_qs, value}, {u"label"_qs, label}};
}

// Duplicate values collapse into one, and an empty list gives an empty set.
QSet<QString> stringSet(const QVariantList &values)
{
    QSet<QString> set;
    for (const QVariant &value : values)
        set.insert(value.toString());
    return set;
}

// A QSet iterates in no fixed order; sorting gives equal sets equal lists.
QVariantList sortedList(const QSet<QString> &set)
{
    QStringList sorted(set.cbegin(), set.cend());
    sorted.sort();
    QVariantList list;
    for (const QString &value : std::as_const(sorted))
        list << value;
    return list;
}

// These strings leave through the category options and come back in setCategoryFilter(), which
// compares against "service": change both together.
QString categoryValue(TopologyResourceCategory category)
{
    return category == TopologyResourceCategory::service ? u"service"_qs : u"node"_qs;
}

} // namespace

namespace {

/// How often a layout under way is asked how far it is.
constexpr int kProgressPollMs = 100;

} // namespace

TopologyGraphViewController::TopologyGraphViewController(TopologySnapshot snapshot,
                                                         std::optional<QString> focusResourceId,
                                                         QObject *parent)
    : TopologyGraphViewController(
          std::make_unique<TopologyPipeline>(std::move(snapshot), std::move(focusResourceId)),
          parent)
{}

TopologyGraphViewController::TopologyGraphViewController(
    std::unique_ptr<TopologyPipeline> pipeline, QObject *parent)
    : QObject(parent)
    , m_pipeline(std::move(pipeline))
{
    m_progressPoll.setInterval(kProgressPollMs);
    connect(&m_progressPoll, &QTimer::timeout, this, &TopologyGraphViewController::updateProgress);
    // About 60 steps a second; glide() works from elapsed time, so the interval affects
    // smoothness, not distance.
    m_glideTimer.setInterval(16);
    connect(&m_glideTimer, &QTimer::timeout, this, &TopologyGraphViewController::glide);
    // Comes last because it can start m_progressPoll, which needs its interval and connection by
    // then.
    request();
}

TopologyGraphViewController::~TopologyGraphViewController() = default;

// The reference points into m_data, so it must not be held across a change of data.
const TopologyGraph &TopologyGraphViewController::graph() const
{
    return m_data ? m_data->graph : emptyGraph();
}

// Uses shared_ptr's aliasing constructor: the result points at the layout inside the view data but
// counts as an owner of the whole, so nothing is copied. The address stays the same while m_data
// does, which lets painters compare layouts by identity.
std::shared_ptr<const TopologyLayout> TopologyGraphViewController::layout() const
{
    if (!m_data)
        return nullptr;
    // Shares the view data's lifetime: a painter keeps the layout it was made with.
    return std::shared_ptr<const TopologyLayout>(m_data, &m_data->layout);
}

QString TopologyGraphViewController::summary() const
{
    return topology_view::toolbarSummary(nodeCount(), edgeCount(), m_algorithm);
}

// The inverse of setAlgorithm(), where 1 is force-directed and any other index is layered.
int TopologyGraphViewController::algorithmIndex() const
{
    return m_algorithm == TopologyLayoutAlgorithm::forceDirected ? 1 : 0;
}

QString TopologyGraphViewController::algorithmName() const
{
    return topology_view::algorithmShortName(m_algorithm);
}

// An empty graph under an active filter is put down to the filter; without one, there is nothing
// to show yet.
QString TopologyGraphViewController::emptyTitle() const
{
    return filterActive() ? u"No matching resources"_qs : u"No topology data"_qs;
}

QString TopologyGraphViewController::emptyMessage() const
{
    return filterActive()
               ? u"Try clearing filters or broaden provider and type selections."_qs
               : u"Discover resources and run a Local Network scan to populate the graph."_qs;
}

QSizeF TopologyGraphViewController::contentSize() const
{
    // A default QSizeF is (-1, -1), which Qt counts as invalid, so "no data" differs from a
    // drawing of size zero.
    return m_data ? m_data->layout.contentSize : QSizeF();
}

// ---- filters -----------------------------------------------------------------------------

bool TopologyGraphViewController::hasFilterOptions() const
{
    const TopologyFilterOptions &o = m_pipeline->filterOptions();
    return !o.providers.isEmpty() || !o.resourceTypes.isEmpty() || !o.categories.isEmpty();
}

QVariantList TopologyGraphViewController::categoryOptions() const
{
    // A copy, because it is sorted in place; the order is that of the enum's values.
    QList<TopologyResourceCategory> categories = m_pipeline->filterOptions().categories;
    std::sort(categories.begin(), categories.end());
    QVariantList list;
    for (const TopologyResourceCategory category : std::as_const(categories))
        list << option(categoryValue(category),
                       category == TopologyResourceCategory::node ? u"Nodes"_qs : u"Services"_qs);
    return list;
}

QVariantList TopologyGraphViewController::providerOptions() const
{
    QVariantList list;
    for (const ProviderModel &provider : m_pipeline->filterOptions().providers)
        list << option(provider.id, provider.name);
    return list;
}

QVariantList TopologyGraphViewController::typeOptions() const
{
    QVariantList list;
    for (const QString &type : m_pipeline->filterOptions().resourceTypes)
        list << option(type, resourceTypeLabel(type));
    return list;
}

QVariantList TopologyGraphViewController::selectedCategories() const
{
    // Walks the categories in a written-out order, so the list does not depend on how the filter's
    // set iterates.
    QVariantList list;
    for (const TopologyResourceCategory category :
         {TopologyResourceCategory::node, TopologyResourceCategory::service}) {
        if (filter().nodeCategories.contains(category))
            list << categoryValue(category);
    }
    return list;
}

QVariantList TopologyGraphViewController::selectedProviders() const
{
    return sortedList(filter().providerIds);
}

QVariantList TopologyGraphViewController::selectedTypes() const
{
    return sortedList(filter().resourceTypes);
}

// The pipeline gets the filter first, so that listeners to filterChanged and request() both see
// the new one. The data of the old filter stays on show until apply() accepts its replacement.
void TopologyGraphViewController::setFilter(TopologyFilterState filter)
{
    m_pipeline->setFilter(std::move(filter));
    Q_EMIT filterChanged();
    request();
}

void TopologyGraphViewController::setCategoryFilter(const QVariantList &values)
{
    QSet<TopologyResourceCategory> categories;
    // Any value other than "service" counts as a node, so ["service", "x"] selects both
    // categories.
    for (const QString &value : stringSet(values))
        categories.insert(value == u"service"_qs ? TopologyResourceCategory::service
                                                 : TopologyResourceCategory::node);
    // The set is passed by position, after providers and types. An empty selection is still passed
    // as a set, which is not the same as the nullopt given for the other two.
    setFilter(filter().copyWith(std::nullopt, std::nullopt, categories));
}

void TopologyGraphViewController::setProviderFilter(const QVariantList &values)
{
    setFilter(filter().copyWith(stringSet(values)));
}

void TopologyGraphViewController::setTypeFilter(const QVariantList &values)
{
    setFilter(filter().copyWith(std::nullopt, stringSet(values)));
}

void TopologyGraphViewController::clearFilter()
{
    setFilter(TopologyFilterState{});
}

void TopologyGraphViewController::setAlgorithm(int algorithm)
{
    // Choosing the current algorithm again changes nothing that shows.
    const TopologyLayoutAlgorithm chosen =
        algorithm == 1 ? TopologyLayoutAlgorithm::forceDirected : TopologyLayoutAlgorithm::layered;
    // A layout of the algorithm left would show nowhere.
    if (chosen != m_algorithm)
        m_pipeline->cancel(m_algorithm);
    // Set before request(), since the request, the progress query and the check in apply() all
    // read it.
    m_algorithm = chosen;
    request();
}

// ---- view data ---------------------------------------------------------------------------

void TopologyGraphViewController::request()
{
    // A cached answer is applied within this call, so the view changes without an interim wait.
    if (auto cached = m_pipeline->cachedViewData(m_algorithm)) {
        apply(std::move(cached));
        updateProgress();
        return;
    }
    // The flow runs detached and gets a QPointer, because this object may be destroyed before the
    // answer arrives.
    detach(requestFlow(QPointer<TopologyGraphViewController>(this),
                       m_pipeline->viewData(m_algorithm)));
    // The task has been handed over by now, so a layout under way can already report progress and
    // start the poll.
    updateProgress();
}

// Reads the progress of the current algorithm and lets that decide whether polling goes on. It is
// called on each poll tick as well as around a request, so the timer stops by itself once no
// progress is reported.
void TopologyGraphViewController::updateProgress()
{
    const std::optional<qreal> progress = m_pipeline->progress(m_algorithm);
    if (progress)
        m_progressPoll.start();
    else
        m_progressPoll.stop();
    // -1 stands for "no layout under way", which keeps it apart from a real progress of 0. Going
    // from no value to 0.4 signals once, and a second reading of 0.4 is silent.
    const qreal value = progress.value_or(-1);
    if (value == m_layoutProgress)
        return;
    m_layoutProgress = value;
    Q_EMIT layoutProgressChanged();
}

// Both arguments are taken by value so that they live in the coroutine's frame while it is
// suspended; a reference could dangle by the time it resumes.
QCoro::Task<>
TopologyGraphViewController::requestFlow(QPointer<TopologyGraphViewController> self,
                                         QCoro::Task<std::shared_ptr<const TopologyViewData>> task)
{
    std::shared_ptr<const TopologyViewData> data = co_await std::move(task);
    // The QPointer is null if the controller was destroyed during the wait; nothing of it may be
    // touched before this check.
    if (!self)
        co_return;
    // Runs even when the answer is null, so that a request that brought no data still updates the
    // progress and can end the polling.
    self->updateProgress();
    if (data)
        self->apply(std::move(data));
}

void TopologyGraphViewController::apply(std::shared_ptr<const TopologyViewData> data)
{
    // Only the current filter and algorithm show; an older answer is dropped.
    if (data->filterGeneration != m_pipeline->filterGeneration() || data->algorithm != m_algorithm)
        return;
    // The same object again would only repeat the signals and redraw what is already shown.
    if (m_data == data)
        return;
    // Has to precede the next line, whose move leaves `data` null.
    m_pipeline->keep(data);
    m_data = std::move(data);
    Q_EMIT dataChanged();
    Q_EMIT paintChanged();
    // The overlays are worked out from the new layout before interactionChanged, so listeners read
    // fresh positions. Hovered and selected ids survive the change; hoveredLayoutNode() gives null
    // for an id the new layout lacks.
    updateOverlays();
    Q_EMIT interactionChanged();
    scheduleFit();
}

// ---- transform ---------------------------------------------------------------------------

void TopologyGraphViewController::setTransform(const QTransform &transform)
{
    // Besides saving a redraw, this means an unchanged transform sends no signal;
    // applyPendingFit() makes up for that itself.
    if (transform == m_transform)
        return;
    m_transform = transform;
    Q_EMIT transformChanged();
}

void TopologyGraphViewController::setCanvasSize(qreal width, qreal height, bool fullscreenCopy)
{
    // Index 0 is the inline canvas and 1 the full-screen one. Each keeps its own size, and
    // scheduleFit() reads the one now on show, so a resize of the other does not move the view.
    m_canvasSize[fullscreenCopy ? 1 : 0] = QSizeF(width, height);
    scheduleFit();
}

// Fits once per combination of layout, filter generation, algorithm, focus and canvas size. While
// that key stays the same, further calls do nothing and the user's own pan and zoom are kept.
void TopologyGraphViewController::scheduleFit()
{
    const std::optional<QSizeF> &size = m_canvasSize[m_fullscreen ? 1 : 0];
    if (!m_data || !size || m_data->graph.nodes.isEmpty())
        return;
    const topology_view::FitKey key = topology_view::fitKey(m_data->layout, filterGeneration(),
                                                            m_algorithm, focusResourceId(), *size);
    if (key == m_lastFitKey)
        return;
    m_lastFitKey = key;
    // The size and content are stored now, so the delayed fit uses the values that belong to this
    // key.
    m_viewportSize = *size;
    m_fitViewport = *size;
    m_fitContent = m_data->layout.contentSize;
    // After the frame in which it was asked for, or as the canvas's next frame begins;
    // dropped with the controller.
    m_fitPending = true;
    // Numbers the request so that only the latest timer acts. Two resizes in a row get counts 1
    // and 2: the first timer finds m_fitCount at 2 and does nothing, the second applies the fit.
    const quint64 count = ++m_fitCount;
    QTimer::singleShot(0, this, [this, count] {
        if (count == m_fitCount)
            applyPendingFit();
    });
    Q_EMIT fitScheduled();
}

// Reached from the timer or from the canvas, whichever comes first; the pending flag turns the
// later call into a no-op.
void TopologyGraphViewController::applyPendingFit()
{
    if (!m_fitPending)
        return;
    m_viewportSize = m_fitViewport;
    m_fitPending = false;
    // Cleared before the transform is set, so atFit() is already true for whoever reacts to
    // transformChanged.
    const QTransform fitted = topologyFitTransform(m_fitContent, m_fitViewport);
    // The canvas waits for the fit even when it leaves the transform as it was.
    if (fitted == m_transform)
        Q_EMIT transformChanged();
    setTransform(fitted);
}

// Compares exactly, which works because a fit made from the same content and viewport gives the
// same numbers. A fit still pending counts as not fitted.
bool TopologyGraphViewController::atFit() const
{
    return m_data && m_viewportSize && !m_fitPending &&
           m_transform == topologyFitTransform(m_data->layout.contentSize, *m_viewportSize);
}

void TopologyGraphViewController::zoomToFit()
{
    if (!m_viewportSize || !m_data || m_data->graph.nodes.isEmpty())
        return;
    setTransform(topologyFitTransform(m_data->layout.contentSize, *m_viewportSize));
}

// The helper may return no transform, in which case the view stays as it is.
void TopologyGraphViewController::zoomBy(qreal factor)
{
    if (auto zoomed = topology_view::zoomBy(m_transform, factor, m_viewportSize))
        setTransform(*zoomed);
}

void TopologyGraphViewController::wheel(QPointF angleDelta, QPointF pixelDelta, qreal x, qreal y)
{
    // Pixel deltas take precedence over angles, so an event that carries both pans and does not
    // zoom as well.
    if (!pixelDelta.isNull()) {
        // A trackpad scrolls the drawing with the fingers.
        setTransform(topology_view::panBy(m_transform, pixelDelta));
        return;
    }
    // A purely horizontal turn has no zoom to give.
    if (angleDelta.y() == 0)
        return;
    // Scrolling up (a positive angle) is a negative scroll offset: zoom in.
    const qreal delta = -angleDelta.y() / 120 * topology_view::kWheelNotchPixels;
    // 120 units of angle make one notch: 120 gives minus one kWheelNotchPixels and -60 gives plus
    // half of it. The pointer position is passed along as the point to zoom about.
    setTransform(topology_view::wheelZoom(m_transform, delta, QPointF(x, y)));
}

void TopologyGraphViewController::panBy(qreal dx, qreal dy)
{
    setTransform(topology_view::panBy(m_transform, QPointF(dx, dy)));
}

void TopologyGraphViewController::dragStarted(qreal x, qreal y, double timeMs)
{
    // A glide still running would go on panning underneath the new drag.
    stopGlide();
    m_dragLast = QPointF(x, y);
    m_fling.press(m_dragLast, timeMs);
}

// Pans by the step since the last event, in view coordinates: from (10, 10) to (14, 7) is a pan of
// (4, -3). m_fling also gets each position and time, from which release() yields the velocity.
void TopologyGraphViewController::dragMoved(qreal x, qreal y, double timeMs)
{
    const QPointF to(x, y);
    m_fling.move(to, timeMs);
    const QPointF by = to - m_dragLast;
    m_dragLast = to;
    panBy(by.x(), by.y());
}

void TopologyGraphViewController::dragEnded(double timeMs)
{
    m_glideVelocity = m_fling.release(timeMs);
    m_glideSeconds = TopologyFling::glideSeconds(m_glideVelocity);
    // A release too slow to glide leaves the timer idle and sends no flingingChanged.
    if (m_glideSeconds <= 0)
        return;
    // What the glide has panned so far; it starts at zero because glideOffset() counts from the
    // release.
    m_glided = QPointF();
    m_glideClock.start();
    m_glideTimer.start();
    Q_EMIT flingingChanged();
}

// Takes the whole offset for the time elapsed and pans by what is new in it. Offsets of 30 and
// then 50 give pans of 30 and 20, so a late tick catches up and does not shorten the glide.
void TopologyGraphViewController::glide()
{
    const double seconds = std::min(m_glideClock.nsecsElapsed() / 1e9, m_glideSeconds);
    const QPointF offset = TopologyFling::glideOffset(m_glideVelocity, seconds);
    const QPointF by = offset - m_glided;
    m_glided = offset;
    panBy(by.x(), by.y());
    // The elapsed time was capped at the duration, so the last step lands on the final offset
    // before the timer stops.
    if (seconds >= m_glideSeconds)
        stopGlide();
}

void TopologyGraphViewController::stopGlide()
{
    // Callers need not know whether a glide is running, and flingingChanged is sent only when one
    // really ends.
    if (!m_glideTimer.isActive())
        return;
    m_glideTimer.stop();
    Q_EMIT flingingChanged();
}

void TopologyGraphViewController::pinchBy(qreal factor, qreal x, qreal y)
{
    // The logarithm below is undefined for zero and negative factors.
    if (factor <= 0)
        return;
    // Turns a scale factor into a scroll distance for wheelZoom(). Factor 2 gives about -138.6,
    // the sign of scrolling up, 0.5 gives +138.6 and 1 gives 0, so opposite pinches cancel out.
    setTransform(topology_view::wheelZoom(m_transform, -200 * std::log(factor), QPointF(x, y)));
}

// ---- pointer -----------------------------------------------------------------------------

std::optional<QPointF> TopologyGraphViewController::toContent(qreal x, qreal y) const
{
    // A transform scaled to zero has no inverse, and then no view point maps to content.
    bool invertible = false;
    const QTransform inverse = m_transform.inverted(&invertible);
    if (!invertible || !m_data)
        return std::nullopt;
    const QPointF p = inverse.map(QPointF(x, y));
    const QSizeF size = m_data->layout.contentSize;
    // The hover and tap regions cover the drawing only.
    if (p.x() < 0 || p.y() < 0 || p.x() >= size.width() || p.y() >= size.height())
        return std::nullopt;
    return p;
}

// Leaving the drawing counts as leaving the canvas: the hover and the lens position are cleared.
void TopologyGraphViewController::pointerMoved(qreal x, qreal y)
{
    if (const std::optional<QPointF> p = toContent(x, y))
        updatePointer(*p);
    else
        clearPointer();
}

void TopologyGraphViewController::pointerLeft()
{
    clearPointer();
}

void TopologyGraphViewController::tapped(qreal x, qreal y)
{
    // A tap outside the drawing leaves the selection alone, while one on empty space inside it
    // clears the selection in handleTap().
    if (const std::optional<QPointF> p = toContent(x, y))
        handleTap(*p);
}

void TopologyGraphViewController::updatePointer(QPointF content)
{
    if (!m_data)
        return;
    const TopologyLayoutNode *hit = m_data->layout.hitTest(content);
    const std::optional<QString> id = hit ? std::optional(hit->node.id) : std::nullopt;
    // The lens follows the pointer, so with it on each move is a state change. Without it, only
    // crossing onto another card or off one is, which spares a repaint per mouse move.
    if (m_magnify) {
        setState(
            [&] {
                m_pointerPosition = content;
                m_hoveredNodeId = id;
            },
            true);
        return;
    }
    if (id != m_hoveredNodeId)
        setState([&] { m_hoveredNodeId = id; }, true);
}

void TopologyGraphViewController::clearPointer()
{
    // Repeated calls while nothing is hovered send no signals.
    if (m_hoveredNodeId || m_pointerPosition) {
        setState(
            [&] {
                m_hoveredNodeId.reset();
                m_pointerPosition.reset();
            },
            true);
    }
}

void TopologyGraphViewController::handleTap(QPointF content)
{
    if (!m_data)
        return;
    const TopologyLayoutNode *hit = m_data->layout.hitTest(content);
    const std::optional<QString> id = hit ? std::optional(hit->node.id) : std::nullopt;
    // Tapping the selected card again keeps it selected, and tapping empty space with nothing
    // selected does nothing.
    if (id == m_selectedNodeId)
        return;
    setState([&] { m_selectedNodeId = id; }, true);
}

void TopologyGraphViewController::toggleMagnify()
{
    setState(
        [&] {
            m_magnify = !m_magnify;
            // Dropped so that switching the lens on again does not start from an old place; the
            // position is set anew by the next pointer move.
            if (!m_magnify)
                m_pointerPosition.reset();
        },
        false);
}

void TopologyGraphViewController::closeSelection()
{
    if (m_selectedNodeId)
        setState([&] { m_selectedNodeId.reset(); }, true);
}

void TopologyGraphViewController::openSelected()
{
    const TopologyNode *node = selectedNode();
    // A node without a resource id has nothing to open; canOpenSelected() tests the same
    // condition.
    if (node && node->resourceId)
        Q_EMIT openResource(*node->resourceId);
}

void TopologyGraphViewController::enterFullscreen()
{
    if (m_fullscreen)
        return;
    m_fullscreen = true;
    // The full-screen canvas fits itself on its first layout.
    m_lastFitKey.reset();
    Q_EMIT fullscreenChanged();
    // On first entry the full-screen canvas may have no size yet; this call then returns early and
    // setCanvasSize() starts the fit.
    scheduleFit();
}

void TopologyGraphViewController::exitFullscreen()
{
    if (!m_fullscreen)
        return;
    m_fullscreen = false;
    Q_EMIT fullscreenChanged();
    // The inline canvas refits: its size is part of the key.
    scheduleFit();
}

// Runs a change of interaction state and signals in a fixed order: change, overlays,
// interactionChanged, then paintChanged. With `paint` false, the drawing is repainted only if the
// change moved the highlight, as toggling the lens does not.
void TopologyGraphViewController::setState(const std::function<void()> &change, bool paint)
{
    // A copy taken before the change, which may overwrite the ids it is derived from.
    const std::optional<QString> before = highlightedNodeId();
    change();
    updateOverlays();
    Q_EMIT interactionChanged();
    if (paint || highlightedNodeId() != before)
        Q_EMIT paintChanged();
}

void TopologyGraphViewController::updateOverlays()
{
    // Both overlays read the transform now and keep their place until the next rebuild.
    if (const TopologyLayoutNode *hovered = hoveredLayoutNode())
        m_hoverAnchor = topology_view::hoverAnchor(m_transform, hovered->rect());
    // The pointer is kept in content coordinates: the lens is placed at its mapped view position,
    // while its own transform is built from the content point.
    if (m_pointerPosition) {
        const QSizeF canvas = m_canvasSize[m_fullscreen ? 1 : 0].value_or(QSizeF());
        m_lensPosition = topology_view::lensPosition(m_transform.map(*m_pointerPosition), canvas);
        m_lensTransform =
            topology_view::lensTransform(*m_pointerPosition, topology_view::lensScale(m_transform));
    }
}

// ---- highlight, selection and hover ------------------------------------------------------

std::optional<QString> TopologyGraphViewController::highlightedNodeId() const
{
    // Hovering wins over the selection, and the selected node is highlighted again once the
    // pointer leaves. With neither, the painter falls back to the focus node.
    return m_hoveredNodeId ? m_hoveredNodeId : m_selectedNodeId;
}

void TopologyGraphViewController::setColorScheme(const KestruneColorScheme &scheme)
{
    if (scheme == m_colorScheme)
        return;
    m_colorScheme = scheme;
    Q_EMIT paintChanged();
}

TopologyGraphPainter TopologyGraphViewController::painter() const
{
    // Made anew on each call from the current state. It shares ownership of the layout, so it
    // stays usable after newer data replaces m_data.
    return TopologyGraphPainter(layout(), m_colorScheme, highlightedNodeId(), focusResourceId());
}

const TopologyNode *TopologyGraphViewController::selectedNode() const
{
    // Points into the current graph, so use it at once and do not store it. The id can outlast its
    // node when a filter removes it, hence the null checks in the callers.
    return m_selectedNodeId ? graph().nodeById(*m_selectedNodeId) : nullptr;
}

QString TopologyGraphViewController::hint() const
{
    return topology_view::filterHint(m_magnify && hasNodes());
}

QString TopologyGraphViewController::selectedLabel() const
{
    const TopologyNode *node = selectedNode();
    return node ? node->label : QString();
}

QString TopologyGraphViewController::selectedSubtitle() const
{
    const TopologyNode *node = selectedNode();
    return node ? node->subtitle : QString();
}

QString TopologyGraphViewController::selectedIcon() const
{
    const TopologyNode *node = selectedNode();
    return node ? drawableIconName(iconForTopologyNode(*node)) : QString();
}

QString TopologyGraphViewController::selectedConnections() const
{
    const TopologyNode *node = selectedNode();
    return node ? topology_view::connectionsText(*node, graph()) : QString();
}

int TopologyGraphViewController::selectedServiceCount() const
{
    const TopologyNode *node = selectedNode();
    return node ? int(node->childServices.size()) : 0;
}

QVariantList TopologyGraphViewController::selectedServices() const
{
    QVariantList list;
    const TopologyNode *node = selectedNode();
    if (!node)
        return list;
    // first() must not be asked for more than the list holds, so the count is capped at its size.
    for (const TopologyChildService &service : node->childServices.first(
             std::min(node->childServices.size(), topology_view::kBarServices)))
        list << QVariantMap{{u"text"_qs, topology_view::serviceLine(service)},
                            {u"unhealthy"_qs, service.unhealthy}};
    return list;
}

QString TopologyGraphViewController::selectedMoreServices() const
{
    // Gets the total count and the number listed above it, so both must use the same kBarServices
    // limit.
    return topology_view::moreServicesText(selectedServiceCount(), topology_view::kBarServices);
}

bool TopologyGraphViewController::canOpenSelected() const
{
    const TopologyNode *node = selectedNode();
    return node && node->resourceId.has_value();
}

// A linear search by id. The pointer refers into m_data's layout and is valid only until the data
// is replaced.
const TopologyLayoutNode *TopologyGraphViewController::hoveredLayoutNode() const
{
    if (!m_hoveredNodeId || !m_data)
        return nullptr;
    for (const TopologyLayoutNode &node : m_data->layout.nodes) {
        if (node.node.id == *m_hoveredNodeId)
            return &node;
    }
    return nullptr;
}

bool TopologyGraphViewController::hoverVisible() const
{
    // The card gives way to the lens and to a selection, so hovering while a node is selected
    // moves the highlight but shows no card.
    return !lensVisible() && !m_selectedNodeId && hoveredLayoutNode() != nullptr;
}

QString TopologyGraphViewController::hoverLabel() const
{
    const TopologyLayoutNode *node = hoveredLayoutNode();
    return node ? node->node.label : QString();
}

QString TopologyGraphViewController::hoverType() const
{
    const TopologyLayoutNode *node = hoveredLayoutNode();
    // The subtitle is treated as a resource type and turned into its label, unlike
    // selectedSubtitle(), which returns it unchanged.
    return node ? resourceTypeLabel(node->node.subtitle) : QString();
}

int TopologyGraphViewController::hoverServiceCount() const
{
    const TopologyLayoutNode *node = hoveredLayoutNode();
    return node ? int(node->node.childServices.size()) : 0;
}

QStringList TopologyGraphViewController::hoverServices() const
{
    QStringList lines;
    const TopologyLayoutNode *node = hoveredLayoutNode();
    if (!node)
        return lines;
    const QList<TopologyChildService> &services = node->node.childServices;
    // Stops at the shorter of the list and the limit; hoverMoreServices() words the remainder
    // using the same limit.
    for (qsizetype i = 0; i < std::min(services.size(), topology_view::kHoverServices); ++i)
        lines << u"• "_qs + topology_view::serviceLine(services.at(i));
    return lines;
}

QString TopologyGraphViewController::hoverMoreServices() const
{
    return topology_view::moreServicesText(hoverServiceCount(), topology_view::kHoverServices);
}

bool TopologyGraphViewController::hoverUnhealthy() const
{
    const TopologyLayoutNode *node = hoveredLayoutNode();
    // A host with services lists them instead.
    return node && node->node.unhealthy && node->node.childServices.isEmpty();
}

} // namespace kestrune
