/*
 * Loads the audit log for display, exports it to a file and purges it, all through a
 * SettingsBackend. Each operation is a coroutine that copies the backend before its first wait
 * and, after waiting, checks that its result still applies before touching members. Export and
 * purge share m_busy, which the public entry points test, and a purge can be requested only after
 * an export has succeeded in this object.
 */
#include "modules/settings/audit_panel_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "modules/settings/settings_rules.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QDir>
#include <QVariantMap>

namespace kestrune {

namespace {

void auditSnack(const QString &text, int durationMs = 4000)
{
    KestruneMessenger::instance()->showSnackBar(text, durationMs);
}

} // namespace

AuditPanelController::AuditPanelController(QObject *parent)
    : AuditPanelController(settingsBackend(), parent)
{}

// The callback given to m_load is what starts load(), so reload() reaches the coroutine through
// it.
AuditPanelController::AuditPanelController(SettingsBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_load(this, [this] { detach(load()); })
{
    m_load.complete();
}

AuditPanelController::~AuditPanelController() = default;

QVariantList AuditPanelController::entries() const
{
    // Taken once, so the whole list is formatted against the same moment.
    const DateTime now = DateTime::now();
    QVariantList list;
    for (const Json &entry : m_entries) {
        const settings::AuditEntryView view = settings::auditEntryView(entry, now);
        list << QVariantMap{{QStringLiteral("title"), view.title},
                            {QStringLiteral("subject"), view.subject},
                            {QStringLiteral("actor"), view.actor},
                            {QStringLiteral("time"), view.time}};
    }
    return list;
}

QCoro::Task<> AuditPanelController::load()
{
    const PageLoad::Ticket ticket = m_load.begin();
    const SettingsBackend backend = m_backend;
    m_load.setStatus(PageLoad::Status::loading);
    emit changed();
    QList<Json> entries;
    std::optional<QString> error;
    try {
        const RuntimeConfig config = co_await backend.loadConfig();
        // Thrown inside the try, so a missing configuration ends as the load's error status with
        // this text.
        if (!config.isConfigured())
            throw StateError(QStringLiteral("Connect to the runtime to view the audit log."));
        entries = co_await backend.getAuditLog(config);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // Checked before members are used again; once the ticket no longer holds, the entries just
    // read are dropped.
    if (!ticket)
        co_return;
    // A failed load keeps the entries of the last successful one.
    if (!error)
        m_entries = entries;
    m_load.finish(ticket, error ? PageLoad::Status::error : PageLoad::Status::data,
                  error.value_or(QString()));
    emit changed();
}

QCoro::Task<> AuditPanelController::exportNow()
{
    // The object can be destroyed during a wait, so the steps after it go through this pointer,
    // which is then null.
    QPointer<AuditPanelController> self(this);
    const SettingsBackend backend = m_backend;
    m_busy = true;
    emit changed();
    std::optional<QString> written;
    QString error;
    try {
        const RuntimeConfig config = co_await backend.loadConfig();
        const Json reply = co_await backend.exportAuditLog(config);
        const QString folder = co_await backend.dataFolder();
        const QString path =
            QDir(folder).filePath(settings::auditExportFileName(DateTime::nowUtc()));
        const QString text = json::indented(reply);
        co_await backend.writeFile(path, text);
        // A clipboard that refuses the path fails the export; the file stays.
        backend.setClipboard(path);
        // Set last, so a failure in any step above leaves the path of the earlier export, if any,
        // in place.
        written = path;
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // With the object gone no message is shown, but a file already written remains.
    if (!self)
        co_return;
    if (written) {
        self->m_lastExportPath = written;
        auditSnack(QStringLiteral("Exported audit log to ") + *written);
    } else {
        auditSnack(QStringLiteral("Export failed: ") + error);
    }
    self->m_busy = false;
    emit self->changed();
}

// Does not test m_busy itself; confirmPurge() does so before starting it.
QCoro::Task<> AuditPanelController::purgeNow(QString before)
{
    QPointer<AuditPanelController> self(this);
    const SettingsBackend backend = m_backend;
    m_busy = true;
    emit changed();
    try {
        const RuntimeConfig config = co_await backend.loadConfig();
        const qint64 deleted = co_await backend.purgeAuditLog(config, before);
        if (self) {
            auditSnack(QStringLiteral("Purged ") + QString::number(deleted) +
                       QStringLiteral(" audit entries"));
            // Reads the log again while still busy, so export and purge stay blocked until the
            // list is refreshed. load() turns backend failures into its own error status, so they
            // are not reported as a failed purge.
            co_await self->load();
        }
    } catch (...) {
        if (self)
            auditSnack(QStringLiteral("Purge failed: ") + errorText(std::current_exception()));
    }
    // Tested again because the object may also have gone while load() was waiting.
    if (!self)
        co_return;
    self->m_busy = false;
    emit self->changed();
}

void AuditPanelController::reload()
{
    m_load.reload();
}

void AuditPanelController::exportLog()
{
    // A QCoro task runs at once up to its first wait, so m_busy is already set when this call
    // returns and a second click does nothing.
    if (!m_busy)
        detach(exportNow());
}

void AuditPanelController::requestPurge()
{
    if (m_busy)
        return;
    if (!m_lastExportPath) {
        auditSnack(QStringLiteral("Export the audit log before purging."), 4000);
        return;
    }
    // Taken before the dialog opens: entries recorded meanwhile are newer and survive.
    const QString before = DateTime::nowUtc().toIso8601String();
    // The cut-off travels with the signal and comes back through confirmPurge(), so the time the
    // user confirmed is the time that is purged.
    emit purgeConfirmationRequested(before, QStringLiteral("Delete all audit entries before ") +
                                                before + QStringLiteral("?\n\nLast export: ") +
                                                *m_lastExportPath);
}

void AuditPanelController::confirmPurge(const QString &before)
{
    // Tested again because an export may have started while the confirmation was open; the purge
    // is then dropped, not queued.
    if (!m_busy)
        detach(purgeNow(before));
}

} // namespace kestrune
