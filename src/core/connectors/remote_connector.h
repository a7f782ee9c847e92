#pragma once

#include "core/connectors/runtime_connector.h"

#include <functional>
#include <memory>

namespace kestrune {

class RuntimeSyncService;
class RuntimeActionService;

/// Connected mode: pull synchronisation and actions through the daemon.
class RemoteConnector : public RuntimeConnector
{
public:
    /// Loads the current configuration; called afresh by every operation.
    using ConfigLoader = std::function<QCoro::Task<RuntimeConfig>()>;

    RemoteConnector(ConfigLoader loadConfig, std::shared_ptr<RuntimeSyncService> syncService,
                    std::shared_ptr<RuntimeActionService> actionService);

    QCoro::Task<RuntimeConnectorSyncResult> sync() override;
    QCoro::Task<Json> executeAction(QString action, Json params, QString resourceId) override;

private:
    ConfigLoader m_loadConfig;
    std::shared_ptr<RuntimeSyncService> m_syncService;
    std::shared_ptr<RuntimeActionService> m_actionService;
};

} // namespace kestrune
