#pragma once

#include "modules/resources/topology/topology_graph_view_controller.h"
#include "modules/resources/topology/topology_page_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrune {

/// The topology page: loads the active context's snapshot from the store, hands it to a new
/// graph view for each load, and reloads on refresh (synchronising first when a daemon
/// connection is configured) or when the active context changes.
class TopologyPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// The focus resource: undefined for none; an empty text is a focus that matches nothing.
    Q_PROPERTY(
        QVariant resourceId READ resourceIdValue WRITE setResourceIdValue NOTIFY resourceIdChanged)
    /// "loading", "error" or "data".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(int reloadCount READ reloadCount NOTIFY reloadCountChanged)
    /// "topology-" + active context + "-" + reload count.
    Q_PROPERTY(QString key READ key NOTIFY statusChanged)
    Q_PROPERTY(kestrune::TopologyGraphViewController *view READ view NOTIFY statusChanged)

public:
    explicit TopologyPageController(QObject *parent = nullptr);
    explicit TopologyPageController(TopologyPageBackend backend, QObject *parent = nullptr);
    ~TopologyPageController() override;

    QVariant resourceIdValue() const;
    void setResourceIdValue(const QVariant &value);
    const std::optional<QString> &resourceId() const { return m_resourceId; }
    void setResourceId(std::optional<QString> resourceId);

    QString status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    int reloadCount() const { return m_reloadCount; }
    QString key() const { return m_key; }
    TopologyGraphViewController *view() const { return m_view; }

    /// Reads the snapshot of the active context and makes a new graph view over it.
    QCoro::Task<> load();
    /// Loads the configuration, synchronises when configured, then raises the counter and loads.
    QCoro::Task<> reload();

    /// The view's refresh; a failure goes to the application's error handling.
    Q_INVOKABLE void refresh();
    /// Lets go of the view, the load under way and the view kept for the next visit: what the
    /// page does when the user signs out.
    void releaseView();

Q_SIGNALS:
    void resourceIdChanged();
    void statusChanged();
    void reloadCountChanged();

private:
    static QCoro::Task<> loadFlow(QPointer<TopologyPageController> self,
                                  TopologyPageBackend backend, PageLoad::Ticket ticket,
                                  QString context);
    void setStatus(QString status, QString errorText, TopologyGraphViewController *view);

    TopologyPageBackend m_backend;
    std::optional<QString> m_resourceId;
    QString m_status = QStringLiteral("loading");
    QString m_errorText;
    int m_reloadCount = 0;
    QString m_key;
    QPointer<TopologyGraphViewController> m_view;
    PageLoad m_load;
    std::shared_ptr<void> m_subscription;
    std::shared_ptr<void> m_signOutSubscription;
};

} // namespace kestrune
