// Renders the dashboard with every tile kind, its edit mode, the add-tile sheet and the
// favourites sheet inside the shell, at 1280x800 and 800x600 in the light and the dark
// theme, to PNG files under "screenshots" beside the test, for a person to look at. Fails
// on a QML warning while rendering and on a blank picture.
#include "../../app/app_window.h"
#include "dashboard_harness.h"

#include "shared/themes/kestrune_theme.h"
#include "shared/widgets/kestrune_messenger.h"

#include "render_checks.h"
#include "test_main.h"

#include <QDir>
#include <QImage>

using namespace kestrune;
using test::DashboardHarness;

namespace {

// Fills the harness's store with one home in the "personal" context, so that the pictures show
// records in contrasting states. Each write is awaited before the next starts. Records go in
// first, then the server's replies, then the tiles, and the context is chosen last, when what it
// shows is already stored.
void seedHome(DashboardHarness &h)
{
    auto providers = h.container.read(providerRepositoryProvider);
    const auto provider = [](const char *id, const char *name, const char *type,
                             ProviderStatus status) {
        ProviderModel p;
        p.id = id;
        p.name = name;
        p.type = type;
        p.status = status;
        return p;
    };
    // Three different statuses, so that a picture shows a connected, a syncing and a failing
    // provider side by side.
    test::await(providers->upsertAll(
        {provider("p1", "Home Assistant", "home_assistant", ProviderStatus::connected),
         provider("p2", "Docker on nas", "docker.engine", ProviderStatus::syncing),
         provider("p3", "Home network", "local.network", ProviderStatus::error)}));

    QList<ResourceModel> resources;
    // Puts each resource in "personal" and counts its update time back from now, so its age reads
    // alike whenever the test runs: 30 gives a time half an hour before the run.
    const auto add = [&](const char *id, const char *name, const char *type, const char *provider,
                         Json state, ResourceHealthStatus health, int minutesAgo) {
        ResourceModel r = DashboardHarness::resource(id, "personal");
        r.name = name;
        r.type = type;
        r.providerId = provider;
        r.state = std::move(state);
        r.healthStatus = health;
        r.updatedAt = DateTime::nowUtc().subtract(std::chrono::minutes(minutesAgo));
        resources << r;
    };
    using H = ResourceHealthStatus;
    add("cam1", "Front door", "camera", "p1", {{"online", true}}, H::healthy, 1);
    // State and health are set apart from each other: this camera is offline yet healthy, while
    // the hallway sensor is online yet degraded.
    add("cam2", "Garage", "camera", "p1", {{"online", false}}, H::healthy, 30);
    add("cam3", "Backyard", "ip_camera", "p1", {{"online", true}}, H::healthy, 50);
    add("lamp", "Living room lamp", "light", "p1", {{"online", true}, {"on", true}}, H::healthy, 2);
    add("temp", "Hallway sensor", "sensor", "p1", {{"online", true}}, H::degraded, 3);
    add("plex", "plex", "container", "p2", {{"online", true}, {"status", "running"}}, H::healthy,
        4);
    // This container has no "online" key at all, only a status, unlike the running one above it.
    add("db", "postgres", "container", "p2", {{"status", "exited"}}, H::unhealthy, 5);
    add("router", "Router", "network.host", "p3", {{"online", true}}, H::healthy, 6);
    auto repository = h.container.read(resourceRepositoryProvider);
    test::await(repository->upsertAll(resources));

    QList<AlertModel> alerts;
    const auto alert = [&](const char *id, AlertSeverity severity, const char *title,
                           const char *summary) {
        AlertModel a;
        a.id = id;
        a.contextId = "personal";
        a.severity = severity;
        a.title = title;
        a.summary = summary;
        a.createdAt = a.updatedAt = DateTime::nowUtc();
        alerts << a;
    };
    // The severities are stored out of order (low, critical, high), so the order in the picture is
    // not simply that of insertion by rank. Only the last alert carries a summary, which shows
    // rows with and without one.
    alert("a1", AlertSeverity::low, "Office VPN latency above 200 ms", "");
    alert("a2", AlertSeverity::critical, "online threshold exceeded on postgres", "");
    alert("a3", AlertSeverity::high, "Backup disk almost full",
          "The backup volume on the NAS is 92% full.");
    test::await(h.container.read(alertRepositoryProvider)->upsertAll(alerts));

    QList<EventModel> events;
    const auto event = [&](const char *id, const char *resource, const char *type,
                           EventSeverity severity, int minutesAgo) {
        EventModel e;
        e.id = id;
        e.contextId = "personal";
        e.resourceId = resource;
        e.type = type;
        e.severity = severity;
        e.createdAt = DateTime::nowUtc().subtract(std::chrono::minutes(minutesAgo));
        events << e;
    };
    event("e1", "lamp", "resource.state_changed", EventSeverity::info, 2);
    event("e2", "db", "resource.offline", EventSeverity::error, 5);
    // This id matches none of the seeded resources, so the picture includes an event whose
    // resource has no name to look up.
    event("e3", "9f6c2a1e-5b7d-4c3e-8a21-0d4e6f7a8b9c", "action.executed", EventSeverity::debug,
          40);
    test::await(h.container.read(eventRepositoryProvider)->insertAll(events));

    auto favorites = h.container.read(favoriteRepositoryProvider);
    // The favourites are a light, a container and a camera, all in "personal". The dashboard test
    // later switches to "work", for which nothing is stored here, to reach the button that adds
    // favourites.
    test::await(favorites->upsert({"lamp", 1, "personal"}));
    test::await(favorites->upsert({"db", 2, "personal"}));
    test::await(favorites->upsert({"cam1", 3, "personal"}));

    auto areas = h.container.read(areaRepositoryProvider);
    test::await(areas->upsert({"ar1", "Garage", std::nullopt}));
    test::await(areas->upsert({"ar2", "Living room", std::nullopt}));
    // The first area gets an offline camera and an unhealthy container, the second a healthy lamp,
    // so the two have unlike contents to sum up.
    test::await(areas->assignResource("ar1", "cam2"));
    test::await(areas->assignResource("ar1", "db"));
    test::await(areas->assignResource("ar2", "lamp"));

    h.configure();
    // The workflows and the rules come from the fake server, not from the store. Each reply holds
    // one enabled and one disabled entry, and the second rule names no resource.
    h.server.setDefault("GET", QStringLiteral("/api/v1/workflows"),
                        test::FakeReply::json(Json::parse(R"({"workflows":[
                            {"name":"Morning lights","enabled":true},
                            {"name":"Nightly backup","enabled":false}]})")));
    h.server.setDefault("GET", QStringLiteral("/api/v1/rules"),
                        test::FakeReply::json(Json::parse(R"({"rules":[
                            {"name":"CPU high","enabled":true,"definition":{"type":"metric_threshold","resource_id":"plex","metric_key":"cpu_percent"}},
                            {"name":"Disk","enabled":false,"definition":{"type":"metric_threshold","metric_key":"disk_percent"}}]})")));

    // The widgets are ensured before more are added. The loop leaves out "health" and "favorites",
    // yet the dashboard test expects both as tiles and drags one past the other, so removing this
    // call would break that test as well as the pictures.
    auto layout = h.container.read(dashboardLayoutServiceProvider);
    test::await(layout->ensureWidgets("personal"));
    for (const char *type : {"alerts", "events", "resources", "camera_grid", "infra_health",
                             "area_rollup", "workflows", "monitors"})
        test::await(layout->addWidget("personal", type));
    h.setContext("personal");
}

} // namespace

