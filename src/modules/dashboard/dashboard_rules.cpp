/*
 * Turns what one store load, the daemon and the runtime connection give into the values the
 * dashboard's tiles show, and works out tile order, grid packing and sheet sizes.
 * assembleDashboardData cuts alerts and events down to a few rows but keeps the resource list
 * whole, so that the favourites, recent, camera and infrastructure helpers can each pick from it.
 * The infrastructure and area counts share resourceOnline and resourceInErrorState, so a resource
 * counts the same way in both. Nothing is kept between calls except two constant tables, so the
 * functions can be called in any order.
 */
#include "modules/dashboard/dashboard_rules.h"

#include "core/services/active_context.h"
#include "modules/resources/resource_helpers.h"
#include "shared/formatters/kestrune_date_time_format.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace kestrune {

const QList<DashboardWidgetType> &dashboardWidgetTypes()
{
    // Built on the first call and kept, so the returned reference stays valid. The order here is
    // the order in which offeredWidgetTypes lists the types, and the ids are compared exactly with
    // a tile's widgetType.
    static const QList<DashboardWidgetType> types = {
        {"health", "Health", {"monitor_heart", true}},
        {"favorites", "Favorites", {"star_outline", false}},
        {"events", "Recent Events", {"timeline", true}},
        {"alerts", "Alerts", {"notifications_active", true}},
        {"resources", "Resources", {"devices_other", true}},
        {"camera_grid", "Camera Grid", {"grid_view", true}},
        {"workflows", "Workflows", {"account_tree", true}},
        {"monitors", "Monitors", {"monitor_heart", true}},
        {"infra_health", "Infrastructure", {"dns", true}},
        {"area_rollup", "Area rollups", {"map", true}},
    };
    return types;
}

bool isKnownDashboardWidgetType(const QString &typeId)
{
    const auto &types = dashboardWidgetTypes();
    return std::any_of(types.cbegin(), types.cend(),
                       [&](const DashboardWidgetType &t) { return t.id == typeId; });
}

KestruneIconRef iconForWidgetType(const QString &typeId)
{
    for (const DashboardWidgetType &type : dashboardWidgetTypes()) {
        if (type.id == typeId)
            return type.icon;
    }
    return {QStringLiteral("widgets"), true};
}

QList<std::pair<QString, QString>> offeredWidgetTypes(const QList<DashboardWidget> &widgets)
{
    // A set, so several tiles of one type count once. A tile whose type is outside the table hides
    // nothing from the offer.
    QSet<QString> present;
    for (const DashboardWidget &w : widgets)
        present.insert(w.widgetType);
    QList<std::pair<QString, QString>> offered;
    for (const DashboardWidgetType &type : dashboardWidgetTypes()) {
        if (!present.contains(type.id))
            offered.append({type.id, type.title});
    }
    return offered;
}

QList<DashboardWidget> movedWidget(QList<DashboardWidget> widgets, int from, int to)
{
    // A bad `from` gives the rows back unchanged, while a bad `to` is clamped below to the nearest
    // end.
    if (from < 0 || from >= widgets.size())
        return widgets;
    DashboardWidget moved = widgets.takeAt(from);
    // The size is read after the take, so the upper bound is the end of the shortened list. With
    // a, b, c, moving 0 to 2 leaves b, c and inserts at 2, giving b, c, a.
    widgets.insert(std::clamp(to, 0, int(widgets.size())), std::move(moved));
    return widgets;
}

DashboardData assembleDashboardData(const QString &activeContext, DashboardSources sources)
{
    DashboardData data;
    data.providers = std::move(sources.providers);
    data.resources = std::move(sources.resources);
    data.favorites = std::move(sources.favorites);
    // Stable, so favourites with the same sort order keep the order the store gave them.
    std::stable_sort(
        data.favorites.begin(), data.favorites.end(),
        [](const FavoriteModel &a, const FavoriteModel &b) { return a.sortOrder < b.sortOrder; });

    // Counted and ordered by the store: the dashboard reads no more alerts than it shows.
    data.openAlertCount = sources.openAlerts.count;
    // The count above is the store's own number and can exceed the rows kept here, so it must not
    // be taken from the size of this list.
    data.topAlerts = sources.openAlerts.first.mid(0, dashboardListRows);

    // The window of the newest events is taken before the context filter.
    const QList<EventModel> window = sources.newestEvents.mid(0, dashboardEventWindow);
    // Stops at the fifth match. Because the window is cut first, a context with few events among
    // the newest 50 shows fewer than five rows, even when it has older ones.
    for (const EventModel &event : window) {
        if (data.recentEvents.size() >= dashboardListRows)
            break;
        if (matchesContext(activeContext, event.contextId))
            data.recentEvents.append(event);
    }

    // Counted from `data`, since the list in `sources` has already been moved from.
    data.resourceCount = int(data.resources.size());
    data.unhealthyCount =
        int(std::count_if(data.resources.cbegin(), data.resources.cend(),
                          [](const ResourceModel &r) { return resourceInErrorState(r); }));
    return data;
}

