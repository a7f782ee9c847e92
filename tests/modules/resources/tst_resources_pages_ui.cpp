// The resources hub and the areas pages in the real shell, over a store filled from the test
// daemon by the console's own synchronisation: open, filter, search, open a resource; the
// areas grid, an area page and unassigning; the remembered tab; a failed read.
#include "../../app/app_window.h"
#include "resources_daemon_harness.h"

#include "core/common/errors.h"
#include "modules/events/events_panel_backend.h"
#include "modules/resources/monitors_panel_controller.h"
#include "modules/resources/resource_list_model.h"
#include "modules/resources/resources_list_controller.h"
#include "modules/resources/resources_page_controller.h"
#include "modules/settings/settings_backend.h"

#include "render_checks.h"
#include "test_main.h"

#include <QPointer>
#include <QRegularExpression>

#include <functional>
#include <QQmlProperty>

using namespace kestrune;
using test::AppWindow;
using test::await;
using test::ResourcesHarness;

namespace {

KestruneApp::Services signedIn()
{
    KestruneApp::Services services;
    services.redirectState = [] {
        return RedirectState{RouterSessionState::Authenticated, true, false};
    };
    return services;
}

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

ResourceListModel *gridModel(AppWindow &w)
{
    QQuickItem *panel = w.find(QStringLiteral("resourcesListPanel"));
    if (!panel)
        return nullptr;
    return qvariant_cast<ResourceListModel *>(panel->property("model"));
}

} // namespace

class ResourcesPagesUiTest : public QObject
{
    Q_OBJECT

