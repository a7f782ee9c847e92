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

class ResourcesScreenshotsTest : public QObject
{
    Q_OBJECT

    QDir m_out;
    test::ResourcesDaemon m_daemon;

    void save(QQuickWindow *window, const QString &name, int settleMs = 700)
    {
        QTest::qWait(settleMs);
        const QImage image = window->grabWindow();
        QVERIFY2(test::looksDrawn(image), qPrintable(name + " is blank"));
        QVERIFY(image.save(m_out.filePath(name + ".png")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_out = QDir(QCoreApplication::applicationDirPath());
        m_out.mkpath(QStringLiteral("screenshots"));
        m_out.cd(QStringLiteral("screenshots"));
        QVERIFY(!m_daemon.start().isEmpty());
        test::QmlWarningCollector::install();
    }
    void init() { test::QmlWarningCollector::warnings().clear(); }
    void cleanup()
    {
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        setResourcesBackend({});
        QVERIFY2(test::QmlWarningCollector::warnings().isEmpty(),
                 qPrintable(test::QmlWarningCollector::warnings().join('\n')));
    }
    void cleanupTestCase() { test::QmlWarningCollector::uninstall(); }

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
        AppWindow w(services, width, height);
        QVERIFY(w.isReady());
        w.shell().setProfileDisplayName(QStringLiteral("Ada Lovelace"));
        const QString suffix =
            QStringLiteral("_%1x%2_%3").arg(width).arg(height).arg(dark ? "dark" : "light");
        QQuickWindow *window = w.window();

        w.router().go(QStringLiteral("/resources?tab=areas"));
        QTRY_VERIFY(w.find(QStringLiteral("areaCard_Kitchen")));
        save(window, "hub_areas" + suffix);

        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(w.find(QStringLiteral("resourceCard_camera-driveway")));
        save(window, "hub_resources" + suffix);

        w.router().go(QStringLiteral("/resources?tab=resources&health=unhealthy"));
        QTRY_VERIFY(w.find(QStringLiteral("resourceCard_switch-kettle-plug")));
        save(window, "hub_resources_unhealthy" + suffix);

        w.router().go(QStringLiteral("/resources?tab=resources&area=area-empty"));
        QTRY_VERIFY(w.find(QStringLiteral("resourcesEmpty")));
        save(window, "hub_empty" + suffix);

        w.router().go(QStringLiteral("/resources?tab=monitors"));
        QTRY_VERIFY(w.find(QStringLiteral("monitorsGrid")));
        save(window, "hub_monitors" + suffix);

        w.router().push(QStringLiteral("/resources/scan?resourceId=net-host-nas"));
        QTRY_VERIFY(w.find(QStringLiteral("thresholdCard_online")));
        save(window, "scan_resource" + suffix);
        w.router().pop();

        w.router().push(QStringLiteral("/areas/area-home-lab"));
        QTRY_VERIFY(w.find(QStringLiteral("areaResource_host-pve-01")));
        save(window, "area_page" + suffix);

        // Loading: a read that does not come back while the picture is taken.
        // It touches nothing afterwards: the store may be gone by then.
        ResourcesBackend slow = h.backend;
        slow.loadResources = [](std::optional<QString>) -> QCoro::Task<QList<ResourceModel>> {
            co_await delay(std::chrono::milliseconds(5000));
            throw StateError(QStringLiteral("too late"));
        };
        setResourcesBackend(slow);
        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(w.find(QStringLiteral("resourcesLoading")));
        save(window, "hub_loading" + suffix, 300);

        ResourcesBackend failing = h.backend;
        failing.loadResources = [](std::optional<QString>) -> QCoro::Task<QList<ResourceModel>> {
            throw StateError(QStringLiteral("database disk image is malformed"));
            co_return {};
        };
        setResourcesBackend(failing);
        w.router().go(QStringLiteral("/resources?tab=resources"));
        QTRY_VERIFY(w.find(QStringLiteral("resourcesError")));
        save(window, "hub_error" + suffix);
        w.router().go(QStringLiteral("/"));
        QTest::qWait(50);
    }
};

KESTRUNE_TEST(ResourcesScreenshotsTest)
#include "tst_resources_screenshots.moc"
