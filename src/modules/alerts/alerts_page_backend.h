#pragma once

#include "core/common/date_time.h"
#include "core/models/alert_model.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class Container;

/// What the alerts page uses of the rest of the console. The product fills it from the state
/// container; tests may replace single members.
struct AlertsPageBackend
{
    /// Every alert of the store, newest first.
    std::function<QCoro::Task<QList<AlertModel>>()> loadAlerts;
    /// The contexts whose alerts are shown.
    std::function<QStringList()> visibleContexts;
    /// The current user's connection configuration.
    std::function<QCoro::Task<RuntimeConfig>()> loadConfig;
    /// Pulls the daemon's data into the store; reports its own failures in the connection
    /// state, never to the caller.
    std::function<QCoro::Task<>(RuntimeConfig)> sync;
    std::function<QCoro::Task<>(RuntimeConfig, QString id)> acknowledge;
    std::function<QCoro::Task<>(RuntimeConfig, QString id, QString priority)> setPriority;
    std::function<QCoro::Task<>(RuntimeConfig, QString id, bool indefinite,
                                std::optional<DateTime> until)>
        suppress;
    /// Calls back when the visible contexts change or the store is replaced (another user),
    /// until the returned object is released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listen;

    static AlertsPageBackend fromContainer(Container &container);
};

/// The backend the alerts pages use; set once by the application root (or a test).
void setAlertsPageBackend(AlertsPageBackend backend);
const AlertsPageBackend &alertsPageBackend();

} // namespace kestrune
