#pragma once

#include "modules/resources/detail/resource_control_list_model.h"
#include "modules/resources/detail/resource_detail_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The controls panel of the detail page: reads a resource's controls from the daemon and sets
/// one with "device.set". One change runs at a time; while it runs every row is disabled.
class ResourceStateControlPanelController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString resourceId READ resourceId WRITE setResourceId NOTIFY resourceIdChanged)
    /// Whether controls may be used (the page's function rule).
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    /// A different token loads the controls again.
    Q_PROPERTY(int reloadToken READ reloadToken WRITE setReloadToken NOTIFY reloadTokenChanged)
    Q_PROPERTY(ResourceControlListModel *controls READ controls CONSTANT)
    /// "loading", "error", "empty" or "data".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY enabledChanged)
    Q_PROPERTY(QString savingKey READ savingKey NOTIFY savingKeyChanged)
    /// Rows may be edited: enabled and no change running.
    Q_PROPERTY(bool rowsEnabled READ rowsEnabled NOTIFY savingKeyChanged)

public:
    explicit ResourceStateControlPanelController(QObject *parent = nullptr);
    explicit ResourceStateControlPanelController(ResourceDetailBackend backend,
                                                 QObject *parent = nullptr);
    ~ResourceStateControlPanelController() override;

    QString resourceId() const { return m_resourceId; }
    void setResourceId(const QString &id);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int reloadToken() const { return m_load.reloadToken(); }
    void setReloadToken(int token);
    ResourceControlListModel *controls() const { return m_model; }
    QString status() const { return m_load.statusName(); }
    QString errorText() const { return m_load.errorText(); }
    QString emptyText() const;
    QString savingKey() const { return m_savingKey; }
    bool rowsEnabled() const { return m_enabled && m_savingKey.isEmpty(); }

    QCoro::Task<> loadControls();
    /// Sets a control to a value of the type its editor produced.
    QCoro::Task<> applyControl(ResourceControlModel control, Json value);

    Q_INVOKABLE void retry();
    Q_INVOKABLE void setBoolean(int row, bool on);
    Q_INVOKABLE void chooseOption(int row, const QString &key);
    Q_INVOKABLE void releaseSlider(int row, double value);
    Q_INVOKABLE void applyNumberText(int row, const QString &text);
    Q_INVOKABLE void applyText(int row, const QString &text);
    Q_INVOKABLE void applyCurrent(int row);
    Q_INVOKABLE static QString filterNumberText(const QString &text);
    Q_INVOKABLE QString sliderReadout(int row, double current) const;

    void classBegin() override {}
    void componentComplete() override { m_load.complete(); }

Q_SIGNALS:
    void resourceIdChanged();
    void enabledChanged();
    void reloadTokenChanged();
    void statusChanged();
    void savingKeyChanged();
    /// A change was accepted by the daemon.
    void applied();

private:
    static QCoro::Task<> loadFlow(QPointer<ResourceStateControlPanelController> self,
                                  ResourceDetailBackend backend, QString resourceId);
    static QCoro::Task<> applyFlow(QPointer<ResourceStateControlPanelController> self,
                                   ResourceDetailBackend backend, QString resourceId,
                                   ResourceControlModel control, Json value);

    void send(int row, Json value);
    void setStatus(PageLoad::Status status, const QString &error = {});
    void setSavingKey(const QString &key);

    ResourceDetailBackend m_backend;
    ResourceControlListModel *m_model;
    QString m_resourceId;
    bool m_enabled = true;
    QString m_savingKey;
    PageLoad m_load;
};

} // namespace kestrune
