/*
 * Narrows a topology snapshot to what the user's filter admits and derives the choices the filter
 * offers. Filtering goes in a fixed order: resources are picked first, hosts are restored for a
 * services-only filter, and relationships come last because they depend on the final set of ids.
 * The category and host tests work on the resource type string alone.
 */
#include "modules/resources/topology/topology_filters.h"

#include <QHash>

#include <algorithm>

namespace kestrune {

TopologyResourceCategory topologyResourceCategory(const QString &resourceType)
{
    if (resourceType == u"network.service" || resourceType == u"network.application")
        return TopologyResourceCategory::service;
    return TopologyResourceCategory::node;
}

// Narrower than the node category: a subnet or a container is a node, yet not a host, so a
// services-only filter does not bring it back.
bool isTopologyHostType(const QString &resourceType)
{
    return resourceType == u"network.host" || resourceType == u"network.gateway" ||
           resourceType == u"network.router" || resourceType == u"network.switch";
}

bool TopologyFilterState::isActive() const
{
    return !providerIds.isEmpty() || !resourceTypes.isEmpty() || !nodeCategories.isEmpty();
}

// An absent argument keeps the old set, while an empty set lifts that restriction; passing one for
// the other changes the result.
TopologyFilterState
TopologyFilterState::copyWith(std::optional<QSet<QString>> newProviderIds,
                              std::optional<QSet<QString>> newResourceTypes,
                              std::optional<QSet<TopologyResourceCategory>> newNodeCategories) const
{
    TopologyFilterState copy = *this;
    if (newProviderIds)
        copy.providerIds = std::move(*newProviderIds);
    if (newResourceTypes)
        copy.resourceTypes = std::move(*newResourceTypes);
    if (newNodeCategories)
        copy.nodeCategories = std::move(*newNodeCategories);
    return copy;
}

FilteredTopologyData applyTopologyFilters(const TopologyFilterState &filter,
                                          const QList<db::ResourceRelationship> &relationships,
                                          const QList<ResourceModel> &resources)
{
    // Without a filter the lists pass through untouched, including relationships whose ends are
    // not among the resources. The filtered path drops such rows.
    if (!filter.isActive())
        return {resources, relationships};

    FilteredTopologyData result;
    QSet<QString> remaining;
    // A resource must pass every non-empty set but match only one entry of each: providers A and B
    // with type "network.host" keep the hosts of either provider.
    for (const ResourceModel &resource : resources) {
        if (!filter.nodeCategories.isEmpty() &&
            !filter.nodeCategories.contains(topologyResourceCategory(resource.type)))
            continue;
        if (!filter.providerIds.isEmpty() && !filter.providerIds.contains(resource.providerId))
            continue;
        if (!filter.resourceTypes.isEmpty() && !filter.resourceTypes.contains(resource.type))
            continue;
        result.resources.append(resource);
        remaining.insert(resource.id);
    }

    // Services alone: bring back the hosts they run on, whatever the other sets say.
    if (filter.nodeCategories.size() == 1 &&
        filter.nodeCategories.contains(TopologyResourceCategory::service)) {
        QHash<QString, qsizetype> allById;
        // Holds positions in the unfiltered list, since the wanted hosts were left out of the
        // result. Should an id occur twice, the later entry wins.
        for (qsizetype i = 0; i < resources.size(); ++i)
            allById.insert(resources.at(i).id, i);
        // The row points from what runs to what carries it. With a service s kept and a row s
        // runs_on h, host h is appended after the resources already picked.
        for (const db::ResourceRelationship &row : relationships) {
            if (row.relationshipType != u"runs_on" || !remaining.contains(row.sourceId))
                continue;
            const auto target = allById.constFind(row.targetId);
            // Skips a target that is not in the snapshot, and one already present, so two services
            // on one host add it only once.
            if (target == allById.constEnd() || remaining.contains(row.targetId))
                continue;
            const ResourceModel &host = resources.at(*target);
            if (!isTopologyHostType(host.type))
                continue;
            result.resources.append(host);
            remaining.insert(host.id);
        }
    }

    // Must follow the restoring of hosts, or the runs_on rows that tie services to them would be
    // lost. Both ends have to remain.
    for (const db::ResourceRelationship &row : relationships) {
        if (remaining.contains(row.sourceId) && remaining.contains(row.targetId))
            result.relationships.append(row);
    }
    return result;
}

TopologyFilterOptions topologyFilterOptions(const QList<ProviderModel> &providers,
                                            const QList<ResourceModel> &resources)
{
    TopologyFilterOptions options;
    options.providers = providers;
    // Stable, so providers of the same name keep their input order.
    std::stable_sort(
        options.providers.begin(), options.providers.end(),
        [](const ProviderModel &a, const ProviderModel &b) { return a.name < b.name; });

    QSet<QString> types;
    for (const ResourceModel &resource : resources) {
        types.insert(resource.type);
        const TopologyResourceCategory category = topologyResourceCategory(resource.type);
        if (!options.categories.contains(category))
            options.categories.append(category);
    }
    options.resourceTypes = QStringList(types.cbegin(), types.cend());
    // The set yields its entries in no dependable order; sorting gives the same types the same
    // list, which matters because the options are compared by value.
    std::sort(options.resourceTypes.begin(), options.resourceTypes.end());
    return options;
}

// Labels are for display and not unique: "network.switch" and "switch" both read "Switch", so a
// label cannot be turned back into a type.
QString resourceTypeLabel(const QString &resourceType)
{
    static const QHash<QString, QString> labels = {
        {u"network.subnet"_qs, u"Subnet"_qs},
        {u"network.gateway"_qs, u"Gateway"_qs},
        {u"network.router"_qs, u"Router"_qs},
        {u"network.switch"_qs, u"Switch"_qs},
        {u"network.host"_qs, u"Host"_qs},
        {u"network.service"_qs, u"Service"_qs},
        {u"network.application"_qs, u"Application"_qs},
        {u"container"_qs, u"Container"_qs},
        {u"camera"_qs, u"Camera"_qs},
        {u"light"_qs, u"Light"_qs},
        {u"switch"_qs, u"Switch"_qs},
        {u"sensor"_qs, u"Sensor"_qs},
    };
    return labels.value(resourceType, resourceType);
}

} // namespace kestrune
