#include "modules/resources/topology/topology_graph_builder.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kestrune {

namespace {

const QString kProviderPrefix = u"provider:"_qs;
const QString kRunsOn = u"runs_on"_qs;
const QString kProvidedBy = u"provided_by"_qs;

bool isServiceType(const QString &type)
{
    return type == u"network.service" || type == u"network.application";
}

/// The focus resource and everything within two hops of it, never through a provider.
QSet<QString> focusNeighbourhood(const QString &focusId,
                                 const QList<db::ResourceRelationship> &relationships)
{
    QHash<QString, QList<QString>> adjacency;
    for (const db::ResourceRelationship &row : relationships) {
        adjacency[row.sourceId].append(row.targetId);
        adjacency[row.targetId].append(row.sourceId);
    }
    QSet<QString> included{focusId};
    QList<QString> frontier{focusId};
    for (int hop = 0; hop < 2 && !frontier.isEmpty(); ++hop) {
        QList<QString> next;
        for (const QString &id : std::as_const(frontier)) {
            for (const QString &neighbour : adjacency.value(id)) {
                if (neighbour.startsWith(kProviderPrefix) || included.contains(neighbour))
                    continue;
                included.insert(neighbour);
                next.append(neighbour);
            }
        }
        frontier = std::move(next);
    }
    return included;
}

TopologyNode providerNode(const ProviderModel &provider)
{
    TopologyNode node;
    node.id = providerNodeIdFor(provider.id);
    node.label = provider.name;
    node.kind = TopologyNodeKind::provider;
    node.type = provider.type;
    node.subtitle = provider.type;
    node.layer = 0;
    return node;
}

} // namespace

QString providerNodeIdFor(const QString &providerId)
{
    return kProviderPrefix + providerId;
}

bool isTopologyResourceUnhealthy(const ResourceModel &resource)
{
    if (resource.state.is_object()) {
        const auto online = resource.state.find("online");
        if (online != resource.state.end() && online->is_boolean() && !online->get<bool>())
            return true;
    }
    return resource.healthStatus == ResourceHealthStatus::degraded ||
           resource.healthStatus == ResourceHealthStatus::unhealthy;
}

std::optional<qint64> topologyServicePort(const ResourceModel &resource)
{
    const Json *value = nullptr;
    if (resource.state.is_object()) {
        const auto found = resource.state.find("port");
        if (found != resource.state.end() && !found->is_null())
            value = &*found;
    }
    if (!value && resource.metadata.is_object()) {
        const auto found = resource.metadata.find("port");
        if (found != resource.metadata.end())
            value = &*found;
    }
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto port = value->get<quint64>();
        if (port > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(port);
    }
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float()) {
        // Infinite, NaN or out-of-range values name no port (the conversion would be undefined).
        const double rounded = std::round(value->get<double>());
        if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
            return std::nullopt;
        return qint64(rounded);
    }
    return std::nullopt;
}

