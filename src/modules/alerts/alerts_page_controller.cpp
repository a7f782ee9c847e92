/*
 * Drives the alerts page: it reads alerts through its backend, keeps those in the visible contexts
 * in the list model and tracks the selection. Apart from refresh(), requests from the controls
 * start only while canAct() holds. An action loads the configuration, sends its requests and then
 * runs reloadFlow(), which synchronises and leads through readFlow() to applyAlerts(). The flows
 * carry a QPointer and a backend copy, so they can go on after the page is destroyed. Changes of
 * rows or selection end in notifySelection(), which recounts what the header and buttons depend
 * on.
 */
#include "modules/alerts/alerts_page_controller.h"

#include "core/common/async.h"
#include "core/models/enums.h"
#include "shared/pages/page_sync.h"
#include "shared/widgets/alert_suppress.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QDateTime>
#include <QSet>

namespace kestrune {

AlertsPageController::AlertsPageController(QObject *parent)
    : AlertsPageController(alertsPageBackend(), parent)
{}

AlertsPageController::AlertsPageController(AlertsPageBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_model(new AlertListModel(this))
    , m_load(this, [this] { detach(readList()); })
{
    if (m_backend.listen) {
        // The callback may arrive after the controller is destroyed; the QPointer is null by then
        // and the call does nothing.
        QPointer<AlertsPageController> self(this);
        // A change of the visible contexts or of the user's store reads the list anew.
        m_subscription = m_backend.listen([self] {
            if (self)
                self->m_load.restart();
        });
    }
    // Recomputes bulkEnabled() whenever the busy state changes, so that bulkEnabledChanged is also
    // emitted when no selection has changed.
    connect(this, &AlertsPageController::busyChanged, this, &AlertsPageController::notifySelection);
    m_load.complete();
}

AlertsPageController::~AlertsPageController() = default;

QStringList AlertsPageController::priorities()
{
    QStringList names;
    for (const AlertSeverity severity : allAlertSeverities())
        names << name(severity);
    return names;
}

QStringList AlertsPageController::visibleIds() const
{
    QStringList ids;
    ids.reserve(m_model->alerts().size());
    for (const AlertModel &alert : m_model->alerts())
        ids << alert.id;
    return ids;
}

int AlertsPageController::selectedCount() const
{
    return m_selectedCount;
}

// Ids follow the list order and cover open alerts only. With three selected alerts of which one is
// not open, selectedCount() gives 3 while this returns two ids.
QStringList AlertsPageController::bulkTargets() const
{
    QStringList ids;
    if (m_selectedSet.isEmpty())
        return ids;
    for (const AlertModel &alert : m_model->alerts()) {
        if (alert.status == AlertStatus::open && m_selectedSet.contains(alert.id))
            ids << alert.id;
    }
    return ids;
}

int AlertsPageController::headerState() const
{
    const int visible = int(m_model->alerts().size());
    const int selected = selectedCount();
    // One selected row counts as checked only if it was selected through "select all". With five
    // visible rows, one selected gives unchecked, three give partially checked and five give
    // checked; with a single visible row, m_allSelected decides.
    if (visible > 0 && selected == visible && (selected >= 2 || m_allSelected))
        return Qt::Checked;
    return selected >= 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

QString AlertsPageController::headerLabel() const
{
    return headerState() == Qt::Checked ? QStringLiteral("Deselect all alerts")
                                        : QStringLiteral("Select all alerts");
}

QString AlertsPageController::selectionText() const
{
    const int count = selectedCount();
    if (count == 0)
        return QStringLiteral("Select alerts");
    return QString::number(count) + QStringLiteral(" selected");
}

// ---- list ------------------------------------------------------------------------------

QCoro::Task<> AlertsPageController::readList()
{
    // The ticket marks this read; readFlow() drops its result if the ticket no longer holds once
    // the alerts are in.
    const PageLoad::Ticket ticket = m_load.begin();
    QPointer<AlertsPageController> self(this);
    AlertsPageBackend backend = m_backend;
    co_await readFlow(self, backend, ticket);
}

QCoro::Task<> AlertsPageController::readFlow(QPointer<AlertsPageController> self,
                                             AlertsPageBackend backend, PageLoad::Ticket ticket)
{
    QList<AlertModel> alerts;
    QStringList contexts;
    try {
        // The contexts are taken before the read suspends, so the filter uses those valid at its
        // start. Without a visibleContexts function the list of contexts stays empty and no alert
        // passes the filter.
        if (backend.visibleContexts)
            contexts = backend.visibleContexts();
        if (backend.loadAlerts)
            alerts = co_await backend.loadAlerts();
    } catch (...) {
        // A failed read shows the empty list; nothing else reports it.
        alerts.clear();
    }
    // Tested after the last suspension and before self is touched, so an outdated read changes
    // nothing on the page.
    if (!ticket)
        co_return;
    QList<AlertModel> visible;
    for (const AlertModel &alert : alerts) {
        if (contexts.contains(alert.contextId))
            visible << alert;
    }
    self->applyAlerts(std::move(visible));
}

void AlertsPageController::applyAlerts(QList<AlertModel> alerts)
{
    // The model goes first: visibleIds() and notifySelection() both read the rows from it.
    m_model->setAlerts(std::move(alerts));
    const QStringList visible = visibleIds();
    if (visible.isEmpty()) {
        setStatus(PageLoad::Status::empty);
        // An empty list cannot hold a selection. If there was none, the counts are still announced
        // for the new rows.
        if (!m_selectedIds.isEmpty() || m_allSelected)
            setSelection({}, false);
        else
            notifySelection();
        return;
    }
    setStatus(PageLoad::Status::data);
    // Selected alerts that are no longer shown leave the selection.
    const QSet<QString> shown(visible.cbegin(), visible.cend());
    QStringList kept;
    for (const QString &id : std::as_const(m_selectedIds)) {
        if (shown.contains(id))
            kept << id;
    }
    if (kept.size() != m_selectedIds.size()) {
        // "All" survives only if the kept ids still cover the list. With five of five selected and
        // two gone, three of three remain and it holds; if a new alert arrived as well, three of
        // four remain and it is dropped.
        const bool all = m_allSelected && kept.size() >= visible.size();
        setSelection(kept, all);
    } else {
        // New rows may have arrived: the header and the bulk targets follow the new list.
        m_model->setSelected(m_selectedSet);
        notifySelection();
    }
}

void AlertsPageController::setStatus(PageLoad::Status status)
{
    if (m_load.setStatus(status))
        emit statusChanged();
}

// ---- selection ---------------------------------------------------------------------------

void AlertsPageController::setSelection(QStringList ids, bool allSelected)
{
    // The list keeps the order of selection and the set serves lookups; both must hold the same
    // ids, so they are replaced together, before the model and the listeners are told.
    m_selectedIds = std::move(ids);
    m_selectedSet = QSet<QString>(m_selectedIds.cbegin(), m_selectedIds.cend());
    m_allSelected = allSelected;
    m_model->setSelected(m_selectedSet);
    notifySelection();
}

void AlertsPageController::notifySelection()
{
    // Counted once per change: the header, the bar and the buttons all read it.
    int count = 0;
    // Only ids that have a row are counted, so the number never exceeds the visible alerts.
    if (!m_selectedSet.isEmpty()) {
        for (const AlertModel &alert : m_model->alerts()) {
            if (m_selectedSet.contains(alert.id))
                ++count;
        }
    }
    // Stored before the signal, because listeners read selectedCount() and headerState() in
    // response to it.
    m_selectedCount = count;
    emit selectionChanged();
    const bool enabled = bulkEnabled();
    // Emitted only when the value flips, unlike selectionChanged, which goes out on each call.
    if (enabled != m_lastBulkEnabled) {
        m_lastBulkEnabled = enabled;
        emit bulkEnabledChanged();
    }
}

void AlertsPageController::toggleSelected(const QString &id, bool selected)
{
    QStringList ids = m_selectedIds;
    if (selected) {
        if (!m_selectedSet.contains(id))
            ids << id;
    } else {
        ids.removeAll(id);
    }
    // A single toggle clears the "all" mark. The header can still show checked by count, once two
    // or more rows are visible and all are selected.
    setSelection(ids, false);
}

void AlertsPageController::setAllSelected(const QStringList &ids, bool selected)
{
    if (selected)
        setSelection(ids, true);
    else
        setSelection({}, false);
}

void AlertsPageController::pressHeader()
{
    if (busy())
        return;
    // Only an unchecked header selects everything; a partial one clears. With five rows, pressing
    // at one selected selects all five, while pressing at three selected clears them.
    setAllSelected(visibleIds(), headerState() == Qt::Unchecked);
}

void AlertsPageController::clearSelection()
{
    if (busy())
        return;
    setSelection({}, false);
}

void AlertsPageController::toggleSettings()
{
    m_showSettings = !m_showSettings;
    emit showSettingsChanged();
}

// ---- daemon operations -----------------------------------------------------------------

void AlertsPageController::setBulkBusy(bool busy)
{
    // busyChanged triggers a recount of the selection, so it is sent only for a real change.
    if (m_bulkBusy == busy)
        return;
    m_bulkBusy = busy;
    emit busyChanged();
}

void AlertsPageController::setBusyAlertId(const QString &id)
{
    if (m_busyAlertId == id)
        return;
    m_busyAlertId = id;
    emit busyChanged();
}

bool AlertsPageController::canAct() const
{
    return !busy();
}

QCoro::Task<> AlertsPageController::reloadFlow(QPointer<AlertsPageController> self,
                                               AlertsPageBackend backend, bool quiet)
{
    const QPointer<QObject> page(self.data());
    // The page may be destroyed while the synchronisation runs, so self is tested again before its
    // members are used.
    const bool pageThere = co_await syncWhenConfigured(page, backend.loadConfig, backend.sync);
    if (!pageThere || !self)
        co_return;
    // Counted before the list is read again: a listener to reloadCountChanged still sees the old
    // rows.
    ++self->m_reloadCount;
    emit self->reloadCountChanged();
    // A refresh replaces the list: it shows loading until the new read is in.
    if (!quiet)
        self->setStatus(PageLoad::Status::loading);
    const PageLoad::Ticket ticket = self->m_load.begin();
    co_await readFlow(self, backend, ticket);
}

QCoro::Task<> AlertsPageController::reload()
{
    QPointer<AlertsPageController> self(this);
    AlertsPageBackend backend = m_backend;
    co_await reloadFlow(self, backend);
}

QCoro::Task<> AlertsPageController::bulkFlow(QPointer<AlertsPageController> self,
                                             AlertsPageBackend backend, QStringList ids,
                                             bool suppress)
{
    // With nothing to send, the run ends before the busy flag is raised, and no reload follows.
    if (ids.isEmpty())
        co_return;
    if (self)
        self->setBulkBusy(true);
    try {
        // Loaded once, so all requests of a run use the same configuration.
        const RuntimeConfig config = co_await backend.loadConfig();
        // One request at a time: the first failure stops the run.
        for (const QString &id : std::as_const(ids)) {
            if (suppress) {
                const bool indefinite = true;
                const std::optional<DateTime> noEnd;
                co_await backend.suppress(config, id, indefinite, noEnd);
            } else {
                co_await backend.acknowledge(config, id);
            }
        }
        // Reached only after every request has succeeded. If the second of three fails, the first
        // stays done, the third is never sent, the selection remains and no reload takes place.
        if (self)
            self->setSelection({}, false);
        co_await reloadFlow(self, backend, true);
    } catch (...) {
        // The flag must drop on failure too, or the page would stay busy; the exception then goes
        // on to the caller.
        if (self)
            self->setBulkBusy(false);
        throw;
    }
    if (self)
        self->setBulkBusy(false);
}

QCoro::Task<> AlertsPageController::acknowledgeAll(QStringList ids)
{
    QPointer<AlertsPageController> self(this);
    AlertsPageBackend backend = m_backend;
    const bool suppress = false;
    co_await bulkFlow(self, backend, ids, suppress);
}

QCoro::Task<> AlertsPageController::suppressAll(QStringList ids)
{
    QPointer<AlertsPageController> self(this);
    AlertsPageBackend backend = m_backend;
    const bool suppress = true;
    co_await bulkFlow(self, backend, ids, suppress);
}

// Shared path of the actions on one alert: marks it busy, sends the request, reloads quietly and
// clears the mark on success and failure alike. A failure in the request or the reload skips the
// message and is rethrown.
QCoro::Task<> AlertsPageController::singleFlow(QPointer<AlertsPageController> self,
                                               AlertsPageBackend backend, QString id,
                                               Request request, QString doneMessage)
{
    if (self)
        self->setBusyAlertId(id);
    try {
        const RuntimeConfig config = co_await backend.loadConfig();
        co_await request(config);
        co_await reloadFlow(self, backend, true);
        // An empty message means silence, as for acknowledging and changing the priority; only the
        // suppress actions pass a text.
        if (self && !doneMessage.isEmpty())
            KestruneMessenger::instance()->showSnackBar(doneMessage);
    } catch (...) {
        if (self)
            self->setBusyAlertId({});
        throw;
    }
    if (self)
        self->setBusyAlertId({});
}

QCoro::Task<> AlertsPageController::acknowledge(QString id)
{
    QPointer<AlertsPageController> self(this);
    AlertsPageBackend backend = m_backend;
    // The closure owns copies of the backend and the id, and singleFlow() holds it by value, so
    // both last until the request has finished.
    Request request = [backend, id](RuntimeConfig config) {
        return backend.acknowledge(config, id);
    };
    const QString noMessage;
    co_await singleFlow(self, backend, id, request, noMessage);
}

QCoro::Task<> AlertsPageController::setPriority(QString id, QString priority)
{
    QPointer<AlertsPageController> self(this);
    AlertsPageBackend backend = m_backend;
    // Sent even when it is the alert's current priority.
    Request request = [backend, id, priority](RuntimeConfig config) {
        return backend.setPriority(config, id, priority);
    };
    const QString noMessage;
    co_await singleFlow(self, backend, id, request, noMessage);
}

QCoro::Task<> AlertsPageController::suppress(QString id, AlertSuppressDuration option)
{
    // This choice sends nothing here; a time picked by the user comes in through suppressUntil().
    if (option == AlertSuppressDuration::custom)
        co_return;
    const bool indefinite = option == AlertSuppressDuration::indefinitely;
    // The end is worked out from the current time and converted to UTC once, so the request and
    // the message use the same value.
    std::optional<DateTime> until = resolveUntil(option, DateTime::now());
    if (until)
        until = until->toUtc();
    QPointer<AlertsPageController> self(this);
    AlertsPageBackend backend = m_backend;
    Request request = [backend, id, indefinite, until](RuntimeConfig config) {
        return backend.suppress(config, id, indefinite, until);
    };
    const QString message =
        QStringLiteral("Suppressed ") + describeSuppressUntil(indefinite, until);
    co_await singleFlow(self, backend, id, request, message);
}

QCoro::Task<> AlertsPageController::suppressUntil(QString id, DateTime until)
{
    QPointer<AlertsPageController> self(this);
    AlertsPageBackend backend = m_backend;
    const std::optional<DateTime> end = until;
    Request request = [backend, id, end](RuntimeConfig config) {
        // An explicit end rules out an indefinite suppression, so the flag is fixed to false for
        // both the request and the message.
        const bool indefinite = false;
        return backend.suppress(config, id, indefinite, end);
    };
    const bool indefinite = false;
    const QString message = QStringLiteral("Suppressed ") + describeSuppressUntil(indefinite, end);
    co_await singleFlow(self, backend, id, request, message);
}

// ---- what the controls call ------------------------------------------------------------

void AlertsPageController::refresh()
{
    // Not gated by busy: a second refresh waits for the first synchronisation.
    detach(reload());
}

void AlertsPageController::acknowledgeSelected()
{
    // The targets are collected at the press; selecting other rows later does not alter a run
    // under way.
    if (canAct())
        detach(acknowledgeAll(bulkTargets()));
}

void AlertsPageController::suppressSelected()
{
    if (canAct())
        detach(suppressAll(bulkTargets()));
}

void AlertsPageController::acknowledgeAlert(const QString &id)
{
    if (canAct())
        detach(acknowledge(id));
}

void AlertsPageController::changePriority(const QString &id, const QString &priority)
{
    if (canAct())
        detach(setPriority(id, priority));
}

void AlertsPageController::suppressFor(const QString &id, int duration)
{
    const auto choices = allAlertSuppressDurations();
    // The duration is an index into the list of choices, so with n choices 0 to n - 1 is accepted;
    // anything else is ignored without a request.
    if (!canAct() || duration < 0 || duration >= int(choices.size()))
        return;
    detach(suppress(id, choices[duration]));
}

void AlertsPageController::suppressUntilTime(const QString &id, const QVariant &until)
{
    // A value that does not convert to a date gives an invalid QDateTime, which the check below
    // turns away along with null and unset values.
    const QDateTime end = until.toDateTime();
    if (!canAct() || !until.isValid() || until.isNull() || !end.isValid())
        return;
    detach(suppressUntil(id, DateTime::fromQDateTime(end).toUtc()));
}

} // namespace kestrune
