#pragma once

#include "modules/settings/settings_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The Audit tab: the daemon's audit log, its export to a JSON file in the data folder, and a
/// purge that is allowed only after an export from the same panel.
class AuditPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    /// {title, subject, actor, time} per entry, in the daemon's order.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString lastExportPath READ lastExportPath NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit AuditPanelController(QObject *parent = nullptr);
    explicit AuditPanelController(SettingsBackend backend, QObject *parent = nullptr);
    ~AuditPanelController() override;

    bool loading() const { return m_load.loading(); }
    QString error() const { return m_load.errorText(); }
    bool hasError() const { return m_load.status() == PageLoad::Status::error; }
    QVariantList entries() const;
    QString lastExportPath() const { return m_lastExportPath.value_or(QString()); }
    bool busy() const { return m_busy; }

    QCoro::Task<> load();
    QCoro::Task<> exportNow();
    /// The confirmed purge up to `before`.
    QCoro::Task<> purgeNow(QString before);

    Q_INVOKABLE void reload();
    Q_INVOKABLE void exportLog();
    /// Without an export says so; else emits purgeConfirmationRequested with the bound.
    Q_INVOKABLE void requestPurge();
    Q_INVOKABLE void confirmPurge(const QString &before);

Q_SIGNALS:
    void changed();
    void purgeConfirmationRequested(const QString &before, const QString &text);

private:
    SettingsBackend m_backend;
    PageLoad m_load;
    QList<Json> m_entries;
    std::optional<QString> m_lastExportPath;
    bool m_busy = false;
};

} // namespace kestrune
