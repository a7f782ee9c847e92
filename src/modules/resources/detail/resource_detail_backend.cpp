/*
 * Fills a struct of callables through which the resource detail controllers reach repositories,
 * the runtime connection, the camera player and the desktop. Many entries bind a container pointer
 * to one of the free coroutines above fromContainer(), which typically looks up its provider when
 * it runs and awaits a call on it; short synchronous reads are lambdas. setResourceDetailBackend()
 * stores the finished struct for the process and resourceDetailBackend() hands it out, so the set
 * has to come before a controller that takes the default backend is built.
 */
#include "modules/resources/detail/resource_detail_backend.h"

#include "core/auth/runtime_config_store.h"
#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/media/kestrune_camera_player.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_api_client.h"
#include "core/services/shell_title_override.h"
#include "core/storage/app_files.h"
#include "modules/providers/tuya_camera_reauth.h"
#include "shared/pages/page_backend.h"

#include <QDesktopServices>

namespace kestrune {

namespace {

ResourceDetailBackend &storage()
{
    // Built on first use, so static initialization order does not matter; until something is
    // stored it is a default-constructed backend.
    static ResourceDetailBackend backend;
    return backend;
}

// Free coroutines with their arguments by value: a capturing coroutine lambda would read its
// captures from the closure, which the caller's std::function may outlive.
QCoro::Task<RuntimeConfig> loadConfig(Container *c)
{
    const auto store = c->read(runtimeConfigStoreProvider);
    co_return co_await store->load();
}

QCoro::Task<> sync(Container *c, RuntimeConfig config)
{
    const auto notifier = c->notifier(runtimeConnectionProvider);
    co_await notifier->sync(config);
}

QCoro::Task<std::optional<ResourceModel>> resourceById(Container *c, QString id)
{
    const auto repository = c->read(resourceRepositoryProvider);
    co_return co_await repository->getById(id);
}

QCoro::Task<Json> executeAction(Container *c, QString resourceId, QString action, Json params)
{
    const auto notifier = c->notifier(runtimeConnectionProvider);
    // The order changes here: callers pass the resource id first, the notifier takes the action
    // first. Both are strings, so a swap would still compile.
    co_return co_await notifier->executeAction(action, resourceId, params);
}

QCoro::Task<> insertEvent(Container *c, EventModel event)
{
    const auto repository = c->read(eventRepositoryProvider);
    co_await repository->insert(event);
}

QCoro::Task<QList<AreaModel>> loadAreas(Container *c)
{
    const auto repository = c->read(areaRepositoryProvider);
    co_return co_await repository->getAll();
}

QCoro::Task<QStringList> areaIdsForResource(Container *c, QString resourceId)
{
    const auto repository = c->read(areaRepositoryProvider);
    co_return co_await repository->getAreaIdsForResource(resourceId);
}

QCoro::Task<> assignResource(Container *c, QString areaId, QString resourceId)
{
    const auto repository = c->read(areaRepositoryProvider);
    // Area first, then resource, both plain strings; the binding and the areas panel's toggle()
    // keep this order.
    co_await repository->assignResource(areaId, resourceId);
}

QCoro::Task<> unassignResource(Container *c, QString areaId, QString resourceId)
{
    const auto repository = c->read(areaRepositoryProvider);
    co_await repository->unassignResource(areaId, resourceId);
}

QCoro::Task<QStringList> relationshipTargets(Container *c, QString resourceId)
{
    // The local pointer keeps the database, and with it the table reference, alive while the
    // select is waiting.
    const std::shared_ptr<AppDatabase> database = c->read(appDatabaseProvider);
    const auto &table = database->resourceRelationships();
    // The key is (source, target, type): without an order the index would sort by target.
    const sql::SelectOptions options{.where = table.sourceId.equals(resourceId),
                                     .orderBy = {sql::OrderingTerm{QStringLiteral("rowid")}}};
    const QList<db::ResourceRelationship> rows = co_await database->select(table, options);
    QStringList targets;
    targets.reserve(rows.size());
    // The type is part of the key, so a target linked by two types comes twice; nothing here
    // removes the repeat.
    for (const db::ResourceRelationship &row : rows)
        targets << row.targetId;
    co_return targets;
}

QCoro::Task<QStringList> resourceImpact(Container *c, RuntimeConfig config, QString resourceId)
{
    // The config is the caller's; it is not reloaded here, so an older one is used as it is.
    const auto api = c->read(runtimeApiClientProvider);
    co_return co_await api->getResourceImpact(config, resourceId);
}

QCoro::Task<QList<ResourceControlModel>> resourceControls(Container *c, RuntimeConfig config,
                                                          QString resourceId)
{
    const auto api = c->read(runtimeApiClientProvider);
    co_return co_await api->getResourceControls(config, resourceId);
}

QCoro::Task<> ensureRuntimeStarted(Container *c)
{
    const auto launcher = c->read(embeddedRuntimeLauncherProvider);
    co_await launcher->ensureStarted();
}

QCoro::Task<> syncIfConfigured(Container *c, std::optional<QString> userId)
{
    const auto notifier = c->notifier(runtimeConnectionProvider);
    co_await notifier->syncIfConfigured(userId);
}

QCoro::Task<bool> reconnectTuya(Container *c, QQuickItem *context)
{
    co_return co_await reconnectTuyaViaQr(context, *c);
}

QCoro::Task<QList<EventModel>> resourceEvents(Container *c, int limit, QString resourceId)
{
    const auto repository = c->read(eventRepositoryProvider);
    co_return co_await repository->getAll(limit, resourceId);
}

QCoro::Task<QString> cameraCacheRoot()
{
    // Needs no container, which is why the entry below takes it as a plain function.
    co_return co_await AppFiles::kestruneSupportPath(QStringLiteral("camera-timeline"));
}

} // namespace

// Each call reads the entry anew, so a change of user (another database) is followed.
ResourceDetailBackend ResourceDetailBackend::fromContainer(Container &container)
{
    // The entries hold this bare pointer, so the container must outlive the backend and its
    // copies.
    Container *c = &container;
    using namespace std::placeholders;
    ResourceDetailBackend b;
    // The kestrune:: prefix is needed: inside this member function a bare loadConfig names the
    // struct's own field and hides the free function. bind copies the pointer and leaves _1 to _3
    // for the caller's arguments.
    b.loadConfig = std::bind(&kestrune::loadConfig, c);
    b.sync = std::bind(&kestrune::sync, c, _1);
    b.resourceById = std::bind(&kestrune::resourceById, c, _1);
    b.executeAction = std::bind(&kestrune::executeAction, c, _1, _2, _3);
    b.insertEvent = std::bind(&kestrune::insertEvent, c, _1);
    b.activeContext = page_backend::activeContext(c);
    // Read at the moment of the call, so the answer is current and not a snapshot from setup.
    b.connectionStatus = [c] { return c->read(runtimeConnectionProvider).status; };
    b.listenConnection = PageChanges(c).values(runtimeConnectionProvider).listen();
    b.shellTitle = [c] { return c->read(shellTitleOverrideProvider); };
    b.setShellTitle = [c](std::optional<QString> title) {
        c->notifier(shellTitleOverrideProvider)->set(std::move(title));
    };
    b.loadAreas = std::bind(&kestrune::loadAreas, c);
    b.areaIdsForResource = std::bind(&kestrune::areaIdsForResource, c, _1);
    b.assignResource = std::bind(&kestrune::assignResource, c, _1, _2);
    b.unassignResource = std::bind(&kestrune::unassignResource, c, _1, _2);
    b.relationshipTargets = std::bind(&kestrune::relationshipTargets, c, _1);
    b.resourceImpact = std::bind(&kestrune::resourceImpact, c, _1, _2);
    b.resourceControls = std::bind(&kestrune::resourceControls, c, _1, _2);
    b.openUrl = [](QUrl url) { return QDesktopServices::openUrl(url); };
    b.connectionMessage = [c] { return c->read(runtimeConnectionProvider).message; };
    b.ensureRuntimeStarted = std::bind(&kestrune::ensureRuntimeStarted, c);
    b.syncIfConfigured = std::bind(&kestrune::syncIfConfigured, c, _1);
    b.activeUserId = [c] { return c->read(activeUserIdProvider); };
    b.reconnectTuya = std::bind(&kestrune::reconnectTuya, c, _1);
    b.resourceEvents = std::bind(&kestrune::resourceEvents, c, _1, _2);
    // Asked for on use, so building the backend does not itself call instance().
    b.cameraPlayer = [] { return KestruneCameraPlayer::instance(); };
    b.cameraCacheRoot = &kestrune::cameraCacheRoot;
    // Made once per backend built here, not once per use.
    b.mediaClient = createHttpClient();
    return b;
}

void setResourceDetailBackend(ResourceDetailBackend backend)
{
    // Replaces the whole struct. A controller that copied the earlier one keeps using it.
    storage() = std::move(backend);
}

const ResourceDetailBackend &resourceDetailBackend()
{
    // A reference to the stored object itself, so a later set changes what it shows; take a copy
    // to hold on to one state.
    return storage();
}

} // namespace kestrune
