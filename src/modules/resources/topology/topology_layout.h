#pragma once

#include "modules/resources/topology/topology_graph.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace kestrune {

/// How the nodes are placed: rows by infrastructure layer (the default), or a spring simulation.
enum class TopologyLayoutAlgorithm {
    layered,
    forceDirected,
};

/// A node card placed on the drawing: its top-left corner and size in content coordinates.
struct TopologyLayoutNode
{
    TopologyNode node;
    QPointF offset;
    QSizeF size;

    QRectF rect() const { return {offset, size}; }

    bool operator==(const TopologyLayoutNode &) const = default;
};

/// The placed graph: one card per graph node in graph (and paint) order, the edges unchanged.
struct TopologyLayout
{
    QList<TopologyLayoutNode> nodes;
    QList<TopologyEdge> edges;
    /// As its graph's (see TopologyGraph::edgeNodes): one per edge, or empty.
    std::vector<TopologyEdgeNodes> edgeNodes;
    QSizeF contentSize;
    TopologyLayoutAlgorithm algorithm = TopologyLayoutAlgorithm::layered;

    /// The topmost card (the last in paint order) that holds the point; a card's left and top
    /// edges are inside it, its right and bottom edges outside. nullptr when none does.
    const TopologyLayoutNode *hitTest(QPointF point) const;
    /// Per edge, the indices of its cards: edgeNodes when it has one per edge, else found by id
    /// (of two cards with one id, the last).
    std::vector<TopologyEdgeNodes> resolvedEdgeNodes() const;

    bool operator==(const TopologyLayout &) const = default;
};

/// Centres content of size `content` in `viewport`, shrunk (never enlarged) to leave 40 free on
/// each side; the identity when either size is empty or negative.
QTransform topologyFitTransform(QSizeF content, QSizeF viewport);

} // namespace kestrune
