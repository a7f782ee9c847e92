/*
 * Runs an operation in connected mode by loading the configuration, refusing with a StateError
 * when it is not configured, and handing that same configuration to the synchronisation or action
 * service. The service does the work, and an exception from it passes on to whoever awaits the
 * task.
 */
#include "core/connectors/remote_connector.h"

#include "core/common/errors.h"
#include "core/connectors/runtime_action_service.h"
#include "core/sync/runtime_sync_service.h"

namespace kestrune {

RemoteConnector::RemoteConnector(ConfigLoader loadConfig,
                                 std::shared_ptr<RuntimeSyncService> syncService,
                                 std::shared_ptr<RuntimeActionService> actionService)
    : m_loadConfig(std::move(loadConfig))
    , m_syncService(std::move(syncService))
    , m_actionService(std::move(actionService))
{}

QCoro::Task<RuntimeConnectorSyncResult> RemoteConnector::sync()
{
    // Copied into the coroutine frame before the first co_await, so the rest of the call no longer
    // reads members of a connector that may be gone when it resumes.
    auto syncService = m_syncService;
    auto load = m_loadConfig;
    const RuntimeConfig config = co_await load();
    if (!config.isConfigured())
        throw StateError(config.notConfiguredReason());
    const RuntimeSyncResult result = co_await syncService->syncAll(config);
    RuntimeConnectorSyncResult out;
    out.version = result.version;
    out.message = QStringLiteral("Synced %1 providers, %2 resources")
                      .arg(result.providers)
                      .arg(result.resources);
    out.eventsWaiting = result.eventsWaiting;
    co_return out;
}

QCoro::Task<Json> RemoteConnector::executeAction(QString action, Json params, QString resourceId)
{
    auto actionService = m_actionService;
    auto load = m_loadConfig;
    const RuntimeConfig config = co_await load();
    if (!config.isConfigured())
        throw StateError(config.notConfiguredReason());
    Json result = co_await actionService->execute(config, action, params, resourceId);
    co_return result;
}

} // namespace kestrune