    test::ResourcesDaemon m_daemon;
    std::unique_ptr<ResourcesHarness> m_h;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!m_daemon.startAndWait().isEmpty());
        test::QmlWarningCollector::install();
    }
    void init()
    {
        // A page's failure nobody handles (an empty backend hook) fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^Unhandled failure")));
        test::QmlWarningCollector::warnings().clear();
        m_h = std::make_unique<ResourcesHarness>();
        m_h->connectAndSync(m_daemon.url());
        m_h->storeAreas(m_daemon.homeAreas());
        setResourcesBackend(m_h->backend);
    }
    void cleanup()
    {
        setResourcesBackend({});
        m_h.reset();
        QVERIFY2(test::QmlWarningCollector::warnings().isEmpty(),
                 qPrintable(test::QmlWarningCollector::warnings().join('\n')));
    }
    void cleanupTestCase() { test::QmlWarningCollector::uninstall(); }

    void hubFiltersSearchesAndOpensAResource()
    {
        AppWindow w(signedIn(), 1280, 800);
        QVERIFY(w.isReady());
        w.router().go(QStringLiteral("/resources?tab=resources"));
        // The grid builds only the rows in view: cards further down are checked in the model.
        QTRY_VERIFY(gridModel(w) && gridModel(w)->resultCount() > 0);
        ResourceListModel *model = gridModel(w);
        QCOMPARE(model->columns(), 3);
        const int all = model->resultCount();
        QVERIFY(all > 30);
        // Sections carry their counts.
        QVERIFY(model->index(0)
                    .data(ResourceListModel::TitleRole)
                    .toString()
                    .startsWith(QStringLiteral("Resources (")));

        // The health filter from the link.
        w.router().go(QStringLiteral("/resources?tab=resources&health=unhealthy"));
        QTRY_VERIFY(gridModel(w) && gridModel(w)->filter() == QLatin1String("unhealthy"));
        model = gridModel(w);
        QTRY_VERIFY(model->resultCount() > 0 && model->resultCount() < all);
        for (const ResourceModel &r : model->visibleResources())
            QVERIFY(r.id != QLatin1String("light-living-ceiling"));

        // A search typed into the field narrows the list; one that matches nothing says so.
        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(gridModel(w) && gridModel(w)->resultCount() == all);
        model = gridModel(w);
        // A row that keeps its number of cards shows the matches in the cards it has instead
        // of making new ones.
        const QPointer<QQuickItem> firstCard =
            w.find(QStringLiteral("resourceCard_") + model->visibleResources().first().id);
        QVERIFY(firstCard);
        model->setQuery(QStringLiteral("light"));
        QTRY_VERIFY(model->resultCount() < all);
        QVERIFY(firstCard);
        QCOMPARE(firstCard->objectName(),
                 QStringLiteral("resourceCard_") + model->visibleResources().first().id);
        model->setQuery(QString());
        QTRY_COMPARE(model->resultCount(), all);
        // The list's own search button, not the top bar's.
        w.click(w.findIn(w.find(QStringLiteral("resourcesSearch")), QStringLiteral("searchButton"),
                         true));
        QTRY_VERIFY(w.find(QStringLiteral("searchField")));
        w.type(QStringLiteral("kettle"));
        QTest::keyClick(w.window(), Qt::Key_Return);
        QTRY_COMPARE(model->resultCount(), 1);
        QVERIFY(w.find(QStringLiteral("resourceCard_switch-kettle-plug")));
        model->setQuery(QStringLiteral("no such thing"));
        QTRY_VERIFY(w.find(QStringLiteral("resourcesEmpty")));
        QCOMPARE(textOf(w.find(QStringLiteral("resourcesEmptyText"))),
                 QStringLiteral("No resources match your search."));
        QVERIFY(!w.find(QStringLiteral("resourcesError")));

        // Tapping a card opens its detail route on top of the hub.
        model->setQuery(QStringLiteral("kettle"));
        QTRY_VERIFY(w.find(QStringLiteral("resourceCard_switch-kettle-plug")));
        w.click(w.find(QStringLiteral("resourceCard_switch-kettle-plug")));
        QTRY_COMPARE(w.router().location(), QStringLiteral("/resources/switch-kettle-plug"));
        QVERIFY(w.router().canPop());

        // So does Return on the card, one Tab after the list's search.
        w.router().pop();
        QTRY_COMPARE(w.router().location(), QStringLiteral("/resources?tab=resources"));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = w.find(QStringLiteral("resourceCard_switch-kettle-plug"))));
        QQuickItem *search = w.findIn(w.find(QStringLiteral("resourcesSearch")),
                                      QStringLiteral("searchButton"), true);
        QTRY_VERIFY(search && search->isVisible());
        search->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w.window(), Qt::Key_Tab);
        QQuickItem *focus = w.window()->activeFocusItem();
        QVERIFY(focus);
        QCOMPARE(focus->parentItem(), card);
        QVERIFY(focus->property("visualFocus").toBool());
        QTest::keyClick(w.window(), Qt::Key_Return);
        QTRY_COMPARE(w.router().location(), QStringLiteral("/resources/switch-kettle-plug"));
    }

    void aNewQueryStartsAtTheTopARefreshKeepsThePlace()
    {
        AppWindow w(signedIn(), 800, 600);
        QVERIFY(w.isReady());
        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(gridModel(w) && gridModel(w)->resultCount() > 30);
        ResourceListModel *model = gridModel(w);
        QQuickItem *grid = w.find(QStringLiteral("resourcesGrid"));
        QVERIFY(grid);
        const auto offset = [grid] {
            return grid->property("contentY").toReal() - grid->property("originY").toReal();
        };
        const auto scrollDown = [&] {
            QQuickTest::qWaitForPolish(grid);
            QMetaObject::invokeMethod(grid, "positionViewAtEnd");
            QTRY_VERIFY(offset() > 200);
        };
        auto *controller = qvariant_cast<ResourcesListController *>(
            w.find(QStringLiteral("resourcesListPanel"))->property("controller"));
        QVERIFY(controller);

        // A refresh of the same list keeps the place.
        scrollDown();
        const qreal place = offset();
        controller->reload();
        QTRY_VERIFY(!controller->loading());
        // The grid is placed anew at the polish before the next frame.
        QVERIFY(test::look::waitForFrame(w.window()));
        QQuickTest::qWaitForPolish(grid);
        QCOMPARE(offset(), place);

        // A search, a health filter and a scope each start at the top.
        model->setQuery(QStringLiteral("e"));
        QTRY_COMPARE(offset(), 0.0);
        scrollDown();
        model->setFilter(QStringLiteral("healthy"));
        QTRY_COMPARE(offset(), 0.0);
        model->setFilter(QStringLiteral("all"));
        model->setQuery(QString());
        scrollDown();
        controller->setScope(QStringLiteral("personal"));
        QTRY_COMPARE(offset(), 0.0);
    }

    void partsStillBeingMadeStopWhenTheirPlaceGoes_data()
    {
        QTest::addColumn<QString>("action");
        // Every row's cards change in number.
        QTest::newRow("narrower") << QStringLiteral("narrower");
        // Rows whose cards change in number, and rows the grid sets aside, as a filter or a
        // search narrows it.
        QTest::newRow("filter") << QStringLiteral("filter");
        QTest::newRow("search") << QStringLiteral("search");
        // Rows set aside on a scroll, dropped later, or taken back.
        QTest::newRow("scroll") << QStringLiteral("scroll");
        // The grid goes with its tab or its page; a reload replaces it with one that makes
        // all its cards.
        QTest::newRow("tab") << QStringLiteral("tab");
        QTest::newRow("reload") << QStringLiteral("reload");
        QTest::newRow("page") << QStringLiteral("page");
        // The grid goes in the turn after a search narrowed it: a request of its view for a
        // row past the new end would be cancelled out of range.
        QTest::newRow("search and tab") << QStringLiteral("search+tab");
    }

    /// Cards still being made when their row, the grid, its tab or its page goes stop without
    /// a message; a grid that stays shows all its cards once made (a row set aside and taken
    /// back makes again what it stopped).
    void partsStillBeingMadeStopWhenTheirPlaceGoes()
    {
        QFETCH(QString, action);
        AppWindow w(signedIn(), 1280, 800);
        QVERIFY(w.isReady());
        test::HeldIncubation held(w.engine(), 1);
        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(gridModel(w) && gridModel(w)->resultCount() > 30);
        ResourceListModel *model = gridModel(w);
        const int all = model->resultCount();
        const QPointer<QQuickItem> panel = w.find(QStringLiteral("resourcesListPanel"));
        auto *page = qvariant_cast<ResourcesPageController *>(
            w.find(QStringLiteral("resourcesPage"))->property("controller"));
        QVERIFY(page);
        QQuickItem *grid = w.find(QStringLiteral("resourcesGrid"));
        QVERIFY(grid);
        QVERIFY(test::look::waitForFrame(w.window()));
        // The lower rows' cards wait to be made.
        QVERIFY(held.waiting() > 0);

        // From here the cards are made a little at a time between events, as the console
        // makes them, and the steps run from the event loop among them, as a user's would.
        held.letGo();
        const QStringList steps = action.split(QLatin1Char('+'));
        for (const QString &what : steps) {
            QMetaObject::invokeMethod(
                grid,
                [&, what] {
                    if (what == QLatin1String("narrower"))
                        w.window()->setWidth(900);
                    else if (what == QLatin1String("filter"))
                        model->setFilter(QStringLiteral("unhealthy"));
                    else if (what == QLatin1String("search"))
                        model->setQuery(QStringLiteral("kettle"));
                    else if (what == QLatin1String("scroll"))
                        QMetaObject::invokeMethod(grid, "positionViewAtEnd");
                    else if (what == QLatin1String("tab"))
                        page->selectTab(QStringLiteral("areas"));
                    else if (what == QLatin1String("reload"))
                        page->refresh();
                    else if (what == QLatin1String("page"))
                        w.router().go(QStringLiteral("/areas/area-kitchen"));
                },
                Qt::QueuedConnection);
        }
        const bool gridGoes =
            steps.contains(QLatin1String("tab")) || steps.contains(QLatin1String("page"));
        if (gridGoes) {
            QVERIFY2(test::runEventLoopUntil([&] { return held.idle() && !panel; }),
                     qPrintable(QStringLiteral("%1 waiting, grid %2")
                                    .arg(held.waiting())
                                    .arg(panel ? "kept" : "gone")));
            // The area page's own read ends before the user's store goes with the test: one
            // still running then reads it after it went.
            if (steps.contains(QLatin1String("page")))
                QVERIFY(test::runEventLoopUntil(
                    [&] { return w.find(QStringLiteral("areaResource_switch-kettle-plug")); }));
            return;
        }
        if (steps.first() == QLatin1String("reload")) {
            // The old grid goes at once; the new one fills as its list is read, and its lower
            // rows' cards are made over frames after that.
            const auto newPanel = [&] {
                QQuickItem *now = w.find(QStringLiteral("resourcesListPanel"));
                return now != panel.data() ? now : nullptr;
            };
            QVERIFY(test::runEventLoopUntil([&] {
                QQuickItem *now = newPanel();
                auto *list = now ? qvariant_cast<ResourcesListController *>(
                                       now->property("controller"))
                                 : nullptr;
                return !panel && list && !list->loading() && gridModel(w) &&
                       gridModel(w)->resultCount() == all;
            }));
            model = gridModel(w);
            grid = w.find(QStringLiteral("resourcesGrid"));
            QVERIFY(grid);
        }
        if (steps.first() == QLatin1String("scroll")) {
            // Back to the top once the rows below are placed and made: rows set aside
            // meanwhile are taken back.
            QVERIFY(test::runEventLoopUntil([&] {
                return grid->property("contentY").toReal() > 800 && held.waiting() == 0;
            }));
            QMetaObject::invokeMethod(grid, "positionViewAtBeginning");
        }
        QVERIFY2(test::runEventLoopUntil([&] {
                     return held.idle() && (steps.first() != QLatin1String("filter") ||
                                            model->resultCount() < all);
                 }),
                 qPrintable(QStringLiteral("%1 waiting").arg(held.waiting())));
        QVERIFY(test::look::waitForFrame(w.window()));
        // Every making finished and the slicing stopped: none is left to spin on.
        QVERIFY2(test::runEventLoopUntil([&] { return held.idle(); }),
                 qPrintable(QStringLiteral("%1 waiting").arg(held.waiting())));
        // The rows in view show every card they hold: none was left unmade.
        int rowsWithCards = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item),
                                      Q_ARG(int, row));
            if (!item || index.data(ResourceListModel::KindRole).toString() != "cards")
                continue;
            ++rowsWithCards;
            for (const QVariant &card : index.data(ResourceListModel::CardsRole).toList()) {
                const QString id = card.toMap().value(QStringLiteral("id")).toString();
                QVERIFY2(w.findIn(item, QStringLiteral("resourceCard_") + id, false),
                         qPrintable(id));
            }
        }
        QVERIFY(rowsWithCards > 0);
    }

    void eventRowsStillBeingMadeStopWithTheirTabOrPage_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("tab") << QStringLiteral("tab");
        QTest::newRow("page") << QStringLiteral("page");
    }

    /// The settings page's Events tab makes its first rows over frames too: they stop when
    /// the tab or the page goes.
    void eventRowsStillBeingMadeStopWithTheirTabOrPage()
    {
        QFETCH(QString, action);
        auto events = m_h->container.read(eventRepositoryProvider);
        for (int i = 0; i < 30; ++i) {
            EventModel event;
            event.id = QStringLiteral("e%1").arg(i);
            event.contextId = QStringLiteral("personal");
            event.resourceId = QStringLiteral("light-living-ceiling");
            event.type = QStringLiteral("state.changed");
            event.severity = EventSeverity::info;
            event.createdAt = DateTime::nowUtc();
            await(events->insert(event));
        }
        // The settings page reads the stored settings as the console does; the harness has no
        // session to watch (its user has no account to restore one from).
        const SettingsBackend console = SettingsBackend::fromContainer(m_h->container);
        SettingsBackend backend;
        backend.loadConfig = console.loadConfig;
        backend.loadConnectionMode = console.loadConnectionMode;
        backend.passkeySupported = console.passkeySupported;
        backend.loadServerMode = console.loadServerMode;
        backend.detectSubnet = console.detectSubnet;
        setSettingsBackend(std::move(backend));
        setEventsPanelBackend(EventsPanelBackend::fromContainer(m_h->container));
        const auto unset = qScopeGuard([] {
            setEventsPanelBackend({});
            setSettingsBackend({});
        });

        AppWindow w(signedIn(), 1280, 800);
        QVERIFY(w.isReady());
        test::HeldIncubation held(w.engine(), 1);
        w.router().go(QStringLiteral("/settings/events"));
        const auto status = [&w] {
            QQuickItem *panel = w.find(QStringLiteral("eventsSettingsPanel"), false);
            QObject *controller = panel ? panel->property("controller").value<QObject *>() : nullptr;
            return controller ? controller->property("status").toString() : QString();
        };
        QTRY_COMPARE(status(), QStringLiteral("data"));
        QVERIFY(test::look::waitForFrame(w.window()));
        // Its first rows wait to be made.
        QVERIFY(held.waiting() > 0);
        const QPointer<QQuickItem> shown = w.find(QStringLiteral("eventsSettingsPanel"), false);

        QQuickItem *settings = w.find(QStringLiteral("settingsPage"));
        QVERIFY(settings);
        held.letGo();
        QMetaObject::invokeMethod(
            shown,
            [&] {
                if (action == QLatin1String("tab"))
                    settings->setProperty("currentTab", 0);
                else
                    w.router().go(QStringLiteral("/resources?tab=areas"));
            },
            Qt::QueuedConnection);
        QVERIFY(test::runEventLoopUntil([&] { return held.waiting() == 0 && !shown; }));
    }

    void scopeAndAreaNarrowTheList()
    {
        AppWindow w(signedIn(), 1280, 800);
        QVERIFY(w.isReady());
        w.router().go(QStringLiteral("/resources?tab=resources&area=area-kitchen"));
        QTRY_VERIFY(gridModel(w) && gridModel(w)->resultCount() == 2);
        QVERIFY(w.find(QStringLiteral("resourceCard_light-kitchen-strip")));

        w.router().go(QStringLiteral("/resources?tab=resources&area=area-empty"));
        QTRY_COMPARE(textOf(w.find(QStringLiteral("resourcesEmptyText"))),
                     QStringLiteral("No resources in this area."));

        // The scope is the console's: work hides the personal lights.
        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(gridModel(w) && gridModel(w)->resultCount() > 30);
        const int everyContext = gridModel(w)->resultCount();
        await(m_h->backend.setActiveContext(QStringLiteral("work")));
        QTRY_VERIFY(gridModel(w)->resultCount() > 0 && gridModel(w)->resultCount() < everyContext);
        for (const ResourceModel &r : gridModel(w)->visibleResources())
            QCOMPARE(r.contextId, QStringLiteral("work"));
    }

    void areasGridPageAndUnassign()
    {
        AppWindow w(signedIn(), 1280, 800);
        QVERIFY(w.isReady());
        w.router().go(QStringLiteral("/resources?tab=areas"));
        QTRY_VERIFY(w.find(QStringLiteral("areaCard_Kitchen")));
        // The kettle plug is offline: one issue in the kitchen; the attic is empty.
        QTRY_COMPARE(
            w.findIn(w.find(QStringLiteral("areaCard_Kitchen")), QStringLiteral("areaStatus"), true)
                ->property("label")
                .toString(),
            QStringLiteral("1 issue"));
        QCOMPARE(textOf(w.findIn(w.find(QStringLiteral("areaCard_Kitchen")),
                                 QStringLiteral("areaSubtitle"), true)),
                 QStringLiteral("2 resources"));
        QCOMPARE(
            w.findIn(w.find(QStringLiteral("areaCard_Attic")), QStringLiteral("areaStatus"), true)
                ->property("label")
                .toString(),
            QStringLiteral("Empty"));

        // A tap opens the area page, pushed over the hub.
        w.click(w.find(QStringLiteral("areaCard_Kitchen")));
        QTRY_COMPARE(w.router().location(), QStringLiteral("/areas/area-kitchen"));
        QTRY_VERIFY(w.find(QStringLiteral("areaResource_switch-kettle-plug")));
        QCOMPARE(textOf(w.find(QStringLiteral("areaRollupLine"))),
                 QStringLiteral("2 resources · 1 online · 1 unhealthy"));

        // Unassigning removes the row and updates the line; the resource stays stored.
        w.click(w.findIn(w.find(QStringLiteral("areaResource_switch-kettle-plug")),
                         QStringLiteral("unassignButton"), true));
        QTRY_VERIFY(!w.find(QStringLiteral("areaResource_switch-kettle-plug")));
        QTRY_COMPARE(textOf(w.find(QStringLiteral("areaRollupLine"))),
                     QStringLiteral("1 resources · 1 online · 0 unhealthy"));
        auto resources = m_h->container.read(resourceRepositoryProvider);
        QVERIFY(await(resources->getById(QStringLiteral("switch-kettle-plug"))).has_value());

        w.router().go(QStringLiteral("/areas/no-such-area"));
        QTRY_VERIFY(w.find(QStringLiteral("areaNotFound")));
        w.click(w.find(QStringLiteral("backToAreas")));
        QTRY_COMPARE(w.router().location(), QStringLiteral("/resources?tab=areas"));
    }

    void areasGridFitsTwoColumnsAt800()
    {
        AppWindow w(signedIn(), 800, 600);
        QVERIFY(w.isReady());
        w.router().go(QStringLiteral("/resources?tab=areas"));
        QTRY_VERIFY(w.find(QStringLiteral("areaCard_Garden")));
        // The first two areas by name share a row, and the second one ends inside the window.
        QQuickItem *attic = w.find(QStringLiteral("areaCard_Attic"));
        QQuickItem *garden = w.find(QStringLiteral("areaCard_Garden"));
        QVERIFY(attic && garden);
        const QRectF a = attic->mapRectToScene(attic->boundingRect());
        const QRectF g = garden->mapRectToScene(garden->boundingRect());
        QCOMPARE(a.top(), g.top());
        QVERIFY2(g.left() >= a.right(),
                 qPrintable(QStringLiteral("%1 %2").arg(a.right()).arg(g.left())));
        QVERIFY(g.right() <= 800);
        QVERIFY(a.width() >= 250);
    }

    void createAndDeleteAnArea()
    {
        AppWindow w(signedIn(), 1280, 800);
        QVERIFY(w.isReady());
        w.router().go(QStringLiteral("/resources?tab=areas"));
        QTRY_VERIFY(w.find(QStringLiteral("areaCard_Kitchen")));
        w.click(w.find(QStringLiteral("fabButton")));
        QTRY_VERIFY(w.find(QStringLiteral("areaNameField")));
        // A blank name keeps the dialog open.
        w.type(QStringLiteral("   "));
        w.click(w.find(QStringLiteral("areaEditorSave")));
        QVERIFY(test::look::waitUntilStill(w.window()));
        QVERIFY(w.find(QStringLiteral("areaNameField")));
        w.type(QStringLiteral("Office  "));
        w.click(w.find(QStringLiteral("areaEditorSave")));
        QTRY_VERIFY(w.find(QStringLiteral("areaCard_Office")));
        // The modal editor takes clicks until its closing transition ends.
        QTRY_VERIFY(!w.find(QStringLiteral("areaNameField")));

        w.click(w.findIn(w.find(QStringLiteral("areaCard_Kitchen")),
                         QStringLiteral("areaMenuButton"), true));
        QTRY_VERIFY(w.find(QStringLiteral("areaMenuDelete")));
        w.click(w.find(QStringLiteral("areaMenuDelete")));
        QTRY_VERIFY(w.find(QStringLiteral("areaDeleteConfirm")));
        w.click(w.find(QStringLiteral("areaDeleteConfirm")));
        QTRY_VERIFY(!w.find(QStringLiteral("areaCard_Kitchen")));
        auto areas = m_h->container.read(areaRepositoryProvider);
        QVERIFY(await(areas->getResourceIdsForArea(QStringLiteral("area-kitchen"))).isEmpty());
        auto resources = m_h->container.read(resourceRepositoryProvider);
        QVERIFY(await(resources->getById(QStringLiteral("light-kitchen-strip"))).has_value());
    }

    void hubRemembersTheChosenTab()
    {
        {
            AppWindow w(signedIn(), 1280, 800);
            QVERIFY(w.isReady());
            w.router().go(QStringLiteral("/resources"));
            QTRY_VERIFY(w.find(QStringLiteral("areasPanel")));
            w.click(w.findIn(w.find(QStringLiteral("resourcesTabs")), QStringLiteral("segment2"),
                             true));
            QTRY_VERIFY(w.find(QStringLiteral("monitorsPanel")));
        }
        AppWindow w(signedIn(), 1280, 800);
        QVERIFY(w.isReady());
        w.router().go(QStringLiteral("/resources"));
        QTRY_VERIFY(w.find(QStringLiteral("monitorsPanel")));
    }

    /// The monitors of the daemon as cards with their local health; the scan page rescans a
    /// host, ticks its reachability with the critical threshold 1 and saves it as a new
    /// monitor, which the list then shows; disabling and removing it.
    void monitorsAndTheScanPage()
    {
        AppWindow w(signedIn(), 1280, 800);
        QVERIFY(w.isReady());
        w.router().go(QStringLiteral("/resources?tab=monitors"));
        QTRY_VERIFY(w.find(QStringLiteral("monitorCard_rule-monitor-kettle-online")));
        QQuickItem *kettle = w.find(QStringLiteral("monitorCard_rule-monitor-kettle-online"));
        QCOMPARE(textOf(w.findIn(kettle, QStringLiteral("monitorName"), true)),
                 QStringLiteral("Offline alert"));
        QCOMPARE(w.findIn(kettle, QStringLiteral("monitorHealth"), true)->property("label"),
                 QVariant(QStringLiteral("Critical")));
        QQuickItem *ha = w.find(QStringLiteral("monitorCard_rule-monitor-ha-memory"));
        QCOMPARE(w.findIn(ha, QStringLiteral("monitorHealth"), true)->property("label"),
                 QVariant(QStringLiteral("Disabled")));

        auto *panel = w.find(QStringLiteral("monitorsPanel"))
                          ->property("controller")
                          .value<MonitorsPanelController *>();
        QVERIFY(panel);
        const auto rowFor = [panel](const QString &resourceId) -> std::optional<MonitorRow> {
            for (const MonitorRow &row : panel->shownRows()) {
                if (row.resourceId == resourceId)
                    return row;
            }
            return std::nullopt;
        };
        QVERIFY(!rowFor(QStringLiteral("net-host-nas")));

        w.router().push(QStringLiteral("/resources/scan?resourceId=net-host-nas"));
        QTRY_VERIFY(w.find(QStringLiteral("thresholdCard_online")));
        QCOMPARE(textOf(w.find(QStringLiteral("critical_online"))), QStringLiteral("1"));
        w.click(w.find(QStringLiteral("scanSave")));
        QTRY_VERIFY(!w.find(QStringLiteral("scanResourcePage")));
        QTRY_VERIFY(rowFor(QStringLiteral("net-host-nas")).has_value());
        const MonitorRow created = *rowFor(QStringLiteral("net-host-nas"));
        QVERIFY(created.definition["comparison"] == "lt");
        QVERIFY(created.definition["critical_threshold"] == 1.0);
        QCOMPARE(created.displayName, QStringLiteral("Offline alert"));
        QCOMPARE(created.health, MonitorHealth::ok);

        // Disable, then remove.
        int index = int(panel->shownRows().indexOf(created));
        panel->toggle(index);
        QTRY_VERIFY(rowFor(QStringLiteral("net-host-nas")) &&
                    !rowFor(QStringLiteral("net-host-nas"))->enabled);
        QVERIFY(rowFor(QStringLiteral("net-host-nas"))->definition == created.definition);
        index = int(panel->shownRows().indexOf(*rowFor(QStringLiteral("net-host-nas"))));
        QCOMPARE(panel->removeQuestion(index), QStringLiteral("Remove \"Offline alert\" for nas?"));
        panel->remove(index);
        QTRY_VERIFY(panel->view() == QStringLiteral("list") &&
                    !rowFor(QStringLiteral("net-host-nas")));
    }

    void scanPageWithoutAResource()
    {
        AppWindow w(signedIn(), 1280, 800);
        QVERIFY(w.isReady());
        w.router().go(QStringLiteral("/resources/scan?resourceId=nope"));
        QTRY_VERIFY(w.find(QStringLiteral("scanNotFound")));

        w.router().go(QStringLiteral("/resources/scan"));
        QTRY_VERIFY(w.find(QStringLiteral("scanPick_net-host-nas")));
        QVERIFY(!w.find(QStringLiteral("scanPick_net-host-pve")));
        QVERIFY(!w.find(QStringLiteral("scanStart"))->isEnabled());
        w.click(w.find(QStringLiteral("scanPick_net-host-nas")));
        QTRY_VERIFY(w.find(QStringLiteral("scanStart"))->isEnabled());
        w.click(w.find(QStringLiteral("scanStart")));
        QTRY_VERIFY(w.find(QStringLiteral("thresholdCard_online")));
        // Nothing ticked: no save.
        w.click(w.find(QStringLiteral("metricTick_online")));
        QTRY_VERIFY(!w.find(QStringLiteral("scanSave"))->isEnabled());
        // Back goes to the list, with the resource still chosen.
        w.click(w.find(QStringLiteral("scanBack")));
        QTRY_VERIFY(w.find(QStringLiteral("scanStart")));
        QVERIFY(w.find(QStringLiteral("scanStart"))->isEnabled());
    }

    void failedReadIsEmptyWithItsReason()
    {
        ResourcesBackend failing = m_h->backend;
        auto fail = std::make_shared<bool>(true);
        const auto real = m_h->backend.loadResources;
        failing.loadResources =
            [fail, real](std::optional<QString> context) -> QCoro::Task<QList<ResourceModel>> {
            if (*fail)
                throw StateError(QStringLiteral("database is locked"));
            co_return co_await real(context);
        };
        setResourcesBackend(failing);
        AppWindow w(signedIn(), 800, 600);
        QVERIFY(w.isReady());
        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(w.find(QStringLiteral("resourcesError")));
        QCOMPARE(textOf(w.find(QStringLiteral("resourcesEmptyText"))),
                 QStringLiteral("No resources discovered yet."));
        QVERIFY(w.find(QStringLiteral("resourcesError"))
                    ->property("message")
                    .toString()
                    .contains(QStringLiteral("database is locked")));
        *fail = false;
        w.click(w.find(QStringLiteral("resourcesRetry")));
        QTRY_VERIFY(gridModel(w) && gridModel(w)->resultCount() > 30);
    }
};

KESTRUNE_TEST(ResourcesPagesUiTest)
#include "tst_resources_pages_ui.moc"