QList<std::pair<qreal, qreal>> dashIntervals(qreal length)
{
    constexpr qreal dash = 5;
    constexpr qreal gap = 4;
    QList<std::pair<qreal, qreal>> dashes;
    // Each step is 9, a dash and its gap. A length of 12 gives 0 to 5 and 9 to 12, the second cut
    // from 14; a length of zero or less gives no dashes.
    for (qreal d = 0; d < length; d += dash + gap)
        dashes.append({d, std::min(d + dash, length)});
    return dashes;
}

int addSheetColumns(qreal width)
{
    if (width >= 900)
        return 3;
    return width >= 400 ? 2 : 1;
}

qreal favoritesListHeight(qreal screenHeight)
{
    // 45% of the screen height, kept between 200 and 420: a height of 800 gives 360, 400 gives 200
    // instead of 180, and 1000 gives 420 instead of 450.
    return std::clamp(screenHeight * 0.45, 200.0, 420.0);
}

int flowMaxColumns(qreal maxWidth)
{
    if (maxWidth >= 900)
        return 3;
    return maxWidth >= 600 ? 2 : 1;
}

QList<QList<FlowCell>> packFlowRows(const QList<int> &spans, int maxColumns)
{
    // At least one column, because the clamp of each span below needs an upper bound no smaller
    // than 1.
    const int columns = std::max(1, maxColumns);
    QList<QList<FlowCell>> rows;
    QList<FlowCell> row;
    int remaining = columns;
    // Spans 2, 2, 1 in three columns: item 0 leaves one column free, item 1 does not fit and
    // starts a new row, and item 2 fills that row. The result is the rows 0 and 1, 2. Later items
    // never go back to fill a gap, which keeps the order.
    for (int i = 0; i < spans.size(); ++i) {
        const int span = std::clamp(spans[i], 1, columns);
        if (span > remaining) {
            if (!row.isEmpty())
                rows.append(std::exchange(row, {}));
            remaining = columns;
        }
        row.append({i, span});
        // A full row is closed at once, so `remaining` is at least 1 whenever the next item is
        // looked at.
        if (span == remaining) {
            rows.append(std::exchange(row, {}));
            remaining = columns;
        } else {
            remaining -= span;
        }
    }
    // The last row is added here when it was not filled completely.
    if (!row.isEmpty())
        rows.append(row);
    return rows;
}

RuntimeDisplay runtimeDisplay(const RuntimeConnectionState &state)
{
    switch (state.status) {
    case RuntimeConnectionStatus::disconnected:
        return {QStringLiteral("Starting..."), std::nullopt};
    case RuntimeConnectionStatus::connecting:
        return {QStringLiteral("Syncing..."), std::nullopt};
    case RuntimeConnectionStatus::connected: {
        RuntimeDisplay display;
        // A connected runtime with a missing or empty version shows a dash rather than a bare "v".
        display.value = state.version && !state.version->isEmpty()
                            ? QStringLiteral("v") + *state.version
                            : QStringLiteral("—");
        if (state.lastSync)
            display.caption = QStringLiteral("Last sync: ") +
                              KestruneDateTimeFormat::formatDateTime(*state.lastSync);
        return display;
    }
    // Leaves the switch for the shared return below, which shows the state's message or a general
    // text when it has none.
    case RuntimeConnectionStatus::error:
        break;
    }
    return {state.message.value_or(QStringLiteral("Runtime error")), std::nullopt};
}

int runtimeColumnSpan(const RuntimeDisplay &display)
{
    // Lengths are in UTF-16 code units, not pixels. Up to 24 takes one column, 25 to 48 two, and
    // more three. "Last sync: " alone is 11, so a formatted time of 14 or more already needs two
    // columns.
    qsizetype longest = display.value.size();
    if (display.caption)
        longest = std::max(longest, display.caption->size());
    if (longest > 48)
        return 3;
    return longest < 25 ? 1 : 2;
}