// Each test builds its own harness and window, but the theme and the page backend are shared by
// the whole process, so cleanup() puts both back. The run object is told of the start and end of
// the suite and of each row, and takes the pictures in between.
class DashboardScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;

    // Brings a tile to the top of the view, or as near to it as the content allows. A failed check
    // in here returns from this helper alone; the calling test goes on to its next line.
    static void scrollTo(test::AppWindow &w, const QString &tile)
    {
        auto *scroller = w.find(QStringLiteral("dashboardTiles"));
        auto *target = w.find(tile);
        QVERIFY(scroller && target);
        // The position is taken within the content item, which moves as a whole when the view
        // scrolls, so the result is the same wherever the view stands now.
        const qreal y =
            target
                ->mapToItem(scroller->property("contentItem").value<QQuickItem *>(), QPointF(0, 0))
                .y();
        // The furthest the content can scroll. With content 2000 tall in a view of 600 this is
        // 1400: a tile at 1700 stops at 1400, one at 300 goes to 300. When the content is shorter
        // than the view the value is negative, and the outer bound turns it into 0.
        const qreal most = scroller->property("contentHeight").toReal() - scroller->height();
        scroller->setProperty("contentY", std::max(0.0, std::min(y, most)));
    }

private Q_SLOTS:
    void initTestCase() { m_run.begin(); }
    void init() { m_run.beginRow(); }
    void cleanup()
    {
        // Runs after a failed row too, so a dark row cannot leave its theme to the next test. The
        // harness was local to the test and is gone by now, hence the empty backend in place of
        // the one made from it.
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        setDashboardPageBackend({});
        m_run.endRow();
    }
    void cleanupTestCase() { m_run.end(); }

    // Shows a snack bar in the small window and compares its rectangle with the button's, first in
    // normal and then in edit mode. No home is seeded, since just the button and the bar matter
    // here.
    void snackBarsLeaveCustomizeFree()
    {
        DashboardHarness h;
        setDashboardPageBackend(h.backend);
        KestruneApp::Services services;
        // Reports a signed-in session directly, so no account or login takes part in the test.
        services.redirectState = [] {
            return RedirectState{RouterSessionState::Authenticated, true, false};
        };
        test::AppWindow w(services, 800, 600);
        QVERIFY(w.isReady());
        QTRY_VERIFY(w.find("customizeButton"));
        QQuickItem *button = w.find("customizeButton");
        // The long duration keeps the bar up through all the checks that follow, including the
        // switch to another page.
        QVERIFY(KestruneMessenger::instance()->showSnackBar(QStringLiteral("Saved"), 60000));
        QQuickItem *snack = w.find("snackBar", false);
        // The bar is measured once it is fully opaque, so the rectangles are not read at the start
        // of its entrance.
        QTRY_COMPARE(snack->opacity(), 1.0);
        // Scene coordinates are used because the two items need not share a parent, and their own
        // x and y would then not be comparable.
        const auto rectOf = [](QQuickItem *item) {
            return item->mapRectToScene(item->boundingRect());
        };
        QVERIFY(!rectOf(snack).intersects(rectOf(button)));
        // Stricter than the check before it: the bar must lie above the button, not merely beside
        // it.
        QVERIFY(rectOf(snack).bottom() <= rectOf(button).top());
        // Done, in edit mode, stays free too; off the dashboard the bar goes back down.
        test::clickCentre(w.window(), button);
        QTRY_VERIFY(w.find("editFrame"));
        // The item found earlier is used again, so this also shows that the same button changes
        // its text rather than being replaced.
        QCOMPARE(button->property("text").toString(), QStringLiteral("Done"));
        QVERIFY(!rectOf(snack).intersects(rectOf(button)));
        w.router().go(QStringLiteral("/scenes"));
        // Without the button to avoid, the bar rests 16 above the bottom of the 600 tall window,
        // at 584. The check is retried because the bar takes time to move.
        QTRY_COMPARE(rectOf(snack).bottom(), 600.0 - 16);
    }

    void dashboard_data() { test::addScreenRows(); }

    // Walks one window through the whole story: the tiles, edit mode with a drag and a removal,
    // the add sheet, then the favourites sheet in a context without favourites. Each step relies
    // on the state left by the one before, so the order matters.
    void dashboard()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        // Chosen before the window is made, so that its first frame already has the row's theme.
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());
        DashboardHarness h;
        seedHome(h);
        setDashboardPageBackend(h.backend);

        KestruneApp::Services services;
        services.redirectState = [] {
            return RedirectState{RouterSessionState::Authenticated, true, false};
        };
        test::AppWindow w(services, width, height);
        QVERIFY(w.isReady());
        w.shell().setProfileDisplayName(QStringLiteral("Ada Lovelace"));
        // Made from the size and the theme, so the rows do not overwrite each other's pictures.
        const QString suffix = test::screenRowSuffix(width, height, dark);
        QQuickWindow *window = w.window();

        w.router().go(QStringLiteral("/"));
        QTRY_VERIFY(w.find("tile_health"));
        // The tile and a chip inside the favourites are both awaited, so that the first picture is
        // not taken while the favourites are still loading.
        QTRY_VERIFY(w.find("favoriteChip"));
        m_run.save(window, "dashboard" + suffix);
        for (const char *tile :
             {"tile_alerts", "tile_camera_grid", "tile_infra_health", "tile_workflows"}) {
            scrollTo(w, tile);
            // Adding 5 to the pointer skips "tile_": "tile_alerts" becomes "alerts" and the
            // picture is named "dashboard_alerts" plus the suffix.
            m_run.save(window, QStringLiteral("dashboard_%1%2").arg(tile + 5).arg(suffix));
        }
        // The loop left the view further down; the drag below needs the first tiles back on
        // screen.
        scrollTo(w, "tile_health");

        test::clickCentre(window, w.find("customizeButton"));
        QTRY_VERIFY(w.find("editFrame"));
        m_run.save(window, "dashboard_edit" + suffix);

        // Dragging the health tile below the favourites tile stores the new order at once.
        QQuickItem *health = w.find("tile_health");
        QQuickItem *favorites = w.find("tile_favorites");
        QVERIFY(health && favorites);
        // The drag starts on the edit frame's ring above the tile (the tile keeps its clicks).
        const QPoint from = health->mapToScene(QPointF(health->width() / 3, 4)).toPoint();
        // The drop point lies 4 above the lower edge of the favourites tile, well past its middle,
        // so the health tile is clearly meant to go below it.
        const QPoint to =
            favorites->mapToScene(QPointF(favorites->width() / 3, favorites->height() - 4))
                .toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        // The pointer moves in eight even steps with a pause of 20 ms before each, as a drag needs
        // movement and not a single jump. Over 80 pixels the steps land at 10, 20 and so on, and
        // the eighth falls exactly on the release point.
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(window, from + (to - from) * step / 8, 20);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
        // The stored order is read, not the one on screen, and polled because the write may end
        // after the release. Just the first two of the types are compared.
        QTRY_COMPARE(h.storedTypes("personal").mid(0, 2), (QStringList{"favorites", "health"}));
        // The drag put the favourites first, and the wait below confirms that the button pressed
        // here was theirs. Once removed, the type can be looked for in the add sheet.
        test::clickCentre(window, w.find("removeWidget"));
        QTRY_VERIFY(!w.find("tile_favorites"));
        test::clickCentre(window, w.find("fabButton"));
        QTRY_VERIFY(w.find("widgetOption_favorites"));
        // The first card's focus ring shows whole: no view above it clips it.
        QQuickItem *option =
            test::AppWindow::findIn(w.find("widgetOptions"), QStringLiteral("cardTapArea"), true);
        QVERIFY(option);
        // The sheet puts the focus there as it opens, shown with the ring once it came from
        // the keys.
        QTRY_VERIFY(option->hasActiveFocus());
        // The focus is given up first, because asking again for a focus the item already holds
        // would not count as a new arrival by the Tab key.
        option->setFocus(false);
        option->forceActiveFocus(Qt::TabFocusReason);
        QQuickItem *ring = test::AppWindow::findIn(option, QStringLiteral("focusRing"), true);
        QVERIFY(ring);
        test::look::waitForLayout(window);
        const QRectF drawn = ring->mapRectToScene(ring->boundingRect());
        // Any ancestor that clips could cut the ring, so the whole chain of parents is checked.
        // Half a pixel is allowed for rounding: with a clip edge at 100, a ring starting at 99.6
        // passes and one at 99.4 fails.
        for (QQuickItem *above = ring->parentItem(); above; above = above->parentItem()) {
            if (above->clip())
                QVERIFY2(above->mapRectToScene(above->clipRect())
                             .adjusted(-0.5, -0.5, 0.5, 0.5)
                             .contains(drawn),
                         qPrintable(test::look::describe(above)));
        }
        m_run.save(window, "dashboard_add_sheet" + suffix);
        // The closing sheet's shade takes clicks until its exit transition has ended.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!w.find("widgetOption_favorites"));
        test::clickCentre(window, w.find("customizeButton"));
        // Edit mode is left before the context changes, so the next picture does not show edit
        // frames.
        QTRY_VERIFY(!w.find("editFrame"));

        h.setContext("work");
        QTRY_VERIFY(w.find("addFavoritesNow"));
        test::clickCentre(window, w.find("addFavoritesNow"));
        // Either outcome will do, a list or the notice that there are no resources; the wait just
        // makes sure that the sheet has its content before the picture.
        QTRY_VERIFY(w.find("noResources") || w.find("favoritesList"));
        m_run.save(window, "dashboard_favorites_sheet" + suffix);
        QTest::keyClick(window, Qt::Key_Escape);
    }
};

KESTRUNE_TEST(DashboardScreenshotsTest)
#include "tst_dashboard_screenshots.moc"
