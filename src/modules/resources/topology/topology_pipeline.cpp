/*
 * Turns a topology snapshot into a filtered, built and laid-out view on the thread pool, and
 * remembers the outcome. Each algorithm has a slot with a future and a control, valid for the
 * current filter generation: viewData fills an empty slot through start, while setFilter and
 * cancel raise the control's flag and empty it. The slots have no lock, so the calls that use them
 * belong on one thread; workers share just the immutable snapshot and the control. An unfiltered
 * layered view can also pass to the next visit through the keeper.
 */
#include "modules/resources/topology/topology_pipeline.h"

#include "modules/resources/topology/topology_graph_builder.h"
#include "modules/resources/topology/topology_layout_engine.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace kestrune {

// The filter options are read from m_snapshot, so m_snapshot has to stay declared before
// m_filterOptions.
TopologyPipeline::TopologyPipeline(TopologySnapshot snapshot,
                                   std::optional<QString> focusResourceId,
                                   std::shared_ptr<TopologyViewKeeper> keeper)
    : m_snapshot(sharedFreedOffUiThread<const TopologySnapshot>(
          new TopologySnapshot(std::move(snapshot))))
    , m_focusResourceId(std::move(focusResourceId))
    , m_filterOptions(topologyFilterOptions(m_snapshot->providers, m_snapshot->resources))
    , m_keeper(std::move(keeper))
{}

namespace {

/// Only the unfiltered layered view is kept across visits: the one a visit opens on.
bool isKeptKind(const TopologyViewData &view)
{
    // A new pipeline starts at generation 0, so kept data matches it without recomputing. Setting
    // a filter and clearing it again gives generation 2, which is not kept although the filter is
    // inactive.
    return view.filterGeneration == 0 && view.algorithm == TopologyLayoutAlgorithm::layered &&
           !view.filter.isActive();
}

} // namespace

TopologyPipeline::TopologyPipeline(std::shared_ptr<const TopologySnapshot> snapshot,
                                   std::optional<QString> focusResourceId,
                                   TopologyFilterOptions filterOptions,
                                   std::shared_ptr<const TopologyViewData> view,
                                   std::shared_ptr<TopologyViewKeeper> keeper)
    : m_snapshot(std::move(snapshot))
    , m_focusResourceId(std::move(focusResourceId))
    , m_filterOptions(std::move(filterOptions))
    , m_keeper(std::move(keeper))
{
    // This slot gets no control. That holds because cancel and progress look at the control only
    // while the future is unfinished, and this one is ready from the start.
    if (view && isKeptKind(*view))
        m_results.at(size_t(TopologyLayoutAlgorithm::layered)) = QtFuture::makeReadyFuture(view);
}

TopologyPipeline::TopologyPipeline(std::shared_ptr<const TopologySnapshot> snapshot,
                                   std::optional<QString> focusResourceId,
                                   TopologyFilterOptions filterOptions,
                                   TopologyPipelineWork opening,
                                   std::shared_ptr<TopologyViewKeeper> keeper)
    : TopologyPipeline(std::move(snapshot), std::move(focusResourceId), std::move(filterOptions),
                       nullptr, std::move(keeper))
{
    // The work must have been started with generation 0 and an empty filter, since nothing here
    // checks it. Future and control move in together: cancel and progress dereference the control
    // of an unfinished slot.
    const size_t layered = size_t(TopologyLayoutAlgorithm::layered);
    m_results.at(layered) = std::move(opening.result);
    m_controls.at(layered) = std::move(opening.control);
}

void TopologyPipeline::keep(const std::shared_ptr<const TopologyViewData> &data) const
{
    if (!m_keeper || !data || !isKeptKind(*data))
        return;
    const std::shared_ptr<TopologyKeptView> &current = m_keeper->view();
    // Compared by pointer: a revisit that shows the kept data again leaves the keeper as it is.
    if (current && current->data == data)
        return;
    // A fresh object rather than a change to the current one, which a page load may be comparing
    // on a worker thread.
    auto view = sharedFreedOffUiThread(new TopologyKeptView);
    view->snapshot = m_snapshot;
    view->focusResourceId = m_focusResourceId;
    view->filterOptions = m_filterOptions;
    view->data = data;
    m_keeper->keep(std::move(view));
}

TopologyPipeline::~TopologyPipeline()
{
    // This raises flags and does not wait: a running worker holds its own references to the
    // snapshot and the control.
    cancel(TopologyLayoutAlgorithm::layered);
    cancel(TopologyLayoutAlgorithm::forceDirected);
}

