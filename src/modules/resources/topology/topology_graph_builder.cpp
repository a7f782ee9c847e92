#include "modules/resources/topology/topology_graph_builder.h"

#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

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

namespace {

/// The store lists resolved to indices once: every later pass of a build compares numbers, not
/// ids (a large home has tens of thousands of both).
struct BuildIndex
{
    QHash<QString, qsizetype> resourceById;
    /// Per resource, the index that stands for its id: itself, or the last resource of its id.
    std::vector<qsizetype> canonical;
    /// Per relationship row, its ends' resource indices; -1 for an end that names none.
    std::vector<std::pair<qsizetype, qsizetype>> rowEnds;
    /// Per resource (by canonical index), whether it is in the graph (the focus keeps some).
    std::vector<bool> included;
    /// Per resource (by canonical index), whether it is drawn in its host's card.
    std::vector<bool> nested;
    /// Per host (by canonical index), the services drawn in its card.
    std::vector<QList<TopologyChildService>> childServices;
    /// Whether two resources share an id or one's could be a provider node's: then ids do not
    /// name one node each, and the edges' ends are left for the drawing to find by id.
    bool ambiguousIds = false;

    qsizetype of(const QString &id) const { return resourceById.value(id, -1); }
    bool isIncludedResource(qsizetype i) const { return i >= 0 && included[size_t(i)]; }
};

/// Runs work(begin, end) over [0, count) in pieces on the thread pool, the calling thread
/// taking its share: the passes over every resource or row of a large home are independent,
/// item by item, and long.
template<typename Work> void inPieces(size_t count, const Work &work)
{
    constexpr size_t kPiece = 4096;
    if (count <= kPiece) {
        work(size_t(0), count);
        return;
    }
    std::vector<std::pair<size_t, size_t>> pieces;
    for (size_t begin = 0; begin < count; begin += kPiece)
        pieces.emplace_back(begin, std::min(count, begin + kPiece));
    QtConcurrent::blockingMap(pieces, [&work](const std::pair<size_t, size_t> &piece) {
        work(piece.first, piece.second);
    });
}

BuildIndex indexLists(const std::optional<QString> &focusResourceId,
                      const QList<db::ResourceRelationship> &relationships,
                      const QList<ResourceModel> &resources)
{
    BuildIndex index;
    const size_t count = size_t(resources.size());
    index.resourceById.reserve(resources.size());
    for (qsizetype i = 0; i < resources.size(); ++i) {
        const QString &id = resources.at(i).id;
        index.resourceById.insert(id, i);
        index.ambiguousIds = index.ambiguousIds || id.startsWith(kProviderPrefix);
    }
    index.canonical.resize(count);
    const bool unique = size_t(index.resourceById.size()) == count;
    index.ambiguousIds = index.ambiguousIds || !unique;
    for (size_t i = 0; i < count; ++i)
        index.canonical[i] = unique ? qsizetype(i) : index.of(resources.at(qsizetype(i)).id);
    index.rowEnds.resize(size_t(relationships.size()));
    inPieces(index.rowEnds.size(), [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            const db::ResourceRelationship &row = relationships.at(qsizetype(r));
            index.rowEnds[r] = {index.of(row.sourceId), index.of(row.targetId)};
        }
    });

    // Everything, nothing (an unknown focus), or the focus neighbourhood.
    index.included.assign(count, !focusResourceId.has_value());
    if (focusResourceId && index.resourceById.contains(*focusResourceId)) {
        const QSet<QString> near = focusNeighbourhood(*focusResourceId, relationships);
        for (size_t i = 0; i < count; ++i)
            index.included[i] = near.contains(resources.at(qsizetype(i)).id);
    }
    index.nested.assign(count, false);
    index.childServices.resize(count);
    return index;
}

