#pragma once

#include "modules/resources/topology/topology_layout.h"

namespace kestrune {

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

    /// The force-directed layout for `forceDirected`, the layered one otherwise.
    TopologyLayout
    layout(const TopologyGraph &graph,
           TopologyLayoutAlgorithm algorithm = TopologyLayoutAlgorithm::layered) const;

    static QSizeF sizeForNode(const TopologyNode &node);

private:
    TopologyLayout layered(const TopologyGraph &graph) const;
    TopologyLayout forceDirected(const TopologyGraph &graph) const;
};

} // namespace kestrune
