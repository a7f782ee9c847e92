#pragma once

#include "modules/resources/detail/resource_detail_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

/// The impact list of the detail page: the resources that fail with this one. The store's own
/// relationship rows are preferred; only without any does the daemon get asked. Read anew on
/// every change of the connection state.
class ResourceTopologyPanelController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString resourceId READ resourceId WRITE setResourceId NOTIFY resourceIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QStringList impacted READ impacted NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)

public:
    explicit ResourceTopologyPanelController(QObject *parent = nullptr);
    explicit ResourceTopologyPanelController(ResourceDetailBackend backend,
                                             QObject *parent = nullptr);
    ~ResourceTopologyPanelController() override;

    QString resourceId() const { return m_resourceId; }
    void setResourceId(const QString &id);
    bool loading() const { return m_load.loading(); }
    QStringList impacted() const { return m_impacted; }
    QString emptyTitle() const;
    QString emptyMessage() const;

    QCoro::Task<> loadImpact();

    void classBegin() override {}
    void componentComplete() override { m_load.complete(); }

Q_SIGNALS:
    void resourceIdChanged();
    void changed();

private:
    static QCoro::Task<QStringList> impactOf(QPointer<ResourceTopologyPanelController> self,
                                             ResourceDetailBackend backend, QString resourceId);
    ResourceDetailBackend m_backend;
    QString m_resourceId;
    QStringList m_impacted;
    RuntimeConnectionStatus m_status = RuntimeConnectionStatus::disconnected;
    PageLoad m_load;
    std::shared_ptr<void> m_subscription;
};

} // namespace kestrune
