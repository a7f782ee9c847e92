// Renders the detail page of a light, a sensor, a camera, a container and a host of the test
// daemon's seeded home (synchronised into a real store) inside the shell, at 1280x800 and
// 800x600 in the light and the dark theme, to PNG files under "screenshots" beside the test,
// for a person to look at. Fails on a QML warning while rendering and on a blank picture.
#include "../../../app/app_window.h"
#include "detail_harness.h"

#include "core/auth/runtime_config_store.h"
#include "core/services/shell_title_override.h"
#include "shared/themes/kestrune_theme.h"

#include "render_checks.h"
#include "seeded_daemon.h"
#include "test_main.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QImage>

using namespace kestrune;
using test::DetailHarness;
using test::SeededDaemon;

class ResourceDetailScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;
    std::unique_ptr<SeededDaemon> m_daemon;
    QString m_url;

    /// Sets how the daemon's next Tuya QR sign-ins answer their polls.
    void scriptTuyaLogin(const QByteArray &script)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_url + QStringLiteral("/__test/scripts/tuya-login")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = network.post(request, script);
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
    }

    /// Waits until the page shows its content with the controls read.
    static bool settled(test::AppWindow &w)
    {
        return QTest::qWaitFor(
            [&w] {
                return w.find(QStringLiteral("detailHeader")) &&
                       !w.find(QStringLiteral("controlsLoading")) &&
                       w.find(QStringLiteral("resourceStateControlPanel"));
            },
            20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_run.begin();
        m_daemon = std::make_unique<SeededDaemon>(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        // The control interface scripts the Tuya sign-in.
        m_daemon->setEnv(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
        m_url = test::await(m_daemon->start());
    }
    void init() { m_run.beginRow(); }
    void cleanup()
    {
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        setResourceDetailBackend({});
        m_run.endRow();
    }
    void cleanupTestCase()
    {
        m_run.end();
        m_daemon.reset();
    }

    void pages_data() { test::addScreenRows(); }

    void pages()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());
        DetailHarness h;
        h.configure(true, m_url, SeededDaemon::token());
        setResourceDetailBackend(h.backend);

        KestruneApp::Services services;
        services.redirectState = [] {
            return RedirectState{RouterSessionState::Authenticated, true, false};
        };
        test::AppWindow w(services, width, height);
        QVERIFY(w.isReady());
        w.shell().setProfileDisplayName(QStringLiteral("Ada Lovelace"));
        // The shell shows the page's title override as the application root does.
        auto subscription = h.container.listen(
            shellTitleOverrideProvider,
            [&w](const std::optional<QString> &title) {
                w.shell().setTitleOverride(title.value_or(QString()));
            },
            true);
        const QString suffix = test::screenRowSuffix(width, height, dark);

        const struct
        {
            const char *name;
            const char *id;
        } shots[] = {{"light", "light-living-ceiling"},
                     {"sensor", "sensor-living-climate"},
                     {"camera", "camera-front-door"},
                     {"container", "container-jellyfin"},
                     {"host", "host-pve-01"}};
        for (const auto &shot : shots) {
            w.router().go(QStringLiteral("/resources/") + QString::fromLatin1(shot.id));
            QVERIFY2(settled(w), shot.id);
            QTRY_VERIFY(!w.shell().titleOverride().isEmpty());
            m_run.save(w.window(),
                       QStringLiteral("detail_") + QString::fromLatin1(shot.name) + suffix);
        }
    }

    /// The front-door camera streams the daemon's HLS until frames show; the nursery camera's
    /// expired Tuya session offers the reconnect, whose QR modal shows over the page; the
    /// recordings tab shows a snapshot image.
    void cameraViews()
    {
        DetailHarness h;
        h.configure(true, m_url, SeededDaemon::token());
        setResourceDetailBackend(h.backend);
        KestruneApp::Services services;
        services.redirectState = [] {
            return RedirectState{RouterSessionState::Authenticated, true, false};
        };
        test::AppWindow w(services, 1280, 800);
        QVERIFY(w.isReady());

        w.router().go(QStringLiteral("/resources/camera-front-door"));
        QVERIFY(settled(w));
        QTRY_COMPARE_WITH_TIMEOUT(
            w.find(QStringLiteral("streamLabel"))
                ? w.find(QStringLiteral("streamLabel"))->property("text").toString()
                : QString(),
            QStringLiteral("Live stream \u00b7 HLS"), 45000);
        const auto videoReady = [&w] {
            QQuickItem *view = w.find(QStringLiteral("liveStreamView"));
            QObject *controller = view ? view->property("controller").value<QObject *>() : nullptr;
            return controller && controller->property("videoReady").toBool();
        };
        QTRY_VERIFY_WITH_TIMEOUT(videoReady(), 45000);
        m_run.save(w.window(), QStringLiteral("camera_streaming"));

        QQuickItem *recordingsTab = w.find(QStringLiteral("tab_Recordings"));
        QVERIFY(recordingsTab);
        QTRY_VERIFY_WITH_TIMEOUT(w.find(QStringLiteral("recordingsImage")), 10000);
        QQuickItem *list = w.find(QStringLiteral("detailList"));
        QVERIFY(list);
        list->setProperty("contentY", 380);
        // The scrolled page's video is cut to the page's scroll area: nothing over the top
        // bar, the title or the back button.
        const auto sceneBox = [](QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        QQuickItem *cut = w.find(QStringLiteral("cameraVideoClip"), false);
        QVERIFY(cut && cut->clip());
        QTRY_VERIFY_WITH_TIMEOUT(sceneBox(list).contains(sceneBox(cut)), 5000);
        QVERIFY(sceneBox(cut).height() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            w.find(QStringLiteral("recordingsImage"))->property("status").toInt(), 1, 15000);
        m_run.save(w.window(), QStringLiteral("camera_recordings"));
        // One scroll a page: the recordings tab has none of its own, and its last line (the
        // summary under the event list) lies inside the tab box, not cut off below it.
        QQuickItem *summary = w.find(QStringLiteral("recordingsSummary"));
        QQuickItem *tabs = w.find(QStringLiteral("cameraTabs"));
        QVERIFY(summary && tabs);
        for (QQuickItem *up = summary->parentItem(); up && up != list; up = up->parentItem())
            QVERIFY2(!up->inherits("QQuickFlickable") || !up->property("interactive").toBool(),
                     qPrintable(up->objectName()));
        QVERIFY(sceneBox(tabs).contains(sceneBox(summary)));

        w.router().go(QStringLiteral("/resources/camera-nursery"));
        QVERIFY(settled(w));
        QTRY_VERIFY_WITH_TIMEOUT(w.find(QStringLiteral("streamReconnectTuya")), 45000);
        m_run.save(w.window(), QStringLiteral("camera_failing"));
        // The phone never confirms this sign-in: its modal stays for the picture, then the
        // operator cancels it.
        scriptTuyaLogin(R"({"steps":[{"pending":true}]})");
        w.click(w.find(QStringLiteral("streamReconnectTuya")));
        QObject *panel =
            w.find(QStringLiteral("cameraStreamPanel"))->property("controller").value<QObject *>();
        QTRY_VERIFY(panel->property("reauthInProgress").toBool());
        // The modal (in the window's overlay) opens once the daemon made the QR login.
        // Drawn once its opening (a fade and a growth) has ended.
        const auto opened = [&w] {
            QQuickItem *code = w.find(QStringLiteral("qrCode"));
            for (QQuickItem *up = code; up; up = up->parentItem()) {
                if (up->opacity() < 1 || up->scale() != 1)
                    return false;
            }
            return code != nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(opened(), 20000);
        QVERIFY(test::look::waitForFrame(w.window()));
        m_run.save(w.window(), QStringLiteral("camera_reauthenticating"));
        w.click(w.find(QStringLiteral("cancelButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->property("reauthInProgress").toBool(), 20000);
        // Again with the daemon's usual sign-in, which the phone confirms.
        scriptTuyaLogin(R"({"steps":null})");
        QTRY_VERIFY_WITH_TIMEOUT(w.find(QStringLiteral("streamReconnectTuya")), 20000);
        w.click(w.find(QStringLiteral("streamReconnectTuya")));
        // Linked again: the card asks for the stream anew and shows it.
        QTRY_COMPARE_WITH_TIMEOUT(panel->property("phase").toString(), QStringLiteral("ready"),
                                  30000);
        QVERIFY(!panel->property("reauthInProgress").toBool());
        m_run.save(w.window(), QStringLiteral("camera_reauthenticated"));
    }
};

KESTRUNE_TEST(ResourceDetailScreenshotsTest)
#include "tst_resource_detail_screenshots.moc"
