#include "app_window.h"
#include "await.h"
#include "fake_http_server.h"
#include "stderr_capture.h"
#include "test_main.h"

#include "app/camera_ptz_model.h"
#include "app/camera_video_surface.h"
#include "core/common/async.h"
#include "core/media/kestrune_camera_player.h"
#include "core/media/mpv_camera_backend.h"
#include "modules/resources/detail/live_stream_view_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Kestrune_AppPlugin)

using namespace kestrune;
using namespace kestrune::test;
using namespace std::chrono_literals;

namespace {

/// A short HLS stream made by ffmpeg: 320x240, the top quarter blue, the rest red, so that a
/// picture drawn upside down shows.
class HlsFixture
{
public:
    bool make()
    {
        if (!m_dir.isValid())
            return false;
        QProcess ffmpeg;
        ffmpeg.setWorkingDirectory(m_dir.path());
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                      "color=c=red:s=320x240:r=10,drawbox=x=0:y=0:w=320:h=60:color=blue:t=fill",
                      // Longer than a slow run of the host's test: an ended stream has no
                      // picture size, and the host then draws no video.
                      "-t", "120", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", "-f",
                      "hls", "-hls_time", "1", "-hls_list_size", "0", "cam.m3u8"});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return false;
        const QStringList files = QDir(m_dir.path()).entryList(QDir::Files);
        for (const QString &name : files) {
            QFile file(m_dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QByteArray type = name.endsWith(QStringLiteral(".m3u8"))
                                        ? "application/vnd.apple.mpegurl"
                                        : "video/mp2t";
            m_server.setDefault(
                "GET", QStringLiteral("/media/") + name,
                FakeReply::withStatus(200, file.readAll()).withHeader("Content-Type", type));
        }
        return true;
    }

    QString url() const { return m_server.url(QStringLiteral("/media/cam.m3u8")).toString(); }
    FakeHttpServer &server() { return m_server; }

private:
    QTemporaryDir m_dir;
    FakeHttpServer m_server;
};

KestruneCameraPlayer::Environment mpvEnvironment(MpvCameraBackend::VideoOutput output)
{
    KestruneCameraPlayer::Environment env;
    env.initializeMedia = ensureKestruneMediaKit;
    env.createBackend = [output](const CameraBackendConfig &config) {
        return std::static_pointer_cast<CameraBackend>(MpvCameraBackend::create(config, output));
    };
    env.stopPause = 100ms;
    return env;
}

bool near(QRgb pixel, QColor expected)
{
    return std::abs(qRed(pixel) - expected.red()) < 40 &&
           std::abs(qGreen(pixel) - expected.green()) < 40 &&
           std::abs(qBlue(pixel) - expected.blue()) < 40;
}

} // namespace

class TestCameraVideo : public QObject
{
    Q_OBJECT

