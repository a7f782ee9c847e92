#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace kestrune {

/// What a topology node stands for.
enum class TopologyNodeKind {
    resource,
    provider,
};

/// A service or application drawn inside the card of the host it runs on.
struct TopologyChildService
{
    QString id;
    QString name;
    bool unhealthy = false;
    std::optional<qint64> port;

    bool operator==(const TopologyChildService &) const = default;
};

/// One card of the topology: a resource, or a provider ("provider:" + its id).
struct TopologyNode
{
    QString id;
    QString label;
    TopologyNodeKind kind = TopologyNodeKind::resource;
    QString type;
    /// Row of the layered layout: 0 for providers, layerForResourceType for resources.
    int layer = 0;
    /// The resource behind the node; none for a provider node.
    std::optional<QString> resourceId;
    QString subtitle;
    bool unhealthy = false;
    /// Services nested in a host-like node; empty for every other node.
    QList<TopologyChildService> childServices;

    bool operator==(const TopologyNode &) const = default;
};

/// A link between two node ids. An end may name an id that has no node (a service nested in its
/// host): consumers that need both nodes skip such an edge.
struct TopologyEdge
{
    QString sourceId;
    QString targetId;
    /// The relationship row's type, or "provided_by" from a resource to its provider.
    QString relationshipType;

    bool operator==(const TopologyEdge &) const = default;
};

/// Where an edge's two ends are in its graph's node list; -1 for an end that has no node.
struct TopologyEdgeNodes
{
    int source = -1;
    int target = -1;

    bool operator==(const TopologyEdgeNodes &) const = default;
};

/// Nodes (by layer, then lower-case label) and edges of one build of the topology.
struct TopologyGraph
{
    QList<TopologyNode> nodes;
    QList<TopologyEdge> edges;
    /// One per edge when the build knew them (every node id then names one node), else empty:
    /// what draws a large graph finds its edges' cards without hashing their ids.
    std::vector<TopologyEdgeNodes> edgeNodes;

    /// The first node with this id, in node order; nullptr when none has it.
    const TopologyNode *nodeById(const QString &id) const;

    bool operator==(const TopologyGraph &) const = default;
};

/// Row of a resource type in the layered layout: 1 subnets, 2 gateways and routers, 3 switches,
/// 4 hosts and everything else, 5 services and applications.
int layerForResourceType(const QString &type);

/// The text shown for a relationship type on an edge and in the selected-node bar.
QString relationshipLabel(const QString &relationshipType);

/// The Material icon (ligature name) of a node card.
QString iconForTopologyNode(const TopologyNode &node);

} // namespace kestrune
