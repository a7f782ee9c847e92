/*
 * Turns stored data and daemon answers into the property maps the dashboard shows, and carries out
 * edits of its tiles and the choosing of new favourites. The main load settles the tile list,
 * reads a snapshot, builds the tiles on a pool thread and hands both to apply(), which then starts
 * the daemon tiles and the area roll-ups, since these read on their own. Each of those three paths
 * holds a ticket from its own load object and stops after a wait once that ticket is outdated. The
 * favourites sheet keeps its own load, ticks and error, and uses its load ticket to notice a
 * dismissal during a save.
 */
#include "modules/dashboard/dashboard_page_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/models/enums.h"
#include "core/services/active_context.h"
#include "modules/resources/resource_helpers.h"
#include "shared/formatters/alert_summary_format.h"
#include "shared/formatters/event_severity_badge.h"
#include "shared/formatters/event_summary_format.h"
#include "shared/formatters/kestrune_date_time_format.h"
#include "shared/formatters/metric_alert_messages.h"
#include "shared/pages/off_ui_thread.h"
#include "shared/themes/kestrune_theme.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QHash>
#include <QSet>

namespace kestrune {

namespace {

// Status texts handed out with the daemon and area tiles. kLoading also serves daemonTilesFlow()
// as the mark that the configuration can be used and the requests may go ahead.
const QString kLoading = QStringLiteral("loading");
const QString kData = QStringLiteral("data");

// The favourite chips, the recent resources and the infrastructure rows all share this shape, so a
// renamed key has to change for the three of them. The scheme is a parameter because the caller
// runs on a pool thread and must not ask the theme object there.
QVariantMap resourceRow(const KestruneColorScheme &scheme, const ResourceModel &r)
{
    const KestruneIconRef icon = iconForResourceType(r.type);
    const ResourceStatusDescriptor status = resourceStatusDescriptor(scheme, r);
    return {{QStringLiteral("id"), r.id},
            {QStringLiteral("name"), r.name},
            {QStringLiteral("type"), r.type},
            {QStringLiteral("icon"), icon.name},
            {QStringLiteral("outlined"), icon.outlined},
            {QStringLiteral("inError"), resourceInErrorState(r)},
            {QStringLiteral("online"), resourceOnline(r)},
            {QStringLiteral("statusLabel"), status.label},
            {QStringLiteral("statusColor"), status.color}};
}

// Keeps the order of the input and cuts it at the limit. A shorter list is no error: a limit of 5
// over 3 resources gives 3 rows.
QVariantList resourceRows(const KestruneColorScheme &scheme, const QList<ResourceModel> &resources,
                          int limit)
{
    QVariantList rows;
    for (const ResourceModel &r : resources.mid(0, limit))
        rows << resourceRow(scheme, r);
    return rows;
}

// Runs on a pool thread: the theme's colours come in with the data.
QVariantMap tilesOf(const DashboardData &data, const KestruneColorScheme &scheme)
{
    // Providers that are not listed lose only their line here. The counts below come ready from
    // the snapshot and do not depend on this filter.
    QVariantList providers;
    for (const ProviderModel &p : data.providers) {
        if (providerListed(p))
            providers << QVariantMap{{QStringLiteral("name"), p.name},
                                     {QStringLiteral("healthy"), providerHealthy(p)}};
    }
    const QVariantMap health{{QStringLiteral("providers"), providers},
                             {QStringLiteral("resourceCount"), data.resourceCount},
                             {QStringLiteral("unhealthyCount"), data.unhealthyCount},
                             {QStringLiteral("openAlertCount"), data.openAlertCount}};

    // The count is that of the stored favourites, while the chips come from those resolved against
    // the resources, so nothing here forces the two to agree.
    const QVariantMap favorites{
        {QStringLiteral("count"), int(data.favorites.size())},
        {QStringLiteral("chips"),
         resourceRows(scheme, resolveFavorites(data.favorites, data.resources),
                      int(data.favorites.size()))}};

    QVariantList alerts;
    for (const AlertModel &a : data.topAlerts)
        alerts << QVariantMap{
            {QStringLiteral("title"), MetricAlertMessages::normalizeTitle(a.title, a.summary)},
            {QStringLiteral("subtitle"), AlertSummaryFormat::format(a.summary).text},
            {QStringLiteral("severity"), name(a.severity)}};

    // Only the resources the rows name, by address: a copy of every resource was most of
    // the dashboard's time in a large home.
    QHash<QString, const ResourceModel *> byId;
    // First the wanted ids go in with a null address, then one walk over the resources fills them.
    // The first resource with a given id wins, because a filled entry is left alone. An event
    // whose resource is not in the snapshot keeps null, and the formatters below are called with
    // that null. The addresses point into data.resources, so they hold for this call and must not
    // leave it.
    for (const EventModel &e : data.recentEvents)
        byId.insert(e.resourceId, nullptr);
    for (const ResourceModel &r : data.resources) {
        const auto it = byId.find(r.id);
        if (it != byId.end() && !*it)
            *it = &r;
    }
    QVariantList events;
    for (const EventModel &e : data.recentEvents) {
        const ResourceModel *r = byId.value(e.resourceId);
        events << QVariantMap{
            {QStringLiteral("title"), EventSummaryFormat::title(e, r)},
            {QStringLiteral("subtitle"), EventSummaryFormat::subtitle(e, r)},
            {QStringLiteral("severity"), eventBadgeSeverity(e.severity)},
            {QStringLiteral("time"), KestruneDateTimeFormat::formatDateTime(e.createdAt)}};
    }

    QVariantList cameras;
    for (const ResourceModel &r : cameraResources(data.resources, 8))
        cameras << QVariantMap{{QStringLiteral("id"), r.id}, {QStringLiteral("name"), r.name}};

    // The summary counts come from the whole result of infraHealth(), not from the rows that
    // follow it. With a total of 12, 10 online and 1 unhealthy, the text reads "12 resources · 10
    // online · 1 unhealthy".
    const InfraHealth infra = infraHealth(data.providers, data.resources, 8);
    QVariantList infraProviders;
    for (const ProviderModel &p : infra.providers) {
        const KestruneIconRef icon = infraProviderIcon(p.type);
        infraProviders << QVariantMap{{QStringLiteral("name"), p.name},
                                      {QStringLiteral("icon"), icon.name}};
    }
    const QVariantMap infraTile{
        {QStringLiteral("providers"), infraProviders},
        {QStringLiteral("summary"), QStringLiteral("%1 resources · %2 online · %3 unhealthy")
                                        .arg(infra.total)
                                        .arg(infra.online)
                                        .arg(infra.unhealthy)},
        {QStringLiteral("rows"), resourceRows(scheme, infra.resources, 8)}};

    // All tiles are made whether or not the dashboard has them at the moment. That is why
    // addWidget() can show most new tiles without another read.
    return {{QStringLiteral("health"), health},
            {QStringLiteral("favorites"), favorites},
            {QStringLiteral("alerts"), alerts},
            {QStringLiteral("events"), events},
            {QStringLiteral("resources"), resourceRows(scheme, recentResources(data.resources), 5)},
            {QStringLiteral("cameras"), cameras},
            {QStringLiteral("infra"), infraTile}};
}

// Runs on a pool thread.
QVariantList areaRollupRows(const QList<AreaModel> &areas, const QList<QStringList> &assigned,
                            const QList<ResourceModel> &resources)
{
    // Copies of the assigned resources only: every resource of a large home took long.
    QSet<QString> wanted;
    // assigned runs parallel to areas: entry i holds the resource ids of area i, so both lists
    // need the same length and order. An id that belongs to two areas is looked up once and counts
    // in both.
    for (const QStringList &ids : assigned)
        wanted.unite(QSet<QString>(ids.cbegin(), ids.cend()));
    // Ids without a resource in the snapshot get no entry here, and areaRollup() receives them
    // without a match in the lookup. Should two resources share an id, the later one replaces the
    // earlier.
    QHash<QString, ResourceModel> lookup;
    for (const ResourceModel &r : resources) {
        if (wanted.contains(r.id))
            lookup.insert(r.id, r);
    }
    QVariantList rows;
    for (qsizetype i = 0; i < areas.size(); ++i) {
        const AreaModel &area = areas.at(i);
        const AreaRollupRow row = areaRollup(area, assigned.at(i), lookup);
        rows << QVariantMap{
            {QStringLiteral("id"), area.id},
            {QStringLiteral("name"), area.name},
            {QStringLiteral("unhealthy"), row.unhealthy},
            {QStringLiteral("subtitle"), QStringLiteral("%1 resources · %2 online · %3 unhealthy")
                                             .arg(row.total)
                                             .arg(row.online)
                                             .arg(row.unhealthy)}};
    }
    return rows;
}

} // namespace

// Copies the shared backend at construction, so setDashboardPageBackend() has to run before this.
// A later call does not reach a controller that already exists.
DashboardPageController::DashboardPageController(QObject *parent)
    : DashboardPageController(dashboardPageBackend(), parent)
{}

DashboardPageController::DashboardPageController(DashboardPageBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_load(this, [this] { detach(load()); })
    , m_daemonLoad(this)
    , m_rollupLoad(this)
{
    // The callbacks hold a guarded pointer and test it, so a call that arrives after the
    // controller has gone does nothing. Each listener may be missing from the backend, in which
    // case the page simply does not follow that source. The returned subscriptions are kept as
    // members because releasing them ends the calls.
    QPointer<DashboardPageController> self(this);
    if (m_backend.listenContext) {
        m_contextSubscription = m_backend.listenContext([self] {
            if (self)
                self->reload();
        });
    }
    // New data after a synchronisation: the page loaded once reads its snapshot again.
    if (m_backend.listenSync) {
        m_syncSubscription = m_backend.listenSync([self] {
            if (self)
                self->refreshAfterSync();
        });
    }
    // Another configuration or connection: the two daemon tiles ask the daemon again.
    if (m_backend.listenDaemon) {
        m_daemonSubscription = m_backend.listenDaemon([self] {
            if (self && self->m_widgets)
                self->startDaemonTiles();
        });
    }
    if (m_backend.listenShell) {
        m_shellSubscription = m_backend.listenShell([self] {
            if (self)
                emit self->shellChanged();
        });
    }
    if (m_backend.watchAreas) {
        try {
            m_areasWatch = m_backend.watchAreas([self](QList<AreaModel> areas) {
                if (!self)
                    return;
                // The areas may arrive before or after the first snapshot. startRollups() returns
                // until both are there, and apply() calls it too, so whichever comes second starts
                // the computation.
                self->m_areas = std::move(areas);
                self->startRollups();
            });
        } catch (...) {
            // No user store (yet): the roll-ups keep their empty text.
        }
    }
}

DashboardPageController::~DashboardPageController() = default;

QString DashboardPageController::context() const
{
    return m_backend.activeContext ? m_backend.activeContext() : QStringLiteral("all");
}

// Empty both before the first load and for a dashboard without tiles. A type this build does not
// know is listed with known set to false instead of being dropped, so it keeps its place and its
// id when moveWidget() stores the order.
QVariantList DashboardPageController::widgets() const
{
    QVariantList list;
    if (!m_widgets)
        return list;
    for (const DashboardWidget &w : *m_widgets)
        list << QVariantMap{{QStringLiteral("id"), w.id},
                            {QStringLiteral("type"), w.widgetType},
                            {QStringLiteral("known"), isKnownDashboardWidgetType(w.widgetType)}};
    return list;
}

// Read anew from the backend at each call and not cached here; shellChanged() tells when to ask
// again. Without a connectionState function a default state is shown.
QVariantMap DashboardPageController::runtime() const
{
    const RuntimeConnectionState state =
        m_backend.connectionState ? m_backend.connectionState() : RuntimeConnectionState{};
    const RuntimeDisplay display = runtimeDisplay(state);
    // Indexed by the integer value of the status, so the order must match the enum and a new enum
    // value needs its text here as well.
    static const char *const statuses[] = {"disconnected", "connecting", "connected", "error"};
    return {{QStringLiteral("value"), display.value},
            {QStringLiteral("caption"), display.caption.value_or(QString())},
            {QStringLiteral("span"), runtimeColumnSpan(display)},
            {QStringLiteral("status"), QString::fromLatin1(statuses[int(state.status)])}};
}

// A backend without this function counts as allowing navigation.
bool DashboardPageController::settingsNavigationEnabled() const
{
    return !m_backend.settingsNavigationEnabled || m_backend.settingsNavigationEnabled();
}

// Answers false until the widgets are loaded. startDaemonTiles() and startRollups() use it to skip
// requests for tiles that are not on the page, so m_widgets must be up to date before either is
// called.
bool DashboardPageController::hasTile(const QString &type) const
{
    if (!m_widgets)
        return false;
    return std::any_of(m_widgets->cbegin(), m_widgets->cend(),
                       [&](const DashboardWidget &w) { return w.widgetType == type; });
}

// ---- load ------------------------------------------------------------------------------

void DashboardPageController::reload()
{
    m_load.complete();
}

// The full load, which also reads the tile list of the active context. m_tilesPending is raised
// before the first wait and lowered only when a load succeeds, so after a failure the next
// synchronisation runs the full load again rather than a refresh.
QCoro::Task<> DashboardPageController::load()
{
    // A page loaded once follows the store from then on.
    m_load.markComplete();
    const PageLoad::Ticket ticket = m_load.begin();
    m_tilesPending = true;
    QPointer<DashboardPageController> self(this);
    DashboardPageBackend backend = m_backend;
    const std::optional<QList<DashboardWidget>> ensure;
    co_await loadFlow(self, backend, ticket, ensure);
}

// Does nothing for a page that has not been loaded yet. Otherwise it rereads the data but keeps
// the present tile list, which is why a pending load must be ruled out first: until that one ends,
// m_widgets may be unset or belong to the previous context.
void DashboardPageController::refreshAfterSync()
{
    if (!m_load.isComplete())
        return;
    // The first load, or one for another context, is still to come: it reads the tiles too.
    if (m_tilesPending) {
        m_load.restart();
        return;
    }
    const PageLoad::Ticket ticket = m_load.begin();
    const std::optional<QList<DashboardWidget>> known = *m_widgets;
    detach(loadFlow(QPointer<DashboardPageController>(this), m_backend, ticket, known));
}

// Works through the guarded pointer and its own copies of the arguments, since the controller may
// be destroyed during a wait. After each wait the ticket is tested before self is touched. A value
// in known skips the read of the tile list; without one, ensureWidgets() supplies it.
QCoro::Task<> DashboardPageController::loadFlow(QPointer<DashboardPageController> self,
                                                DashboardPageBackend backend,
                                                PageLoad::Ticket ticket,
                                                std::optional<QList<DashboardWidget>> known)
{
    const QString context = backend.activeContext ? backend.activeContext() : QStringLiteral("all");
    // An old error is taken away at the start, so that it does not stand beside the new attempt.
    if (!self->m_loadError.isEmpty()) {
        self->m_loadError.clear();
        emit self->loadedChanged();
    }
    QList<DashboardWidget> widgets;
    DashboardData data;
    QVariantMap tiles;
    QString failure;
    try {
        // After a pull the tiles stay, and the reads are queued on the store's worker at once,
        // back to back, ahead of whatever comes next (another pull's listing holds the worker
        // until it has all arrived). Read in steps, the page kept its snapshot from before the
        // pull all that while, under a runtime card that already said "Last sync".
        if (known) {
            widgets = *known;
        } else {
            widgets = co_await backend.ensureWidgets(context);
            // A newer load (another context) wins: an older one finishing last would show the
            // other context's tiles, and an edit would then store that order under this
            // context.
            if (!ticket)
                co_return;
        }
        // The context was read once at the top, so the tile list and the snapshot belong together
        // even if the active context changes during the wait.
        data = co_await loadDashboardData(backend, context);
        if (!ticket)
            co_return;
        // The tiles walk every resource: off the UI thread, with the theme's colours of now.
        const KestruneColorScheme scheme = KestruneTheme::instance()->colorScheme();
        // The lambda gets its own copy of the snapshot, which is cheap because Qt lists share
        // their data until written. The original stays here and is moved into apply() afterwards.
        auto making = offUiThread([data, scheme] { return tilesOf(data, scheme); });
        tiles = co_await std::move(making);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Tested again outside the try block, because an exception skips the checks inside it. Without
    // this, an outdated load that failed would put its error over the newer one.
    if (!ticket)
        co_return;
    // A store that cannot be opened (a read-only or full data folder) ends the spinner with
    // its reason and a Retry; tiles already shown stay.
    if (!failure.isEmpty()) {
        self->m_load.finish(ticket, PageLoad::Status::error, failure);
        self->m_loadError = failure;
        emit self->loadedChanged();
        co_return;
    }
    // The load is marked as finished before apply() sends its signals, so a handler that reacts to
    // them finds the status and the pending flag already settled.
    self->m_load.finish(ticket, PageLoad::Status::data);
    self->m_tilesPending = false;
    self->apply(std::move(widgets), std::move(data), std::move(tiles));
}

// Reads the parts of a snapshot and has them assembled on a pool thread. A failure of any one read
// leaves through the exception, so a caller gets a whole snapshot or none.
QCoro::Task<DashboardData> DashboardPageController::loadDashboardData(DashboardPageBackend backend,
                                                                      QString context)
{
    const std::optional<QString> filter = filterContextId(context);
    DashboardSources sources;
    // Issued together: the store's worker answers them back to back instead of waiting for
    // this thread (busy building the page meanwhile) between one read and the next.
    const int window = dashboardEventWindow;
    // A QCoro task starts running when it is called, not when it is awaited. Keeping the five
    // tasks in variables before the first co_await is what issues them together; awaiting each
    // call directly would turn them into five round trips.
    auto providers = backend.loadProviders();
    auto resources = backend.loadResources(filter);
    auto alerts = backend.loadOpenAlerts(filter, dashboardListRows);
    auto favorites = backend.loadFavorites(filter);
    // The events are read without the context filter, unlike the resources, alerts and favourites.
    // The context goes along to assembleDashboardData() for that reason.
    auto events = backend.loadEvents(window);
    sources.providers = co_await std::move(providers);
    sources.resources = co_await std::move(resources);
    sources.openAlerts = co_await std::move(alerts);
    sources.favorites = co_await std::move(favorites);
    sources.newestEvents = co_await std::move(events);
    // Counting every resource's state: off the UI thread.
    auto assembling = offUiThread([context, sources]() mutable {
        return assembleDashboardData(context, std::move(sources));
    });
    DashboardData data = co_await std::move(assembling);
    co_return data;
}

// Widgets, data and tiles are all stored before the first signal, so a handler never reads new
// tiles beside an old snapshot. The comparison has to come before m_widgets is overwritten.
void DashboardPageController::apply(QList<DashboardWidget> widgets, DashboardData data,
                                    QVariantMap tiles)
{
    const bool first = !m_widgets.has_value();
    // The same tiles keep their items (and the user's place): only what they show changes.
    const bool sameTiles = !first && *m_widgets == widgets;
    m_widgets = std::move(widgets);
    m_data = std::move(data);
    m_tiles = std::move(tiles);
    if (!sameTiles)
        emit widgetsChanged();
    emit dataChanged();
    if (first)
        emit loadedChanged();
    // The tiles that read on their own do so again with every rebuild of the page.
    startDaemonTiles();
    startRollups();
}

// ---- workflows and monitors --------------------------------------------------------------

void DashboardPageController::startDaemonTiles()
{
    if (!hasTile(QStringLiteral("workflows")) && !hasTile(QStringLiteral("monitors")))
        return;
    const PageLoad::Ticket ticket = m_daemonLoad.begin();
    m_workflowsStatus = kLoading;
    m_monitorsStatus = kLoading;
    emit workflowsChanged();
    emit monitorsChanged();
    detach(daemonTilesFlow(QPointer<DashboardPageController>(this), m_backend, ticket));
}

// Needs the rules from the daemon and the resources from the store, whose names label the rows. If
// either read fails the exception reaches daemonTilesFlow(), which then shows no monitors.
QCoro::Task<QList<DashboardMonitorRow>>
DashboardPageController::loadDashboardMonitors(DashboardPageBackend backend, RuntimeConfig config,
                                               std::optional<QString> context)
{
    const QList<Json> rules = co_await backend.listRules(config, context);
    const QList<ResourceModel> resources = co_await backend.loadResources(context);
    // Names by id of every resource: off the UI thread.
    auto naming =
        offUiThread([rules, resources] { return dashboardMonitorRows(rules, resources); });
    QList<DashboardMonitorRow> rows = co_await std::move(naming);
    co_return rows;
}

// Loads the configuration first, then fills the workflows and the monitors one after the other,
// each shown as soon as it is ready. A tile that is not on the page is skipped and its status
// stays at loading, until addWidget() or the next apply() starts the flow anew.
QCoro::Task<> DashboardPageController::daemonTilesFlow(QPointer<DashboardPageController> self,
                                                       DashboardPageBackend backend,
                                                       PageLoad::Ticket ticket)
{
    const auto current = [&] { return ticket.current(); };
    RuntimeConfig config;
    bool configLoaded = true;
    try {
        config = co_await backend.loadConfig();
    } catch (...) {
        configLoaded = false;
    }
    if (!current())
        co_return;
    // A configuration that could not be read comes before one that is not configured, because
    // config is then still the default value and says nothing about the setup.
    const QString status = !configLoaded            ? QStringLiteral("failed")
                           : !config.isConfigured() ? QStringLiteral("unconfigured")
                                                    : kLoading;
    // With no daemon to ask, both tiles take the same status and lose their old rows, so that
    // nothing from an earlier connection stays on show.
    if (status != kLoading) {
        self->m_workflowsStatus = self->m_monitorsStatus = status;
        self->m_workflows.clear();
        self->m_monitors.clear();
        emit self->workflowsChanged();
        emit self->monitorsChanged();
        co_return;
    }
    const std::optional<QString> filter = filterContextId(self->context());

    QList<Json> workflows;
    if (self->hasTile(QStringLiteral("workflows"))) {
        try {
            workflows = co_await backend.listWorkflows(config, filter);
        } catch (...) {
            // A failed request shows as no workflows.
            workflows.clear();
        }
        if (!current())
            co_return;
        QVariantList rows;
        for (const Json &w : workflows.mid(0, dashboardListRows)) {
            // The JSON comes from outside, so its types are tested before use. A name of "Backup"
            // is shown as it is, null becomes "Workflow", and a number such as 7 is shown in its
            // text form. Enabled is true only for the boolean true, not for the string "true".
            const Json name = json::member(w, "name");
            const Json enabled = json::member(w, "enabled");
            rows << QVariantMap{
                {QStringLiteral("name"), name.is_string() ? json::qs(name.get<std::string>())
                                         : name.is_null() ? QStringLiteral("Workflow")
                                                          : json::textForm(name)},
                {QStringLiteral("enabled"), enabled.is_boolean() && enabled.get<bool>()}};
        }
        self->m_workflows = rows;
        self->m_workflowsStatus = kData;
        emit self->workflowsChanged();
    }

    if (self->hasTile(QStringLiteral("monitors"))) {
        QList<DashboardMonitorRow> monitors;
        try {
            monitors = co_await loadDashboardMonitors(backend, config, filter);
        } catch (...) {
            monitors.clear();
        }
        if (!current())
            co_return;
        QVariantList rows;
        // The subtitle falls back to the metric key when no resource name was found for the rule.
        for (const DashboardMonitorRow &m : monitors.mid(0, dashboardListRows))
            rows << QVariantMap{{QStringLiteral("label"), m.label},
                                {QStringLiteral("subtitle"), m.resourceName.value_or(m.metricKey)},
                                {QStringLiteral("enabled"), m.enabled}};
        self->m_monitors = rows;
        self->m_monitorsStatus = kData;
        emit self->monitorsChanged();
    }
}

// ---- area roll-ups -----------------------------------------------------------------------

void DashboardPageController::startRollups()
{
    if (!m_areas || !m_data)
        return;
    // Handled ahead of the tile check, so the state is right even if the tile is added later. A
    // running computation is dropped first; otherwise it could finish afterwards and bring back
    // rows of areas that no longer exist.
    if (m_areas->isEmpty()) {
        m_rollupLoad.drop();
        m_areasStatus = QStringLiteral("empty");
        m_areaRollups.clear();
        emit areasChanged();
        return;
    }
    if (!hasTile(QStringLiteral("area_rollup")))
        return;
    const PageLoad::Ticket ticket = m_rollupLoad.begin();
    // Rows already shown stay until the new ones are ready, so the progress indicator appears only
    // when there is nothing to show.
    if (m_areaRollups.isEmpty()) {
        m_areasStatus = kLoading;
        emit areasChanged();
    }
    detach(rollupFlow(QPointer<DashboardPageController>(this), m_backend, *m_areas, ticket));
}

QCoro::Task<> DashboardPageController::rollupFlow(QPointer<DashboardPageController> self,
                                                  DashboardPageBackend backend,
                                                  QList<AreaModel> areas, PageLoad::Ticket ticket)
{
    // One query per area, in sequence; a failure keeps what the tile shows (the progress
    // indicator, or the rows of the last computation). It is the tile's own state, not a fault
    // of the console to report.
    QList<QStringList> assigned;
    for (const AreaModel &area : areas) {
        const QString areaId = area.id;
        QStringList ids;
        try {
            ids = co_await backend.resourceIdsForArea(areaId);
        } catch (...) {
            co_return;
        }
        if (!ticket)
            co_return;
        assigned.append(ids);
    }
    // Walks every resource: off the UI thread, over the list the snapshot holds.
    auto rolling = offUiThread([areas, assigned, resources = self->m_data->resources] {
        return areaRollupRows(areas, assigned, resources);
    });
    const QVariantList rows = co_await std::move(rolling);
    if (!ticket)
        co_return;
    self->m_areaRollups = rows;
    self->m_areasStatus = kData;
    emit self->areasChanged();
}

// ---- edit mode ---------------------------------------------------------------------------

void DashboardPageController::toggleEditing()
{
    m_editing = !m_editing;
    emit editingChanged();
}

void DashboardPageController::move(int from, int to)
{
    detach(moveWidget(from, to));
}

// The new order is shown at once and stored afterwards. The complete list of ids is sent, not the
// single move. Nothing of the controller is used after the wait, so no guarded pointer is needed.
QCoro::Task<> DashboardPageController::moveWidget(int from, int to)
{
    if (!m_editing || !m_widgets || from == to || from < 0 || from >= m_widgets->size())
        co_return;
    m_widgets = movedWidget(*m_widgets, from, to);
    emit widgetsChanged();
    QStringList ids;
    for (const DashboardWidget &w : *m_widgets)
        ids << w.id;
    const QString ctx = context();
    // A local copy of the function lives in the coroutine's frame, so it outlasts the controller
    // if that goes during the call. removeWidget() and addWidget() do the same.
    auto reorder = m_backend.reorder;
    co_await reorder(ctx, ids);
}

void DashboardPageController::remove(const QString &id)
{
    detach(removeWidget(id));
}

// Stores first and changes the page afterwards, unlike moveWidget(): if the store fails, the
// exception ends the coroutine here and the tile stays. The id is taken by value because the
// caller's reference may be gone once the wait ends.
QCoro::Task<> DashboardPageController::removeWidget(QString id)
{
    if (!m_editing || !m_widgets)
        co_return;
    QPointer<DashboardPageController> self(this);
    const QString ctx = context();
    auto removeRow = m_backend.removeWidget;
    co_await removeRow(ctx, id);
    if (!self || !self->m_widgets)
        co_return;
    self->m_widgets->removeIf([&](const DashboardWidget &w) { return w.id == id; });
    emit self->widgetsChanged();
}

// Offers the types that offeredWidgetTypes() still finds for the present tiles, or says so when
// there are none. The id of an option is the widget type, which is what add() expects.
void DashboardPageController::requestAdd()
{
    if (!m_widgets)
        return;
    const auto offered = offeredWidgetTypes(*m_widgets);
    if (offered.isEmpty()) {
        KestruneMessenger::instance()->showSnackBar(
            QStringLiteral("All dashboard widgets are already on the dashboard."), 4000);
        return;
    }
    QVariantList options;
    for (const auto &[id, title] : offered) {
        const KestruneIconRef icon = iconForWidgetType(id);
        options << QVariantMap{{QStringLiteral("id"), id},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("icon"), icon.name},
                               {QStringLiteral("outlined"), icon.outlined}};
    }
    emit addSheetRequested(options);
}

void DashboardPageController::add(const QString &type)
{
    detach(addWidget(type));
}

// Works outside edit mode too, unlike moving and removing. The row the backend returns is what
// gets appended, because its id is needed later to reorder or remove the tile.
QCoro::Task<> DashboardPageController::addWidget(QString type)
{
    if (!m_widgets)
        co_return;
    QPointer<DashboardPageController> self(this);
    const QString ctx = context();
    auto addRow = m_backend.addWidget;
    DashboardWidget row = co_await addRow(ctx, type);
    if (!self || !self->m_widgets)
        co_return;
    self->m_widgets->append(row);
    emit self->widgetsChanged();
    // These tiles do their own reads, which were skipped while the tile was absent. They must
    // start after the append, since hasTile() would otherwise still answer false.
    if (type == QLatin1String("workflows") || type == QLatin1String("monitors"))
        self->startDaemonTiles();
    if (type == QLatin1String("area_rollup"))
        self->startRollups();
}

// ---- favourites sheet --------------------------------------------------------------------

FavoritesSheetController::FavoritesSheetController(QObject *parent)
    : FavoritesSheetController(dashboardPageBackend(), {}, parent)
{}

// existing holds the favourites already stored. The sheet shows them as ticked and fixed, and
// hands them to favoritesToSave() along with the new choices.
FavoritesSheetController::FavoritesSheetController(DashboardPageBackend backend,
                                                   QList<FavoriteModel> existing, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_existing(std::move(existing))
    , m_load(this, [this] { detach(loadResources()); })
{}

QVariantList FavoritesSheetController::resources() const
{
    QSet<QString> existing;
    for (const FavoriteModel &f : m_existing)
        existing.insert(f.resourceId);
    QVariantList rows;
    for (const ResourceModel &r : m_resources) {
        const KestruneIconRef icon = iconForResourceType(r.type);
        rows << QVariantMap{{QStringLiteral("id"), r.id},
                            {QStringLiteral("name"), r.name},
                            {QStringLiteral("type"), r.type},
                            {QStringLiteral("icon"), icon.name},
                            {QStringLiteral("outlined"), icon.outlined},
                            {QStringLiteral("fixed"), existing.contains(r.id)}};
    }
    return rows;
}

// The existing favourites come first, then the new ticks in the order they were made. toggle()
// changes only the second part.
QStringList FavoritesSheetController::tickedIds() const
{
    QStringList ids;
    for (const FavoriteModel &f : m_existing)
        ids << f.resourceId;
    return ids + m_selectedIds;
}

// The rows and ticks of the last opening are cleared before the load is started, so they cannot be
// seen or saved while the new read is under way.
void FavoritesSheetController::start()
{
    // Every opening starts afresh.
    m_saving = false;
    m_error.clear();
    m_selectedIds.clear();
    m_resources.clear();
    m_load.reload();
    emit resourcesChanged();
}

// Outdates the ticket held by a running load or save. A late list of resources is then ignored,
// and a save still writes its rows but no longer emits saved().
void FavoritesSheetController::dismiss()
{
    m_load.drop();
}

QCoro::Task<> FavoritesSheetController::loadResources()
{
    const PageLoad::Ticket ticket = m_load.begin();
    emit changed();
    QPointer<FavoritesSheetController> self(this);
    DashboardPageBackend backend = m_backend;
    co_await loadFlow(self, backend, ticket);
}

// Success and failure take the same way out. If the read throws, resources is still empty, so the
// error stands alone and not above rows from an earlier read.
QCoro::Task<> FavoritesSheetController::loadFlow(QPointer<FavoritesSheetController> self,
                                                 DashboardPageBackend backend,
                                                 PageLoad::Ticket ticket)
{
    const QString context = backend.activeContext ? backend.activeContext() : QStringLiteral("all");
    const std::optional<QString> filter = filterContextId(context);
    QList<ResourceModel> resources;
    QString error;
    try {
        resources = co_await backend.loadResources(filter);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!ticket)
        co_return;
    self->m_resources = std::move(resources);
    self->m_error = error;
    self->m_load.finish(ticket, error.isEmpty() ? PageLoad::Status::data : PageLoad::Status::error,
                        error);
    emit self->changed();
    emit self->resourcesChanged();
}

// Removing the id first keeps it from being listed twice and moves a repeated tick to the end:
// with a and b selected, ticking a again gives b, a. Any error shown is cleared, including the one
// save() gives for an empty selection.
void FavoritesSheetController::toggle(const QString &id, bool ticked)
{
    m_selectedIds.removeAll(id);
    if (ticked)
        m_selectedIds.append(id);
    m_error.clear();
    emit changed();
}

void FavoritesSheetController::saveSelected()
{
    if (!m_saving)
        detach(save());
}

// Gives true when all rows were written and false for an empty selection or a failed write.
// m_saving is set before the first wait, so that saveSelected() ignores a second press.
QCoro::Task<bool> FavoritesSheetController::save()
{
    if (m_selectedIds.isEmpty()) {
        m_error = QStringLiteral("Select at least one resource");
        emit changed();
        co_return false;
    }
    m_saving = true;
    m_error.clear();
    emit changed();
    const QString context =
        m_backend.activeContext ? m_backend.activeContext() : QStringLiteral("all");
    // The rows are fixed here, before the wait; ticks changed during the save do not alter what is
    // written.
    QList<FavoriteModel> rows = favoritesToSave(m_selectedIds, m_existing, context);
    QPointer<FavoritesSheetController> self(this);
    DashboardPageBackend backend = m_backend;
    // Takes the present ticket instead of beginning a new load, so that the sheet's list stays
    // valid and dismiss() can still be noticed.
    const bool ok = co_await saveFlow(self, backend, rows, m_load.ticket());
    co_return ok;
}

QCoro::Task<bool> FavoritesSheetController::saveFlow(QPointer<FavoritesSheetController> self,
                                                     DashboardPageBackend backend,
                                                     QList<FavoriteModel> rows,
                                                     PageLoad::Ticket ticket)
{
    QString error;
    try {
        // One at a time: what was written before a failure stays.
        for (const FavoriteModel &row : rows) {
            FavoriteModel favorite = row;
            co_await backend.upsertFavorite(favorite);
        }
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // The object is tested apart from the ticket here, because a dismissed sheet that still exists
    // has to get m_saving reset. If the object is gone, the result still tells whether the writes
    // succeeded.
    if (!self)
        co_return error.isEmpty();
    if (!ticket) {
        // Dismissed meanwhile: nothing closes or reloads.
        self->m_saving = false;
        emit self->changed();
        co_return error.isEmpty();
    }
    if (!error.isEmpty()) {
        self->m_error = error;
        self->m_saving = false;
        emit self->changed();
        co_return false;
    }
    // m_saving stays set after a success, so further presses are ignored until start() opens the
    // sheet again.
    emit self->saved();
    co_return true;
}

} // namespace kestrune
