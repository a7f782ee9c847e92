/*
 * Builds the set of callable entries through which the resources and areas pages reach the store,
 * and holds the one set in use. The container version binds free coroutines to the container, and
 * these look up their repository, database or notifier when called. The version over fixed
 * repositories captures them and gives the session entries constant answers. setResourcesBackend()
 * has to run before a list controller is built, because the controller copies the set and does not
 * follow a later replacement.
 */
#include "modules/resources/resources_backend.h"

#include "core/auth/runtime_config_store.h"
#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/runtime_api_client.h"
#include "core/services/active_context.h"
#include "core/session/runtime_connection_notifier.h"
#include "shared/pages/page_backend.h"

namespace kestrune {

namespace {

// Free coroutines with their arguments by value: a capturing coroutine lambda would read its
// captures from the closure, which the caller's std::function may outlive or not.
QCoro::Task<QList<ResourceModel>> loadResources(Container *c, std::optional<QString> contextId)
{
    // A local of the coroutine, so it is held in the frame until getAll() has finished.
    const auto repo = c->read(resourceRepositoryProvider);
    // Left empty, so only the context narrows the list.
    const std::optional<QString> provider;
    co_return co_await repo->getAll(provider, contextId);
}

QCoro::Task<ResourceListHead> loadFirstResources(Container *c, std::optional<QString> contextId,
                                                 QStringList rankedTypes, int limit)
{
    // Asks the database itself, not the repository, for at most `limit` rows; the list controller
    // starts this before the whole read so that it is answered first.
    co_return co_await readResourceListHead(c->read(appDatabaseProvider), contextId, rankedTypes,
                                            limit);
}

QCoro::Task<QList<ResourceModel>> resourcesByIds(Container *c, QStringList ids)
{
    const auto repo = c->read(resourceRepositoryProvider);
    co_return co_await repo->getByIds(ids);
}

QCoro::Task<QStringList> resourceIdsForArea(Container *c, QString areaId)
{
    const auto repo = c->read(areaRepositoryProvider);
    co_return co_await repo->getResourceIdsForArea(areaId);
}

QCoro::Task<std::optional<AreaModel>> areaById(Container *c, QString areaId)
{
    const auto repo = c->read(areaRepositoryProvider);
    co_return co_await repo->getById(areaId);
}

QCoro::Task<> upsertArea(Container *c, AreaModel area)
{
    const auto repo = c->read(areaRepositoryProvider);
    co_await repo->upsert(area);
}

QCoro::Task<> removeArea(Container *c, QString areaId)
{
    const auto repo = c->read(areaRepositoryProvider);
    co_await repo->remove(areaId);
}

QCoro::Task<> unassignResource(Container *c, QString areaId, QString resourceId)
{
    const auto repo = c->read(areaRepositoryProvider);
    co_await repo->unassignResource(areaId, resourceId);
}

QCoro::Task<> setActiveContext(Container *c, QString context)
{
    const auto notifier = c->notifier(activeContextProvider);
    // The list controller does not reload after this call; the new scope comes back to it through
    // `listen`.
    co_await notifier->set(context);
}

QCoro::Task<> syncIfConfigured(Container *c)
{
    const auto store = c->read(runtimeConfigStoreProvider);
    const RuntimeConfig config = co_await store->load();
    // Without a configured connection the notifier is not touched, so the connection state stays
    // as it was.
    if (!config.isConfigured())
        co_return;
    // The notifier is read after the await: the user (and so the store) may have changed.
    const auto notifier = c->notifier(runtimeConnectionProvider);
    co_await notifier->sync(config);
}

ResourcesBackend &storage()
{
    // Built on the first call with every entry empty. Calling an empty std::function throws
    // std::bad_function_call, which is why the list controller tests an entry such as
    // loadResources before it uses it.
    static ResourcesBackend backend;
    return backend;
}

} // namespace

// Each call reads the entry anew, so a change of user (another database) is followed.
namespace {

QCoro::Task<RuntimeConfig> loadRuntimeConfig(Container *c)
{
    const auto store = c->read(runtimeConfigStoreProvider);
    co_return co_await store->load();
}

// Unlike syncIfConfigured(), this takes the configuration from the caller and does not test
// isConfigured().
QCoro::Task<> syncWithConfig(Container *c, RuntimeConfig config)
{
    const auto notifier = c->notifier(runtimeConnectionProvider);
    co_await notifier->sync(config);
}

QCoro::Task<std::optional<ResourceModel>> resourceById(Container *c, QString id)
{
    const auto repository = c->read(resourceRepositoryProvider);
    co_return co_await repository->getById(id);
}

} // namespace

ResourcesBackend ResourcesBackend::fromContainer(Container &container)
{
    // Every entry keeps this raw pointer, so the container must outlive the returned backend, its
    // copies and the tasks they started.
    Container *c = &container;
    using namespace std::placeholders;
    ResourcesBackend b;
    // The qualified name selects the free function; plain loadResources would find the member of
    // the same name here.
    b.loadResources = std::bind(&kestrune::loadResources, c, _1);
    b.loadFirstResources = std::bind(&kestrune::loadFirstResources, c, _1, _2, _3);
    b.resourcesByIds = std::bind(&kestrune::resourcesByIds, c, _1);
    b.resourceIdsForArea = std::bind(&kestrune::resourceIdsForArea, c, _1);
    b.areaById = std::bind(&kestrune::areaById, c, _1);
    b.upsertArea = std::bind(&kestrune::upsertArea, c, _1);
    b.removeArea = std::bind(&kestrune::removeArea, c, _1);
    b.unassignResource = std::bind(&kestrune::unassignResource, c, _1, _2);
    b.watchAreas = [c] { return c->read(areaRepositoryProvider)->watchAllForRollups(); };
    b.activeContext = page_backend::activeContext(c);
    b.setActiveContext = std::bind(&kestrune::setActiveContext, c, _1);
    b.connecting = [c] {
        return c->read(runtimeConnectionProvider).status == RuntimeConnectionStatus::connecting;
    };
    b.sync = std::bind(&kestrune::syncIfConfigured, c);
    // The repository providers are followed too, because a change of user makes a list that was
    // already read belong to another store.
    b.listen = PageChanges(c)
                   .activeContext()
                   .values(runtimeConnectionProvider)
                   .changes(resourceRepositoryProvider)
                   .changes(areaRepositoryProvider)
                   .listen();
    b.loadConfig = std::bind(&kestrune::loadRuntimeConfig, c);
    b.apiClient = [c] { return c->read(runtimeApiClientProvider); };
    b.syncWith = std::bind(&kestrune::syncWithConfig, c, _1);
    b.resourceById = std::bind(&kestrune::resourceById, c, _1);
    return b;
}

ResourcesBackend ResourcesBackend::fromRepositories(std::shared_ptr<ResourceRepository> resources,
                                                    std::shared_ptr<AreaRepository> areas)
{
    // Plain lambdas returning the repositories' own tasks: nothing is read from a closure
    // after the first suspension.
    ResourcesBackend b;
    // The captured shared pointers keep both repositories alive as long as any copy of the
    // backend. loadFirstResources stays empty, so the list controller goes straight to the whole
    // read.
    b.loadResources = [resources](std::optional<QString> contextId) {
        return resources->getAll(std::nullopt, contextId);
    };
    b.resourcesByIds = [resources](QStringList ids) { return resources->getByIds(ids); };
    b.resourceIdsForArea = [areas](QString id) { return areas->getResourceIdsForArea(id); };
    b.areaById = [areas](QString id) { return areas->getById(id); };
    b.upsertArea = [areas](AreaModel area) { return areas->upsert(area); };
    b.removeArea = [areas](QString id) { return areas->remove(id); };
    b.unassignResource = [areas](QString areaId, QString resourceId) {
        return areas->unassignResource(areaId, resourceId);
    };
    b.watchAreas = [areas] { return areas->watchAllForRollups(); };
    b.activeContext = [] { return QStringLiteral("all"); };
    // Being a coroutine lambda is no problem here, as it captures nothing. The requested scope is
    // dropped and activeContext() stays "all".
    b.setActiveContext = [](QString) -> QCoro::Task<> { co_return; };
    b.connecting = [] { return false; };
    b.sync = []() -> QCoro::Task<> { co_return; };
    // Drops the callback and returns null. The list controller then stores a placeholder object,
    // so it does not ask again on each load.
    b.listen = [](std::function<void()>) { return std::shared_ptr<void>(); };
    return b;
}

void setResourcesBackend(ResourcesBackend backend)
{
    // Assigned without a lock, so no other thread may be reading the backend meanwhile.
    storage() = std::move(backend);
}

const ResourcesBackend &resourcesBackend()
{
    return storage();
}

} // namespace kestrune
