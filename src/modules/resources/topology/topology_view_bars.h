#pragma once

#include "modules/resources/topology/topology_graph.h"
#include "modules/resources/topology/topology_layout.h"

#include <QStringList>

namespace kestrune::topology_view {

/// "Force" or "Layered".
QString algorithmShortName(TopologyLayoutAlgorithm algorithm);
/// "N nodes · M connections · Layered layout" (the words stay plural for 1).
QString toolbarSummary(qsizetype nodeCount, qsizetype edgeCount, TopologyLayoutAlgorithm algorithm);
/// The hint below the filter selector.
QString filterHint(bool magnify);

/// The selected node's first 4 connections, "runs on → Host" joined with " · ", whichever end
/// the node is; the other end's id when the graph has no node for it. Empty without edges.
QString connectionsText(const TopologyNode &node, const TopologyGraph &graph);

/// One line of a nested service: its name, and " :" + port when it has one.
QString serviceLine(const TopologyChildService &service);
/// "and N more" past the first `shown` services, or empty.
QString moreServicesText(qsizetype count, qsizetype shown);

inline constexpr qsizetype kBarServices = 8;
inline constexpr qsizetype kHoverServices = 5;
inline constexpr qsizetype kBarConnections = 4;

} // namespace kestrune::topology_view
