#pragma once

#include "core/database/tables/resource_relationships_table.h"
#include "core/models/provider_model.h"
#include "core/models/resource_model.h"

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kestrune {

/// Infrastructure nodes versus the services and applications that run on them.
enum class TopologyResourceCategory {
    node,
    service,
};

inline size_t qHash(TopologyResourceCategory category, size_t seed = 0) noexcept
{
    return ::qHash(int(category), seed);
}

/// `service` for "network.service" and "network.application", `node` for every other type.
TopologyResourceCategory topologyResourceCategory(const QString &resourceType);

/// The user's narrowing of the topology; an empty set places no restriction.
struct TopologyFilterState
{
    QSet<QString> providerIds;
    QSet<QString> resourceTypes;
    QSet<TopologyResourceCategory> nodeCategories;

    bool isActive() const;
    /// A new state in which each given set replaces the old one.
    TopologyFilterState
    copyWith(std::optional<QSet<QString>> providerIds = std::nullopt,
             std::optional<QSet<QString>> resourceTypes = std::nullopt,
             std::optional<QSet<TopologyResourceCategory>> nodeCategories = std::nullopt) const;

    bool operator==(const TopologyFilterState &) const = default;
};

/// What is left of the snapshot after the filters, in input order.
struct FilteredTopologyData
{
    QList<ResourceModel> resources;
    QList<db::ResourceRelationship> relationships;
};

/// The choices of the filter bar, taken from the unfiltered lists so they never shrink.
struct TopologyFilterOptions
{
    /// Sorted by name (plain character codes: upper case first).
    QList<ProviderModel> providers;
    /// Distinct resource types, sorted the same way.
    QStringList resourceTypes;
    /// Categories present, in order of first occurrence.
    QList<TopologyResourceCategory> categories;

    bool operator==(const TopologyFilterOptions &) const = default;
};

/// Keeps the resources that pass every non-empty set and the relationships between them. A
/// filter of services alone brings back the hosts they run on, so they can be nested there.
FilteredTopologyData applyTopologyFilters(const TopologyFilterState &filter,
                                          const QList<db::ResourceRelationship> &relationships,
                                          const QList<ResourceModel> &resources);

TopologyFilterOptions topologyFilterOptions(const QList<ProviderModel> &providers,
                                            const QList<ResourceModel> &resources);

/// The display name of a resource type ("network.host" is "Host"); unknown types unchanged.
QString resourceTypeLabel(const QString &resourceType);

/// Whether a resource of this type can carry nested services.
bool isTopologyHostType(const QString &resourceType);

} // namespace kestrune
