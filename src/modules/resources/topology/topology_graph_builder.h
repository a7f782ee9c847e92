#pragma once

#include "modules/resources/topology/topology_filters.h"
#include "modules/resources/topology/topology_graph.h"

#include <optional>

namespace kestrune {

/// "provider:" + the provider id: the node id of a provider.
QString providerNodeIdFor(const QString &providerId);

/// A resource is unhealthy when its state says "online": false, or its health status is degraded
/// or unhealthy.
bool isTopologyResourceUnhealthy(const ResourceModel &resource);

/// The port a service listens on: the state's "port", else (missing or null) the metadata's; an
/// integer as it is, another number rounded half away from zero, anything else none.
std::optional<qint64> topologyServicePort(const ResourceModel &resource);

/// Turns the filtered store lists into nodes and edges: a node per resource and per provider,
/// "provided_by" edges to the providers, an edge per relationship, the focus neighbourhood, and
/// services nested in the hosts they run on. Stateless; a few linear passes over the lists.
class TopologyGraphBuilder
{
public:
    /// `focusResourceId`, when given, keeps the resource and everything within two relationship
    /// hops of it (never through a provider); an id that matches no resource gives an empty
    /// graph. Only the filter's node categories matter here (they decide the nesting).
    TopologyGraph build(const TopologyFilterState &filter,
                        const std::optional<QString> &focusResourceId,
                        const QList<ProviderModel> &providers,
                        const QList<db::ResourceRelationship> &relationships,
                        const QList<ResourceModel> &resources) const;
};

} // namespace kestrune
