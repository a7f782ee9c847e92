// Renders the providers panel against the test daemon (the list in several states, the
// editor of each kind, the Tuya QR step, the local network scan) at 1280x800 and 800x600 in
// the light and the dark theme, to PNG files under "screenshots" beside the test, for a
// person to look at. Fails on a QML warning while rendering and on a blank picture.
#include "providers_daemon_fixture.h"
#include "render_checks.h"
#include "test_main.h"

#include "core/hosting/plugin_constants.h"
#include "core/session/runtime_connection_notifier.h"
#include "modules/providers/local_network_connect_setup_controller.h"
#include "modules/providers/providers_panel_controller.h"
#include "modules/providers/tuya_connect_setup_controller.h"
#include "shared/themes/kestrune_theme.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// Loads a small window with the embedded providers page and steps it through its states by way of
// the page's own controllers, saving a picture at each stop. The one test function runs once for
// each row of size and theme, with a daemon, container and QML engine of its own. Controllers are
// reached from QML items found by object name, so those names are part of what the test depends
// on. The editors are visited in turn in the same window, and each is left with backFromConfigure
// before the next one opens.
const char *const hostQml = R"(
import QtQuick
import Kestrune.Shared
import Kestrune.Providers

Window {
    visible: true
    color: KestruneTheme.current.pageBackground
    ProvidersPage {
        objectName: "panel"
        embedded: true
        anchors.fill: parent
        anchors.margins: 24
    }
    KestruneSnackBarHost { anchors.fill: parent }
}
)";

// Gives null for a missing item, and also when the property is absent or holds an object of
// another type. A null can therefore mean a wrong T as well as a page that is not there yet.
template<typename T> T *controllerOf(QQuickItem *item)
{
    return item ? qvariant_cast<T *>(item->property("controller")) : nullptr;
}

} // namespace

// One ScreenshotRun serves the whole class: begin and end enclose all rows, beginRow and endRow
// enclose each single row, and save belongs between those two.
class ProvidersScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;

