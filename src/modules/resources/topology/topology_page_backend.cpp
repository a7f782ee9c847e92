/*
 * Connects the topology page to the state container through a bundle of callbacks, and holds one
 * such bundle for the whole process. It is built from a container, stored with
 * setTopologyPageBackend, and copied by a page controller when that is constructed. Snapshots read
 * through it may still name resources that were not loaded, which keepLoadedRelationships trims
 * afterwards.
 */
#include "modules/resources/topology/topology_page_backend.h"

#include "core/auth/runtime_config_store.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/services/active_context.h"
#include "core/session/runtime_connection_notifier.h"
#include "shared/pages/page_backend.h"

#include <QSet>

namespace kestrune {

namespace {

TopologyPageBackend &storage()
{
    static TopologyPageBackend backend;
    return backend;
}

} // namespace

TopologyPageBackend TopologyPageBackend::fromContainer(Container &container)
{
    // The closures below hold this raw pointer, so the container must outlive the backend and its
    // copies.
    Container *c = &container;
    TopologyPageBackend b;
    b.activeContext = page_backend::activeContext(c);
    // c sits in the closure, not in the coroutine frame: the caller holds the std::function until
    // the coroutine ends, as loadFlow does with its own backend copy.
    b.loadSnapshot = [c](QString activeContext) -> QCoro::Task<TopologySnapshot> {
        auto database = c->read(appDatabaseProvider);
        auto resources = c->read(resourceRepositoryProvider);
        auto providers = c->read(providerRepositoryProvider);
        const std::optional<QString> everyProvider;
        const std::optional<QString> context = filterContextId(activeContext);
        // Both reads are under way before the snapshot waits for them.
        QCoro::Task<QList<ResourceModel>> pendingResources =
            resources->getAll(everyProvider, context);
        QCoro::Task<QList<ProviderModel>> pendingProviders = providers->getAll();
        TopologySnapshot snapshot = co_await loadTopologySnapshot(
            database, std::move(pendingProviders), std::move(pendingResources));
        co_return snapshot;
    };
    b.loadConfig = [c]() -> QCoro::Task<RuntimeConfig> {
        auto store = c->read(runtimeConfigStoreProvider);
        co_return co_await store->load();
    };
    b.sync = [c](RuntimeConfig config) -> QCoro::Task<> {
        auto notifier = c->notifier(runtimeConnectionProvider);
        co_await notifier->sync(config);
    };
    b.listen = PageChanges(c).activeContext().listen();
    b.listenSignOut = [c](std::function<void()> gone) -> std::shared_ptr<void> {
        return std::make_shared<Subscription>(
            c->listen(activeUserIdProvider, [gone](const std::optional<QString> &user) {
                // A change straight from one user to another does not call gone.
                if (!user)
                    gone();
            }));
    };
    return b;
}

void setTopologyPageBackend(TopologyPageBackend backend)
{
    // Controllers already constructed go on with the copy they took.
    storage() = std::move(backend);
}

const TopologyPageBackend &topologyPageBackend()
{
    return storage();
}

TopologySnapshot keepLoadedRelationships(TopologySnapshot snapshot)
{
    QSet<QString> loaded;
    loaded.reserve(snapshot.resources.size());
    for (const ResourceModel &resource : std::as_const(snapshot.resources))
        loaded.insert(resource.id);
    // With resources a and b loaded, a row from a to b stays and a row from a to c goes; with no
    // resources loaded, no row stays.
    snapshot.relationships.removeIf([&](const db::ResourceRelationship &row) {
        return !loaded.contains(row.sourceId) || !loaded.contains(row.targetId);
    });
    return snapshot;
}

} // namespace kestrune
