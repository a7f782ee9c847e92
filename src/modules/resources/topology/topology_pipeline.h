#pragma once

#include "modules/resources/topology/topology_filters.h"
#include "modules/resources/topology/topology_graph.h"
#include "modules/resources/topology/topology_kept_view.h"
#include "modules/resources/topology/topology_layout.h"
#include "modules/resources/topology/topology_layout_engine.h"
#include "modules/resources/topology/topology_snapshot.h"

#include <QFuture>

#include <QCoro/QCoroTask>

#include <array>
#include <memory>
#include <optional>

namespace kestrune {

/// One filtered, built and laid-out topology.
struct TopologyViewData
{
    /// The filter generation it was computed for (see TopologyPipeline::setFilter).
    quint64 filterGeneration = 0;
    TopologyFilterState filter;
    TopologyLayoutAlgorithm algorithm = TopologyLayoutAlgorithm::layered;
    TopologyGraph graph;
    TopologyLayout layout;
};

/// Work of the thread pool for one filter and algorithm: its result (nullptr when stopped) and
/// the switch that stops it.
struct TopologyPipelineWork
{
    QFuture<std::shared_ptr<const TopologyViewData>> result;
    std::shared_ptr<TopologyLayoutControl> control;
};

/// The topology of one loaded snapshot and focus: applies the current filter, builds the graph
/// and lays it out. The work is pure and, for large graphs, far longer than a frame, so it runs
/// on the thread pool and is kept per (filter generation, algorithm): a rebuild of the view
/// (hover, selection, magnify) costs nothing, and switching back to an algorithm already laid
/// out for this filter is immediate.
class TopologyPipeline
{
public:
    TopologyPipeline(TopologySnapshot snapshot, std::optional<QString> focusResourceId,
                     std::shared_ptr<TopologyViewKeeper> keeper = nullptr);
    /// Over a shared snapshot whose filter options are known; with `view`, the unfiltered
    /// layered view data of this snapshot and focus, as if computed. With `keeper`, the page's
    /// keeper of the view for the next visit.
    TopologyPipeline(std::shared_ptr<const TopologySnapshot> snapshot,
                     std::optional<QString> focusResourceId, TopologyFilterOptions filterOptions,
                     std::shared_ptr<const TopologyViewData> view = nullptr,
                     std::shared_ptr<TopologyViewKeeper> keeper = nullptr);
    /// Over a shared snapshot whose filter options are known, with the unfiltered layered view
    /// of this snapshot and focus under way (see start).
    TopologyPipeline(std::shared_ptr<const TopologySnapshot> snapshot,
                     std::optional<QString> focusResourceId, TopologyFilterOptions filterOptions,
                     TopologyPipelineWork opening,
                     std::shared_ptr<TopologyViewKeeper> keeper = nullptr);
    /// Stops the layouts still under way: nobody will show them.
    ~TopologyPipeline();

    const TopologySnapshot &snapshot() const { return *m_snapshot; }
    const std::optional<QString> &focusResourceId() const { return m_focusResourceId; }
    /// The filter bar's choices, from the unfiltered snapshot.
    const TopologyFilterOptions &filterOptions() const { return m_filterOptions; }

    const TopologyFilterState &filter() const { return m_filter; }
    quint64 filterGeneration() const { return m_filterGeneration; }
    /// Starts a new filter generation, also for a state equal to the current one (the view
    /// refits on every filter change); results of older generations are dropped.
    void setFilter(TopologyFilterState filter);

    /// The view data of the current filter and this algorithm: from the cache when computed or
    /// under way, else computed on the thread pool. Safe to await after the pipeline is gone;
    /// callers compare the result's generation with filterGeneration() before they show it.
    QCoro::Task<std::shared_ptr<const TopologyViewData>>
    viewData(TopologyLayoutAlgorithm algorithm);
    /// Stops the unfinished work for this algorithm; a later viewData starts it afresh.
    void cancel(TopologyLayoutAlgorithm algorithm);
    /// How far the work for this algorithm is, from 0 to 1; none when it is not under way.
    std::optional<qreal> progress(TopologyLayoutAlgorithm algorithm) const;
    /// The finished view data of the current filter and this algorithm, or nullptr.
    std::shared_ptr<const TopologyViewData> cachedViewData(TopologyLayoutAlgorithm algorithm) const;

    /// The view its keeper kept from the last visit, if any (UI thread only).
    std::shared_ptr<TopologyKeptView> keptView() const
    {
        return m_keeper ? m_keeper->view() : nullptr;
    }
    /// Keeps `data` with its keeper when it is the unfiltered layered view of this pipeline (UI
    /// thread only).
    void keep(const std::shared_ptr<const TopologyViewData> &data) const;
    /// Lets go of the keeper: nothing is kept from here on, and nothing is read from it.
    void stopKeeping() { m_keeper.reset(); }

    /// Filters, builds and lays out on the thread pool, from any thread.
    static TopologyPipelineWork start(std::shared_ptr<const TopologySnapshot> snapshot,
                                      std::optional<QString> focusResourceId,
                                      TopologyFilterState filter, quint64 filterGeneration,
                                      TopologyLayoutAlgorithm algorithm);

    /// Filter, build and lay out, on the calling thread.
    static TopologyViewData compute(const TopologySnapshot &snapshot,
                                    const std::optional<QString> &focusResourceId,
                                    const TopologyFilterState &filter,
                                    TopologyLayoutAlgorithm algorithm,
                                    TopologyLayoutControl *control = nullptr);

private:
    using Result = std::shared_ptr<const TopologyViewData>;

    std::shared_ptr<const TopologySnapshot> m_snapshot;
    std::optional<QString> m_focusResourceId;
    TopologyFilterOptions m_filterOptions;
    TopologyFilterState m_filter;
    quint64 m_filterGeneration = 0;
    /// Per algorithm, for the current generation.
    std::array<std::optional<QFuture<Result>>, 2> m_results;
    std::array<std::shared_ptr<TopologyLayoutControl>, 2> m_controls;
    std::shared_ptr<TopologyViewKeeper> m_keeper;
};

} // namespace kestrune