private Q_SLOTS:
    void initTestCase() { m_run.begin(); }
    void init() { m_run.beginRow(); }
    // The theme is a shared singleton, so a dark row would leave it dark for whatever runs next.
    // QtTest calls cleanup after a failed row too.
    void cleanup()
    {
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        m_run.endRow();
    }
    void cleanupTestCase() { m_run.end(); }

    // panel() fetches width and height as int and dark as bool, so the rows have to declare
    // columns with exactly these names and types.
    void panel_data() { addScreenRows(); }

    void panel()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());
        const QString suffix = test::screenRowSuffix(width, height, dark);

        // Declared before the engine and therefore destroyed after it: the page goes first, then
        // the daemon and the container.
        ProvidersDaemon d;
        // Every kind enabled before the daemon starts, so one start serves them all; then
        // Kubernetes turned off, its provider still stored.
        d.setShippedPluginsEnabled(true);
        d.start();
        await(d.container->notifier(runtimeConnectionProvider)->sync(d.config),
              std::chrono::seconds(30));
        await(d.container->read(pluginEnabledStoreProvider)
                  ->setEnabled(QStringLiteral("com.kestrune.kubernetes"), false));

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.loadData(hostQml);
        QVERIFY(!engine.rootObjects().isEmpty());
        // The cast holds as long as the root of hostQml is a Window, which Qt Quick creates as a
        // QQuickWindow.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        window->resize(width, height);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Searches again on each call, once the layout has settled. The QTRY macros below evaluate
        // it anew at every poll, which is how they find an item that appears later.
        auto find = [window](const QString &name) {
            kestrune::test::look::waitForLayout(window);
            return findIn(window->contentItem(), name);
        };
        ProvidersPanelController *panel = controllerOf<ProvidersPanelController>(find("panel"));
        QVERIFY(panel);
        // The list fills after the page is shown. Waiting for at least seven providers keeps a
        // half-filled list out of the picture.
        QTRY_VERIFY_WITH_TIMEOUT(panel->providers().size() >= 7, 15000);
        m_run.save(window, "providers" + suffix);

        panel->setFilterIndex(2);
        m_run.save(window, "providers_disabled" + suffix);
        panel->setFilterIndex(0);

        // The Tuya editor, then its QR step with the modal over it.
        d.control("POST", QStringLiteral("/__test/scripts/tuya-login"),
                  Json{{"steps", Json::array({Json{{"pending", true}}})}});
        panel->editProvider(QStringLiteral("prov-tuya"));
        QTRY_VERIFY_WITH_TIMEOUT(find("tuyaConnectSetup"), 30000);
        auto *tuya = controllerOf<TuyaConnectSetupController>(find("tuyaConnectSetup"));
        QTRY_VERIFY_WITH_TIMEOUT(!tuya->busy(), 10000);
        m_run.save(window, "editor_tuya" + suffix);
        // The banner's title on the banner's own tint, read in the picture beside the icon.
        {
            QQuickItem *banner = find("tuyaStatusBanner");
            QQuickItem *title = find("bannerTitle");
            QVERIFY(banner && title);
            // Scene coordinates are those of the window, and so of the grabbed picture. A banner
            // whose left edge is at 40 is sampled at x = 46, halfway down its height.
            const QRectF box = banner->mapRectToScene(banner->boundingRect());
            const double ratio = look::contrastOver(window->grabWindow(), title,
                                                    QPointF(box.left() + 6, box.center().y()));
            // 4.5:1 is the WCAG AA minimum for text of normal size. A failure prints the title and
            // the ratio with two decimals, such as 4.37:1.
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("\"%1\" at %2:1")
                                                  .arg(title->property("text").toString())
                                                  .arg(ratio, 0, 'f', 2)));
        }
        tuya->setUserCode(QStringLiteral("EU1234567"));
        // The login script posted above has a single step, still pending, so the sign-in stays
        // open while the QR picture is taken. It has to be posted before this call.
        tuya->qrSignIn();
        QTRY_VERIFY_WITH_TIMEOUT(tuya->qrOpen(), 15000);
        m_run.save(window, "editor_tuya_qr" + suffix);
        tuya->cancelQr();
        // The QR step must be left before the other sign-in is chosen, and the cancel may take
        // effect only after the call has returned.
        QTRY_VERIFY(tuya->stepName() != QLatin1String("qr"));
        tuya->useOpenApi();
        m_run.save(window, "editor_tuya_openapi" + suffix);
        panel->backFromConfigure();

        panel->editProvider(QStringLiteral("prov-docker"));
        QTRY_VERIFY_WITH_TIMEOUT(find("dockerConnectSetup"), 30000);
        m_run.save(window, "editor_docker" + suffix);
        panel->backFromConfigure();

        panel->editProvider(QStringLiteral("prov-home-assistant"));
        QTRY_VERIFY_WITH_TIMEOUT(find("formSave"), 30000);
        m_run.save(window, "editor_home_assistant" + suffix);
        panel->backFromConfigure();

        // Local network: the configuration, then a running scan.
        d.control("POST", QStringLiteral("/__test/scripts/local-network"),
                  Json{{"steps", Json::array({Json{{"phase", "port_scan"},
                                                   {"devices_found", 5},
                                                   {"applications_found", 1},
                                                   {"other_findings", 2},
                                                   {"message", "Probing open ports"}}})}});
        panel->editProvider(QStringLiteral("prov-local-network"));
        QTRY_VERIFY_WITH_TIMEOUT(find("localNetworkConnectSetup"), 30000);
        auto *net =
            controllerOf<LocalNetworkConnectSetupController>(find("localNetworkConnectSetup"));
        // Both conditions are needed: a controller that is idle but has not loaded its status yet
        // would pass the first one alone.
        QTRY_VERIFY_WITH_TIMEOUT(!net->busy() && net->statusLoaded(), 10000);
        m_run.save(window, "editor_local_network" + suffix);
        // A loopback range, so that even a real scan would stay on this machine.
        net->setSubnets(QStringLiteral("127.0.0.0/24"));
        net->startClicked();
        QTRY_VERIFY_WITH_TIMEOUT(find("localNetworkScanning"), 15000);
        m_run.save(window, "editor_local_network_scanning" + suffix);
        net->cancelClicked();
        // Waits for the scan view to go before leaving the editor, so that a scan still being
        // cancelled does not reach into the next picture.
        QTRY_VERIFY_WITH_TIMEOUT(!net->showScanning(), 15000);
        panel->backFromConfigure();

        // Takes the id of a kind, where the editProvider calls above take the id of a stored
        // provider.
        panel->addProvider(QStringLiteral("kubernetes.cluster"));
        QTRY_VERIFY_WITH_TIMEOUT(find("formSave"), 30000);
        m_run.save(window, "editor_kubernetes" + suffix);
        panel->backFromConfigure();
        QTRY_VERIFY(find("providerRows"));
    }
};

KESTRUNE_TEST(ProvidersScreenshotsTest)
#include "tst_providers_screenshots.moc"