bool providerListed(const ProviderModel &provider)
{
    return provider.status != ProviderStatus::unconfigured;
}

bool providerHealthy(const ProviderModel &provider)
{
    return provider.status == ProviderStatus::connected ||
           provider.status == ProviderStatus::syncing;
}

QList<ResourceModel> resolveFavorites(const QList<FavoriteModel> &favorites,
                                      const QList<ResourceModel> &resources)
{
    // Only the favourites' ids are hashed: a hash of every resource of a large home took most
    // of the favourites tile's time.
    QHash<QString, const ResourceModel *> byId;
    // Every wanted id starts with a null pointer, which stays null if no resource has that id; the
    // last loop skips those.
    for (const FavoriteModel &favorite : favorites)
        byId.insert(favorite.resourceId, nullptr);
    for (const ResourceModel &r : resources) {
        const auto it = byId.find(r.id);
        // Points into the caller's list, which is not changed while the pointers are in use. If an
        // id occurs twice among the resources, the later one wins.
        if (it != byId.end())
            *it = &r;
    }
    QList<ResourceModel> resolved;
    for (const FavoriteModel &favorite : favorites) {
        if (const ResourceModel *r = byId.value(favorite.resourceId))
            resolved.append(*r);
    }
    return resolved;
}

QList<FavoriteModel> favoritesToSave(const QStringList &selectedIds,
                                     const QList<FavoriteModel> &existing,
                                     const QString &activeContext)
{
    // Starting from 0 makes the first favourite of an empty list get sort order 1.
    qint64 highest = 0;
    QSet<QString> already;
    for (const FavoriteModel &f : existing) {
        highest = std::max(highest, f.sortOrder);
        already.insert(f.resourceId);
    }
    const QString context = createContextId(activeContext);
    QList<FavoriteModel> out;
    for (const QString &id : selectedIds) {
        if (already.contains(id))
            continue;
        // The number is raised only for ids that are stored, so skipped ones leave no gap. With a
        // highest order of 7 and ticks a, b, c where b is already a favourite, a gets 8 and c gets
        // 9.
        out.append({id, ++highest, context});
    }
    return out;
}

