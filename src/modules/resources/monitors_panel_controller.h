#pragma once

#include "modules/resources/monitors_logic.h"
#include "modules/resources/resources_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

/// Tells open monitor lists that the scan page saved new monitoring rules.
class MonitoringRulesEvents : public QObject
{
    Q_OBJECT

public:
    static MonitoringRulesEvents *instance();

Q_SIGNALS:
    void saved();
};

/// The Monitors tab of the resources hub: the daemon's metric-threshold rules of the active
/// context as cards, each with a health worked out from the stored resource, sorting, and
/// enabling, disabling and removing a monitor. Every change loads the list again.
class MonitorsPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// "loading", "runtimeError", "notConfigured", "failed", "empty" or "list".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    /// {index, id, displayName, subtitle, healthLabel, healthColor ("" = muted), enabled,
    /// hasResource, resourceId, removable} in the shown order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    /// "", "state", "resource" or "monitor".
    Q_PROPERTY(QString sortColumn READ sortColumnName NOTIFY changed)
    Q_PROPERTY(bool ascending READ ascending NOTIFY changed)

public:
    explicit MonitorsPanelController(QObject *parent = nullptr);
    explicit MonitorsPanelController(ResourcesBackend backend, QObject *parent = nullptr);

    QString view() const { return m_view; }
    QString errorText() const { return m_errorText; }
    QVariantList rows() const;
    const QList<MonitorRow> &shownRows() const { return m_shown; }
    QString sortColumnName() const;
    bool ascending() const { return m_ascending; }

    /// Loads the list (after the first frame).
    Q_INVOKABLE void start();
    /// Pull to refresh: a synchronisation first when configured.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void sortBy(const QString &column);
    Q_INVOKABLE void toggle(int index);
    /// The confirmation text for removing the shown row.
    Q_INVOKABLE QString removeQuestion(int index) const;
    /// Removes the shown row (after the operator confirmed).
    Q_INVOKABLE void remove(int index);

    QCoro::Task<> load();
    QCoro::Task<> reloadWithSync();
    QCoro::Task<> toggleEnabled(MonitorRow row);
    QCoro::Task<> removeMonitor(MonitorRow row);

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> loadFlow(QPointer<MonitorsPanelController> self);
    void setView(const QString &view, const QString &error = {});
    void resort();

    ResourcesBackend m_backend;
    std::shared_ptr<void> m_subscription;
    PageLoad m_load;
    QString m_view = QStringLiteral("loading");
    QString m_errorText;
    QList<MonitorRow> m_rows;
    QList<MonitorRow> m_shown;
    MonitorSortColumn m_sortColumn = MonitorSortColumn::none;
    bool m_ascending = true;
};

} // namespace kestrune
