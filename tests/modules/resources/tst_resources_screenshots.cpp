// Renders the resources hub (each tab, loading, empty, error), an area page and the areas
// panel in the shell, over a store the test daemon filled, at 1280x800 and 800x600 in the light
// and the dark theme, to PNG files under "screenshots" beside the test, for a person to look
// at. Fails on a QML warning while rendering and on a blank picture.
#include "../../app/app_window.h"
#include "resources_daemon_harness.h"

#include "core/common/errors.h"
#include "shared/themes/kestrune_theme.h"

#include "render_checks.h"
#include "test_main.h"

#include <QDir>
#include <QImage>

using namespace kestrune;
using test::AppWindow;
using test::ResourcesHarness;

// Daemon data is shared by all rows, while the harness, window and installed backend belong to a
// single row. cleanup() therefore has to undo what pages() sets process-wide.
class ResourcesScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;
    test::ResourcesDaemon m_daemon;

private Q_SLOTS:
    void initTestCase()
    {
        m_run.begin();
        QVERIFY(!m_daemon.startAndWait().isEmpty());
    }
    void init() { m_run.beginRow(); }
    // Qt Test calls this after each row even when a check in pages() has returned early, so the
    // theme and the backend are reset here and not at the end of pages(). The row's harness, a
    // local of pages(), is already gone by then.
    void cleanup()
    {
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        setResourcesBackend({});
        m_run.endRow();
    }
    void cleanupTestCase() { m_run.end(); }

    void pages_data() { test::addScreenRows(); }

    void pages()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());
        ResourcesHarness h;
        h.connectAndSync(m_daemon.url());
        h.storeAreas(m_daemon.homeAreas());
        setResourcesBackend(h.backend);

        KestruneApp::Services services;
        services.redirectState = [] {
            return RedirectState{RouterSessionState::Authenticated, true, false};
        };
        // Declared after the harness, so it is destroyed first: the page goes while the store
        // behind its backend still exists. Keep that order.
        AppWindow w(services, width, height);
        QVERIFY(w.isReady());
        w.shell().setProfileDisplayName(QStringLiteral("Ada Lovelace"));
        // Built from the row's size and theme, so that the same page drawn in another row gets a
        // file name of its own.
        const QString suffix = test::screenRowSuffix(width, height, dark);
        QQuickWindow *window = w.window();

        // Each step navigates, polls for an item that belongs to the wanted state, and then saves.
        // Saving straight after go() could catch the page before its read has ended.
        w.router().go(QStringLiteral("/resources?tab=areas"));
        QTRY_VERIFY(w.find(QStringLiteral("areaCard_Kitchen")));
        m_run.save(window, "hub_areas" + suffix);

        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(w.find(QStringLiteral("resourceCard_camera-driveway")));
        m_run.save(window, "hub_resources" + suffix);

        w.router().go(QStringLiteral("/resources?tab=resources&health=unhealthy"));
        QTRY_VERIFY(w.find(QStringLiteral("resourceCard_switch-kettle-plug")));
        m_run.save(window, "hub_resources_unhealthy" + suffix);

        w.router().go(QStringLiteral("/resources?tab=resources&area=area-empty"));
        QTRY_VERIFY(w.find(QStringLiteral("resourcesEmpty")));
        m_run.save(window, "hub_empty" + suffix);

        w.router().go(QStringLiteral("/resources?tab=monitors"));
        QTRY_VERIFY(w.find(QStringLiteral("monitorsGrid")));
        m_run.save(window, "hub_monitors" + suffix);

        // Pushed on top of the hub and popped after the picture, so the area page that follows is
        // opened from the hub again.
        w.router().push(QStringLiteral("/resources/scan?resourceId=net-host-nas"));
        QTRY_VERIFY(w.find(QStringLiteral("thresholdCard_online")));
        m_run.save(window, "scan_resource" + suffix);
        w.router().pop();

        w.router().push(QStringLiteral("/areas/area-home-lab"));
        QTRY_VERIFY(w.find(QStringLiteral("areaResource_host-pve-01")));
        m_run.save(window, "area_page" + suffix);

        // Loading: a read that does not come back while the picture is taken.
        // It touches nothing afterwards: the store may be gone by then.
        ResourcesBackend slow = h.backend;
        slow.loadResources = [](std::optional<QString>) -> QCoro::Task<QList<ResourceModel>> {
            co_await delay(std::chrono::milliseconds(5000));
            throw StateError(QStringLiteral("too late"));
        };
        // The list can be read through either function, so both are held up. Were one left as it
        // was, rows from the store could replace the loading sign. The picture has to be taken
        // within the five seconds of the delay.
        slow.loadFirstResources = [](std::optional<QString>, QStringList,
                                     int) -> QCoro::Task<ResourceListHead> {
            co_await delay(std::chrono::milliseconds(5000));
            throw StateError(QStringLiteral("too late"));
        };
        setResourcesBackend(slow);
        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(w.find(QStringLiteral("resourcesLoading")));
        m_run.save(window, "hub_loading" + suffix);

        ResourcesBackend failing = h.backend;
        failing.loadResources = [](std::optional<QString>) -> QCoro::Task<QList<ResourceModel>> {
            throw StateError(QStringLiteral("database disk image is malformed"));
            // Not reached, but a co_return makes the lambda a coroutine. The exception then
            // travels in the task and is rethrown where the page awaits it; without this line it
            // would leave the call itself.
            co_return {};
        };
        setResourcesBackend(failing);
        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(w.find(QStringLiteral("resourcesError")));
        m_run.save(window, "hub_error" + suffix);
        // Leaves the hub and waits until its error view is gone, so the page is closed before the
        // window and the harness are torn down.
        w.router().go(QStringLiteral("/"));
        QTRY_VERIFY(!w.find(QStringLiteral("resourcesError")));
    }
};

KESTRUNE_TEST(ResourcesScreenshotsTest)
#include "tst_resources_screenshots.moc"
