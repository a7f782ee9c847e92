#include "modules/resources/topology/topology_snapshot.h"

#include "core/database/app_database.h"

namespace kestrune {

QCoro::Task<TopologySnapshot> loadTopologySnapshot(std::shared_ptr<AppDatabase> database,
                                                   QCoro::Task<QList<ProviderModel>> providers,
                                                   QCoro::Task<QList<ResourceModel>> resources)
{
    // All three are under way before the first wait.
    QCoro::Task<QList<db::ResourceRelationship>> relationships =
        database->select(database->resourceRelationships());
    TopologySnapshot snapshot;
    snapshot.resources = co_await std::move(resources);
    snapshot.relationships = co_await std::move(relationships);
    snapshot.providers = co_await std::move(providers);
    co_return snapshot;
}

} // namespace kestrune
