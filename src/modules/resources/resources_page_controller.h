#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "modules/resources/resources_backend.h"
#include "modules/resources/resources_page_tab_store.h"

namespace kestrune {

/// The resources hub's state: the tab shown (from the route, else the remembered one), the
/// health filter, the area the list is limited to, and the list's reload token.
class ResourcesPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString activeTab READ activeTab NOTIFY activeTabChanged)
    Q_PROPERTY(QString listFilter READ listFilter WRITE setListFilter NOTIFY listFilterChanged)
    Q_PROPERTY(QString areaId READ areaId NOTIFY areaIdChanged)
    Q_PROPERTY(int listReloadToken READ listReloadToken NOTIFY listReloadTokenChanged)
    Q_PROPERTY(QString addTooltip READ addTooltip NOTIFY activeTabChanged)
    /// While the connection to the daemon is being made.
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)

public:
    explicit ResourcesPageController(QObject *parent = nullptr);
    ResourcesPageController(std::shared_ptr<const ResourcesPageTabStore> store,
                            QObject *parent = nullptr);

    /// The route's inputs: the "health", "tab" and "area" query values (empty for none). The
    /// first call is the page's creation; later calls apply only what changed.
    Q_INVOKABLE void setRouteInputs(const QString &health, const QString &tab, const QString &area);
    /// A segment chosen by the operator: shown and remembered. An unknown name is ignored.
    Q_INVOKABLE void selectTab(const QString &tab);
    Q_INVOKABLE void raiseListReloadToken();
    /// The pull on the grid: synchronises when a connection is configured, then reads the list
    /// anew (with an empty search) whatever the synchronisation gave.
    Q_INVOKABLE void refresh();

    QString activeTab() const { return resourcesPageTabName(m_activeTab); }
    QString listFilter() const { return m_listFilter; }
    void setListFilter(const QString &filter);
    QString areaId() const { return m_areaId.value_or(QString()); }
    int listReloadToken() const { return m_listReloadToken; }
    bool tabResolved() const { return m_tabResolved; }
    QString addTooltip() const;
    bool connecting() const { return m_connecting; }

Q_SIGNALS:
    void activeTabChanged();
    void listFilterChanged();
    void areaIdChanged();
    void listReloadTokenChanged();
    void connectingChanged();
    void refreshFinished();

private:
    void setActiveTab(ResourcesPageTab tab);
    void persistTab(ResourcesPageTab tab);
    QCoro::Task<> restoreSavedTab();
    QCoro::Task<> runRefresh();
    void followConnection();

    std::shared_ptr<const ResourcesPageTabStore> m_store;
    bool m_created = false;
    std::optional<ResourcesPageTab> m_inputTab;
    ResourcesPageTab m_activeTab = ResourcesPageTab::areas;
    QString m_listFilter = QStringLiteral("all");
    std::optional<QString> m_areaId;
    int m_listReloadToken = 0;
    bool m_tabResolved = false;
    ResourcesBackend m_backend;
    bool m_connecting = false;
    std::shared_ptr<void> m_listening;
};

} // namespace kestrune