TopologyGraph TopologyGraphBuilder::build(const TopologyFilterState &filter,
                                          const std::optional<QString> &focusResourceId,
                                          const QList<ProviderModel> &providers,
                                          const QList<db::ResourceRelationship> &relationships,
                                          const QList<ResourceModel> &resources) const
{
    QHash<QString, qsizetype> providerById;
    providerById.reserve(providers.size());
    for (qsizetype i = 0; i < providers.size(); ++i)
        providerById.insert(providers.at(i).id, i);
    QHash<QString, qsizetype> resourceById;
    resourceById.reserve(resources.size());
    for (qsizetype i = 0; i < resources.size(); ++i)
        resourceById.insert(resources.at(i).id, i);

    // Included ids: everything, nothing (an unknown focus), or the focus neighbourhood.
    const bool everything = !focusResourceId.has_value();
    QSet<QString> included;
    if (focusResourceId && resourceById.contains(*focusResourceId))
        included = focusNeighbourhood(*focusResourceId, relationships);
    const auto isIncluded = [&](const QString &id) { return everything || included.contains(id); };
    const auto isIncludedResource = [&](const QString &id) {
        return isIncluded(id) && resourceById.contains(id);
    };

    // Services folded into the hosts they run on.
    QHash<QString, QList<TopologyChildService>> childServices;
    QSet<QString> nested;
    if (filter.nodeCategories.isEmpty() ||
        filter.nodeCategories.contains(TopologyResourceCategory::service)) {
        for (const db::ResourceRelationship &row : relationships) {
            if (row.relationshipType != kRunsOn || !isIncludedResource(row.sourceId) ||
                !isIncludedResource(row.targetId))
                continue;
            const ResourceModel &service = resources.at(resourceById.value(row.sourceId));
            const ResourceModel &host = resources.at(resourceById.value(row.targetId));
            if (!isServiceType(service.type) || !isTopologyHostType(host.type))
                continue;
            childServices[host.id].append({service.id, service.name,
                                           isTopologyResourceUnhealthy(service),
                                           topologyServicePort(service)});
            nested.insert(service.id);
        }
        for (QList<TopologyChildService> &list : childServices) {
            QList<std::pair<QString, TopologyChildService>> keyed;
            keyed.reserve(list.size());
            for (TopologyChildService &child : list)
                keyed.append({child.name.toLower(), std::move(child)});
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            for (qsizetype i = 0; i < keyed.size(); ++i)
                list[i] = std::move(keyed[i].second);
        }
    }

    TopologyGraph graph;
    graph.nodes.reserve(resources.size() + providers.size());
    graph.edges.reserve(resources.size() + relationships.size());
    QSet<QString> providerNodes;
    // Each provider's node id, made once: every resource's edge to its provider names it.
    std::vector<QString> providerNodeIds(size_t(providers.size()));
    const auto providerNodeId = [&](qsizetype i) -> const QString & {
        QString &id = providerNodeIds[size_t(i)];
        if (id.isNull())
            id = providerNodeIdFor(providers.at(i).id);
        return id;
    };
    const auto addProviderNode = [&](qsizetype i) {
        const QString &id = providerNodeId(i);
        if (providerNodes.contains(id))
            return;
        providerNodes.insert(id);
        graph.nodes.append(providerNode(providers.at(i)));
    };

    for (const ResourceModel &resource : resources) {
        if (!isIncluded(resource.id) || nested.contains(resource.id))
            continue;
        const auto provider = providerById.constFind(resource.providerId);
        const bool knownProvider = provider != providerById.constEnd();
        if (knownProvider)
            addProviderNode(*provider);
        TopologyNode node;
        node.id = resource.id;
        node.label = resource.name;
        node.kind = TopologyNodeKind::resource;
        node.type = resource.type;
        node.layer = layerForResourceType(resource.type);
        node.resourceId = resource.id;
        node.subtitle = resource.type;
        node.unhealthy = isTopologyResourceUnhealthy(resource);
        node.childServices = childServices.value(resource.id);
        graph.nodes.append(std::move(node));
        if (knownProvider)
            graph.edges.append({resource.id, providerNodeId(*provider), kProvidedBy});
    }

    for (const db::ResourceRelationship &row : relationships) {
        if (!isIncludedResource(row.sourceId) || !isIncludedResource(row.targetId))
            continue;
        // The host card already shows where a nested service runs.
        if (row.relationshipType == kRunsOn && nested.contains(row.sourceId))
            continue;
        graph.edges.append({row.sourceId, row.targetId, row.relationshipType});
    }

    if (everything) {
        for (qsizetype i = 0; i < providers.size(); ++i)
            addProviderNode(i);
    }

    // By layer, then lower-case label; equal keys keep their order so every run agrees. The
    // order is found on indices, then each node moves once.
    std::vector<QString> lowered;
    lowered.reserve(size_t(graph.nodes.size()));
    std::vector<qsizetype> order(size_t(graph.nodes.size()));
    for (qsizetype i = 0; i < graph.nodes.size(); ++i) {
        lowered.push_back(graph.nodes.at(i).label.toLower());
        order[size_t(i)] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int layerA = graph.nodes.at(a).layer;
        const int layerB = graph.nodes.at(b).layer;
        if (layerA != layerB)
            return layerA < layerB;
        return lowered[size_t(a)] < lowered[size_t(b)];
    });
    // In place, a cycle of the permutation at a time: no second list of nodes to allocate.
    std::vector<bool> placed(order.size(), false);
    for (size_t start = 0; start < order.size(); ++start) {
        if (placed[start] || order[start] == qsizetype(start))
            continue;
        TopologyNode held = std::move(graph.nodes[qsizetype(start)]);
        size_t at = start;
        for (;;) {
            placed[at] = true;
            const size_t from = size_t(order[at]);
            if (from == start) {
                graph.nodes[qsizetype(at)] = std::move(held);
                break;
            }
            graph.nodes[qsizetype(at)] = std::move(graph.nodes[qsizetype(from)]);
            at = from;
        }
    }
    return graph;
}

} // namespace kestrune
