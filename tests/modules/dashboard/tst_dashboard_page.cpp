/*
 * Runs the dashboard page controller and the favourites sheet controller against the store of a
 * DashboardHarness, with a fake server answering for the daemon. A test prepares the store through
 * repositories or edits, awaits a load, and compares what the controller shows with what is
 * stored. Where timing or failure matters, a function of the DashboardPageBackend is replaced
 * before the controller is built; the replacement waits at a gate, counts or throws, and otherwise
 * passes on to the function it wraps. Work started by a signal or a context change gives no task
 * to await, so those tests poll with QTRY macros.
 */
#include "call_gate.h"
#include "core/common/unhandled_error_hook.h"
#include "modules/dashboard/dashboard_page_controller.h"
#include "shared/widgets/kestrune_messenger.h"

#include "dashboard_harness.h"
#include "small_filesystem.h"
#include "test_main.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using test::DashboardHarness;

namespace {

// A QVERIFY that fails in a helper leaves the helper alone: the test is marked as failed, but the
// calling function runs on to its next statement. A load that is expected to fail must be awaited
// directly, as unreadableStoreShowsItsErrorAndRetries does.
void loadPage(DashboardPageController &page)
{
    test::await(page.load());
    QVERIFY(page.loaded());
}

using Gate = test::CallGate;

} // namespace

