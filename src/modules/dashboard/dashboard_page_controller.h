#pragma once

#include "modules/dashboard/dashboard_page_backend.h"
#include "modules/dashboard/dashboard_rules.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrune {

/// The dashboard's state and operations: the context's tiles, one snapshot of the store for
/// all of them, edit mode (reorder, remove, add), and the three tiles that read on their own
/// (workflows and monitors from the daemon, area roll-ups from the areas).
class DashboardPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// False until the first load has ended.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    /// Why the last load failed (the store could not be opened or read); empty otherwise.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadedChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    /// The tiles in display order: {id, type, known}.
    Q_PROPERTY(QVariantList widgets READ widgets NOTIFY widgetsChanged)
    /// What each tile of the last load shows, by tile type.
    Q_PROPERTY(QVariantMap tiles READ tiles NOTIFY dataChanged)
    /// The runtime card: {value, caption, span, status}; follows the connection live.
    Q_PROPERTY(QVariantMap runtime READ runtime NOTIFY shellChanged)
    Q_PROPERTY(bool settingsNavigationEnabled READ settingsNavigationEnabled NOTIFY shellChanged)
    /// "loading", "failed", "unconfigured" or "data" for the two daemon tiles.
    Q_PROPERTY(QString workflowsStatus READ workflowsStatus NOTIFY workflowsChanged)
    Q_PROPERTY(QVariantList workflows READ workflows NOTIFY workflowsChanged)
    Q_PROPERTY(QString monitorsStatus READ monitorsStatus NOTIFY monitorsChanged)
    Q_PROPERTY(QVariantList monitors READ monitors NOTIFY monitorsChanged)
    /// "empty", "loading" or "data".
    Q_PROPERTY(QString areasStatus READ areasStatus NOTIFY areasChanged)
    Q_PROPERTY(QVariantList areaRollups READ areaRollups NOTIFY areasChanged)

public:
    explicit DashboardPageController(QObject *parent = nullptr);
    explicit DashboardPageController(DashboardPageBackend backend, QObject *parent = nullptr);
    ~DashboardPageController() override;

    bool loaded() const { return m_widgets.has_value(); }
    QString loadError() const { return m_loadError; }
    bool editing() const { return m_editing; }
    QVariantList widgets() const;
    QVariantMap tiles() const { return m_tiles; }
    QVariantMap runtime() const;
    bool settingsNavigationEnabled() const;
    QString workflowsStatus() const { return m_workflowsStatus; }
    QVariantList workflows() const { return m_workflows; }
    QString monitorsStatus() const { return m_monitorsStatus; }
    QVariantList monitors() const { return m_monitors; }
    QString areasStatus() const { return m_areasStatus; }
    QVariantList areaRollups() const { return m_areaRollups; }

    const QList<DashboardWidget> &widgetRows() const { return *m_widgets; }
    const std::optional<DashboardData> &data() const { return m_data; }

    /// Makes sure the context has tiles and loads the snapshot.
    QCoro::Task<> load();
    QCoro::Task<> moveWidget(int from, int to);
    QCoro::Task<> removeWidget(QString id);
    QCoro::Task<> addWidget(QString type);

    /// The snapshot of one context, read from the store.
    static QCoro::Task<DashboardData> loadDashboardData(DashboardPageBackend backend,
                                                        QString context);
    /// The monitors of a context: rules from the daemon, names from the store.
    static QCoro::Task<QList<DashboardMonitorRow>>
    loadDashboardMonitors(DashboardPageBackend backend, RuntimeConfig config,
                          std::optional<QString> context);

    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggleEditing();
    Q_INVOKABLE void move(int from, int to);
    Q_INVOKABLE void remove(const QString &id);
    /// Offers the missing types: emits addSheetRequested, or a snack bar when none is left.
    Q_INVOKABLE void requestAdd();
    Q_INVOKABLE void add(const QString &type);

Q_SIGNALS:
    void loadedChanged();
    void editingChanged();
    void widgetsChanged();
    void dataChanged();
    void shellChanged();
    void workflowsChanged();
    void monitorsChanged();
    void areasChanged();
    /// Options: {id, title, icon, outlined}, in table order.
    void addSheetRequested(const QVariantList &options);

