/*
 * Connects the alerts page to the state container and holds the one backend that pages take by
 * default. Each member is a small closure that looks up its provider when called, so it works with
 * whatever repository, store or client the container gives at that moment.
 */
#include "modules/alerts/alerts_page_backend.h"

#include "core/auth/runtime_config_store.h"
#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/runtime_api_client.h"
#include "core/services/alert_contexts.h"
#include "core/session/runtime_connection_notifier.h"
#include "shared/pages/page_backend.h"

namespace kestrune {

namespace {

AlertsPageBackend &storage()
{
    // Built on first use; until setAlertsPageBackend() runs, its functions are empty.
    static AlertsPageBackend backend;
    return backend;
}

} // namespace

AlertsPageBackend AlertsPageBackend::fromContainer(Container &container)
{
    // The closures keep this bare pointer, so the container must outlive the backend and every
    // copy of it.
    Container *c = &container;
    AlertsPageBackend b;
    b.loadAlerts = [c]() -> QCoro::Task<QList<AlertModel>> {
        // The captured pointer is used before the first co_await; a lambda's captures live in the
        // closure, not in the coroutine frame, so later steps rely on locals alone.
        auto repository = c->read(alertRepositoryProvider);
        // No context is named here; the controller filters by visibleContexts afterwards.
        const std::optional<QString> everyContext;
        QList<AlertModel> alerts = co_await repository->getAll(everyContext);
        co_return alerts;
    };
    b.visibleContexts = [c] { return c->read(alertVisibilityContextsProvider); };
    b.loadConfig = [c]() -> QCoro::Task<RuntimeConfig> {
        auto store = c->read(runtimeConfigStoreProvider);
        co_return co_await store->load();
    };
    b.sync = [c](RuntimeConfig config) -> QCoro::Task<> {
        auto notifier = c->notifier(runtimeConnectionProvider);
        co_await notifier->sync(config);
    };
    b.acknowledge = [c](RuntimeConfig config, QString id) -> QCoro::Task<> {
        auto api = c->read(runtimeApiClientProvider);
        co_await api->acknowledgeAlert(config, id);
    };
    b.setPriority = [c](RuntimeConfig config, QString id, QString priority) -> QCoro::Task<> {
        auto api = c->read(runtimeApiClientProvider);
        co_await api->setAlertPriority(config, id, priority);
    };
    b.suppress = [c](RuntimeConfig config, QString id, bool indefinite,
                     std::optional<DateTime> until) -> QCoro::Task<> {
        auto api = c->read(runtimeApiClientProvider);
        co_await api->suppressAlert(config, id, indefinite, until);
    };
    b.listen = PageChanges(c)
                   .values(alertVisibilityContextsProvider)
                   .changes(alertRepositoryProvider)
                   .listen();
    return b;
}

void setAlertsPageBackend(AlertsPageBackend backend)
{
    // Controllers copy the backend when they are built, so this reaches only those created later.
    storage() = std::move(backend);
}

const AlertsPageBackend &alertsPageBackend()
{
    return storage();
}

} // namespace kestrune
