/*
 * Supplies the dashboard with its data and change notifications by filling a struct of functions
 * from the container. The data functions find their service, repository or client at each call,
 * while the listen functions return a handle that the caller keeps for as long as it wants
 * callbacks. listenSync and listenDaemon remember the last value they saw, so that unrelated
 * changes of the connection state are dropped. The finished struct is placed in one shared
 * instance, which the page reads through dashboardPageBackend.
 */
#include "modules/dashboard/dashboard_page_backend.h"

#include "core/auth/runtime_config_store.h"
#include "core/container/container.h"
#include "core/providers/kiosk_ui_providers.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/runtime_api_client.h"
#include "shared/pages/page_backend.h"

#include <vector>

namespace kestrune {

namespace {

// Built on first use; its functions are empty until setDashboardPageBackend assigns them.
DashboardPageBackend &storage()
{
    static DashboardPageBackend backend;
    return backend;
}

} // namespace

DashboardPageBackend DashboardPageBackend::fromContainer(Container &container)
{
    // Captured by value as a pointer in the lambdas below, so the container has to live longer
    // than any copy of the struct.
    Container *c = &container;
    DashboardPageBackend b;
    b.activeContext = page_backend::activeContext(c);
    b.ensureWidgets = [c](QString context) -> QCoro::Task<QList<DashboardWidget>> {
        auto service = c->read(dashboardLayoutServiceProvider);
        QList<DashboardWidget> widgets = co_await service->ensureWidgets(context);
        co_return widgets;
    };
    b.addWidget = [c](QString context, QString type) -> QCoro::Task<DashboardWidget> {
        auto service = c->read(dashboardLayoutServiceProvider);
        DashboardWidget widget = co_await service->addWidget(context, type);
        co_return widget;
    };
    b.removeWidget = [c](QString context, QString id) -> QCoro::Task<> {
        auto service = c->read(dashboardLayoutServiceProvider);
        co_await service->removeWidget(context, id);
    };
    b.reorder = [c](QString context, QStringList ids) -> QCoro::Task<> {
        auto service = c->read(dashboardLayoutServiceProvider);
        co_await service->reorder(context, ids);
    };
    b.loadProviders = [c]() -> QCoro::Task<QList<ProviderModel>> {
        auto repository = c->read(providerRepositoryProvider);
        QList<ProviderModel> providers = co_await repository->getAll();
        co_return providers;
    };
    b.loadResources = [c](std::optional<QString> context) -> QCoro::Task<QList<ResourceModel>> {
        auto repository = c->read(resourceRepositoryProvider);
        // An empty optional goes in where getAll takes a provider, which leaves the context as the
        // only value given.
        const std::optional<QString> everyProvider;
        QList<ResourceModel> resources = co_await repository->getAll(everyProvider, context);
        co_return resources;
    };
    b.loadOpenAlerts = [c](std::optional<QString> context, int limit) -> QCoro::Task<OpenAlerts> {
        auto repository = c->read(alertRepositoryProvider);
        OpenAlerts alerts = co_await repository->getOpen(context, limit);
        co_return alerts;
    };
    b.loadFavorites = [c](std::optional<QString> context) -> QCoro::Task<QList<FavoriteModel>> {
        auto repository = c->read(favoriteRepositoryProvider);
        QList<FavoriteModel> favorites = co_await repository->getAll(context);
        co_return favorites;
    };
    b.loadEvents = [c](int limit) -> QCoro::Task<QList<EventModel>> {
        auto repository = c->read(eventRepositoryProvider);
        const std::optional<QString> everyResource;
        QList<EventModel> events = co_await repository->getAll(limit, everyResource);
        co_return events;
    };
    b.upsertFavorite = [c](FavoriteModel favorite) -> QCoro::Task<> {
        auto repository = c->read(favoriteRepositoryProvider);
        co_await repository->upsert(favorite);
    };
    b.resourceIdsForArea = [c](QString areaId) -> QCoro::Task<QStringList> {
        auto repository = c->read(areaRepositoryProvider);
        QStringList ids = co_await repository->getResourceIdsForArea(areaId);
        co_return ids;
    };
    // Reads from the store on each call, not through runtimeConfigProvider, to which listenDaemon
    // subscribes.
    b.loadConfig = [c]() -> QCoro::Task<RuntimeConfig> {
        auto store = c->read(runtimeConfigStoreProvider);
        RuntimeConfig config = co_await store->load();
        co_return config;
    };
    b.listWorkflows = [c](RuntimeConfig config,
                          std::optional<QString> context) -> QCoro::Task<QList<Json>> {
        auto api = c->read(runtimeApiClientProvider);
        QList<Json> workflows = co_await api->listWorkflows(config, context);
        co_return workflows;
    };
    b.listRules = [c](RuntimeConfig config,
                      std::optional<QString> context) -> QCoro::Task<QList<Json>> {
        auto api = c->read(runtimeApiClientProvider);
        QList<Json> rules = co_await api->listRules(config, context);
        co_return rules;
    };
    b.connectionState = [c] { return c->read(runtimeConnectionProvider); };
    // The provider says whether configuration is hidden, so its value is inverted: hidden true
    // gives navigation false.
    b.settingsNavigationEnabled = [c] { return !c->read(kioskConfigurationHiddenProvider); };
    b.listenContext = PageChanges(c).activeContext().listen();
    // Kept apart from listenContext, so a changed connection state is not reported as a change of
    // context.
    b.listenShell = PageChanges(c)
                        .changes(runtimeConnectionProvider)
                        .changes(kioskConfigurationHiddenProvider)
                        .listen();
    b.listenSync = [c](std::function<void()> onSynced) -> std::shared_ptr<void> {
        // Starts from the present time of synchronisation, so one that ended before the
        // subscription is not reported. With 10:00 held, a state that still says 10:00 or has no
        // time is skipped, and 10:05 is stored and reported once. The value sits behind a shared
        // pointer because it must survive between calls, and a lambda that is not mutable cannot
        // change its own captures.
        auto last =
            std::make_shared<std::optional<DateTime>>(c->read(runtimeConnectionProvider).lastSync);
        // Returned as shared_ptr<void>, which hides the type but still destroys the vector
        // properly when the last holder lets go. The caller must therefore keep the result.
        auto subscriptions = std::make_shared<std::vector<Subscription>>();
        subscriptions->push_back(c->listen(runtimeConnectionProvider,
                                           [onSynced, last](const RuntimeConnectionState &state) {
                                               // Only a synchronisation that ended well sets a new
                                               // time.
                                               if (!state.lastSync || state.lastSync == *last)
                                                   return;
                                               *last = state.lastSync;
                                               // Called after the new time is stored, so a state
                                               // change caused by the callback itself is compared
                                               // with the current value.
                                               onSynced();
                                           }));
        return subscriptions;
    };
    b.listenDaemon = [c](std::function<void()> onChange) -> std::shared_ptr<void> {
        // Only the status is remembered, so a connection state that differs just in lastSync
        // causes no call.
        auto status =
            std::make_shared<RuntimeConnectionStatus>(c->read(runtimeConnectionProvider).status);
        auto subscriptions = std::make_shared<std::vector<Subscription>>();
        // Three sources share one callback, so a step that changes more than one of them can call
        // it several times. The receiver has to cope with repeated calls.
        subscriptions->push_back(c->listenChanges(runtimeConfigProvider, onChange));
        subscriptions->push_back(c->listenChanges(runtimeApiClientProvider, onChange));
        subscriptions->push_back(c->listen(runtimeConnectionProvider,
                                           [onChange, status](const RuntimeConnectionState &state) {
                                               if (state.status == *status)
                                                   return;
                                               *status = state.status;
                                               // Reports each move to a different status, a lost
                                               // connection as well as a new one.
                                               onChange();
                                           }));
        return subscriptions;
    };
    b.watchAreas = [c](std::function<void(QList<AreaModel>)> onAreas) -> std::shared_ptr<void> {
        auto watch = c->read(areaRepositoryProvider)->watchAll();
        watch->listen([onAreas](const QList<AreaModel> &areas) { onAreas(areas); });
        // Here the watch itself is the handle: holding it keeps the area updates coming, with no
        // separate list of subscriptions.
        return watch;
    };
    return b;
}

void setDashboardPageBackend(DashboardPageBackend backend)
{
    // Replaces the whole struct, so a test that wants to change one function passes a full copy
    // with that member altered.
    storage() = std::move(backend);
}

const DashboardPageBackend &dashboardPageBackend()
{
    // This is a reference to the shared instance, so a later setDashboardPageBackend also changes
    // what an earlier caller sees through it. Code that awaits should work on a copy.
    return storage();
}

} // namespace kestrune
