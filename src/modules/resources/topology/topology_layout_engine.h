#pragma once

#include "modules/resources/topology/topology_layout.h"

#include <atomic>

namespace kestrune {

/// Lets another thread follow a long layout and stop it.
struct TopologyLayoutControl
{
    /// Set to stop: the layout returns early with an unusable result.
    std::atomic<bool> cancelled{false};
    /// Steps of the force-directed simulation done so far, of TopologyLayoutEngine::kForceSteps.
    std::atomic<int> steps{0};
};

/// Places the nodes of a graph. Both algorithms are pure and deterministic: the same graph gives
/// bitwise the same coordinates on every run (the build keeps the compiler from fusing or
/// reordering the floating-point steps).
class TopologyLayoutEngine
{
public:
    static constexpr double kCardWidth = 168;
    static constexpr double kCardHeight = 56;
    /// A card that lists nested services is taller.
    static constexpr double kCardHeightWithServices = 76;
    /// Steps of the force-directed simulation.
    static constexpr int kForceSteps = 120;

    /// The force-directed layout for `forceDirected`, the layered one otherwise.
    TopologyLayout layout(const TopologyGraph &graph,
                          TopologyLayoutAlgorithm algorithm = TopologyLayoutAlgorithm::layered,
                          TopologyLayoutControl *control = nullptr) const;

    /// The force-directed layout on the calling thread alone, pair by pair: the plain form of
    /// the same sums, for checking the spread one against it.
    static TopologyLayout forceDirectedOnOneThread(const TopologyGraph &graph);
    /// The threads the force-directed layout of `nodes` nodes runs on: one for a small graph,
    /// else one per core the process may use.
    static int forceThreads(qsizetype nodes);

    static QSizeF sizeForNode(const TopologyNode &node);

private:
    TopologyLayout layered(const TopologyGraph &graph) const;
    static TopologyLayout forceDirected(const TopologyGraph &graph, TopologyLayoutControl *control,
                                        bool spread);
};

} // namespace kestrune
