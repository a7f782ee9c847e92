#pragma once

#include "core/database/tables/resource_relationships_table.h"
#include "core/models/provider_model.h"
#include "core/models/resource_model.h"

#include <QList>

#include <QCoro/QCoroTask>

#include <memory>

namespace kestrune {

class AppDatabase;

/// What the topology is drawn from: the store's lists as one page load read them.
struct TopologySnapshot
{
    QList<ResourceModel> resources;
    QList<db::ResourceRelationship> relationships;
    QList<ProviderModel> providers;

    bool operator==(const TopologySnapshot &) const = default;
};

/// Waits for the pending resources and providers (started by the caller) together with every
/// relationship row of the store, in store order. A failure of any of the three fails the load.
QCoro::Task<TopologySnapshot> loadTopologySnapshot(std::shared_ptr<AppDatabase> database,
                                                   QCoro::Task<QList<ProviderModel>> providers,
                                                   QCoro::Task<QList<ResourceModel>> resources);

} // namespace kestrune