    HlsFixture *m_media = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        useOpenGlForVideo();
        m_media = new HlsFixture;
        QVERIFY2(m_media->make(), "ffmpeg could not make the test stream");
    }

    void cleanupTestCase() { delete m_media; }

    void libmpvPlaysTheStreamWithTheUserAgent()
    {
        KestruneCameraPlayer player(mpvEnvironment(MpvCameraBackend::VideoOutput::none));
        const CameraPlayerLease lease = await(player.acquire());
        QVERIFY(isLibmpvLoaded());
        m_media->server().clear();
        await(player.playLiveStream(lease, QStringLiteral("hls"), m_media->url()));
        QTRY_VERIFY_WITH_TIMEOUT(player.videoWidth() == 320 && player.videoHeight() == 240, 15000);
        QTRY_VERIFY(player.isPlaying());
        const auto requests = m_media->server().requests();
        QVERIFY(requests.size() >= 2);
        bool segment = false;
        for (const RecordedRequest &r : requests) {
            QCOMPARE(r.header("User-Agent"), QByteArray("Kestrune/1.0"));
            segment = segment || r.path.endsWith(QStringLiteral(".ts"));
        }
        QVERIFY(segment);

        // The hardening stands on the live player.
        auto *mpv = static_cast<MpvCameraBackend *>(player.backend().get());
        QCOMPARE(mpv->propertyText(QStringLiteral("ytdl")), QStringLiteral("no"));
        QCOMPARE(mpv->propertyText(QStringLiteral("load-scripts")), QStringLiteral("no"));
        QCOMPARE(mpv->propertyText(QStringLiteral("demuxer-max-bytes")), QStringLiteral("1048576"));
        QVERIFY(
            mpv->propertyText(QStringLiteral("demuxer-lavf-o")).contains(QStringLiteral("rtsps")));

        // A refused scheme never reaches libmpv: the stream that played goes on.
        const QString path = mpv->propertyText(QStringLiteral("path"));
        QVERIFY_THROWS_EXCEPTION(InvalidStreamUrlError,
                                 await(player.playLiveStream(lease, QStringLiteral("hls"),
                                                             QStringLiteral("ftp://127.0.0.1/x"))));
        QCOMPARE(mpv->propertyText(QStringLiteral("path")), path);

        await(player.release(lease));
        QTRY_VERIFY(!player.isPlaying());
    }

    void streamPasswordNeverShowsNorLogs()
    {
        // libmpv names the address it failed to open, user information included.
        const QString password = QStringLiteral("s3cret-Pa55");
        FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/media/private.m3u8"),
                          FakeReply::withStatus(401, "no"));
        QUrl url = server.url(QStringLiteral("/media/private.m3u8"));
        url.setUserName(QStringLiteral("admin"));
        url.setPassword(password);

        KestruneCameraPlayer::Environment env = mpvEnvironment(MpvCameraBackend::VideoOutput::none);
        env.waitForTwoFrames = []() -> QCoro::Task<> { return nextTick(); };
        KestruneCameraPlayer player(env);
        ResourceDetailBackend backend;
        backend.cameraPlayer = [&player] { return &player; };
        QSignalSpy errors(&player, &KestruneCameraPlayer::errorOccurred);

        test::StderrCapture log;
        QVERIFY(log.isCapturing());
        LiveStreamViewController view(backend, LiveStreamViewController::Timings{});
        view.setSourceType(QStringLiteral("hls"));
        view.setSourceUrl(url.toString());
        view.start();
        QTRY_VERIFY_WITH_TIMEOUT(view.hasError(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            log.text().contains(QStringLiteral("Camera stream playback error")), 10000);
        view.dispose();
        // What the player logs as it stops is read too.
        QTRY_VERIFY(!player.isPlaying());
        const QString logged = log.text();
        log.restore();

        QStringList texts;
        for (const QList<QVariant> &args : errors)
            texts << args.at(0).toString();
        const QString shown = texts.join(QLatin1Char('\n'));
        QVERIFY2(shown.contains(QStringLiteral("http://***@127.0.0.1")), qPrintable(shown));
        QVERIFY2(!shown.contains(password), qPrintable(shown));
        QVERIFY2(!view.errorText().contains(password), qPrintable(view.errorText()));
        QVERIFY2(logged.contains(QStringLiteral("Camera stream playback error")),
                 qPrintable(logged));
        QVERIFY2(!logged.contains(password), qPrintable(logged));
    }

    void testDaemonStreamPlaysWithTheUserAgent()
    {
        // The stand-in daemon's own live HLS (ffmpeg's test pattern, 320x240).
        QTemporaryDir data;
        QProcess daemon;
        daemon.setWorkingDirectory(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUNE_TEST_PORT"), QStringLiteral("0"));
        env.insert(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
        env.insert(QStringLiteral("KESTRUNE_TEST_RTSP"), QStringLiteral("0"));
        env.insert(QStringLiteral("KESTRUNE_DATA_DIR"), data.path());
        daemon.setProcessEnvironment(env);
        daemon.start(QStringLiteral("node"), {QStringLiteral("runtime/dist/index.js")});
        QVERIFY(daemon.waitForStarted());
        QString base;
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                output += daemon.readAllStandardOutput();
                const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
                const auto match = listening.match(QString::fromUtf8(output));
                base = match.hasMatch() ? match.captured(1) : QString();
                return !base.isEmpty();
            }(),
            15000);

        KestruneCameraPlayer player(mpvEnvironment(MpvCameraBackend::VideoOutput::none));
        const CameraPlayerLease lease = await(player.acquire());
        await(player.playLiveStream(lease, QStringLiteral("hls"),
                                    base + QStringLiteral("/media/hls/front-door/index.m3u8")));
        QTRY_VERIFY_WITH_TIMEOUT(player.videoWidth() == 320 && player.videoHeight() == 240, 30000);
        await(player.release(lease));

        QNetworkAccessManager network;
        QNetworkReply *reply =
            network.get(QNetworkRequest(QUrl(base + QStringLiteral("/__test/requests"))));
        QTRY_VERIFY(reply->isFinished());
        const Json log = Json::parse(reply->readAll().toStdString());
        reply->deleteLater();
        int media = 0;
        for (const Json &request : log["requests"]) {
            if (request["path"].get<std::string>().rfind("/media/", 0) != 0)
                continue;
            ++media;
            QCOMPARE(QString::fromStdString(request["headers"].value("user-agent", std::string())),
                     QStringLiteral("Kestrune/1.0"));
        }
        QVERIFY(media >= 2);
        daemon.terminate();
        if (!daemon.waitForFinished(5000))
            daemon.kill();
    }

    void hostDrawsTheStreamInThePublishedRectangle()
    {
        KestruneCameraPlayer player(mpvEnvironment(MpvCameraBackend::VideoOutput::renderApi));
        QList<Json> commands;
        CameraPtzController::Services ptz;
        ptz.executePtz = [&commands](QString, Json params) -> QCoro::Task<Json> {
            commands << params;
            co_return Json::object();
        };
        setCameraPtzServices(ptz);

        AppWindow window({}, 900, 600);
        QVERIFY(window.isReady());
        QQuickItem *host = window.find(QStringLiteral("cameraVideoHost"));
        QVERIFY(host);
        host->setProperty("player", QVariant::fromValue(&player));

        const CameraPlayerLease lease = await(player.acquire());
        const QRectF rect(200, 120, 320, 240);
        player.setViewportRect(rect);
        player.setViewportOverlaySpec(
            CameraViewportOverlaySpec{QStringLiteral("cam-1"), true, true});
        player.setViewportStatus(QStringLiteral("Live stream · HLS"));
        await(player.waitForVideoMounted());
        // Before the first frame nothing black covers the page (where the camera view shows
        // its loading text); the PTZ button is there already.
        QQuickItem *parked = window.find(QStringLiteral("cameraVideoView"), false);
        QVERIFY(parked && parked->isVisible());
        QVERIFY(parked->x() + parked->width() <= 0);
        QVERIFY(window.find(QStringLiteral("ptzExpandButton")));
        QImage shot = window.window()->grabWindow();
        QVERIFY(near(shot.pixel(360, 240), QColor(shot.pixel(150, 240))));
        await(player.playLiveStream(lease, QStringLiteral("hls"), m_media->url()));

        QTRY_VERIFY_WITH_TIMEOUT(
            (shot = window.window()->grabWindow(), near(shot.pixel(360, 300), Qt::red)), 15000);
        // Upright: blue at the top of the rectangle, red below; the page around it.
        QVERIFY(near(shot.pixel(360, 130), Qt::blue));
        QVERIFY(!near(shot.pixel(150, 300), Qt::red));
        QVERIFY(!near(shot.pixel(560, 300), Qt::red));
        shot.save(QDir::temp().filePath(QStringLiteral("kestrune-camera-host.png")));

        // The PTZ overlay over the video: expand, then a nudge up and its stop.
        QQuickItem *expand = window.find(QStringLiteral("ptzExpandButton"));
        QVERIFY(expand);
        window.click(expand);
        QTRY_VERIFY(player.ptzOverlayExpanded());
        QQuickItem *up = nullptr;
        QTRY_VERIFY((up = window.find(QStringLiteral("ptzUp"))) && up->isEnabled());
        // The ring of a running command shows inside the pad's panel, which keeps its size.
        QQuickItem *panel = window.find(QStringLiteral("ptzExpanded"));
        QQuickItem *busy = window.find(QStringLiteral("ptzBusy"), false);
        QVERIFY(panel && busy);
        const QSizeF panelSize = panel->size();
        busy->setVisible(true);
        kestrune::test::look::waitForLayout(window.window());
        QCOMPARE(panel->size(), panelSize);
        QVERIFY(panel->mapRectToScene(panel->boundingRect())
                    .contains(busy->mapRectToScene(busy->boundingRect())));
        busy->setVisible(false);
        QElapsedTimer clock;
        clock.start();
        window.click(up);
        QTRY_COMPARE(commands.size(), 2);
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(QString::fromStdString(commands[0].dump()),
                 QString::fromStdString(Json{{"direction", "UP"}}.dump()));
        QCOMPARE(QString::fromStdString(commands[1].dump()),
                 QString::fromStdString(Json{{"direction", "STOP"}}.dump()));
        window.window()->grabWindow().save(
            QDir::temp().filePath(QStringLiteral("kestrune-camera-ptz.png")));

        // From the keyboard the pad is one stop with its ring: an arrow nudges, Space stops.
        QQuickItem *keyPad = window.find(QStringLiteral("ptzPad"));
        QVERIFY(keyPad);
        QVERIFY(keyPad->activeFocusOnTab());
        QTRY_VERIFY(up->isEnabled());
        keyPad->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(AppWindow::findIn(keyPad, QStringLiteral("focusRing"), true));
        window.window()->grabWindow().save(
            QDir::temp().filePath(QStringLiteral("kestrune-camera-ptz-keys.png")));
        QTest::keyClick(window.window(), Qt::Key_Left);
        QTRY_COMPARE(commands.size(), 4);
        QCOMPARE(QString::fromStdString(commands[2].dump()),
                 QString::fromStdString(Json{{"direction", "LEFT"}}.dump()));
        QCOMPARE(QString::fromStdString(commands[3].dump()),
                 QString::fromStdString(Json{{"direction", "STOP"}}.dump()));
        QTest::keyClick(window.window(), Qt::Key_Space);
        QTRY_COMPARE(commands.size(), 5);
        QCOMPARE(QString::fromStdString(commands[4].dump()),
                 QString::fromStdString(Json{{"direction", "STOP"}}.dump()));

        // A page scrolled so that its visible area starts 200 px down: the video and the PTZ
        // pad are cut there, the top of the window shows the page (not the blue band).
        player.setViewportClip(QRectF(0, 200, 900, 400));
        QTRY_VERIFY_WITH_TIMEOUT(
            (shot = window.window()->grabWindow(),
             !near(shot.pixel(360, 130), Qt::blue) && near(shot.pixel(360, 300), Qt::red)),
            5000);
        QQuickItem *pad = window.find(QStringLiteral("ptz-cam-1"));
        QVERIFY(pad);
        QQuickItem *cut = window.find(QStringLiteral("cameraVideoClip"));
        QVERIFY(cut && cut->clip());
        QVERIFY(cut->isAncestorOf(pad));
        QCOMPARE(cut->mapRectToScene(QRectF(0, 0, cut->width(), cut->height())),
                 QRectF(0, 200, 900, 400));
        // Scrolled out of sight: nothing of the video is drawn.
        player.setViewportClip(QRectF());
        QTRY_VERIFY_WITH_TIMEOUT(
            (shot = window.window()->grabWindow(), !near(shot.pixel(360, 300), Qt::red)), 5000);
        player.setViewportClip(std::nullopt);

        // Without a rectangle the surface stays mounted off-stage at 1280x720.
        player.setViewportRect(QRectF(300, 100, 0, 240));
        QQuickItem *view = window.find(QStringLiteral("cameraVideoView"), false);
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible() && view->x() + view->width() <= 0);
        QCOMPARE(view->width(), 1280.0);
        QCOMPARE(view->height(), 720.0);
        QVERIFY(!window.find(QStringLiteral("ptz-cam-1")));

        await(player.release(lease));
        setCameraPtzServices({});
    }
};

KESTRUNE_TEST(TestCameraVideo)
#include "tst_camera_video.moc"
