#pragma once

#include "core/container/async_value.h"
#include "core/container/container.h"
#include "core/plugins/plugin_discovery.h"
#include "core/repositories/watch.h"
#include "modules/providers/provider_list.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

/// The providers panel's state and operations: the merged list of catalog kinds and stored
/// providers with its filter, the switch to a kind's setup view (after its plugin is enabled),
/// the way back with a refresh, and deactivation.
class ProvidersPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ProviderListModel *rows READ rows CONSTANT)
    /// "list" or "configure".
    Q_PROPERTY(QString view READ view NOTIFY viewChanged)
    /// 0 all, 1 enabled, 2 disabled.
    Q_PROPERTY(int filterIndex READ filterIndex WRITE setFilterIndex NOTIFY filterChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY rowsChanged)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowsChanged)
    Q_PROPERTY(QString configureType READ configureType NOTIFY viewChanged)
    Q_PROPERTY(QString editorTitle READ editorTitle NOTIFY viewChanged)
    Q_PROPERTY(QString editorDescription READ editorDescription NOTIFY viewChanged)
    /// Which setup view the editor shows: "tuya", "docker", "localNetwork", "homeAssistant",
    /// "uptimeKuma", "proxmox", "kubernetes" or "generic".
    Q_PROPERTY(QString editorBody READ editorBody NOTIFY viewChanged)
    /// The theme's error colour, for status labels that are neither warning nor connected.
    Q_PROPERTY(QColor errorColor READ errorColor WRITE setErrorColor NOTIFY rowsChanged)

public:
    explicit ProvidersPanelController(QObject *parent = nullptr);
    /// Over the given container (tests).
    explicit ProvidersPanelController(Container &container, QObject *parent = nullptr);
    ~ProvidersPanelController() override;

    ProviderListModel *rows() const { return m_rows; }
    QString view() const
    {
        return m_configuring ? QStringLiteral("configure") : QStringLiteral("list");
    }
    int filterIndex() const { return int(m_filter); }
    void setFilterIndex(int index);
    bool busy() const { return m_busy; }
    bool connecting() const { return m_connecting; }
    QString emptyText() const { return emptyProviderListText(m_filter); }
    int rowCount() const { return m_rows->rowCount(); }
    QString configureType() const { return m_configureType; }
    QString editorTitle() const;
    QString editorDescription() const;
    QString editorBody() const;
    QColor errorColor() const { return m_errorColor; }
    void setErrorColor(const QColor &color);
    /// The stored providers (empty until they arrive), in table order.
    const QList<ProviderModel> &providers() const { return m_providers; }
    /// The plugin ids the discovery reports disabled; empty while it loads or has failed.
    QSet<QString> disabledPluginIds() const;

    QCoro::Task<> showConfigure(QString type, std::optional<ProviderModel> provider);
    QCoro::Task<> refresh();
    QCoro::Task<> deactivate(ProviderModel provider);

    /// Tapping a catalog-only row.
    Q_INVOKABLE void addProvider(const QString &type);
    /// Tapping a provider row.
    Q_INVOKABLE void editProvider(const QString &providerId);
    Q_INVOKABLE void backFromConfigure();
    /// Pull to refresh; `refreshed` follows.
    Q_INVOKABLE void refreshList();
    /// The confirmation text for a provider row.
    Q_INVOKABLE QString deactivateMessage(const QString &providerId) const;
    /// After the operator confirmed.
    Q_INVOKABLE void deactivateProvider(const QString &providerId);

Q_SIGNALS:
    void viewChanged();
    void filterChanged();
    void busyChanged();
    void connectingChanged();
    void rowsChanged();
    void refreshed();
    /// A deactivation ended (successfully or not).
    void deactivated();

private:
    static QCoro::Task<> showConfigureFlow(QPointer<ProvidersPanelController> self,
                                           Container *container, QString type,
                                           std::optional<ProviderModel> provider);
    static QCoro::Task<> refreshFlow(QPointer<ProvidersPanelController> self, Container *container);
    static QCoro::Task<> deactivateFlow(QPointer<ProvidersPanelController> self,
                                        Container *container, ProviderModel provider);
    void watchProviders();
    void rebuild();
    void setBusy(bool busy);
    std::optional<ProviderModel> storedProvider(const QString &id) const;

    Container &m_container;
    ProviderListModel *m_rows;
    QList<ProviderModel> m_providers;
    WatchPtr<QList<ProviderModel>> m_watch;
    AsyncValue<QList<DiscoveredPlugin>> m_discovery;
    std::optional<TuyaAuthStatus> m_tuyaStatus;
    std::vector<Subscription> m_subscriptions;
    ProviderListFilter m_filter = ProviderListFilter::all;
    bool m_configuring = false;
    bool m_busy = false;
    bool m_connecting = false;
    QString m_configureType;
    std::optional<ProviderModel> m_configureProvider;
    QColor m_errorColor = QColor(0xB3, 0x26, 0x1E);
};

} // namespace kestrune
