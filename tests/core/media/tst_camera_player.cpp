/*
 * Drives a real camera player against a recording backend and checks leases, stream setup, URL
 * refusal, call queueing, creation timeouts and the viewport state. Each test builds its own
 * `Fixture`, acquires a lease where it needs one, and then judges the player by the backend's log,
 * by its getters and by how often `changed` fired. Many tests clear the log after `acquire`,
 * because acquiring writes lines of its own. The timing checks depend on the pause and timeout
 * handed to the fixture.
 */
#include "await.h"
#include "fake_camera_backend.h"
#include "test_main.h"

#include "core/media/kestrune_camera_player.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace kestrune;
using kestrune::test::await;
using kestrune::test::FakeCameraBackend;
using namespace std::chrono_literals;

namespace {

// Wires a player to one fake backend. The backend is held by shared pointer, so the test can set
// its flags and read its log while the player uses it too.
struct Fixture
{
    std::shared_ptr<FakeCameraBackend> backend = std::make_shared<FakeCameraBackend>();
    int created = 0;
    std::unique_ptr<KestruneCameraPlayer> player;

    // The default pause of 40 ms keeps the tests quick; a test that measures the pause or runs
    // into the timeout passes its own values.
    explicit Fixture(std::chrono::milliseconds stopPause = 40ms,
                     std::chrono::milliseconds outputTimeout = 2000ms)
    {
        KestruneCameraPlayer::Environment env;
        // An empty coroutine: it finishes at once, so media initialization adds no wait to a test.
        env.initializeMedia = []() -> QCoro::Task<> { co_return; };
        // The lambda keeps `this`, so a Fixture must stay at its address for as long as the player
        // may call it. It hands out the same backend on each call, which is why `created`, and not
        // the pointer, tells how often one was asked for.
        env.createBackend = [this](const CameraBackendConfig &config) {
            ++created;
            lastConfig = config;
            return backend;
        };
        env.stopPause = stopPause;
        env.videoOutputTimeout = outputTimeout;
        player = std::make_unique<KestruneCameraPlayer>(env);
    }

    // Filled by the `createBackend` lambda, so it holds default values until the player has asked
    // for a backend.
    CameraBackendConfig lastConfig;
};

} // namespace

class TestCameraPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows two leases from first acquire to last release. The 120 ms pause is long enough to be
    // told apart from ordinary event loop delays.
    void leasesCountUpAndOnlyTheLastReleaseStops()
    {
        Fixture f(120ms);
        QSignalSpy changed(f.player.get(), &KestruneCameraPlayer::changed);
        const CameraPlayerLease first = await(f.player->acquire());
        const CameraPlayerLease second = await(f.player->acquire());
        QCOMPARE(first.id(), 1);
        QCOMPARE(second.id(), 2);
        QVERIFY(first.isActive() && second.isActive());
        QVERIFY(f.player->videoSurfaceVisible());
        QCOMPARE(f.created, 1);
        // The settings the player itself chose for the backend: a "null" video output, a buffer of
        // 1024 * 1024 = 1048576 bytes, and the protocols in this exact order.
        QCOMPARE(f.lastConfig.videoOutput, QStringLiteral("null"));
        QCOMPARE(f.lastConfig.demuxerBufferBytes, qint64(1024 * 1024));
        QCOMPARE(f.lastConfig.protocolWhitelist, QStringList({"udp", "rtp", "tcp", "tls", "http",
                                                              "https", "crypto", "rtsp", "rtsps"}));

        f.player->setViewportRect(QRectF(10, 10, 320, 240));
        // One lease is still held, so this release must leave the stream, the surface and the
        // viewport rectangle as they are.
        await(f.player->release(first));
        // `first` was not reassigned, yet it now reads inactive: whether a lease is active is not
        // fixed in the handle when it is handed out.
        QVERIFY(!first.isActive());
        QVERIFY(f.backend->lines("stop").isEmpty());
        QVERIFY(f.player->videoSurfaceVisible());
        QVERIFY(f.player->viewportRect().has_value());

        // Drops the notifications so far, so that the count below covers the last release alone.
        changed.clear();
        QElapsedTimer clock;
        clock.start();
        await(f.player->release(second));
        // The release ends only after the stop and the 120 ms pause; 10 ms are given away for
        // timer inaccuracy.
        QVERIFY(clock.elapsed() >= 110);
        QCOMPARE(f.backend->lines("stop").size(), 1);
        QVERIFY(!f.player->viewportRect().has_value());
        QVERIFY(!f.player->videoSurfaceVisible());
        // The last release both clears the rectangle and hides the surface, but listeners hear of
        // it once.
        QCOMPARE(changed.size(), 1);

        // A lease id is never handed out twice, and the player is made only once.
        const CameraPlayerLease third = await(f.player->acquire());
        QCOMPARE(third.id(), 3);
        QVERIFY(!first.isActive());
        QCOMPARE(f.created, 1);
    }

    void playConfiguresOpensAndStarts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("streamProperties");
        // ffmpeg's options in the one list libmpv has for them, the whitelist kept.
        const QString lavf = u"set demuxer-lavf-o=protocol_whitelist=[udp,rtp,tcp,tls,http,https,"
                             u"crypto,rtsp,rtsps],fflags=+nobuffer"_qs;
        // The stream type is compared exactly. "rtsp" gets the transport property before the
        // shared list, while "RTSP" gets the shared list alone.
        QTest::newRow("rtsp") << "rtsp" << QStringList{"set rtsp-transport=tcp", lavf};
        QTest::newRow("RTSP is not rtsp") << "RTSP" << QStringList{lavf};
        // The extra option is appended to the same value after a comma. Sent as a separate
        // `demuxer-lavf-o` assignment it would show up as a second log line and break the
        // comparison.
        QTest::newRow("hls, at the live edge")
            << "hls" << QStringList{lavf + u",live_start_index=-1"_qs};
    }

    void playConfiguresOpensAndStarts()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, streamProperties);
        Fixture f;
        // A property the library refuses is skipped: the rest is set all the same.
        f.backend->refusedProperties = {QStringLiteral("profile")};
        const CameraPlayerLease lease = await(f.player->acquire());
        // Removes what `acquire` logged, such as "video-output", so the log starts with the first
        // property.
        f.backend->log.clear();
        await(
            f.player->playLiveStream(lease, type, QStringLiteral("http://127.0.0.1:9/live.m3u8")));
        // "profile" is missing here because the fake refuses it and logs nothing for it. The
        // comparison is of the whole list, so a reordered or additional call fails the test.
        QStringList expected{"set ao=no",        "set audio=no",
                             "set cache=no",     "set cache-on-disk=no",
                             "set cache-secs=0", "set demuxer-readahead-secs=0",
                             "set untimed=yes"};
        // Volume and audio track are dealt with after the properties but before `open`, so no
        // sound can start with the stream. `play` comes last.
        expected << streamProperties
                 << QStringList{"volume 0", "audio-track none",
                                "open http://127.0.0.1:9/live.m3u8 [User-Agent: Kestrune/1.0]",
                                "play"};
        QCOMPARE(f.backend->log, expected);

        // Set again before every open.
        f.backend->log.clear();
        await(f.player->playLiveStream(lease, type, QStringLiteral("http://127.0.0.1:9/b.m3u8")));
        // Sizes are compared, not contents, because the "open" line carries the new URL.
        QCOMPARE(f.backend->log.size(), expected.size());
    }

    void otherBackendsGetNoLibmpvProperties()
    {
        Fixture f;
        f.backend->native = false;
        const CameraPlayerLease lease = await(f.player->acquire());
        f.backend->log.clear();
        await(f.player->playLiveStream(lease, "hls", QStringLiteral("https://127.0.0.1:9/x")));
        // The trailing space limits the match to property lines. Volume, track, open and play are
        // not tied to libmpv, and the next check shows the stream still starts.
        QVERIFY(f.backend->lines("set ").isEmpty());
        QCOMPARE(f.backend->lines("play").size(), 1);
    }

    void refusedSchemesNeverReachThePlayer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::newRow("ftp") << "ftp://127.0.0.1/cam"
                             << "Live stream URL scheme \"ftp\" is not allowed";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "Live stream URL scheme \"file\" is not allowed";
        // A bare path has no scheme, and the unclosed bracket in the row below makes QUrl reject
        // the whole text, so both are reported with an empty scheme.
        QTest::newRow("no scheme") << "/just/a/path"
                                   << "Live stream URL scheme \"\" is not allowed";
        QTest::newRow("unparsable") << "http://[::1"
                                    << "Live stream URL scheme \"\" is not allowed";
    }

    void refusedSchemesNeverReachThePlayer()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        Fixture f;
        const CameraPlayerLease lease = await(f.player->acquire());
        f.backend->log.clear();
        try {
            await(f.player->playLiveStream(lease, "rtsp", url));
            // QFAIL returns from the test, so the log check at the end is reached only by way of
            // the catch block.
            QFAIL("the URL was accepted");
        } catch (const InvalidStreamUrlError &e) {
            QCOMPARE(e.message(), message);
            // The error carries the URL as the caller wrote it, even when it could not be parsed.
            QCOMPARE(e.url(), url);
        }
        // An empty log means the scheme is checked before the first property is set, not just
        // before `open`.
        QVERIFY(f.backend->log.isEmpty());
    }

    void schemeIsComparedInLowerCase()
    {
        Fixture f;
        const CameraPlayerLease lease = await(f.player->acquire());
        // Only the URL scheme is in capitals here; the stream type stays "rtsp", since that one is
        // matched by case.
        await(f.player->playLiveStream(lease, "rtsp", QStringLiteral("RTSP://127.0.0.1/cam")));
        QCOMPARE(f.backend->lines("play").size(), 1);
    }

    void releasedLeasePlaysNothing()
    {
        Fixture f;
        const CameraPlayerLease lease = await(f.player->acquire());
        // Both queued: the play runs after the release and finds its lease gone.
        auto released = f.player->release(lease);
        auto played = f.player->playLiveStream(lease, "hls", QStringLiteral("http://127.0.0.1/a"));
        await(std::move(released));
        // Playing on a lease that is gone ends quietly: an exception would come out of this await
        // and fail the test.
        await(std::move(played));
        QVERIFY(f.backend->lines("open").isEmpty());
        // Stopping for a released lease does nothing either, so the one "stop" in the log is the
        // one made by `release`.
        await(f.player->stopForLease(lease));
        QCOMPARE(f.backend->lines("stop").size(), 1);
    }

    void queueKeepsCallOrderAndSurvivesFailures()
    {
        Fixture f;
        const CameraPlayerLease lease = await(f.player->acquire());
        f.backend->log.clear();
        // Makes the open hang for 80 ms before it throws, so the stop below is called while the
        // play is still under way.
        f.backend->openDelay = 80ms;
        f.backend->failOpen = true;
        // Called back to back: the stop must wait for the slow, failing play to end.
        auto failing =
            f.player->playLiveStream(lease, "rtsp", QStringLiteral("rtsp://127.0.0.1/a"));
        auto stopped = f.player->stopForLease(lease);
        // The failure goes to the caller of the failing play. The stop queued behind it must
        // neither inherit the exception nor be dropped.
        QVERIFY_THROWS_EXCEPTION(PlainException, await(std::move(failing)));
        await(std::move(stopped));
        QCOMPARE(f.backend->log.last(), QStringLiteral("stop"));
        QVERIFY(f.backend->lines("play").isEmpty());
        // A failing stop is ignored, and the pause still follows.
        f.backend->failStop = true;
        // The fake logs "stop" before it throws, so the count reaches 2 although this stop fails,
        // and the await must not throw.
        await(f.player->stopForLease(lease));
        QCOMPARE(f.backend->lines("stop").size(), 2);
    }

    void creationThatTimedOutStaysFailed()
    {
        // An output timeout of 100 ms replaces the default 2000 ms, because this test has to sit
        // through it.
        Fixture f(40ms, 100ms);
        f.backend->outputNeverReady = true;
        QString first;
        try {
            // If no exception came, `first` would stay empty and the "Timed out" check would catch
            // it.
            await(f.player->acquire());
        } catch (const KestruneException &e) {
            first = e.message();
        }
        QVERIFY(first.contains(QStringLiteral("Timed out")));
        // The second acquire gets the same failure without a second wait for the output: the
        // output was asked for once, by the one backend made.
        QString second;
        try {
            await(f.player->acquire());
        } catch (const KestruneException &e) {
            second = e.message();
        }
        QCOMPARE(second, first);
        QCOMPARE(f.backend->lines("video-output").size(), 1);
        QCOMPARE(f.created, 1);
        // A failed acquire uses up no lease id.
        QCOMPARE(f.player->lastLeaseId(), 0);
        QVERIFY(!f.player->videoSurfaceVisible());
    }

    void viewportRectIgnoresJitter_data()
    {
        QTest::addColumn<QRectF>("next");
        QTest::addColumn<bool>("notified");
        const QRectF base(100, 50, 320, 240);
        QTest::newRow("same") << base << false;
        // Every value is off by 0.4, which stays under the limit of 0.5. The next two rows sit
        // right on it: 0.5 is exact in binary, and a difference of 0.5 in a single value is enough
        // to notify.
        QTest::newRow("0.4 on every side") << QRectF(100.4, 50.4, 320.4, 240.4) << false;
        QTest::newRow("0.5 wider") << QRectF(100, 50, 320.5, 240) << true;
        QTest::newRow("0.5 lower") << QRectF(100, 50.5, 320, 240) << true;
        QTest::newRow("moved") << QRectF(0, 0, 320, 240) << true;
    }

    void viewportRectIgnoresJitter()
    {
        QFETCH(QRectF, next);
        QFETCH(bool, notified);
        Fixture f;
        // Set before the spy exists, so this first change is not counted.
        f.player->setViewportRect(QRectF(100, 50, 320, 240));
        QSignalSpy changed(f.player.get(), &KestruneCameraPlayer::changed);
        f.player->setViewportRect(next);
        QCOMPARE(changed.size(), notified ? 1 : 0);
        // A change too small to notify must not be stored either. In the 0.4 row the player keeps
        // the old rectangle, so both sides are false; in the "same" row nothing is notified but
        // the rectangles are equal, so both are true.
        QCOMPARE(*f.player->viewportRect() == next, notified || next == QRectF(100, 50, 320, 240));
        // With false as the second argument the rectangle is cleared without a notification, so
        // the count stays put.
        f.player->setViewportRect(std::nullopt, false);
        QCOMPARE(changed.size(), notified ? 1 : 0);
        QVERIFY(!f.player->viewportRect());
    }

    void overlaySpecAndStatus()
    {
        Fixture f;
        QSignalSpy changed(f.player.get(), &KestruneCameraPlayer::changed);
        const CameraViewportOverlaySpec spec{QStringLiteral("cam-1"), true, true};
        f.player->setViewportOverlaySpec(spec);
        f.player->setPtzOverlayExpanded(true);
        QCOMPARE(changed.size(), 2);
        // A new object with the same fields: the setter compares by value and stays silent.
        f.player->setViewportOverlaySpec(
            CameraViewportOverlaySpec{QStringLiteral("cam-1"), true, true});
        f.player->setPtzOverlayExpanded(true);
        QCOMPARE(changed.size(), 2);
        // Equal specs must hash alike, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(spec),
                 qHash(CameraViewportOverlaySpec{QStringLiteral("cam-1"), true, true}));
        QVERIFY(spec != (CameraViewportOverlaySpec{QStringLiteral("cam-1"), true, false}));

        // Clearing the description collapses the overlay with one notification.
        f.player->setViewportOverlaySpec(std::nullopt);
        QVERIFY(!f.player->ptzOverlayExpanded());
        QCOMPARE(changed.size(), 3);

        f.player->setViewportStatus(QStringLiteral("Connecting"));
        f.player->setViewportStatus(QStringLiteral("Connecting"));
        f.player->setViewportStatus(std::nullopt, false);
        // One more than the 3 above: the first "Connecting" notifies, the repeat changes nothing,
        // and the clearing call is told to be silent.
        QCOMPARE(changed.size(), 4);
        QVERIFY(!f.player->viewportStatus());
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc code has to be included here, after the
// class.
KESTRUNE_TEST(TestCameraPlayer)
#include "tst_camera_player.moc"
