/*
 * Keeps a list of monitoring rules for a QML panel and carries out sorting, enabling, disabling
 * and removal of its rows. Loads run through loadFlow(), which takes a ticket from m_load, awaits
 * configuration, rules and resources in turn, and publishes the outcome through setView(). m_rows
 * keeps the rows as loaded while m_shown holds the displayed order, and the index given to
 * toggle(), remove() and removeQuestion() is a position in m_shown. Rows are not edited locally: a
 * request to the runtime is awaited first and a fresh load then shows its effect.
 */
#include "modules/resources/monitors_panel_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/runtime/runtime_api_client.h"
#include "core/services/active_context.h"
#include "shared/widgets/kestrune_messenger.h"

namespace kestrune {

MonitoringRulesEvents *MonitoringRulesEvents::instance()
{
    // Allocated on first use and held by pointer, so no static destructor removes it at exit while
    // controllers may still be connected.
    static MonitoringRulesEvents *events = new MonitoringRulesEvents;
    return events;
}

MonitorsPanelController::MonitorsPanelController(QObject *parent)
    : MonitorsPanelController(resourcesBackend(), parent)
{}

MonitorsPanelController::MonitorsPanelController(ResourcesBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_load(this, [this] { detach(load(), [](std::exception_ptr) {}); })
{
    // The callback is handed to the backend, so it tracks the controller by QPointer and does
    // nothing once the controller is gone.
    QPointer<MonitorsPanelController> self(this);
    const auto rebuild = [self] {
        if (self)
            self->m_load.restart();
    };
    // A backend may come without listen. The handle it returns is kept in m_subscription for as
    // long as the controller lives.
    if (m_backend.listen)
        m_subscription = m_backend.listen(rebuild);
    connect(MonitoringRulesEvents::instance(), &MonitoringRulesEvents::saved, this, rebuild);
}

QVariantList MonitorsPanelController::rows() const
{
    QVariantList list;
    list.reserve(m_shown.size());
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const MonitorRow &row = m_shown.at(i);
        // HexArgb writes alpha first, so an opaque red would read "#ffff0000". A health without a
        // colour gives the empty text.
        const std::optional<QColor> color = monitorHealthColor(row.health);
        list << QVariantMap{
            {QStringLiteral("index"), int(i)},
            {QStringLiteral("id"), row.id},
            {QStringLiteral("displayName"), row.displayName},
            {QStringLiteral("subtitle"),
             row.resourceName.value_or(row.resourceId.value_or(QStringLiteral("\u2014")))},
            {QStringLiteral("healthLabel"), monitorHealthLabel(row.health)},
            {QStringLiteral("healthColor"), color ? color->name(QColor::HexArgb) : QString()},
            {QStringLiteral("enabled"), row.enabled},
            {QStringLiteral("hasResource"), row.resourceId.has_value()},
            {QStringLiteral("resourceId"), row.resourceId.value_or(QString())},
            {QStringLiteral("removable"), !row.enabled}};
    }
    return list;
}

QString MonitorsPanelController::sortColumnName() const
{
    switch (m_sortColumn) {
    case MonitorSortColumn::state:
        return QStringLiteral("state");
    case MonitorSortColumn::resource:
        return QStringLiteral("resource");
    case MonitorSortColumn::monitor:
        return QStringLiteral("monitor");
    case MonitorSortColumn::none:
        break;
    }
    return {};
}

void MonitorsPanelController::start()
{
    if (!m_load.isComplete())
        m_load.complete();
}

void MonitorsPanelController::setView(const QString &view, const QString &error)
{
    m_view = view;
    m_errorText = error;
    Q_EMIT changed();
}

void MonitorsPanelController::resort()
{
    // Sorts from m_rows, not from the previous m_shown, so the loaded order is the starting point
    // each time. Callers emit changed() themselves.
    m_shown = sortedMonitors(m_rows, m_sortColumn, m_ascending);
}

QCoro::Task<> MonitorsPanelController::load()
{
    QPointer self(this);
    co_await loadFlow(self);
}

QCoro::Task<> MonitorsPanelController::loadFlow(QPointer<MonitorsPanelController> self)
{
    // The ticket belongs to this run. After a suspension it is asked whether the run is still the
    // current one before self is used again, because another load may have begun in the meantime.
    const PageLoad::Ticket ticket = self->m_load.begin();
    const auto current = [&ticket] { return ticket.current(); };
    // Nothing of the previous result stays on screen while the list loads again.
    self->m_rows.clear();
    self->m_shown.clear();
    self->setView(QStringLiteral("loading"));
    // A copy in the coroutine frame, so the calls below need not reach through self after a
    // suspension.
    const ResourcesBackend backend = self->m_backend;
    RuntimeConfig config;
    try {
        config = co_await backend.loadConfig();
    } catch (...) {
        if (current())
            self->setView(QStringLiteral("runtimeError"),
                          kestrune::errorText(std::current_exception()));
        co_return;
    }
    if (!current())
        co_return;
    if (!config.isConfigured()) {
        self->setView(QStringLiteral("notConfigured"));
        co_return;
    }
    const std::optional<QString> filter =
        filterContextId(backend.activeContext ? backend.activeContext() : QStringLiteral("all"));
    QList<MonitorRow> rows;
    // The exception is kept for after the catch block, so one ticket check covers both outcomes
    // and an outdated run publishes neither rows nor an error.
    std::exception_ptr failure;
    try {
        const auto api = backend.apiClient();
        const QList<Json> rules = co_await api->listRules(config, filter);
        const QList<ResourceModel> resources = co_await backend.loadResources(filter);
        rows = monitorRows(rules, resources);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current())
        co_return;
    if (failure) {
        self->setView(QStringLiteral("failed"), kestrune::errorText(failure));
        co_return;
    }
    // Both lists are filled before setView() emits changed(), since that signal is what makes QML
    // read rows() again.
    self->m_rows = rows;
    self->resort();
    self->setView(rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list"));
}

void MonitorsPanelController::reload()
{
    detach(reloadWithSync(), [](std::exception_ptr) {});
}

QCoro::Task<> MonitorsPanelController::reloadWithSync()
{
    QPointer<MonitorsPanelController> self(this);
    const ResourcesBackend backend = m_backend;
    const RuntimeConfig config = co_await backend.loadConfig();
    // The synchronisation is awaited before the load, so the load comes after whatever it brought
    // in. An unconfigured runtime skips it, and loadFlow() then shows "notConfigured".
    if (config.isConfigured() && backend.syncWith)
        co_await backend.syncWith(config);
    if (self)
        co_await loadFlow(self);
}

void MonitorsPanelController::sortBy(const QString &column)
{
    // Names other than "state" and "resource" fall to the monitor column. On a new panel "state"
    // sorts ascending, a second "state" descending, and "resource" after that ascending again.
    MonitorSortColumn chosen = MonitorSortColumn::monitor;
    if (column == QLatin1String("state"))
        chosen = MonitorSortColumn::state;
    else if (column == QLatin1String("resource"))
        chosen = MonitorSortColumn::resource;
    if (chosen == m_sortColumn) {
        m_ascending = !m_ascending;
    } else {
        m_sortColumn = chosen;
        m_ascending = true;
    }
    resort();
    Q_EMIT changed();
}

void MonitorsPanelController::toggle(int index)
{
    if (index < 0 || index >= m_shown.size())
        return;
    // A failed request is not the panel's to report: the cards stay as they were.
    detach(toggleEnabled(m_shown.at(index)), [](std::exception_ptr) {});
}

// Takes the row by value because loadFlow() can clear m_shown while this coroutine is suspended; a
// reference into the list would dangle.
QCoro::Task<> MonitorsPanelController::toggleEnabled(MonitorRow row)
{
    QPointer<MonitorsPanelController> self(this);
    const ResourcesBackend backend = m_backend;
    const RuntimeConfig config = co_await backend.loadConfig();
    if (!config.isConfigured())
        co_return;
    const auto api = backend.apiClient();
    const bool enable = !row.enabled;
    // The rule goes back with its stored fields and the enabled flag flipped. The request is sent
    // even if the panel has closed meanwhile; just the reload needs self.
    co_await api->upsertRule(config, row.contextId, row.definition, row.id, row.name, enable);
    if (self)
        co_await loadFlow(self);
}

QString MonitorsPanelController::removeQuestion(int index) const
{
    if (index < 0 || index >= m_shown.size())
        return {};
    const MonitorRow &row = m_shown.at(index);
    // With no resource name and the id "web-1", a monitor "CPU high" gives: Remove "CPU high" for
    // web-1?
    const QString target =
        row.resourceName.value_or(row.resourceId.value_or(QStringLiteral("this resource")));
    return QStringLiteral("Remove \"") + row.displayName + QStringLiteral("\" for ") + target +
           QLatin1Char('?');
}

void MonitorsPanelController::remove(int index)
{
    if (index < 0 || index >= m_shown.size())
        return;
    detach(removeMonitor(m_shown.at(index)), [](std::exception_ptr) {});
}

QCoro::Task<> MonitorsPanelController::removeMonitor(MonitorRow row)
{
    QPointer<MonitorsPanelController> self(this);
    const ResourcesBackend backend = m_backend;
    const RuntimeConfig config = co_await backend.loadConfig();
    // Unlike in toggleEnabled(), a panel closed during loadConfig() stops the operation before the
    // request is sent.
    if (!self || !config.isConfigured())
        co_return;
    const auto api = backend.apiClient();
    const QString id = row.id;
    co_await api->deleteRule(config, id);
    if (!self)
        co_return;
    KestruneMessenger::instance()->showSnackBar(QStringLiteral("Monitor removed"), 4000);
    co_await loadFlow(self);
}

} // namespace kestrune
