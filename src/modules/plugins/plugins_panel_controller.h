#pragma once

#include "core/container/async_value.h"
#include "core/container/container.h"
#include "core/plugins/plugin_discovery.h"
#include "modules/plugins/plugin_list_model.h"
#include "modules/plugins/plugins_panel_rules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

/// The plugins panel's state and operations: the discovered plugins that are not shipped
/// provider plugins, with their filter; enabling and disabling one; the custom plugin folders;
/// the guide. Every operation holds the one busy flag and restarts the hosted daemon, since it
/// reads plugins and folders only at its start.
class PluginsPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PluginListModel *plugins READ plugins CONSTANT)
    /// "loading", "error" or "data".
    Q_PROPERTY(QString discoveryState READ discoveryState NOTIFY discoveryChanged)
    Q_PROPERTY(QString discoveryError READ discoveryError NOTIFY discoveryChanged)
    /// Listed plugins before the filter.
    Q_PROPERTY(int pluginCount READ pluginCount NOTIFY discoveryChanged)
    /// 0 all, 1 enabled, 2 disabled.
    Q_PROPERTY(int filterIndex READ filterIndex WRITE setFilterIndex NOTIFY filterChanged)
    /// Plugins the filter admits.
    Q_PROPERTY(int shownCount READ shownCount NOTIFY listChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY listChanged)
    Q_PROPERTY(QString filterEmptyText READ filterEmptyText NOTIFY listChanged)
    /// "loading", "error" or "data".
    Q_PROPERTY(QString directoriesState READ directoriesState NOTIFY directoriesChanged)
    Q_PROPERTY(QString directoriesError READ directoriesError NOTIFY directoriesChanged)
    Q_PROPERTY(QStringList directories READ directories NOTIFY directoriesChanged)
    Q_PROPERTY(QString pathText READ pathText WRITE setPathText NOTIFY pathTextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QStringList guideSteps READ guideSteps CONSTANT)
    /// {title, body} objects.
    Q_PROPERTY(QVariantList guideSections READ guideSections CONSTANT)

public:
    explicit PluginsPanelController(QObject *parent = nullptr);
    /// Over the given container (tests).
    explicit PluginsPanelController(Container &container, QObject *parent = nullptr);
    ~PluginsPanelController() override;

    PluginListModel *plugins() const { return m_model; }
    QString discoveryState() const;
    QString discoveryError() const;
    int pluginCount() const { return int(m_listed.size()); }
    int filterIndex() const { return int(m_filter); }
    void setFilterIndex(int index);
    int shownCount() const { return m_model->rowCount(); }
    QString summaryText() const { return pluginSummaryText(m_listed, m_filter); }
    QString filterEmptyText() const { return pluginFilterEmptyText(m_filter); }
    QString directoriesState() const;
    QString directoriesError() const;
    QStringList directories() const;
    QString pathText() const { return m_pathText; }
    void setPathText(const QString &text);
    bool busy() const { return m_busy; }
    QStringList guideSteps() const { return pluginGuideSteps(); }
    QVariantList guideSections() const;

    /// The listed plugins, unfiltered, in discovery order.
    const QList<DiscoveredPlugin> &listedPlugins() const { return m_listed; }

    QCoro::Task<> refresh();
    QCoro::Task<> setPluginEnabled(DiscoveredPlugin plugin, bool enabled);
    QCoro::Task<> addDirectory();
    QCoro::Task<> removeDirectory(QString path);

    /// Pull to refresh; `refreshed` follows.
    Q_INVOKABLE void refreshList();
    Q_INVOKABLE void setPluginEnabledClicked(const QString &pluginId, bool enabled);
    Q_INVOKABLE void addDirectoryClicked();
    Q_INVOKABLE void removeDirectoryClicked(const QString &path);
    /// What the settings dialog shows of a listed plugin: its header (name, subtitle,
    /// metadataLine, iconName), pluginId, and its section (sectionTitle, body, text,
    /// providerType). Empty for an unknown id.
    Q_INVOKABLE QVariantMap settingsOf(const QString &pluginId) const;

Q_SIGNALS:
    void discoveryChanged();
    void filterChanged();
    void listChanged();
    void directoriesChanged();
    void pathTextChanged();
    void busyChanged();
    void refreshed();

private:
    void setDiscovery(AsyncValue<QList<DiscoveredPlugin>> value);
    void rebuild();
    void setBusy(bool busy);
    const DiscoveredPlugin *listed(const QString &pluginId) const;
    /// Runs one panel operation under the busy flag; false when another one runs.
    bool startOperation();

    static QCoro::Task<> refreshFlow(Container *container);
    static QCoro::Task<> setEnabledFlow(QPointer<PluginsPanelController> self, Container *container,
                                        DiscoveredPlugin plugin, bool enabled);
    static QCoro::Task<> addDirectoryFlow(QPointer<PluginsPanelController> self,
                                          Container *container, QString path);
    static QCoro::Task<> removeDirectoryFlow(QPointer<PluginsPanelController> self,
                                             Container *container, QString path);

    Container &m_container;
    PluginListModel *m_model;
    AsyncValue<QList<DiscoveredPlugin>> m_discovery;
    AsyncValue<QStringList> m_directories;
    QList<DiscoveredPlugin> m_listed;
    /// A discovery has delivered a list that a later one has not failed.
    bool m_hasListed = false;
    std::vector<Subscription> m_subscriptions;
    PluginListFilter m_filter = PluginListFilter::all;
    QString m_pathText;
    bool m_busy = false;
};

} // namespace kestrune
