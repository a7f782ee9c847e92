#pragma once

#include "core/common/json.h"
#include "core/container/container.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace kestrune {

class RuntimeApiClient;
class RuntimeSyncService;

/// Runs an action through the daemon and refreshes the mirror after it.
class RuntimeActionService
{
public:
    RuntimeActionService(std::shared_ptr<RuntimeApiClient> api,
                         std::shared_ptr<RuntimeSyncService> sync);

    /// Posts the action; on success runs a full synchronisation (not for "camera.stream" and
    /// "camera.ptz") and returns the reply's "result" object, else an empty object. A reply
    /// without success throws RuntimeApiException with the daemon's message or
    /// "Action failed".
    QCoro::Task<Json> execute(RuntimeConfig config, QString action, Json params,
                              QString resourceId) const;

private:
    std::shared_ptr<RuntimeApiClient> m_api;
    std::shared_ptr<RuntimeSyncService> m_sync;
};

/// Watches the REST client and the synchronisation service.
extern const Provider<std::shared_ptr<RuntimeActionService>> runtimeActionServiceProvider;

} // namespace kestrune