void TopologyPipeline::setFilter(TopologyFilterState filter)
{
    m_filter = std::move(filter);
    ++m_filterGeneration;
    // Cancelling comes before the slots are emptied, because cancel finds running work through its
    // slot. The fill then drops the finished results, which cancel leaves alone.
    cancel(TopologyLayoutAlgorithm::layered);
    cancel(TopologyLayoutAlgorithm::forceDirected);
    m_results.fill(std::nullopt);
}

void TopologyPipeline::cancel(TopologyLayoutAlgorithm algorithm)
{
    const size_t i = size_t(algorithm);
    if (m_results.at(i) && !m_results.at(i)->isFinished()) {
        m_controls.at(i)->cancelled = true;
        // Without this, the next viewData would await the stopped work and get nullptr instead of
        // starting anew.
        m_results.at(i).reset();
    }
}

std::optional<qreal> TopologyPipeline::progress(TopologyLayoutAlgorithm algorithm) const
{
    const size_t i = size_t(algorithm);
    if (!m_results.at(i) || m_results.at(i)->isFinished())
        return std::nullopt;
    // The layered layout reports no steps, so it shows 0 until it is finished.
    if (algorithm != TopologyLayoutAlgorithm::forceDirected)
        return 0.0;
    // Half of kForceSteps done gives 0.5. The count does not move during filtering and graph
    // building, which are not given the control. Relaxed order is enough, as no other data is read
    // on the strength of this number.
    return qreal(m_controls.at(i)->steps.load(std::memory_order_relaxed)) /
           TopologyLayoutEngine::kForceSteps;
}

QCoro::Task<std::shared_ptr<const TopologyViewData>>
TopologyPipeline::viewData(TopologyLayoutAlgorithm algorithm)
{
    std::optional<QFuture<Result>> &slot = m_results.at(size_t(algorithm));
    // A second call while the work is under way finds the slot filled and waits for the same
    // future.
    if (!slot) {
        TopologyPipelineWork work =
            start(m_snapshot, m_focusResourceId, m_filter, m_filterGeneration, algorithm);
        m_controls.at(size_t(algorithm)) = std::move(work.control);
        slot = std::move(work.result);
    }
    // Only the future is used after the wait: the pipeline may be gone by then.
    QFuture<Result> future = *slot;
    // The result is nullptr when the work was cancelled during the wait.
    Result result = co_await future;
    co_return result;
}

TopologyPipelineWork TopologyPipeline::start(std::shared_ptr<const TopologySnapshot> snapshot,
                                             std::optional<QString> focusResourceId,
                                             TopologyFilterState filter, quint64 filterGeneration,
                                             TopologyLayoutAlgorithm algorithm)
{
    auto control = std::make_shared<TopologyLayoutControl>();
    QFuture<Result> result =
        QtConcurrent::run([snapshot = std::move(snapshot), focus = std::move(focusResourceId),
                           filter = std::move(filter), filterGeneration, algorithm,
                           control]() -> Result {
            TopologyViewData data = compute(*snapshot, focus, filter, algorithm, control.get());
            // The flag may have been raised during the layout, which can then be incomplete, so
            // the data is withheld.
            if (control->cancelled)
                return nullptr;
            // Work started at generation 2 keeps that number even if setFilter has moved on to 3,
            // which lets the waiting caller spot a stale result.
            data.filterGeneration = filterGeneration;
            return sharedFreedOffUiThread<const TopologyViewData>(
                new TopologyViewData(std::move(data)));
        });
    return {std::move(result), std::move(control)};
}

std::shared_ptr<const TopologyViewData>
TopologyPipeline::cachedViewData(TopologyLayoutAlgorithm algorithm) const
{
    const std::optional<QFuture<Result>> &slot = m_results.at(size_t(algorithm));
    // A finished future has no result when the work threw, and result() would then rethrow here.
    if (!slot || !slot->isFinished() || slot->resultCount() == 0)
        return nullptr;
    return slot->result();
}

TopologyViewData TopologyPipeline::compute(const TopologySnapshot &snapshot,
                                           const std::optional<QString> &focusResourceId,
                                           const TopologyFilterState &filter,
                                           TopologyLayoutAlgorithm algorithm,
                                           TopologyLayoutControl *control)
{
    TopologyViewData data;
    data.filter = filter;
    data.algorithm = algorithm;
    const FilteredTopologyData filtered =
        applyTopologyFilters(filter, snapshot.relationships, snapshot.resources);
    data.graph = TopologyGraphBuilder().build(filter, focusResourceId, snapshot.providers,
                                              filtered.relationships, filtered.resources);
    // Returns the graph with a default layout; start turns that into nullptr, but a direct caller
    // passing a control has to check the flag itself.
    if (control && control->cancelled)
        return data;
    data.layout = TopologyLayoutEngine().layout(data.graph, algorithm, control);
    return data;
}

} // namespace kestrune
