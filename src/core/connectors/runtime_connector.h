#pragma once

#include "core/common/json.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kestrune {

class Container;

/// What one refresh of the local mirror reports to the connection state.
struct RuntimeConnectorSyncResult
{
    /// The daemon's version in connected mode, "standalone" in standalone mode.
    std::optional<QString> version;
    /// One line for the connection state.
    QString message;
    /// Events still wait at the daemon: another synchronisation should follow at once.
    bool eventsWaiting = false;
};

/// The mode-specific back end of the connection state: refreshes the mirror and runs actions.
class RuntimeConnector
{
public:
    virtual ~RuntimeConnector();

    virtual QCoro::Task<RuntimeConnectorSyncResult> sync() = 0;
    /// Runs `action` on a resource; `params` is a JSON object. The result is a JSON object.
    virtual QCoro::Task<Json> executeAction(QString action, Json params, QString resourceId) = 0;
};

/// A new connector for the mode, built from the container's current entries (read, not
/// watched): the local adapters and the cache in standalone mode, the daemon otherwise.
std::shared_ptr<RuntimeConnector> runtimeConnectorForMode(Container &container,
                                                          ConnectionMode mode);

} // namespace kestrune
