/*
 * Builds small topology inputs by hand and flattens a built graph into strings that a test can
 * compare. The builders fill in defaults that fit together, so homeSnapshot() names only what
 * differs between its entries. Nothing here needs a store or a daemon.
 */
#pragma once

#include "core/database/tables/resource_relationships_table.h"
#include "core/models/provider_model.h"
#include "core/models/resource_model.h"
#include "modules/resources/topology/topology_filters.h"
#include "modules/resources/topology/topology_graph.h"
#include "modules/resources/topology/topology_snapshot.h"

#include <QStringList>

namespace kestrune::test {

// The id doubles as external id and, when no name is given, as name. The default provider is the
// p1 that homeSnapshot() declares.
inline ResourceModel topologyResource(const QString &id, const QString &type,
                                      const QString &providerId = u"p1"_qs, QString name = {})
{
    ResourceModel r;
    r.id = id;
    r.providerId = providerId;
    r.externalId = id;
    r.contextId = u"personal"_qs;
    r.name = name.isEmpty() ? id : name;
    r.type = type;
    r.healthStatus = ResourceHealthStatus::healthy;
    return r;
}

inline ProviderModel topologyProvider(const QString &id, QString name = {},
                                      const QString &type = u"docker.engine"_qs)
{
    ProviderModel p;
    p.id = id;
    p.name = name.isEmpty() ? id : name;
    p.type = type;
    return p;
}

// Reads from source to target: with the default type, relationship(web, host) says that web runs
// on host.
inline db::ResourceRelationship relationship(const QString &source, const QString &target,
                                             const QString &type = u"runs_on"_qs)
{
    return {source, target, type};
}

// Keeps the graph's own order, so comparing against a fixed list checks the order too.
inline QStringList nodeIds(const TopologyGraph &graph)
{
    QStringList ids;
    for (const TopologyNode &node : graph.nodes)
        ids.append(node.id);
    return ids;
}

/// "source>target:type" per edge, in order.
inline QStringList edgeTexts(const TopologyGraph &graph)
{
    QStringList texts;
    // An edge from web to host of type runs_on becomes "web>host:runs_on".
    for (const TopologyEdge &edge : graph.edges)
        texts.append(edge.sourceId + u'>' + edge.targetId + u':' + edge.relationshipType);
    return texts;
}

/// A docker provider with a host running two containers, and a router.
inline TopologySnapshot homeSnapshot()
{
    TopologySnapshot s;
    s.providers = {topologyProvider(u"p1"_qs, u"Docker"_qs)};
    s.resources = {
        topologyResource(u"router"_qs, u"network.router"_qs),
        topologyResource(u"host"_qs, u"network.host"_qs),
        topologyResource(u"web"_qs, u"container"_qs),
        topologyResource(u"db"_qs, u"container"_qs),
    };
    // Both containers point at the host and the host at the router, which puts the router two
    // relationships away from either container.
    s.relationships = {relationship(u"host"_qs, u"router"_qs, u"routed_via"_qs),
                       relationship(u"web"_qs, u"host"_qs), relationship(u"db"_qs, u"host"_qs)};
    return s;
}

} // namespace kestrune::test

// Lets a QVariant hold the category, as a test data column needs. The macro specialises a Qt
// template, so it stands outside the namespace.
Q_DECLARE_METATYPE(kestrune::TopologyResourceCategory)