/// The dashboard against a real store: seeding, edit mode persisted, the favourites sheet,
/// and the two daemon tiles.
class DashboardPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The messenger is one shared instance, so its host is attached once before the first test
    // function and detached after the last. addSheetOffersMissingTypesOnly listens to this same
    // instance for its snack bar.
    void initTestCase() { KestruneMessenger::instance()->attachHost(); }
    void cleanupTestCase() { KestruneMessenger::instance()->detachHost(); }

    // The context is chosen before the controller exists, so the awaited load goes straight to
    // "work". That context has no layout yet and gets two tiles, health before favorites.
    void newContextSeedsHealthAndFavorites()
    {
        DashboardHarness h;
        h.setContext(QStringLiteral("work"));
        DashboardPageController page(h.backend);
        QVERIFY(!page.loaded());
        loadPage(page);
        QCOMPARE(DashboardHarness::types(page), (QStringList{"health", "favorites"}));
        QCOMPARE(page.tiles().value("favorites").toMap().value("count").toInt(), 0);
    }

    // A reload with the same tiles changes what they show, not the tiles themselves (the page
    // would make every tile anew and lose the user's place); a changed set is announced.
    void aReloadKeepsTheSameTiles()
    {
        DashboardHarness h;
        DashboardPageController page(h.backend);
        loadPage(page);
        // Both spies are made after the first load, so the sizes 0 and 1 below belong to the
        // second load alone.
        QSignalSpy tilesChanged(&page, &DashboardPageController::widgetsChanged);
        QSignalSpy dataChanged(&page, &DashboardPageController::dataChanged);
        loadPage(page);
        QCOMPARE(tilesChanged.size(), 0);
        QCOMPARE(dataChanged.size(), 1);

        // The tile is added through the backend and not through the page, which learns of it from
        // the next load: three types instead of two, so widgetsChanged is due once.
        test::await(h.backend.addWidget(h.backend.activeContext(), QStringLiteral("events")));
        loadPage(page);
        QCOMPARE(tilesChanged.size(), 1);
        QCOMPARE(DashboardHarness::types(page).last(), QStringLiteral("events"));
    }

    void unreadableStoreShowsItsErrorAndRetries()
    {
        // A data folder on a read-only disk: the store cannot be made, and the page says so
        // instead of spinning for ever.
        DashboardHarness h;
        // 1 << 20 is 1048576 bytes (1 MiB), mounted over the harness's data folder. The disk has
        // to be in place and read-only before the first load, because that load is the one that
        // tries to make the store.
        test::SmallFilesystem disk(1 << 20, h.home.dataHome());
        if (!disk.isMounted())
            QSKIP("no tmpfs can be mounted here (needs root)");
        QVERIFY(disk.makeReadOnly());
        DashboardPageController page(h.backend);
        QSignalSpy changes(&page, &DashboardPageController::loadedChanged);
        // A load that fails still ends normally: the exception does not reach the caller, loaded()
        // stays false and loadError() carries the system's text. loadedChanged is emitted here
        // too, so a view that listens to it hears of the error although loaded() has the same
        // value as before.
        test::await(page.load());
        QVERIFY(!page.loaded());
        QVERIFY2(page.loadError().contains(QStringLiteral("Read-only file system")),
                 qPrintable(page.loadError()));
        QVERIFY(!changes.isEmpty());

        // The same controller is used again, so a failed load must leave nothing behind that stops
        // the next one, and a successful load must clear the old error text.
        QVERIFY(disk.makeWritable());
        test::await(page.load());
        QVERIFY(page.loaded());
        QCOMPARE(page.loadError(), QString());
    }

    // Follows one layout through add, move and remove. The page's list and the stored list are
    // compared with no save call in between, so an edit has to be in the store by the time its
    // task ends.
    void editsAreStoredAsTheyHappen()
    {
        DashboardHarness h;
        DashboardPageController page(h.backend);
        loadPage(page);
        // Outside edit mode nothing changes.
        test::await(page.addWidget(QStringLiteral("alerts")));
        // Without edit mode the move is ignored and the order stays health, favorites, alerts.
        // Adding is not bound to edit mode: alerts is there, at the end.
        test::await(page.moveWidget(0, 2));
        QCOMPARE(DashboardHarness::types(page), (QStringList{"health", "favorites", "alerts"}));

        page.toggleEditing();
        // The second number is the tile's index in the finished list. Taking health out at 0
        // leaves favorites, alerts; putting it back at 2 gives favorites, alerts, health.
        test::await(page.moveWidget(0, 2));
        QCOMPARE(DashboardHarness::types(page), (QStringList{"favorites", "alerts", "health"}));
        QCOMPARE(h.storedTypes("all"), (QStringList{"favorites", "alerts", "health"}));
        // The layout of "all" is its own.
        QCOMPARE(h.storedTypes("personal"), (QStringList{"health", "favorites"}));

        // Tiles are removed by id, not by position. The id is read after the move, when alerts
        // stands at index 1.
        const QString alertsId = page.widgetRows().at(1).id;
        test::await(page.removeWidget(alertsId));
        QCOMPARE(DashboardHarness::types(page), (QStringList{"favorites", "health"}));
        QCOMPARE(h.storedTypes("all"), (QStringList{"favorites", "health"}));

        // Removing every tile leaves none until the next load seeds them again.
        const QList<DashboardWidget> rest = page.widgetRows();
        // The loop runs over its own copy of the rows, since each removal changes the page's list
        // while the loop is still under way.
        for (const DashboardWidget &w : rest)
            test::await(page.removeWidget(w.id));
        QVERIFY(page.widgetRows().isEmpty());
        loadPage(page);
        QCOMPARE(DashboardHarness::types(page), (QStringList{"health", "favorites"}));
    }

    // Ten types are known. The two seeded ones are present, which leaves 8 to offer, beginning
    // with events. The unknown retro_clock is stored and shown with known set to false, and does
    // not lower that number.
    void addSheetOffersMissingTypesOnly()
    {
        DashboardHarness h;
        DashboardPageController page(h.backend);
        loadPage(page);
        page.toggleEditing();
        // A stored type outside the table is an empty tile that does not count as present.
        test::await(page.addWidget(QStringLiteral("retro_clock")));
        QSignalSpy offered(&page, &DashboardPageController::addSheetRequested);
        page.requestAdd();
        QCOMPARE(offered.size(), 1);
        const QVariantList options = offered.first().first().toList();
        QCOMPARE(options.size(), 8);
        QCOMPARE(options.first().toMap().value("id").toString(), QStringLiteral("events"));
        QCOMPARE(page.widgets().last().toMap().value("known").toBool(), false);

        for (const QVariant &o : options)
            test::await(page.addWidget(o.toMap().value("id").toString()));
        QSignalSpy snack(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        // With nothing left to offer, the request ends in a snack bar and addSheetRequested stays
        // at its one emission. The store then holds 11 tiles: the ten known types and retro_clock.
        page.requestAdd();
        QCOMPARE(offered.size(), 1);
        QCOMPARE(snack.size(), 1);
        QCOMPARE(snack.first().first().toString(),
                 QStringLiteral("All dashboard widgets are already on the dashboard."));
        QCOMPARE(h.storedTypes("all").size(), 11);
    }

    void favoritesSheetStoresInTickOrder()
    {
        DashboardHarness h;
        auto resources = h.container.read(resourceRepositoryProvider);
        test::await(resources->upsertAll({DashboardHarness::resource("a", "personal"),
                                          DashboardHarness::resource("b", "work"),
                                          DashboardHarness::resource("c", "work")}));
        FavoritesSheetController sheet(h.backend);
        test::await(sheet.loadResources());
        QCOMPARE(sheet.resources().size(), 3);
        // Saving with nothing ticked returns false and sets the error text; the next toggle clears
        // it, so the message does not outlast its cause.
        QVERIFY(!test::await(sheet.save()));
        QCOMPARE(sheet.error(), QStringLiteral("Select at least one resource"));
        sheet.toggle("a", true);
        QVERIFY(sheet.error().isEmpty());
        // The selection goes from a to a, b, then to b when a is unticked, and to b, a when it is
        // ticked again. A resource ticked anew goes to the end, which is why b is stored at
        // position 1 and a at position 2.
        sheet.toggle("b", true);
        sheet.toggle("a", false);
        sheet.toggle("a", true);
        QSignalSpy saved(&sheet, &FavoritesSheetController::saved);
        QVERIFY(test::await(sheet.save()));
        QCOMPARE(saved.size(), 1);
        // Made while looking at "all": stored under "personal".
        auto favorites = h.container.read(favoriteRepositoryProvider);
        // Resource b belongs to "work", yet its favourite is found under "personal": the context
        // of a favourite comes from what the user is looking at, not from the resource.
        const QList<FavoriteModel> stored =
            test::await(favorites->getAll(std::optional<QString>(QStringLiteral("personal"))));
        QCOMPARE(stored, (QList<FavoriteModel>{{"b", 1, "personal"}, {"a", 2, "personal"}}));

        DashboardPageController page(h.backend);
        loadPage(page);
        // The page looks at "all", which includes the favourites stored under "personal". The
        // chips follow the stored positions, so b comes before a.
        const QVariantList chips = page.tiles().value("favorites").toMap().value("chips").toList();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips.first().toMap().value("id").toString(), QStringLiteral("b"));

        // In "work" the favourites of "personal" are not shown.
        h.setContext(QStringLiteral("work"));
        loadPage(page);
        QCOMPARE(page.tiles().value("favorites").toMap().value("count").toInt(), 0);
    }

    // Two loads overlap, and the one that was asked for first is made to finish last. The resource
    // a belongs to "personal", so the health tile's resource count tells which load's data the
    // page holds: 1 for "personal", 0 for "work".
    void anOlderLoadFinishingLastIsDropped()
    {
        DashboardHarness h;
        auto resources = h.container.read(resourceRepositoryProvider);
        test::await(resources->upsertAll({DashboardHarness::resource("a", "personal")}));
        auto gate = std::make_shared<Gate>();
        auto ensured = std::make_shared<int>(0);
        DashboardPageBackend backend = h.backend;
        const auto ensure = backend.ensureWidgets;
        // The captures live in the lambda object, not in the coroutine's frame, so the backend
        // holding it has to outlive a call that is suspended at the gate. The context is taken by
        // value for the same reason: it is read again after the first co_await.
        backend.ensureWidgets = [ensure, gate,
                                 ensured](QString context) -> QCoro::Task<QList<DashboardWidget>> {
            QList<DashboardWidget> widgets = co_await ensure(context);
            if (context == QLatin1String("work"))
                co_await gate->wait();
            // Counted after the gate, so a held "work" call is not in the number until it has been
            // released.
            ++*ensured;
            co_return widgets;
        };
        int eventReads = 0;
        const auto events = backend.loadEvents;
        backend.loadEvents = [events, &eventReads](int limit) -> QCoro::Task<QList<EventModel>> {
            QList<EventModel> list = co_await events(limit);
            ++eventReads;
            co_return list;
        };
        DashboardPageController page(backend);
        loadPage(page);
        QCOMPARE(eventReads, 1);

        // "work" starts first and ends last; "personal" is the context chosen last.
        h.setContext(QStringLiteral("work"));
        // No load is called here: the page starts one by itself when the context changes. The
        // second change comes without waiting, while the "work" load is still unfinished.
        h.setContext(QStringLiteral("personal"));
        QTRY_COMPARE(eventReads, 2);
        // The first load made one event read; the second is that of "personal", as "work" is still
        // held at the gate. The newer data is therefore on the page before the older load may go
        // on.
        QCOMPARE(page.tiles().value("health").toMap().value("resourceCount").toInt(), 1);
        gate->release();
        // The three calls are the first load, "personal" and the released "work". Reaching 3 shows
        // that the older load has passed the gate, not yet that it has ended.
        QTRY_COMPARE(*ensured, 3);
        // The store answers in order: once the same reads are through, so is the older load.
        test::await(DashboardPageController::loadDashboardData(backend, QStringLiteral("work")));
        // Still 1: had the older load been applied, the count would have dropped to 0.
        QCOMPARE(page.tiles().value("health").toMap().value("resourceCount").toInt(), 1);
    }

    // Dismissing the sheet while a write is under way cancels the announcement, not the write. The
    // gate holds the write open, so that dismiss() is sure to come in between.
    void aDismissedFavoritesSheetReloadsNothing()
    {
        DashboardHarness h;
        auto resources = h.container.read(resourceRepositoryProvider);
        test::await(resources->upsertAll({DashboardHarness::resource("a", "personal")}));
        auto gate = std::make_shared<Gate>();
        DashboardPageBackend backend = h.backend;
        const auto upsert = backend.upsertFavorite;
        backend.upsertFavorite = [upsert, gate](FavoriteModel favorite) -> QCoro::Task<> {
            co_await gate->wait();
            co_await upsert(favorite);
        };
        FavoritesSheetController sheet(backend);
        QSignalSpy saved(&sheet, &FavoritesSheetController::saved);
        sheet.start();
        QTRY_VERIFY(!sheet.loading());
        sheet.toggle("a", true);
        // saveSelected() gives no task to await. saving() has to be true as soon as the call
        // returns, and its return to false is the sign that the write is over.
        sheet.saveSelected();
        QVERIFY(sheet.saving());
        sheet.dismiss();
        gate->release();
        QTRY_VERIFY(!sheet.saving());
        QCOMPARE(saved.size(), 0);
        // What was ticked is stored all the same.
        auto favorites = h.container.read(favoriteRepositoryProvider);
        QCOMPARE(test::await(favorites->getAll(std::nullopt)).size(), 1);

        // Opened again, a save closes the sheet and reloads.
        sheet.start();
        QTRY_VERIFY(!sheet.loading());
        // The resource is already a favourite from the dismissed round; saving it again still
        // counts as a success and emits saved.
        sheet.toggle("a", true);
        QVERIFY(test::await(sheet.save()));
        QCOMPARE(saved.size(), 1);
    }

    // A failing write leaves the sheet open with the failure's text; what was written before
    // it stays stored, and the sheet gives no result.
    void aFailingFavouriteWriteSaysWhyAndKeepsTheSheet()
    {
        DashboardHarness h;
        auto resources = h.container.read(resourceRepositoryProvider);
        test::await(resources->upsertAll({DashboardHarness::resource("a", "personal"),
                                          DashboardHarness::resource("b", "personal")}));
        DashboardPageBackend backend = h.backend;
        const auto upsert = backend.upsertFavorite;
        auto writes = std::make_shared<int>(0);
        backend.upsertFavorite = [upsert, writes](FavoriteModel favorite) -> QCoro::Task<> {
            // The first write goes through, the second throws before it reaches the store. The
            // counter is shared with the lambda, so it goes on counting in whichever copy of the
            // function is called.
            if (++*writes == 2)
                throw std::runtime_error("database or disk is full");
            co_await upsert(favorite);
        };
        FavoritesSheetController sheet(backend);
        QSignalSpy saved(&sheet, &FavoritesSheetController::saved);
        sheet.start();
        QTRY_VERIFY(!sheet.loading());
        sheet.toggle("a", true);
        sheet.toggle("b", true);
        QVERIFY(!test::await(sheet.save()));
        QCOMPARE(saved.size(), 0);
        QVERIFY(!sheet.saving());
        QVERIFY2(sheet.error().contains(QStringLiteral("database or disk is full")),
                 qPrintable(sheet.error()));
        // Both ticks are kept, so the user can try again without choosing anew. The writes are not
        // undone together: a was stored before b failed, and it stays.
        QCOMPARE(sheet.selectedIds(), (QStringList{"a", "b"}));
        auto favorites = h.container.read(favoriteRepositoryProvider);
        const QList<FavoriteModel> stored = test::await(favorites->getAll(std::nullopt));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().resourceId, QStringLiteral("a"));
    }

    // The roll-ups count each area's assigned resources of the page's data and follow the
    // areas table live; an assignment read that fails keeps the rows already shown.
    void areaRollupsFollowTheAreas()
    {
        DashboardHarness h;
        auto resources = h.container.read(resourceRepositoryProvider);
        // Resource b is unhealthy and has no "online" value, a is online, and c is assigned to no
        // area. Kitchen therefore reads 2 resources, 1 online, 1 unhealthy, although the page has
        // three resources.
        ResourceModel sick = DashboardHarness::resource("b", "personal");
        sick.healthStatus = ResourceHealthStatus::unhealthy;
        ResourceModel up = DashboardHarness::resource("a", "personal");
        up.state = Json::object();
        up.state["online"] = true;
        test::await(resources->upsertAll({up, sick, DashboardHarness::resource("c", "personal")}));
        auto areas = h.container.read(areaRepositoryProvider);
        test::await(areas->upsert({"k", "Kitchen", std::nullopt}));
        test::await(areas->assignResource("k", "a"));
        test::await(areas->assignResource("k", "b"));

        DashboardPageBackend backend = h.backend;
        const auto idsFor = backend.resourceIdsForArea;
        auto failing = std::make_shared<bool>(false);
        auto failures = std::make_shared<int>(0);
        // Throws while the flag is set, after counting the failure. An exception in a coroutine is
        // kept in its task and comes out where the task is awaited, so the page meets it as it
        // would a failing database read.
        backend.resourceIdsForArea = [idsFor, failing,
                                      failures](QString area) -> QCoro::Task<QStringList> {
            if (*failing) {
                ++*failures;
                throw std::runtime_error("database is locked");
            }
            co_return co_await idsFor(area);
        };
        DashboardPageController page(backend);
        loadPage(page);
        page.toggleEditing();
        test::await(page.addWidget(QStringLiteral("area_rollup")));
        const auto subtitles = [&page] {
            QStringList out;
            for (const QVariant &row : page.areaRollups())
                out << row.toMap().value("name").toString() + QStringLiteral(": ") +
                           row.toMap().value("subtitle").toString();
            return out;
        };
        QTRY_COMPARE(page.areasStatus(), QStringLiteral("data"));
        QCOMPARE(subtitles(), QStringList{"Kitchen: 2 resources · 1 online · 1 unhealthy"});

        // A new area shows at once.
        test::await(areas->upsert({"g", "Garage", std::nullopt}));
        QTRY_COMPARE(subtitles(), (QStringList{"Garage: 0 resources · 0 online · 0 unhealthy",
                                               "Kitchen: 2 resources · 1 online · 1 unhealthy"}));

        // The next computation fails: the rows shown stay, and the failure is the tile's, not
        // an unhandled one for the crash reporter.
        auto unhandled = std::make_shared<int>(0);
        setUnhandledErrorHook([unhandled](std::exception_ptr, const char *) { ++*unhandled; });
        *failing = true;
        // The description does not appear in a row. The write serves to change the areas table,
        // which makes the page compute its rows again, this time with the failing read.
        test::await(areas->upsert({"k", "Kitchen", QStringLiteral("ground floor")}));
        QTRY_VERIFY(*failures > 0);
        // The counter goes up before the throw, so the failure may still be on its way to the
        // page. Pending events are handled first; otherwise the checks below could look too early.
        QCoreApplication::processEvents();
        QCOMPARE(subtitles(), (QStringList{"Garage: 0 resources · 0 online · 0 unhealthy",
                                           "Kitchen: 2 resources · 1 online · 1 unhealthy"}));
        QCOMPARE(page.areasStatus(), QStringLiteral("data"));

        // A first computation that fails keeps the progress indicator.
        const int failuresBefore = *failures;
        // The area_rollup tile is in the stored layout, so the new page computes its rows right
        // after loading. It has no earlier rows to keep, and its status stays "loading" where the
        // first page's stays "data".
        DashboardPageController fresh(backend);
        loadPage(fresh);
        QTRY_VERIFY(*failures > failuresBefore);
        QCoreApplication::processEvents();
        // The hook is a process-wide setting and is cleared before the last comparisons, since a
        // failed QCOMPARE leaves the function at once.
        setUnhandledErrorHook({});
        QCOMPARE(fresh.areasStatus(), QStringLiteral("loading"));
        QCOMPARE(*unhandled, 0);
    }

    void daemonTilesAskOnlyWhenConfigured()
    {
        DashboardHarness h;
        DashboardPageController page(h.backend);
        loadPage(page);
        page.toggleEditing();
        test::await(page.addWidget(QStringLiteral("workflows")));
        // Without a configured daemon the tile gets a status of its own, and the server sees no
        // request at all.
        QTRY_COMPARE(page.workflowsStatus(), QStringLiteral("unconfigured"));
        QVERIFY(h.server.requests().isEmpty());

        h.configure();
        h.server.setDefault("GET", QStringLiteral("/api/v1/workflows"),
                            test::FakeReply::json(Json::parse(R"({"workflows":[
                                {"name":"Morning","enabled":true},{"enabled":"true"},
                                {"name":"c"},{"name":"d"},{"name":"e"},{"name":"f"},{"name":"g"}]})")));
        h.server.setDefault("GET", QStringLiteral("/api/v1/rules"),
                            test::FakeReply::json(Json::parse(R"({"rules":[
                                {"name":"CPU","enabled":true,"definition":{"type":"metric_threshold","metric_key":"cpu"}},
                                {"name":5,"definition":{"type":"metric_threshold"}}]})")));
        test::await(page.addWidget(QStringLiteral("monitors")));
        QTRY_COMPARE(page.monitorsStatus(), QStringLiteral("data"));
        QTRY_COMPARE(page.workflowsStatus(), QStringLiteral("data"));
        const QVariantList workflows = page.workflows();
        // Seven workflows are sent and the first five are kept. The second has no name and is
        // shown as "Workflow"; its "enabled" is the text "true", not a boolean, and so reads as
        // false.
        QCOMPARE(workflows.size(), 5);
        QCOMPARE(workflows[0].toMap().value("name").toString(), QStringLiteral("Morning"));
        QCOMPARE(workflows[1].toMap().value("name").toString(), QStringLiteral("Workflow"));
        QCOMPARE(workflows[1].toMap().value("enabled").toBool(), false);
        // One rule with a non-text name fails the whole monitors load: no monitors.
        QVERIFY(page.monitors().isEmpty());
        // "all" sends no context.
        for (const auto &request : h.server.requests())
            QVERIFY(!request.query.hasQueryItem(QStringLiteral("context_id")));

        // A reply with status 500 ends as "data" with an empty list: the tile has no separate
        // error status for it, and the rows of the earlier load are not kept.
        h.server.setDefault("GET", QStringLiteral("/api/v1/workflows"),
                            test::FakeReply::withStatus(500));
        loadPage(page);
        QTRY_COMPARE(page.workflowsStatus(), QStringLiteral("data"));
        QVERIFY(page.workflows().isEmpty());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file. Qt
// Test finds the test functions through that meta-object code.
KESTRUNE_TEST(DashboardPageTest)
#include "tst_dashboard_page.moc"