private:
    /// `known`: the tiles shown, read again after a pull; none ensures the context's tiles.
    static QCoro::Task<> loadFlow(QPointer<DashboardPageController> self,
                                  DashboardPageBackend backend, PageLoad::Ticket ticket,
                                  std::optional<QList<DashboardWidget>> known);
    static QCoro::Task<> daemonTilesFlow(QPointer<DashboardPageController> self,
                                         DashboardPageBackend backend, PageLoad::Ticket ticket);
    static QCoro::Task<> rollupFlow(QPointer<DashboardPageController> self,
                                    DashboardPageBackend backend, QList<AreaModel> areas,
                                    PageLoad::Ticket ticket);

    /// A pull has ended: what the tiles show is read again.
    void refreshAfterSync();
    void apply(QList<DashboardWidget> widgets, DashboardData data, QVariantMap tiles);
    bool hasTile(const QString &type) const;
    void startDaemonTiles();
    void startRollups();
    QString context() const;

    DashboardPageBackend m_backend;
    std::optional<QList<DashboardWidget>> m_widgets;
    QString m_loadError;
    std::optional<DashboardData> m_data;
    QVariantMap m_tiles;
    bool m_editing = false;
    QString m_workflowsStatus = QStringLiteral("loading");
    QVariantList m_workflows;
    QString m_monitorsStatus = QStringLiteral("loading");
    QVariantList m_monitors;
    std::optional<QList<AreaModel>> m_areas;
    QString m_areasStatus = QStringLiteral("empty");
    QVariantList m_areaRollups;
    /// A load that ensures the tiles (the first, or another context's) has not ended well.
    bool m_tilesPending = true;
    /// The snapshot, the two daemon tiles and the roll-ups load on their own.
    PageLoad m_load;
    PageLoad m_daemonLoad;
    PageLoad m_rollupLoad;
    std::shared_ptr<void> m_contextSubscription;
    std::shared_ptr<void> m_shellSubscription;
    std::shared_ptr<void> m_syncSubscription;
    std::shared_ptr<void> m_daemonSubscription;
    std::shared_ptr<void> m_areasWatch;
};

/// The add-favourites sheet: the context's resources with ticks, saved as favourites in the
/// order they were ticked.
class FavoritesSheetController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    /// {id, name, type, icon, outlined, fixed}; ticks are in `selectedIds`.
    Q_PROPERTY(QVariantList resources READ resources NOTIFY resourcesChanged)
    /// The ticked ids, existing favourites included.
    Q_PROPERTY(QStringList tickedIds READ tickedIds NOTIFY changed)
    /// The newly ticked ids, in tick order: what "Add Selected" stores.
    Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY changed)

public:
    explicit FavoritesSheetController(QObject *parent = nullptr);
    explicit FavoritesSheetController(DashboardPageBackend backend,
                                      QList<FavoriteModel> existing = {},
                                      QObject *parent = nullptr);

    bool loading() const { return m_load.loading(); }
    bool saving() const { return m_saving; }
    QString error() const { return m_error; }
    QVariantList resources() const;
    QStringList selectedIds() const { return m_selectedIds; }
    QStringList tickedIds() const;

    QCoro::Task<> loadResources();
    /// True when every favourite was stored.
    QCoro::Task<bool> save();

    Q_INVOKABLE void start();
    Q_INVOKABLE void toggle(const QString &id, bool ticked);
    Q_INVOKABLE void saveSelected();
    /// The sheet was closed: a save still running stores its favourites but reloads nothing.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();
    void resourcesChanged();
    /// The favourites were stored: the sheet closes and the dashboard reloads.
    void saved();

private:
    static QCoro::Task<> loadFlow(QPointer<FavoritesSheetController> self,
                                  DashboardPageBackend backend, PageLoad::Ticket ticket);
    static QCoro::Task<bool> saveFlow(QPointer<FavoritesSheetController> self,
                                      DashboardPageBackend backend, QList<FavoriteModel> rows,
                                      PageLoad::Ticket ticket);

    DashboardPageBackend m_backend;
    QList<FavoriteModel> m_existing;
    /// One opening of the sheet: its resources, and the save made from it.
    PageLoad m_load;
    bool m_saving = false;
    QString m_error;
    QList<ResourceModel> m_resources;
    QStringList m_selectedIds;
};

} // namespace kestrune
