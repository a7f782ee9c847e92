#pragma once

#include "core/common/json.h"
#include "core/dashboard/dashboard_layout_service.h"
#include "core/models/alert_model.h"
#include "core/models/area_model.h"
#include "core/models/event_model.h"
#include "core/models/favorite_model.h"
#include "core/models/provider_model.h"
#include "core/models/resource_model.h"
#include "core/session/runtime_connection_notifier.h"
#include "shared/widgets/device_type_illustration.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The dashboard's rules: which tiles exist, what one load of the store shows in them, how the
// tiles are ordered, packed and outlined. Pure functions over values, so the page's QML only
// lays out what these decide.

namespace kestrune {

/// A tile type the dashboard offers, in the add sheet's order.
struct DashboardWidgetType
{
    QString id;
    /// Shown only in the add sheet.
    QString title;
    KestruneIconRef icon;
};

const QList<DashboardWidgetType> &dashboardWidgetTypes();
bool isKnownDashboardWidgetType(const QString &typeId);
/// The add sheet's icon; the generic widgets icon for a type outside the table.
KestruneIconRef iconForWidgetType(const QString &typeId);
/// The (id, title) of every known type not among the rows, in table order.
QList<std::pair<QString, QString>> offeredWidgetTypes(const QList<DashboardWidget> &widgets);
/// The rows with the one at `from` taken out and put back at `to`, counted without it.
QList<DashboardWidget> movedWidget(QList<DashboardWidget> widgets, int from, int to);

/// One load of the store for every tile; replaced whole by the next load.
struct DashboardData
{
    int resourceCount = 0;
    int unhealthyCount = 0;
    QList<ResourceModel> resources;
    int openAlertCount = 0;
    QList<FavoriteModel> favorites;
    QList<ProviderModel> providers;
    QList<AlertModel> topAlerts;
    QList<EventModel> recentEvents;
};

/// What the store gave for one load: the context's open alerts (counted, the first few in the
/// order shown), the 50 newest events of every context.
struct DashboardSources
{
    QList<ProviderModel> providers;
    QList<ResourceModel> resources;
    OpenAlerts openAlerts;
    QList<FavoriteModel> favorites;
    QList<EventModel> newestEvents;
};

inline constexpr int dashboardEventWindow = 50;
inline constexpr int dashboardListRows = 5;

DashboardData assembleDashboardData(const QString &activeContext, DashboardSources sources);

// Edit chrome and sheets.

/// The dashes of an outline `length` long: 5 on, 4 off, from 0; the last one is cut at the end.
QList<std::pair<qreal, qreal>> dashIntervals(qreal length);
/// Columns of the add sheet for the width its options get.
int addSheetColumns(qreal width);
/// Height of the favourites sheet's list on a screen `screenHeight` high.
qreal favoritesListHeight(qreal screenHeight);

// Health tile.

/// Columns the health grid has at `maxWidth`.
int flowMaxColumns(qreal maxWidth);
/// A cell of the health grid: which item and how many columns it spans.
struct FlowCell
{
    int item = 0;
    int span = 1;

    bool operator==(const FlowCell &) const = default;
};
/// Greedy packing of the spans into rows of `maxColumns`, items kept in order.
QList<QList<FlowCell>> packFlowRows(const QList<int> &spans, int maxColumns);

struct RuntimeDisplay
{
    QString value;
    std::optional<QString> caption;

    bool operator==(const RuntimeDisplay &) const = default;
};
RuntimeDisplay runtimeDisplay(const RuntimeConnectionState &state);
/// 1, 2 or 3 by the longest of the two texts.
int runtimeColumnSpan(const RuntimeDisplay &display);
/// Listed on the providers card: anything but unconfigured.
bool providerListed(const ProviderModel &provider);
/// The green light: connected or syncing.
bool providerHealthy(const ProviderModel &provider);

// Favourites.

/// The favourites' resources in favourite order; favourites without one are skipped.
QList<ResourceModel> resolveFavorites(const QList<FavoriteModel> &favorites,
                                      const QList<ResourceModel> &resources);
/// The favourites to store for the ticked ids: those already favourites are skipped, sort
/// orders continue after the highest given one (from 1), in the context new records get.
QList<FavoriteModel> favoritesToSave(const QStringList &selectedIds,
                                     const QList<FavoriteModel> &existing,
                                     const QString &activeContext);

// Resources, cameras, infrastructure and areas.

/// The `limit` most recently updated, newest first.
QList<ResourceModel> recentResources(const QList<ResourceModel> &resources,
                                     int limit = dashboardListRows);
/// Resources whose type contains "camera" in any case, by name in code-unit order; the first
/// `limit` of them (all for a negative one).
QList<ResourceModel> cameraResources(const QList<ResourceModel> &resources, int limit = -1);
/// State "online" is the boolean true.
bool resourceOnline(const ResourceModel &resource);

struct InfraHealth
{
    QList<ProviderModel> providers;
    /// The first `rowLimit` of the infrastructure providers' resources, in list order.
    QList<ResourceModel> resources;
    /// Counted over all of them.
    int total = 0;
    int online = 0;
    int unhealthy = 0;
};
bool isInfraProviderType(const QString &type);
/// `rowLimit` bounds the resources kept (all for a negative one), not the counts.
InfraHealth infraHealth(const QList<ProviderModel> &providers,
                        const QList<ResourceModel> &resources, int rowLimit = -1);
KestruneIconRef infraProviderIcon(const QString &type);

struct AreaRollupRow
{
    AreaModel area;
    int total = 0;
    int online = 0;
    int unhealthy = 0;
};
/// The counts of an area over the assigned ids known among `resources`.
AreaRollupRow areaRollup(const AreaModel &area, const QStringList &resourceIds,
                         const QHash<QString, ResourceModel> &resources);

// Monitors.

struct DashboardMonitorRow
{
    QString label;
    bool enabled = false;
    QString metricKey;
    std::optional<QString> resourceName;

    bool operator==(const DashboardMonitorRow &) const = default;
};
/// The metric-threshold rules, by resource name (none first) then label. A non-text name,
/// resource id or metric key throws TypeError.
QList<DashboardMonitorRow> dashboardMonitorRows(const QList<Json> &rules,
                                                const QList<ResourceModel> &resources);

} // namespace kestrune