/// Services folded into the hosts they run on, each host's by lower-case name.
void nestServices(BuildIndex &index, const QList<db::ResourceRelationship> &relationships,
                  const QList<ResourceModel> &resources)
{
    std::vector<qsizetype> hosts;
    for (qsizetype r = 0; r < relationships.size(); ++r) {
        const auto [source, target] = index.rowEnds[size_t(r)];
        if (relationships.at(r).relationshipType != kRunsOn || !index.isIncludedResource(source) ||
            !index.isIncludedResource(target))
            continue;
        const ResourceModel &service = resources.at(source);
        const ResourceModel &host = resources.at(target);
        if (!isServiceType(service.type) || !isTopologyHostType(host.type))
            continue;
        QList<TopologyChildService> &list = index.childServices[size_t(target)];
        if (list.isEmpty())
            hosts.push_back(target);
        list.append({service.id, service.name, isTopologyResourceUnhealthy(service),
                     topologyServicePort(service)});
        index.nested[size_t(source)] = true;
    }
    for (const qsizetype host : hosts) {
        QList<TopologyChildService> &list = index.childServices[size_t(host)];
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

/// By layer, then lower-case label; equal keys keep their order so every run agrees. The order
/// is found on a compact list of keys over one buffer of every lower-case label (most labels
/// are ASCII, lowered here without a string of their own), then each node moves once; the
/// edges' ends follow.
void sortNodes(TopologyGraph &graph)
{
    struct Key
    {
        int layer;
        qsizetype from;
        qsizetype length;
        qsizetype index;
    };
    qsizetype total = 0;
    for (const TopologyNode &node : std::as_const(graph.nodes))
        total += node.label.size();
    QString folded;
    folded.reserve(total);
    std::vector<Key> keys;
    keys.reserve(size_t(graph.nodes.size()));
    for (qsizetype i = 0; i < graph.nodes.size(); ++i) {
        const TopologyNode &node = graph.nodes.at(i);
        const qsizetype from = folded.size();
        const bool ascii = std::all_of(node.label.cbegin(), node.label.cend(),
                                       [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            for (const QChar c : node.label)
                folded.append(c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c);
        } else {
            folded.append(node.label.toLower());
        }
        keys.push_back({node.layer, from, folded.size() - from, i});
    }
    const QStringView all(folded);
    std::sort(keys.begin(), keys.end(), [all](const Key &a, const Key &b) {
        if (a.layer != b.layer)
            return a.layer < b.layer;
        const int c = all.sliced(a.from, a.length).compare(all.sliced(b.from, b.length));
        return c != 0 ? c < 0 : a.index < b.index;
    });
    std::vector<int> position(keys.size());
    for (size_t at = 0; at < keys.size(); ++at)
        position[size_t(keys[at].index)] = int(at);
    for (TopologyEdgeNodes &ends : graph.edgeNodes) {
        ends.source = ends.source < 0 ? -1 : position[size_t(ends.source)];
        ends.target = ends.target < 0 ? -1 : position[size_t(ends.target)];
    }
    // In place, a cycle of the permutation at a time: no second list of nodes to allocate.
    std::vector<bool> placed(keys.size(), false);
    for (size_t start = 0; start < keys.size(); ++start) {
        if (placed[start] || keys[start].index == qsizetype(start))
            continue;
        TopologyNode held = std::move(graph.nodes[qsizetype(start)]);
        size_t at = start;
        for (;;) {
            placed[at] = true;
            const size_t from = size_t(keys[at].index);
            if (from == start) {
                graph.nodes[qsizetype(at)] = std::move(held);
                break;
            }
            graph.nodes[qsizetype(at)] = std::move(graph.nodes[qsizetype(from)]);
            at = from;
        }
    }
}

TopologyNode resourceNode(const ResourceModel &resource, QList<TopologyChildService> services)
{
    TopologyNode node;
    node.id = resource.id;
    node.label = resource.name;
    node.kind = TopologyNodeKind::resource;
    node.type = resource.type;
    node.layer = layerForResourceType(resource.type);
    node.resourceId = resource.id;
    node.subtitle = resource.type;
    node.unhealthy = isTopologyResourceUnhealthy(resource);
    node.childServices = std::move(services);
    return node;
}

} // namespace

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
    BuildIndex index = indexLists(focusResourceId, relationships, resources);
    if (filter.nodeCategories.isEmpty() ||
        filter.nodeCategories.contains(TopologyResourceCategory::service))
        nestServices(index, relationships, resources);

    TopologyGraph graph;
    graph.nodes.reserve(resources.size() + providers.size());
    graph.edges.reserve(resources.size() + relationships.size());
    graph.edgeNodes.reserve(size_t(resources.size() + relationships.size()));
    // Each provider node's id and place, made once: every resource's edge to its provider names
    // it. Two providers of one id make one node.
    QHash<QString, int> providerNodeAt;
    std::vector<QString> providerNodeIds(size_t(providers.size()));
    const auto providerNodeId = [&](qsizetype i) -> const QString & {
        QString &id = providerNodeIds[size_t(i)];
        if (id.isNull())
            id = providerNodeIdFor(providers.at(i).id);
        return id;
    };
    const auto addProviderNode = [&](qsizetype i) {
        const QString &id = providerNodeId(i);
        if (const auto found = providerNodeAt.constFind(id); found != providerNodeAt.cend())
            return *found;
        const int at = int(graph.nodes.size());
        providerNodeAt.insert(id, at);
        graph.nodes.append(providerNode(providers.at(i)));
        return at;
    };
    // Each shown resource's node and provider, made in pieces, then placed in resource order
    // with the provider nodes as they are first named.
    const size_t count = size_t(resources.size());
    std::vector<std::optional<TopologyNode>> made(count);
    std::vector<qsizetype> providerOf(count, -1);
    inPieces(count, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const size_t c = size_t(index.canonical[i]);
            if (!index.included[c] || index.nested[c])
                continue;
            const ResourceModel &resource = resources.at(qsizetype(i));
            made[i] = resourceNode(resource, index.childServices[c]);
            providerOf[i] = providerById.value(resource.providerId, -1);
        }
    });
    // Per resource (by canonical index), its node's place before the sort; -1 for none.
    std::vector<int> nodeAt(count, -1);
    for (size_t i = 0; i < count; ++i) {
        if (!made[i])
            continue;
        const qsizetype provider = providerOf[i];
        const int providerAt = provider >= 0 ? addProviderNode(provider) : -1;
        const size_t c = size_t(index.canonical[i]);
        nodeAt[c] = int(graph.nodes.size());
        graph.nodes.append(std::move(*made[i]));
        if (provider >= 0) {
            graph.edges.append({resources.at(qsizetype(i)).id, providerNodeId(provider),
                                kProvidedBy});
            graph.edgeNodes.push_back({nodeAt[c], providerAt});
        }
    }

    for (qsizetype r = 0; r < relationships.size(); ++r) {
        const db::ResourceRelationship &row = relationships.at(r);
        const auto [source, target] = index.rowEnds[size_t(r)];
        if (!index.isIncludedResource(source) || !index.isIncludedResource(target))
            continue;
        // The host card already shows where a nested service runs.
        if (row.relationshipType == kRunsOn && index.nested[size_t(source)])
            continue;
        graph.edges.append({row.sourceId, row.targetId, row.relationshipType});
        graph.edgeNodes.push_back({nodeAt[size_t(source)], nodeAt[size_t(target)]});
    }

    if (!focusResourceId) {
        for (qsizetype i = 0; i < providers.size(); ++i)
            addProviderNode(i);
    }
    sortNodes(graph);
    if (index.ambiguousIds)
        graph.edgeNodes.clear();
    return graph;
}

} // namespace kestrune
