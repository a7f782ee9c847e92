#pragma once

#include "core/common/json.h"
#include "core/dashboard/dashboard_layout_service.h"
#include "core/models/alert_model.h"
#include "core/models/area_model.h"
#include "core/models/event_model.h"
#include "core/models/favorite_model.h"
#include "core/models/provider_model.h"
#include "core/models/resource_model.h"
#include "core/runtime/runtime_config.h"
#include "core/session/runtime_connection_notifier.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class Container;

/// What the dashboard uses of the rest of the console. The product fills it from the state
/// container; tests may replace single members.
struct DashboardPageBackend
{
    std::function<QString()> activeContext;

    std::function<QCoro::Task<QList<DashboardWidget>>(QString context)> ensureWidgets;
    std::function<QCoro::Task<DashboardWidget>(QString context, QString type)> addWidget;
    std::function<QCoro::Task<>(QString context, QString id)> removeWidget;
    std::function<QCoro::Task<>(QString context, QStringList ids)> reorder;

    std::function<QCoro::Task<QList<ProviderModel>>()> loadProviders;
    std::function<QCoro::Task<QList<ResourceModel>>(std::optional<QString> context)> loadResources;
    /// How many alerts are open and the first `limit`, most severe first, then newest.
    std::function<QCoro::Task<OpenAlerts>(std::optional<QString> context, int limit)>
        loadOpenAlerts;
    std::function<QCoro::Task<QList<FavoriteModel>>(std::optional<QString> context)> loadFavorites;
    /// The newest events of every context.
    std::function<QCoro::Task<QList<EventModel>>(int limit)> loadEvents;
    std::function<QCoro::Task<>(FavoriteModel)> upsertFavorite;

    std::function<QCoro::Task<QStringList>(QString areaId)> resourceIdsForArea;

    std::function<QCoro::Task<RuntimeConfig>()> loadConfig;
    std::function<QCoro::Task<QList<Json>>(RuntimeConfig, std::optional<QString> context)>
        listWorkflows;
    std::function<QCoro::Task<QList<Json>>(RuntimeConfig, std::optional<QString> context)>
        listRules;

    std::function<RuntimeConnectionState()> connectionState;
    /// False while kiosk mode hides the configuration screens.
    std::function<bool()> settingsNavigationEnabled;

    /// Calls back on every change of the active context, until the result is released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listenContext;
    /// Calls back when the connection state or the settings-navigation flag changes.
    std::function<std::shared_ptr<void>(std::function<void()>)> listenShell;
    /// Calls back when a synchronisation has ended well: the stored data is new.
    std::function<std::shared_ptr<void>(std::function<void()>)> listenSync;
    /// Calls back when the connection's configuration, its client or its status change.
    std::function<std::shared_ptr<void>(std::function<void()>)> listenDaemon;
    /// Calls back with the areas by name now and after every change of them.
    std::function<std::shared_ptr<void>(std::function<void(QList<AreaModel>)>)> watchAreas;

    static DashboardPageBackend fromContainer(Container &container);
};

/// The backend the dashboard uses; set once by the application root (or a test).
void setDashboardPageBackend(DashboardPageBackend backend);
const DashboardPageBackend &dashboardPageBackend();

} // namespace kestrune
