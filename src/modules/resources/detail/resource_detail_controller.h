#pragma once

#include "modules/resources/detail/resource_detail_backend.h"
#include "shared/pages/page_load.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrune {

/// The resource detail page's state and operations: the resource read from the store (after a
/// synchronisation when the connection is configured), the functions and their run, the local
/// snapshot event, the shell title while the page is shown, and the reload tokens its panels
/// follow. One function runs at a time.
class ResourceDetailController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString resourceId READ resourceId WRITE setResourceId NOTIFY resourceIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY resourceChanged)
    Q_PROPERTY(bool notFound READ notFound NOTIFY resourceChanged)
    Q_PROPERTY(bool hasResource READ hasResource NOTIFY resourceChanged)
    Q_PROPERTY(QString name READ name NOTIFY resourceChanged)
    Q_PROPERTY(QString headerText READ headerText NOTIFY resourceChanged)
    Q_PROPERTY(QString typeIcon READ typeIcon NOTIFY resourceChanged)
    Q_PROPERTY(bool typeIconOutlined READ typeIconOutlined NOTIFY resourceChanged)
    Q_PROPERTY(bool inErrorState READ inErrorState NOTIFY resourceChanged)
    Q_PROPERTY(QColor errorBackground READ errorBackground CONSTANT)
    Q_PROPERTY(bool showsInlineStream READ showsInlineStream NOTIFY resourceChanged)
    Q_PROPERTY(bool showPtz READ showPtz NOTIFY resourceChanged)
    Q_PROPERTY(bool zoomSupported READ zoomSupported NOTIFY resourceChanged)
    /// {key, value} per state entry, keys in code-unit order.
    Q_PROPERTY(QVariantList stateRows READ stateRows NOTIFY resourceChanged)
    Q_PROPERTY(QString emptyStateText READ emptyStateText NOTIFY resourceChanged)
    /// {id, label, icon, iconOutlined} per executable function.
    Q_PROPERTY(QVariantList functions READ functions NOTIFY resourceChanged)
    Q_PROPERTY(QString noFunctionsText READ noFunctionsText NOTIFY connectionChanged)
    /// Capability words without a dot, in code-unit order.
    Q_PROPERTY(QStringList capabilityWords READ capabilityWords NOTIFY resourceChanged)
    Q_PROPERTY(QString runningAction READ runningAction NOTIFY runningActionChanged)
    Q_PROPERTY(int reloadToken READ reloadToken NOTIFY reloadTokenChanged)
    Q_PROPERTY(int streamReloadToken READ streamReloadToken NOTIFY reloadTokenChanged)
    /// Functions and controls may be used: the connection is anything but disconnected.
    Q_PROPERTY(bool functionsAvailable READ functionsAvailable NOTIFY connectionChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectionChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectionChanged)

public:
    /// Over the backend the application root set.
    explicit ResourceDetailController(QObject *parent = nullptr);
    explicit ResourceDetailController(ResourceDetailBackend backend, QObject *parent = nullptr);
    ~ResourceDetailController() override;

    QString resourceId() const { return m_resourceId; }
    void setResourceId(const QString &id);
    bool loading() const { return m_load.loading(); }
    bool notFound() const { return m_load.status() == PageLoad::Status::empty; }
    bool hasResource() const { return m_resource.has_value(); }
    const std::optional<ResourceModel> &resource() const { return m_resource; }
    QString name() const;
    QString headerText() const;
    QString typeIcon() const;
    bool typeIconOutlined() const;
    bool inErrorState() const;
    static QColor errorBackground();
    bool showsInlineStream() const;
    bool showPtz() const;
    bool zoomSupported() const;
    QVariantList stateRows() const;
    QString emptyStateText() const;
    QVariantList functions() const;
    QString noFunctionsText() const;
    QStringList capabilityWords() const;
    QString runningAction() const { return m_runningAction; }
    int reloadToken() const { return m_reloadToken; }
    int streamReloadToken() const { return m_streamReloadToken; }
    bool functionsAvailable() const;
    bool connecting() const;
    bool connected() const;

    /// Synchronises when configured, then reads the resource.
    QCoro::Task<> loadResource();
    /// The pull gesture: synchronise, raise both tokens, then load.
    QCoro::Task<> reload();
    QCoro::Task<> runAction(QString actionId);

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void run(const QString &actionId);
    /// What the controls panel calls after a change was accepted.
    Q_INVOKABLE void controlApplied();
    /// The snapshot dialog's answer: true for "Open".
    Q_INVOKABLE void answerSnapshot(bool open);

    void classBegin() override {}
    void componentComplete() override { m_load.complete(); }

    /// The only URLs handed to the system: http, https, rtsp and rtsps with a host. Never
    /// file: or a scheme that starts some other program.
    static bool isOpenableUrl(const QUrl &url);
    /// isOpenableUrl of the text read leniently, as the media buttons read it.
    static bool isOpenableUrl(const QString &url);

Q_SIGNALS:
    void resourceIdChanged();
    void resourceChanged();
    void runningActionChanged();
    void reloadTokenChanged();
    void connectionChanged();
    /// Asks the page to show the "Snapshot ready" dialog; answerSnapshot closes it.
    void snapshotReady(const QString &url);
    void snapshotAnswered(bool open);

private:
    /// `keepShown` (after an action) keeps the shown resource until the new one is read, so the
    /// page keeps its place.
    static QCoro::Task<> loadFlow(QPointer<ResourceDetailController> self,
                                  ResourceDetailBackend backend, QString resourceId,
                                  bool keepShown = false);
    static QCoro::Task<> reloadFlow(QPointer<ResourceDetailController> self,
                                    ResourceDetailBackend backend, QString resourceId);
    static QCoro::Task<> actionFlow(QPointer<ResourceDetailController> self,
                                    ResourceDetailBackend backend, ResourceModel resource,
                                    QString actionId);
    static QCoro::Task<> recordLocalSnapshotEvent(ResourceDetailBackend backend,
                                                  ResourceModel resource, Json result);
    static QCoro::Task<> showSnapshotResult(QPointer<ResourceDetailController> self,
                                            ResourceDetailBackend backend, Json result);

    void raiseReloadToken(bool stream);
    void setRunningAction(const QString &id);
    void scheduleShellTitle(std::optional<QString> title);
    RuntimeConnectionStatus status() const;

    ResourceDetailBackend m_backend;
    QString m_resourceId;
    std::optional<ResourceModel> m_resource;
    QString m_runningAction;
    int m_reloadToken = 0;
    int m_streamReloadToken = 0;
    /// Only the newest load is applied.
    PageLoad m_load;
    RuntimeConnectionStatus m_status = RuntimeConnectionStatus::disconnected;
    std::shared_ptr<void> m_subscription;
};

} // namespace kestrune
