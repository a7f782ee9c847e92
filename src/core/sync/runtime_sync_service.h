#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "core/common/json.h"
#include "core/container/container.h"
#include "core/runtime/runtime_config.h"

namespace kestrune {

class AppDatabase;
class AppEventBus;
class RuntimeApiClient;
class ProviderRepository;
class ResourceRepository;
class EventRepository;
class AlertRepository;
class SearchIndexService;
class SyncCursorService;
class EventRetentionService;

/// What one pull from the daemon brought.
struct RuntimeSyncResult
{
    /// Provider objects in the daemon's reply.
    int providers = 0;
    /// Resource objects in the daemon's reply.
    int resources = 0;
    /// The daemon's "version" from its health reply.
    std::optional<QString> version;
    /// Events still wait at the daemon: the bound on one synchronisation's pages was reached.
    bool eventsWaiting = false;

    bool operator==(const RuntimeSyncResult &) const = default;
};

/// Pulls the daemon's inventory, events and alerts into the active user's store. A full pull
/// on demand; it keeps no state of its own besides its collaborators.
class RuntimeSyncService
{
public:
    RuntimeSyncService(std::shared_ptr<RuntimeApiClient> api, std::shared_ptr<AppDatabase> database,
                       std::shared_ptr<ProviderRepository> providers,
                       std::shared_ptr<ResourceRepository> resources,
                       std::shared_ptr<EventRepository> events,
                       std::shared_ptr<AlertRepository> alerts,
                       std::shared_ptr<SyncCursorService> cursors,
                       std::shared_ptr<AppEventBus> eventBus,
                       std::shared_ptr<SearchIndexService> searchIndex,
                       std::shared_ptr<EventRetentionService> retention);
    virtual ~RuntimeSyncService();

    /// One full pull with the given (complete) configuration. Fails with the first error of
    /// any step; the steps before it stay written and the cursor does not move.
    virtual QCoro::Task<RuntimeSyncResult> syncAll(RuntimeConfig config);

private:
    std::shared_ptr<RuntimeApiClient> m_api;
    std::shared_ptr<AppDatabase> m_database;
    std::shared_ptr<ProviderRepository> m_providers;
    std::shared_ptr<ResourceRepository> m_resources;
    std::shared_ptr<EventRepository> m_events;
    std::shared_ptr<AlertRepository> m_alerts;
    std::shared_ptr<SyncCursorService> m_cursors;
    std::shared_ptr<AppEventBus> m_eventBus;
    std::shared_ptr<SearchIndexService> m_searchIndex;
    std::shared_ptr<EventRetentionService> m_retention;
};

/// The pull synchronisation over the active user's store; rebuilt when that store changes.
extern const Provider<std::shared_ptr<RuntimeSyncService>> runtimeSyncServiceProvider;

} // namespace kestrune
