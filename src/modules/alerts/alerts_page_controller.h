#pragma once

#include "core/models/alert_suppress_duration.h"
#include "modules/alerts/alert_list_model.h"
#include "modules/alerts/alerts_page_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

/// The alerts page's state and operations: the visible alerts, the selection with its header
/// checkbox, the bulk acknowledge and suppress, the per-alert actions and the refresh. One
/// operation that talks to the daemon runs at a time: while one runs the page is busy.
class AlertsPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AlertListModel *alerts READ alerts CONSTANT)
    /// "loading", "empty" or "data".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool bulkBusy READ bulkBusy NOTIFY busyChanged)
    Q_PROPERTY(QString busyAlertId READ busyAlertId NOTIFY busyChanged)
    Q_PROPERTY(bool showSettings READ showSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    /// A Qt::CheckState: unchecked, partially checked (mixed) or checked.
    Q_PROPERTY(int headerState READ headerState NOTIFY selectionChanged)
    Q_PROPERTY(QString headerLabel READ headerLabel NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY selectionChanged)
    Q_PROPERTY(bool bulkEnabled READ bulkEnabled NOTIFY bulkEnabledChanged)
    Q_PROPERTY(int reloadCount READ reloadCount NOTIFY reloadCountChanged)
    Q_PROPERTY(QStringList priorities READ priorities CONSTANT)

public:
    /// Over the backend the application root set.
    explicit AlertsPageController(QObject *parent = nullptr);
    explicit AlertsPageController(AlertsPageBackend backend, QObject *parent = nullptr);
    ~AlertsPageController() override;

    AlertListModel *alerts() const { return m_model; }
    QString status() const { return m_load.statusName(); }
    bool busy() const { return m_bulkBusy || !m_busyAlertId.isEmpty(); }
    bool bulkBusy() const { return m_bulkBusy; }
    QString busyAlertId() const { return m_busyAlertId; }
    bool showSettings() const { return m_showSettings; }
    int selectedCount() const;
    int headerState() const;
    QString headerLabel() const;
    QString selectionText() const;
    bool bulkEnabled() const { return !busy() && !bulkTargets().isEmpty(); }
    int reloadCount() const { return m_reloadCount; }
    static QStringList priorities();

    QStringList visibleIds() const;
    /// The selected ids, in the order they were selected (also those no longer visible).
    QStringList selectedIds() const { return m_selectedIds; }
    bool allSelected() const { return m_allSelected; }
    /// The selected visible alerts that are open, in list order.
    QStringList bulkTargets() const;

    /// Synchronises when the connection is configured, then reads the list again.
    QCoro::Task<> reload();
    /// Reads the list from the store.
    QCoro::Task<> readList();
    QCoro::Task<> acknowledgeAll(QStringList ids);
    QCoro::Task<> suppressAll(QStringList ids);
    QCoro::Task<> acknowledge(QString id);
    QCoro::Task<> setPriority(QString id, QString priority);
    /// A fixed length from now, or indefinitely; "custom" sends nothing.
    QCoro::Task<> suppress(QString id, AlertSuppressDuration option);
    QCoro::Task<> suppressUntil(QString id, DateTime until);

    // What the page's controls call; failures go to the application's error handling.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleSettings();
    Q_INVOKABLE void toggleSelected(const QString &id, bool selected);
    /// The header checkbox: an unchecked box selects every visible alert, a checked or mixed
    /// one clears the selection.
    Q_INVOKABLE void pressHeader();
    Q_INVOKABLE void setAllSelected(const QStringList &ids, bool selected);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void acknowledgeSelected();
    Q_INVOKABLE void suppressSelected();
    Q_INVOKABLE void acknowledgeAlert(const QString &id);
    Q_INVOKABLE void changePriority(const QString &id, const QString &priority);
    /// `duration` is the index of the suppression menu.
    Q_INVOKABLE void suppressFor(const QString &id, int duration);
    /// The end the custom picker gave (a date-time), or nothing when it gave none.
    Q_INVOKABLE void suppressUntilTime(const QString &id, const QVariant &until);

Q_SIGNALS:
    void statusChanged();
    void busyChanged();
    void showSettingsChanged();
    void selectionChanged();
    void bulkEnabledChanged();
    void reloadCountChanged();

private:
    using Request = std::function<QCoro::Task<>(RuntimeConfig)>;

    /// Synchronises and reads the list again; `quiet` (after an action) keeps the list shown
    /// meanwhile, so the user keeps their place in it.
    static QCoro::Task<> reloadFlow(QPointer<AlertsPageController> self, AlertsPageBackend backend,
                                    bool quiet = false);
    static QCoro::Task<> readFlow(QPointer<AlertsPageController> self, AlertsPageBackend backend,
                                  PageLoad::Ticket ticket);
    static QCoro::Task<> bulkFlow(QPointer<AlertsPageController> self, AlertsPageBackend backend,
                                  QStringList ids, bool suppress);
    static QCoro::Task<> singleFlow(QPointer<AlertsPageController> self, AlertsPageBackend backend,
                                    QString id, Request request, QString doneMessage);

    void applyAlerts(QList<AlertModel> alerts);
    void setStatus(PageLoad::Status status);
    void setBulkBusy(bool busy);
    void setBusyAlertId(const QString &id);
    void setSelection(QStringList ids, bool allSelected);
    void notifySelection();
    bool canAct() const;

    AlertsPageBackend m_backend;
    AlertListModel *m_model;
    bool m_bulkBusy = false;
    QString m_busyAlertId;
    bool m_showSettings = false;
    QStringList m_selectedIds;
    QSet<QString> m_selectedSet;
    /// Selected ids among the visible alerts.
    int m_selectedCount = 0;
    bool m_allSelected = false;
    int m_reloadCount = 0;
    /// Only the newest read is applied.
    PageLoad m_load;
    bool m_lastBulkEnabled = false;
    std::shared_ptr<void> m_subscription;
};

} // namespace kestrune