QList<ResourceModel> recentResources(const QList<ResourceModel> &resources, int limit)
{
    // Positions, not copies: sorting a copy of every resource of a large home (their JSON
    // included) cost more than the rest of the dashboard.
    std::vector<qsizetype> order(size_t(resources.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    const auto newer = [&resources](qsizetype a, qsizetype b) {
        const qint64 at = resources.at(a).updatedAt.microsecondsSinceEpoch();
        const qint64 bt = resources.at(b).updatedAt.microsecondsSinceEpoch();
        // Equal times keep the list's order.
        return at != bt ? at > bt : a < b;
    };
    // Never more than the list holds, because partial_sort needs its middle position inside the
    // range. A negative limit means all.
    const qsizetype count =
        limit < 0 ? resources.size() : std::min<qsizetype>(limit, resources.size());
    // Only the first `count` positions get sorted. partial_sort is not stable, so the comparison
    // itself must settle ties by position.
    std::partial_sort(order.begin(), order.begin() + count, order.end(), newer);
    QList<ResourceModel> recent;
    recent.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        recent.append(resources.at(order[size_t(i)]));
    return recent;
}

QList<ResourceModel> cameraResources(const QList<ResourceModel> &resources, int limit)
{
    // Positions, not copies: the tile shows a few of thousands.
    std::vector<qsizetype> order;
    for (qsizetype i = 0; i < resources.size(); ++i) {
        if (resources.at(i).type.contains(QLatin1String("camera"), Qt::CaseInsensitive))
            order.push_back(i);
    }
    const auto byName = [&resources](qsizetype a, qsizetype b) {
        const int c = resources.at(a).name.compare(resources.at(b).name);
        // Equal names keep the list's order.
        return c != 0 ? c < 0 : a < b;
    };
    // The sign is tested before the cast, since a negative limit turned into size_t would be a
    // huge number.
    const size_t count = limit < 0 ? order.size() : std::min(order.size(), size_t(limit));
    std::partial_sort(order.begin(), order.begin() + qsizetype(count), order.end(), byName);
    QList<ResourceModel> cameras;
    cameras.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        cameras.append(resources.at(order[i]));
    return cameras;
}

bool resourceOnline(const ResourceModel &resource)
{
    // The type is tested before reading, so a missing value, the text "true" or the number 1 all
    // count as not online.
    const Json online = json::member(resource.state, "online");
    return online.is_boolean() && online.get<bool>();
}

bool isInfraProviderType(const QString &type)
{
    // Exact, case-sensitive ids. infraProviderIcon has a branch for each of these; a type added
    // only here would get its cloud icon.
    static const QSet<QString> types = {
        QStringLiteral("docker.engine"), QStringLiteral("proxmox.ve"),
        QStringLiteral("kubernetes.cluster"), QStringLiteral("local.network")};
    return types.contains(type);
}

InfraHealth infraHealth(const QList<ProviderModel> &providers,
                        const QList<ResourceModel> &resources, int rowLimit)
{
    InfraHealth health;
    // The ids of the infrastructure providers are gathered first, so that each resource needs only
    // one lookup.
    QSet<QString> ids;
    for (const ProviderModel &p : providers) {
        if (isInfraProviderType(p.type)) {
            health.providers.append(p);
            ids.insert(p.id);
        }
    }
    for (const ResourceModel &r : resources) {
        if (!ids.contains(r.providerId))
            continue;
        ++health.total;
        // The limit stops only the copying. The loop runs on so that the three counts cover every
        // matching resource: with 12 matches and a limit of 5, five are kept and `total` is 12.
        if (rowLimit < 0 || health.resources.size() < rowLimit)
            health.resources.append(r);
        health.online += resourceOnline(r) ? 1 : 0;
        health.unhealthy += resourceInErrorState(r) ? 1 : 0;
    }
    return health;
}

KestruneIconRef infraProviderIcon(const QString &type)
{
    if (type == QLatin1String("docker.engine"))
        return {QStringLiteral("view_in_ar"), true};
    if (type == QLatin1String("proxmox.ve"))
        return {QStringLiteral("dns"), true};
    if (type == QLatin1String("kubernetes.cluster"))
        return {QStringLiteral("hub"), true};
    if (type == QLatin1String("local.network"))
        return {QStringLiteral("lan"), true};
    return {QStringLiteral("cloud"), true};
}

AreaRollupRow areaRollup(const AreaModel &area, const QStringList &resourceIds,
                         const QHash<QString, ResourceModel> &resources)
{
    AreaRollupRow row{area};
    for (const QString &id : resourceIds) {
        const auto it = resources.constFind(id);
        // An assigned id without a known resource is left out before `total` is raised, so it is
        // not counted as offline either.
        if (it == resources.cend())
            continue;
        ++row.total;
        row.online += resourceOnline(*it) ? 1 : 0;
        row.unhealthy += resourceInErrorState(*it) ? 1 : 0;
    }
    return row;
}

QList<DashboardMonitorRow> dashboardMonitorRows(const QList<Json> &rules,
                                                const QList<ResourceModel> &resources)
{
    QHash<QString, QString> names;
    for (const ResourceModel &r : resources)
        names.insert(r.id, r.name);
    QList<DashboardMonitorRow> rows;
    for (const Json &rule : rules) {
        const Json definition = json::member(rule, "definition");
        if (!definition.is_object())
            continue;
        const Json type = json::member(definition, "type");
        // Rules of other kinds are dropped here, before their texts are read, so a badly typed
        // field in one of them does not make the whole call throw.
        if (!type.is_string() || type.get<std::string>() != "metric_threshold")
            continue;
        DashboardMonitorRow row;
        row.metricKey =
            json::optionalString(definition, "metric_key").value_or(QStringLiteral("metric"));
        // The label falls back to the metric key, which itself falls back to "metric", so a rule
        // without either text still gets a label.
        row.label = json::optionalString(rule, "name").value_or(row.metricKey);
        const Json enabled = json::member(rule, "enabled");
        row.enabled = enabled.is_boolean() && enabled.get<bool>();
        // The name stays unset both when the rule names no resource and when its id is not among
        // the resources; the sort below treats the two alike.
        if (const auto id = json::optionalString(definition, "resource_id")) {
            const auto it = names.constFind(*id);
            if (it != names.cend())
                row.resourceName = *it;
        }
        rows.append(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DashboardMonitorRow &a, const DashboardMonitorRow &b) {
                         // A missing name compares as an empty string, which puts those rows
                         // first. Rows equal in both name and label keep the order of the rules.
                         const QString an = a.resourceName.value_or(QString());
                         const QString bn = b.resourceName.value_or(QString());
                         if (an != bn)
                             return an < bn;
                         return a.label < b.label;
                     });
    return rows;
}

} // namespace kestrune
