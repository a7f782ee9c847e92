// The camera views of the detail page without a window: the stream card's reply parsing and
// its load rules (connection, time-out, stale resource, alternate format, newest load wins,
// Tuya reconnect) on a scripted backend with a fast clock; the live view over the real shared
// player with a recording media player; the recordings timeline's rules and media cache.
#include "../../../core/media/fake_camera_backend.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/runtime/http_client.h"
#include "modules/providers/tuya_camera_reauth.h"
#include "modules/resources/detail/camera_recordings_panel_controller.h"
#include "modules/resources/detail/camera_stream_panel_controller.h"
#include "modules/resources/detail/camera_timeline.h"
#include "modules/resources/detail/live_stream_view_controller.h"
#include "shared/pages/page_load.h"

#include "await.h"
#include "fake_http_server.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>

using namespace kestrune;
using namespace std::chrono_literals;
using test::await;

namespace {

/// One scripted answer of "camera.stream".
struct StreamReply
{
    Json body;
    // When not empty, the action throws RuntimeApiException with this text and body is ignored.
    QString apiError;
    // Applies to answers and errors alike; 0 answers without suspending. A value above the 80 ms
    // request limit of fastPanel, such as 250, forces a time-out.
    int delayMs = 0;
};

// What the scripted backend answers and what it has counted. Test and backend share it through a
// shared_ptr, so a test can change the status or add replies while a load is running, and a
// coroutine that outlives its panel still finds it.
struct PanelState
{
    RuntimeConnectionStatus status = RuntimeConnectionStatus::connected;
    std::optional<QString> message;
    // False makes scriptedConfig return a default RuntimeConfig, with no address and no token.
    bool configured = true;
    // Used up from the front, one for each action; an action that finds none left throws.
    std::deque<StreamReply> replies;
    // The formats asked for, in call order. An entry is added even when no reply is left, so the
    // size is the number of stream requests.
    QStringList requestedTypes;
    /// Replies handed back to the panel (which takes each over the next posted steps: see
    /// takeDelivered).
    int delivered = 0;
    // Counts both sync and syncIfConfigured; the two are not told apart.
    int syncs = 0;
    int starts = 0;
    bool resourceExists = true;
    int reconnects = 0;
    bool reconnectResult = true;
    /// The relink synchronises, which takes the connection through "connecting" again.
    bool relinkResyncs = false;
    // The panel's connection callback, stored by listenConnection. Setting status does not call
    // it: a test that wants the panel told sets status first and calls this afterwards. It is
    // empty until a panel has registered, and calling an empty std::function throws.
    std::function<void()> listener;
};

// State and parameters are taken by value because the coroutine's frame has to own them across the
// delay. A reply is taken off the queue before the delay, so overlapping requests get replies in
// the order they were made even if they finish in another: with delays of 60 and 0 ms the second
// one answers first.
QCoro::Task<Json> scriptedAction(std::shared_ptr<PanelState> s, Json params)
{
    s->requestedTypes << json::qs(params.value("type", std::string()));
    if (s->replies.empty())
        throw RuntimeApiException(QStringLiteral("no reply scripted"));
    // A copy, since pop_front destroys the element.
    const StreamReply reply = s->replies.front();
    s->replies.pop_front();
    if (reply.delayMs > 0)
        co_await delay(std::chrono::milliseconds(reply.delayMs));
    // Counted after the delay and before the throw, so errors count too, and so does a reply that
    // its panel no longer waits for.
    ++s->delivered;
    if (!reply.apiError.isEmpty())
        throw RuntimeApiException(reply.apiError);
    co_return reply.body;
}

QCoro::Task<RuntimeConfig> scriptedConfig(std::shared_ptr<PanelState> s)
{
    RuntimeConfig config;
    if (s->configured) {
        config.enabled = true;
        // Only there to make the configuration complete: the scripted functions never connect to
        // it.
        config.url = QStringLiteral("http://127.0.0.1:9");
        config.authToken = QStringLiteral("t");
    }
    co_return config;
}

QCoro::Task<> countSync(std::shared_ptr<PanelState> s)
{
    ++s->syncs;
    co_return;
}

QCoro::Task<std::optional<ResourceModel>> lookup(std::shared_ptr<PanelState> s, QString id)
{
    // No value stands for a camera that is gone after the synchronisation.
    if (!s->resourceExists)
        co_return std::nullopt;
    ResourceModel r;
    r.id = id;
    r.type = QStringLiteral("camera");
    co_return r;
}

QCoro::Task<bool> scriptedReconnect(std::shared_ptr<PanelState> s)
{
    // Counted before the first delay, so a second call that the panel let through would show at
    // once.
    ++s->reconnects;
    co_await delay(30ms);
    if (s->relinkResyncs) {
        // The listener takes no argument and the panel reads the status itself, so each status is
        // set before its call. Both calls come while the relink is still running, and the delay
        // after them leaves time for an unwanted reload to start before the result is known.
        s->status = RuntimeConnectionStatus::connecting;
        s->listener();
        s->status = RuntimeConnectionStatus::connected;
        s->listener();
        co_await delay(30ms);
    }
    co_return s->reconnectResult;
}

// Builds a backend whose functions all work on the same state. Functions not set here, such as
// openUrl and resourceEvents, are added by the tests that need them.
ResourceDetailBackend panelBackend(std::shared_ptr<PanelState> s)
{
    ResourceDetailBackend b;
    b.connectionStatus = [s] { return s->status; };
    b.connectionMessage = [s] { return s->message; };
    // The handle returned is null, so nothing removes the callback when the panel goes. Tests call
    // s->listener only while their panel is alive.
    b.listenConnection = [s](std::function<void()> onChange) -> std::shared_ptr<void> {
        s->listener = onChange;
        return {};
    };
    b.loadConfig = [s] { return scriptedConfig(s); };
    b.executeAction = [s](QString, QString, Json params) { return scriptedAction(s, params); };
    b.sync = [s](RuntimeConfig) { return countSync(s); };
    // The outer lambda is no coroutine itself; it passes the state as a parameter to an inner one.
    // Parameters are copied into the coroutine's frame, while captures stay in the lambda object
    // and would dangle if that went before the coroutine resumed.
    b.ensureRuntimeStarted = [s]() -> QCoro::Task<> {
        return [](std::shared_ptr<PanelState> st) -> QCoro::Task<> {
            ++st->starts;
            co_return;
        }(s);
    };
    b.syncIfConfigured = [s](std::optional<QString>) { return countSync(s); };
    b.resourceById = [s](QString id) { return lookup(s, id); };
    b.reconnectTuya = [s](QQuickItem *) { return scriptedReconnect(s); };
    return b;
}

/// Runs the posted steps in which the panel takes a reply handed back to it.
void takeDelivered()
{
    // A resumed coroutine may post a further step, so one pass need not be enough. Meant for
    // checks that something did not happen, where there is no condition to wait for.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// The scripted delays are chosen around these limits: a reply after 60 ms is in time for the 80 ms
// request limit and one after 250 ms is not, while a status that changes after 60 ms falls well
// within the 300 ms wait.
CameraStreamPanelController::Timings fastPanel()
{
    return {.connectionWait = 300ms, .connectionPoll = 10ms, .streamRequest = 80ms};
}

Json replyJson(const char *text)
{
    return json::parse(QByteArray(text));
}

/// The recording media player, which can also report frames, playing and errors.
class FrameBackend : public test::FakeCameraBackend
{
public:
    // Only emits the signal, with whatever size the test gives; frames() goes through setVideoSize
    // instead.
    void reportSize(int width, int height) { Q_EMIT videoSizeChanged(width, height); }
    void reportError(const QString &text) { Q_EMIT errorOccurred(text); }
    void frames(int width, int height) { setVideoSize(width, height); }
    void waitForNetwork(bool waiting) { setBuffering(waiting); }
};

// The real shared player over one recording backend. The player is declared after media and is
// destroyed before it.
struct PlayerFixture
{
    std::shared_ptr<FrameBackend> media = std::make_shared<FrameBackend>();
    std::unique_ptr<KestruneCameraPlayer> player;

    // With a delay the player's start stays pending for that long, which lets a test drop its view
    // in the meantime. With 0 it completes without suspending.
    explicit PlayerFixture(std::chrono::milliseconds initDelay = 0ms)
    {
        KestruneCameraPlayer::Environment env;
        env.initializeMedia = [initDelay]() -> QCoro::Task<> {
            return [](std::chrono::milliseconds d) -> QCoro::Task<> {
                if (d.count() > 0)
                    co_await delay(d);
            }(initDelay);
        };
        // A local copy, so that the lambda below captures the shared_ptr and not this. The
        // player's environment thereby becomes an owner of the backend, which matters to the test
        // that watches use_count.
        auto media = this->media;
        // Hands out the same object at every call, so a test sees all commands through f.media.
        env.createBackend = [media](const CameraBackendConfig &) { return media; };
        // One turn of the event loop takes the place of two drawn frames, because no window draws
        // here.
        env.waitForTwoFrames = []() -> QCoro::Task<> { return nextTick(); };
        env.stopPause = 10ms;
        env.videoOutputTimeout = 2000ms;
        player = std::make_unique<KestruneCameraPlayer>(env);
    }

    // Sets nothing but the player, as a raw pointer: the fixture has to outlive the views made
    // from it.
    ResourceDetailBackend backend() const
    {
        ResourceDetailBackend b;
        KestruneCameraPlayer *p = player.get();
        b.cameraPlayer = [p] { return p; };
        return b;
    }
};

// The order of these limits matters. A stream that opens but shows nothing must fail at the frame
// wait after 120 ms, before the watchdog at 250 ms; with the two the other way round the tests
// would see the other error text.
LiveStreamViewController::Timings fastView()
{
    return {.viewportInterval = 20ms, .framePoll = 5ms, .firstFrameWait = 120ms, .watchdog = 250ms};
}

// The minutes count from the fixed noon below and are negative for earlier events: -4320 is three
// days before it. The data has to be JSON text.
EventModel cameraEvent(const QString &id, const QString &type, const char *data, qint64 minutes,
                       const QString &context = QStringLiteral("personal"))
{
    EventModel e;
    e.id = id;
    e.contextId = context;
    e.resourceId = QStringLiteral("cam");
    e.type = type;
    e.data = json::parse(QByteArray(data));
    e.createdAt = DateTime::utc(2026, 3, 5, 12).add(std::chrono::minutes(minutes));
    return e;
}

} // namespace

// Each test builds its own state, panel or player, so none depends on another having run.
// Suspended coroutines move on while the event loop turns, which the QTRY macros, await and
// takeDelivered see to; a plain QCOMPARE right after start() checks what the call has done by the
// time it returns.
class TestCameraViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- the stream card ----

    void streamReplies_data()
    {
        // An empty url column means that the reply has to be refused; the type column is not
        // looked at then.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("type");
        QTest::newRow("url and type") << "{\"url\": \"http://h/a.m3u8\", \"type\": \"hls\"}"
                                      << "rtsp"
                                      << "http://h/a.m3u8"
                                      << "hls";
        // Without a type in the reply, the format that was asked for is taken over.
        QTest::newRow("no type") << "{\"url\": \"rtsp://h/a\"}"
                                 << "rtsp"
                                 << "rtsp://h/a"
                                 << "rtsp";
        QTest::newRow("null type") << "{\"url\": \"rtsp://h/a\", \"type\": null}"
                                   << "hls"
                                   << "rtsp://h/a"
                                   << "hls";
        QTest::newRow("no url") << "{\"type\": \"hls\"}"
                                << "rtsp"
                                << ""
                                << "";
        QTest::newRow("empty url") << "{\"url\": \"\"}"
                                   << "rtsp"
                                   << ""
                                   << "";
        QTest::newRow("url not text") << "{\"url\": 5}"
                                      << "rtsp"
                                      << ""
                                      << "";
        // The address alone would do, but a type that is neither text nor null spoils the whole
        // reply. Null, as in the row above, counts as missing.
        QTest::newRow("type not text") << "{\"url\": \"http://h/a\", \"type\": 1}"
                                       << "rtsp"
                                       << ""
                                       << "";
        QTest::newRow("not an object") << "[]"
                                       << "rtsp"
                                       << ""
                                       << "";
    }
    void streamReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, requested);
        QFETCH(QString, url);
        QFETCH(QString, type);
        // By default QVERIFY2 and QCOMPARE leave the function with a return and not with an
        // exception, so a failed check in here does not end up in the catch below.
        try {
            const StreamSource source = parseStreamReply(json::parse(reply), requested);
            QVERIFY2(!url.isEmpty(), "parsed a reply that should fail");
            QCOMPARE(source.url, url);
            QCOMPARE(source.type, type);
        } catch (...) {
            // Reached by a refused reply, and right only if the row expects that. Every cause of
            // refusal gives the same text.
            QVERIFY(url.isEmpty());
            QCOMPARE(errorText(std::current_exception()),
                     QStringLiteral("Exception: No stream URL returned"));
        }
        QCOMPARE(alternateStreamType("hls"), QStringLiteral("rtsp"));
        // The comparison is exact: "HLS" is not taken for "hls", so its alternate is "hls", the
        // same as for "rtsp".
        QCOMPARE(alternateStreamType("HLS"), QStringLiteral("hls"));
        QCOMPARE(alternateStreamType("rtsp"), QStringLiteral("hls"));
    }

    void connectedCameraShowsItsStream()
    {
        auto s = std::make_shared<PanelState>();
        s->replies.push_back({replyJson("{\"url\": \"rtsp://127.0.0.1/cam\"}")});
        CameraStreamPanelController panel(panelBackend(s), fastPanel());
        panel.setResourceId("cam");
        QCOMPARE(panel.label(), QStringLiteral("Loading stream..."));
        panel.start();
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::ready);
        QCOMPARE(s->requestedTypes, QStringList{"rtsp"});
        // The reply names no type, so the requested "rtsp" is used, and the label shows it in
        // capitals.
        QCOMPARE(panel.source()->type, QStringLiteral("rtsp"));
        QCOMPARE(panel.label(), QStringLiteral("Live stream \u00b7 RTSP"));
        QVERIFY(!panel.loading());
        QVERIFY(!panel.hasMessage());
    }

    void unconfiguredRuntimeGivesTheReason()
    {
        auto s = std::make_shared<PanelState>();
        s->status = RuntimeConnectionStatus::disconnected;
        s->configured = false;
        CameraStreamPanelController panel(panelBackend(s), fastPanel());
        panel.setResourceId("cam");
        panel.start();
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::error);
        QCOMPARE(panel.messageText(), RuntimeConfig().notConfiguredReason());
        QCOMPARE(panel.label(), QStringLiteral("Stream unavailable"));
        // Without a configuration the panel gives up before it starts the runtime, synchronises or
        // asks for a stream.
        QCOMPARE(s->starts, 0);
        QCOMPARE(s->syncs, 0);
        QVERIFY(s->requestedTypes.isEmpty());

        // Configured but not reachable: the connection's message wins over the generic text.
        auto t = std::make_shared<PanelState>();
        t->status = RuntimeConnectionStatus::error;
        t->message = QStringLiteral("Connection refused");
        CameraStreamPanelController second(panelBackend(t), fastPanel());
        second.start();
        QTRY_COMPARE(second.phase(), CameraStreamPanelController::Phase::error);
        QCOMPARE(second.messageText(), QStringLiteral("Connection refused"));
        // With a configuration the panel does try, starting and synchronising once each, and shows
        // the error only when the status has still not become connected.
        QCOMPARE(t->starts, 1);
        QCOMPARE(t->syncs, 1);
    }

    void waitsForAConnectionThatIsBeingMade()
    {
        auto s = std::make_shared<PanelState>();
        s->status = RuntimeConnectionStatus::connecting;
        s->replies.push_back(
            {replyJson("{\"url\": \"http://127.0.0.1/a.m3u8\", \"type\": \"hls\"}")});
        CameraStreamPanelController panel(panelBackend(s), fastPanel());
        panel.start();
        QCOMPARE(panel.messageText(), QStringLiteral("Connecting to runtime..."));
        // Changes the status without calling the listener, so the panel has to notice it by
        // polling: after 60 ms, inside its wait of 300 ms.
        QTimer::singleShot(60, [s] { s->status = RuntimeConnectionStatus::connected; });
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::ready);
        QCOMPARE(panel.label(), QStringLiteral("Live stream \u00b7 HLS"));
    }

    void aSlowRequestTimesOutAndItsLateReplyIsIgnored()
    {
        auto s = std::make_shared<PanelState>();
        s->replies.push_back({replyJson("{\"url\": \"http://127.0.0.1/late\"}"), {}, 250});
        CameraStreamPanelController panel(panelBackend(s), fastPanel());
        panel.start();
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::error);
        QCOMPARE(panel.messageText(),
                 QStringLiteral("Exception: Timed out waiting for stream URL (rtsp)"));
        // The error comes after about 80 ms and the reply after 250. The last checks mean
        // something only once the reply has been handed over; earlier they would pass merely
        // because it was still on its way.
        QTRY_COMPARE(s->delivered, 1);
        takeDelivered();
        QCOMPARE(panel.phase(), CameraStreamPanelController::Phase::error);
        QVERIFY(!panel.hasSource());
    }

    void aStaleResourceIsLookedForOnce()
    {
        // Back after the synchronisation: a new load.
        auto s = std::make_shared<PanelState>();
        // This message has more words than the ones below and still counts as a stale resource.
        s->replies.push_back({{}, QStringLiteral("Resource not found or read-only")});
        s->replies.push_back({replyJson("{\"url\": \"http://127.0.0.1/a\", \"type\": \"hls\"}")});
        CameraStreamPanelController panel(panelBackend(s), fastPanel());
        panel.start();
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::ready);
        QCOMPARE(s->syncs, 1);

        // Gone after it: the refreshed text.
        auto t = std::make_shared<PanelState>();
        // The synchronisation runs, but the lookup after it finds no camera, so no second stream
        // request follows.
        t->resourceExists = false;
        t->replies.push_back({{}, QStringLiteral("Resource not found")});
        CameraStreamPanelController gone(panelBackend(t), fastPanel());
        gone.start();
        QTRY_COMPARE(gone.phase(), CameraStreamPanelController::Phase::error);
        QCOMPARE(gone.messageText(), QStringLiteral("This camera was refreshed after reconnect. Go "
                                                    "back to Resources and open it again."));

        // A second "Resource not found" shows as an ordinary error.
        auto u = std::make_shared<PanelState>();
        // The first error leads to a synchronisation, the camera is found and the stream asked for
        // again. The second must end the matter, or a daemon that keeps refusing would keep the
        // panel loading for ever.
        u->replies.push_back({{}, QStringLiteral("Resource not found")});
        u->replies.push_back({{}, QStringLiteral("Resource not found")});
        CameraStreamPanelController twice(panelBackend(u), fastPanel());
        twice.start();
        QTRY_COMPARE(twice.phase(), CameraStreamPanelController::Phase::error);
        QCOMPARE(twice.messageText(), QStringLiteral("Resource not found"));
        QCOMPARE(u->syncs, 1);
    }

    void aPlaybackFailureAsksForTheOtherFormatOnce()
    {
        auto s = std::make_shared<PanelState>();
        // "HLS" in capitals is not exactly "hls": the other format asked is "hls" again.
        s->replies.push_back({replyJson("{\"url\": \"http://127.0.0.1/a\", \"type\": \"HLS\"}")});
        s->replies.push_back({{}, QStringLiteral("Action failed")});
        CameraStreamPanelController panel(panelBackend(s), fastPanel());
        panel.start();
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::ready);
        // The second call comes before the request started by the first has been answered, and
        // must not add a request of its own.
        panel.playbackFailed();
        panel.playbackFailed();
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::error);
        QCOMPARE(s->requestedTypes, (QStringList{"rtsp", "hls"}));
        QCOMPARE(panel.messageText(), QStringLiteral("Action failed"));
        // The stream that failed stays offered to another player.
        QVERIFY(panel.hasSource());
        QCOMPARE(panel.sourceUrl(), QStringLiteral("http://127.0.0.1/a"));
        // The alternate format is used up by now, so this failure must ask for nothing. As no
        // visible change marks that, the test waits until no page work is left and then counts the
        // requests.
        panel.playbackFailed();
        QTRY_COMPARE(PageLoad::workInProgress(), 0);
        QCOMPARE(s->requestedTypes.size(), 2);
    }

    void aNewReloadTokenWinsOverARunningRequest()
    {
        auto s = std::make_shared<PanelState>();
        // 60 ms stays under the request limit of 80, so the old request does not time out: its
        // reply would be accepted if the panel still wanted it.
        s->replies.push_back({replyJson("{\"url\": \"http://127.0.0.1/old\"}"), {}, 60});
        s->replies.push_back({replyJson("{\"url\": \"http://127.0.0.1/new\"}")});
        CameraStreamPanelController panel(panelBackend(s), fastPanel());
        panel.start();
        // The token has to change while the first request is running. Changed earlier, it might
        // replace a load that had not asked for anything yet.
        QTRY_COMPARE(s->requestedTypes.size(), 1);
        panel.setReloadToken(1);
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::ready);
        // The new reply is handed over at once and the old one only after its delay. Waiting for
        // both shows that the late one does not overwrite the newer address.
        QTRY_COMPARE(s->delivered, 2);
        takeDelivered();
        QCOMPARE(panel.sourceUrl(), QStringLiteral("http://127.0.0.1/new"));
    }

    void connectionChangesReload()
    {
        auto s = std::make_shared<PanelState>();
        s->replies.push_back({{}, QStringLiteral("Camera offline")});
        s->replies.push_back({replyJson("{\"url\": \"http://127.0.0.1/a\"}")});
        CameraStreamPanelController panel(panelBackend(s), fastPanel());
        panel.start();
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::error);
        // A message change alone does nothing; a new connected status reloads an error.
        s->listener();
        // Gives an unwanted reload time to run before the requests are counted; it would show as a
        // second one.
        QTRY_COMPARE(PageLoad::workInProgress(), 0);
        QCOMPARE(s->requestedTypes.size(), 1);
        // The status has to leave connected and come back, with the panel told of both steps, to
        // count as a new connection.
        s->status = RuntimeConnectionStatus::connecting;
        s->listener();
        s->status = RuntimeConnectionStatus::connected;
        s->listener();
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::ready);
    }

    void tuyaReconnectRunsOnceAndReloads()
    {
        auto s = std::make_shared<PanelState>();
        s->relinkResyncs = true;
        s->replies.push_back(
            {{}, QStringLiteral("Tuya refused the stream: the Smart Life session has expired.")});
        s->replies.push_back({replyJson("{\"url\": \"http://127.0.0.1/a\"}")});
        CameraStreamPanelController panel(panelBackend(s), fastPanel());
        panel.start();
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::error);
        QVERIFY(panel.offersTuyaReconnect());
        // The second call arrives while the first relink is still in its delay, and the panel has
        // to drop it.
        panel.reconnectTuya();
        panel.reconnectTuya();
        // Checked with no wait: the flag is up as soon as the call returns, long before the relink
        // ends.
        QVERIFY(panel.reauthInProgress());
        QTRY_COMPARE(panel.phase(), CameraStreamPanelController::Phase::ready);
        QTRY_VERIFY(!panel.reauthInProgress());
        QCOMPARE(s->reconnects, 1);
        // One stream asked for after the relink, though the connection came back meanwhile.
        QTRY_COMPARE(PageLoad::workInProgress(), 0);
        // The refused request and one after the relink make two. A reload for the reconnection as
        // well would make three.
        QCOMPARE(s->requestedTypes.size(), 2);
    }

    void reauthPhrases_data()
    {
        // A phrase counts in any mix of capitals and with other text around it. An ordinary
        // connection error and an empty text offer no relink.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("needed");
        QTest::newRow("app param, capitals") << "Error: APP PARAM IS INVALID" << true;
        QTest::newRow("smart life session") << "the Smart Life session expired" << true;
        QTest::newRow("scan again") << "Please scan the QR code again" << true;
        QTest::newRow("expired") << "Tuya session expired or is invalid" << true;
        QTest::newRow("not configured") << "Tuya provider is not configured" << true;
        QTest::newRow("code") << "code=NOT_CONFIGURED" << true;
        QTest::newRow("other") << "Connection refused" << false;
        QTest::newRow("empty") << "" << false;
    }
    void reauthPhrases()
    {
        QFETCH(QString, text);
        QFETCH(bool, needed);
        QCOMPARE(cameraStreamErrorNeedsTuyaReauth(text), needed);
    }

    // ---- the live view ----

    void framesMakeTheViewReady()
    {
        PlayerFixture f;
        LiveStreamViewController view(f.backend(), fastView());
        QSignalSpy failed(&view, &LiveStreamViewController::playbackFailed);
        view.setSourceUrl("http://127.0.0.1/a.m3u8");
        view.setSourceType("hls");
        QCOMPARE(view.statusText(), QStringLiteral("Initializing video engine..."));
        view.start();
        QTRY_VERIFY(!f.media->lines("open http://127.0.0.1/a.m3u8").isEmpty());
        QCOMPARE(view.statusText(), QStringLiteral("Connecting to stream..."));
        // Nothing else is reported to the view here, so the picture size alone makes it ready; the
        // status line below still says playing=false.
        f.media->frames(640, 360);
        QTRY_VERIFY(view.videoReady());
        QCOMPARE(view.debugStatus(), QStringLiteral("HLS \u00b7 playing=false \u00b7 "
                                                    "buffering=false \u00b7 640x360"));
        // The view hands the same line to the player. Comparing both finds a change that reached
        // only one of them.
        QCOMPARE(f.player->viewportStatus(), std::optional<QString>(view.debugStatus()));
        // The status line follows the media player's own cache state.
        f.media->waitForNetwork(true);
        QCOMPARE(view.debugStatus(), QStringLiteral("HLS \u00b7 playing=false \u00b7 "
                                                    "buffering=true \u00b7 640x360"));
        QCOMPARE(f.player->viewportStatus(), std::optional<QString>(view.debugStatus()));
        f.media->waitForNetwork(false);
        QVERIFY(view.debugStatus().contains(QStringLiteral("buffering=false")));
        // Audio decoding trouble is no playback failure; another error is, once shown.
        f.media->reportError("Error decoding audio frame");
        f.media->reportError("AUDIO: could not DECODE packet");
        // Nor is a hardware decoder that is missing: playback goes on in software.
        f.media->reportError("ffmpeg: AVHWDeviceContext: Cannot load libcuda.so.1");
        f.media->reportError("vaapi: libva: vaInitialize failed with error code -1");
        f.media->reportError("vd: Failed to open VDPAU backend libvdpau_nvidia.so");
        // None of the five reports above may count as a failure, neither as a text on the view nor
        // as a signal.
        QVERIFY(!view.hasError());
        QCOMPARE(failed.size(), 0);
        f.media->reportError("demuxer: connection lost");
        QCOMPARE(view.errorText(), QStringLiteral("demuxer: connection lost"));
        QCOMPARE(failed.size(), 1);
        // A failed view leaves no rectangle behind in the player.
        QCOMPARE(f.player->viewportRect(), std::nullopt);

        // A new source restarts playback; the stored size makes any size report ready.
        view.setSourceUrl("http://127.0.0.1/b.m3u8");
        QTRY_VERIFY(!f.media->lines("open http://127.0.0.1/b.m3u8").isEmpty());
        // A change of address clears both the readiness and the error of the previous stream.
        QVERIFY(!view.videoReady());
        QVERIFY(!view.hasError());
        f.media->reportSize(0, 0);
        QTRY_VERIFY(view.videoReady());
    }

    void noFramesFailsOnceAndTheWatchdogAddsNothing()
    {
        PlayerFixture f;
        LiveStreamViewController view(f.backend(), fastView());
        QSignalSpy failed(&view, &LiveStreamViewController::playbackFailed);
        view.setSourceUrl("http://127.0.0.1/a.m3u8");
        view.setSourceType("hls");
        view.start();
        // No size is ever reported here, so the wait for the first frame runs out after 120 ms,
        // while the watchdog still has time left.
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(view.errorText(), QStringLiteral("Stream connected but no video frames yet. "
                                                  "Trying alternate format..."));
        // The watchdog runs out after the failure.
        auto *watchdog = view.findChild<QTimer *>(QStringLiteral("watchdog"));
        // The timer is found by its object name among the view's children, so renaming it breaks
        // this test. Waiting until it has stopped makes the count below cover the moment when a
        // second failure could come.
        QVERIFY(watchdog);
        QTRY_VERIFY(!watchdog->isActive());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(view.errorText(), QStringLiteral("Stream connected but no video frames yet. "
                                                  "Trying alternate format..."));
    }

    void aSlowOpenEndsAtTheWatchdog()
    {
        PlayerFixture f;
        // Far beyond the watchdog's 250 ms, so the failure is reported while the open is still
        // pending.
        f.media->openDelay = 600ms;
        // No wait for frames after the open: what the late open leads to follows it at once.
        LiveStreamViewController::Timings timings = fastView();
        timings.firstFrameWait = 0ms;
        LiveStreamViewController view(f.backend(), timings);
        QSignalSpy failed(&view, &LiveStreamViewController::playbackFailed);
        view.setSourceUrl("http://127.0.0.1/a.m3u8");
        view.setSourceType("hls");
        view.start();
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(view.errorText(),
                 QStringLiteral("Stream timed out. Trying alternate format or tap Retry."));
        // A recorded play shows that the late open did finish and went on to its next step. Only
        // after that is it certain that it adds no second failure.
        QTRY_VERIFY(!f.media->lines("play").isEmpty());
        QCOMPARE(failed.size(), 1);
    }

    void aRefusedSchemeIsShown()
    {
        PlayerFixture f;
        LiveStreamViewController view(f.backend(), fastView());
        QSignalSpy failed(&view, &LiveStreamViewController::playbackFailed);
        view.setSourceUrl("file:///etc/passwd");
        view.setSourceType("hls");
        view.start();
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(view.errorText().contains("file"));
        // The address is refused before the media player hears of it: no open is on record, and
        // the error text names the scheme.
        QVERIFY(f.media->lines("open").isEmpty());
    }

    void aViewGoneBeforeItsLeaseReleasesIt()
    {
        // The slow initialisation keeps the view's start pending while the block below ends and
        // destroys the view.
        PlayerFixture f(80ms);
        {
            LiveStreamViewController view(f.backend(), fastView());
            view.setSourceUrl("http://127.0.0.1/a.m3u8");
            view.setSourceType("hls");
            view.start();
        }
        // The lease is given out after its view has gone, so the pending start itself has to
        // return it. A new player numbers its first lease 1.
        QTRY_COMPARE(f.player->lastLeaseId(), 1);
        QTRY_VERIFY(!f.player->isLeaseActive(1));
        // The slow start has ended: nothing of it opens a stream.
        QTRY_VERIFY(f.player->hasPlayer());
        // Checked only after the player exists, since before that there could be no open on record
        // in any case.
        QVERIFY(f.media->lines("open").isEmpty());
    }

    void aPlayerGoneWhileAReleaseStopsIsLeftAlone()
    {
        // Declared outside the block, so that the backend can still be watched when fixture and
        // view are gone.
        std::shared_ptr<FrameBackend> media;
        {
            PlayerFixture f;
            media = f.media;
            LiveStreamViewController view(f.backend(), fastView());
            view.setSourceUrl("http://127.0.0.1/a.m3u8");
            view.setSourceType("hls");
            view.start();
            // Without an active lease the view would have nothing to release, and no stop pause
            // would be running when the player goes.
            QTRY_VERIFY(f.player->isLeaseActive(1));
        }
        // The view's release is still in the player's stop pause when the player goes; it
        // ends on its own and lets the backend go.
        QVERIFY(media.use_count() > 1);
        // One owner left means that this pointer is the last. A release that never ended would
        // keep its share and run into the time-out.
        QTRY_COMPARE(media.use_count(), 1);
    }

    // ---- the recordings timeline ----

    void timelineRules()
    {
        QList<EventModel> newest;
        // 150 events of the camera, newest first; three motions among the newest 100.
        for (int i = 0; i < 150; ++i) {
            const bool motion = i == 5 || i == 40 || i == 99 || i == 120;
            newest << cameraEvent(QStringLiteral("e%1").arg(i),
                                  motion ? QStringLiteral("camera.motion")
                                         : QStringLiteral("resource.state_changed"),
                                  "{}", -i);
        }
        // Index 99 is the last event inside the limit, while the motion at 120 lies beyond it.
        const QList<EventModel> read = newest.mid(0, CameraRecordingsPanelController::eventLimit);
        const QList<EventModel> timeline = cameraTimeline(read, QStringLiteral("all"));
        QCOMPARE(timeline.size(), 3);
        // The input runs from new to old and the timeline from old to new: e99 is 99 minutes
        // before the base time, e5 only five. The state changes in between are filtered out.
        QCOMPARE(timeline.first().id, QStringLiteral("e99"));
        QCOMPARE(timeline.last().id, QStringLiteral("e5"));
        // All the events carry the context "personal", so another context leaves none, while "all"
        // does not filter by context.
        QCOMPARE(cameraTimeline(read, QStringLiteral("work")).size(), 0);
        // Three days lie between the two events, and the summary names the first and the last day.
        QCOMPARE(cameraTimelineSummary({cameraEvent("a", "camera.motion", "{}", -3 * 24 * 60),
                                        cameraEvent("b", "camera.snapshot", "{}", 0)}),
                 QStringLiteral("2 events \u00b7 Mar 2 \u2013 Mar 5"));

        QCOMPARE(cameraEventTitle("camera.motion"), QStringLiteral("Motion"));
        // Capitals in the event type make no difference to the title.
        QCOMPARE(cameraEventTitle("Camera.Snapshot"), QStringLiteral("Snapshot"));
        QCOMPARE(cameraEventTitle("camera.clip"), QStringLiteral("Recording"));
        QVERIFY(!isCameraEvent("alert.raised"));
        const Json emptyFirst = json::parse(QByteArray(
            "{\"image_url\": \"\", \"clip_url\": \"http://h/c.mp4\", \"url\": \"http://h/x\"}"));
        // An empty address is passed over as if it were missing, and clip_url is preferred to url.
        QCOMPARE(eventPayloadUrl(emptyFirst), std::optional<QString>("http://h/c.mp4"));
        const Json notText = json::parse(QByteArray("{\"snapshot_url\": 3}"));
        QCOMPARE(eventPayloadUrl(notText), std::nullopt);
        QVERIFY(!isImageUrl("http://h/c.mp4"));
        // The path has no image extension; the word in the query is enough, in capitals too.
        QVERIFY(isImageUrl("http://h/snap?format=IMAGE"));

        // The extension comes from the path without the query and keeps its capitals. A path
        // without one gets ".bin".
        QCOMPARE(cachedMediaExtension(QUrl("http://h/media/snap.JPG?x=1")), QStringLiteral(".JPG"));
        QCOMPARE(cachedMediaExtension(QUrl("http://h/")), QStringLiteral(".bin"));
        QCOMPARE(cachedMediaExtension(QUrl("http://h/clip")), QStringLiteral(".bin"));
    }

    void onlyMediaAddressesGoToTheDesktop_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://127.0.0.1:8080/clip.mp4" << true;
        QTest::newRow("https") << "HTTPS://127.0.0.1/clip.mp4" << true;
        QTest::newRow("rtsp") << "rtsp://127.0.0.1/cam" << true;
        QTest::newRow("rtsps") << "RTSPS://127.0.0.1:322/cam?channel=1" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("scheme handler") << "ms-settings:privacy" << false;
        QTest::newRow("smb") << "smb://127.0.0.1/share/x" << false;
        // A fitting scheme is not enough: an address without a host is refused as well.
        QTest::newRow("no host") << "http:///clip.mp4" << false;
        QTest::newRow("rtsp without host") << "rtsp:/cam" << false;
    }
    void onlyMediaAddressesGoToTheDesktop()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        QList<QUrl> handed;
        auto s = std::make_shared<PanelState>();
        ResourceDetailBackend backend = panelBackend(s);
        // Captures the list by reference, which works because handed is declared before the
        // backend and the controllers that hold the function.
        backend.openUrl = [&handed](QUrl u) {
            handed << u;
            return true;
        };

        // A clip of the Recordings tab: its "Open" buttons show only for an address it opens.
        backend.resourceEvents = [url](int, QString) -> QCoro::Task<QList<EventModel>> {
            // This coroutine belongs to a lambda with a capture. That works because it runs to its
            // end without suspending, while the function object still exists.
            EventModel clip{.id = "e1", .contextId = "personal", .resourceId = "cam",
                            .type = "camera.motion"};
            clip.data["clip_url"] = url.toStdString();
            co_return QList<EventModel>{clip};
        };
        CameraRecordingsPanelController recordings(backend);
        recordings.setCameraId("cam");
        test::await(recordings.reload(true));
        QCOMPARE(recordings.selectedUrl(), url);
        QCOMPARE(recordings.selectedOpenable(), opened);
        QCOMPARE(recordings.rows().first().toMap().value("canOpen").toBool(), opened);
        // Called for the refused addresses too, although their button is hidden, so the check
        // inside the call is tested as well as the flag.
        recordings.openUrl(url);
        QCOMPARE(handed.size(), opened ? 1 : 0);

        // "Open in default player" of a stream the daemon handed out.
        handed.clear();
        Json reply = Json::object();
        reply["url"] = url.toStdString();
        // The backend was made earlier but shares this state, so a reply added now is still found.
        s->replies.push_back({reply});
        CameraStreamPanelController panel(backend, fastPanel());
        panel.setResourceId("cam");
        panel.start();
        // Either end will do here, ready or error, because the panel may refuse some of these
        // addresses.
        QTRY_VERIFY(panel.phase() != CameraStreamPanelController::Phase::loading);
        // The panel may refuse an odd address itself; a media address it must keep.
        QVERIFY(panel.hasSource() || !opened);
        // The button shows only for an address it would open.
        QCOMPARE(panel.canOpenSource(), opened);
        panel.openInDefaultPlayer();
        QCOMPARE(handed.size(), opened ? 1 : 0);
    }

    void hostileIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("slash") << "a/../../b";
        QTest::newRow("backslash") << "a\\b";
        // Put together from a QChar, since a plain C string would end at the embedded NUL.
        QTest::newRow("nul") << QString("a") + QChar(0) + "b";
        QTest::newRow("empty") << "";
    }
    void hostileIds()
    {
        QFETCH(QString, id);
        QVERIFY(!isSafeCacheComponent(id));
        QTemporaryDir dir;
        const QString root = dir.path();
        CameraTimelineCache cache(
            [root]() -> QCoro::Task<QString> {
                return [](QString r) -> QCoro::Task<QString> { co_return r; }(root);
            },
            createHttpClient());
        // A lookup with such an id finds nothing and does not throw, while storing throws
        // ArgumentError. Both positions are tried, because the event id and the camera id each
        // become a part of the file path.
        QCOMPARE(await(cache.cachedPath(id, "cam")), std::nullopt);
        QCOMPARE(await(cache.cachedPath("e1", id)), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(
            ArgumentError, await(cache.cacheRemoteMedia(id, "cam", "http://127.0.0.1/a.jpg")));
        QVERIFY_THROWS_EXCEPTION(ArgumentError,
                                 await(cache.cacheRemoteMedia("e1", id, "http://127.0.0.1/a.jpg")));
        // Not even a folder was made, so the ids are checked before anything is created on disk.
        QCOMPARE(QDir(root).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void cacheSavesAndFindsMedia()
    {
        test::FakeHttpServer server;
        server.setDefault("GET", "/media/evt-1.jpg", test::FakeReply::withStatus(200, "JPEGDATA"));
        server.setDefault("GET", "/media/evt-2.webp", test::FakeReply::withStatus(200, "WEBP"));
        server.setDefault("GET", "/media/missing.png", test::FakeReply::withStatus(404, "gone"));
        QTemporaryDir dir;
        const QString root = dir.path();
        CameraTimelineCache cache(
            [root]() -> QCoro::Task<QString> {
                return [](QString r) -> QCoro::Task<QString> { co_return r; }(root);
            },
            createHttpClient());
        const QString base = server.baseUrl().toString();

        const QString path =
            await(cache.cacheRemoteMedia("evt-1", "cam", base + "/media/evt-1.jpg"));
        // A copy lies in a folder named after the camera, under the event's id with the extension
        // of its address.
        QCOMPARE(path, QDir(root).filePath("cam/evt-1.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("JPEGDATA"));
        QCOMPARE(await(cache.cachedPath("evt-1", "cam")), std::optional<QString>(path));

        // A ".webp" copy is written but not found by the lookup.
        await(cache.cacheRemoteMedia("evt-2", "cam", base + "/media/evt-2.webp"));
        QVERIFY(QFile::exists(QDir(root).filePath("cam/evt-2.webp")));
        QCOMPARE(await(cache.cachedPath("evt-2", "cam")), std::nullopt);

        // Only web media; a failed download writes nothing.
        QVERIFY_THROWS_EXCEPTION(
            ArgumentError, await(cache.cacheRemoteMedia("evt-3", "cam", "file:///etc/hosts")));
        QVERIFY_THROWS_EXCEPTION(
            HttpClientException,
            await(cache.cacheRemoteMedia("evt-4", "cam", base + "/media/missing.png")));
        QVERIFY(!QFile::exists(QDir(root).filePath("cam/evt-4.png")));

        // A clip over the cache's ceiling is refused as it streams in, and leaves no file.
        server.setDefault("GET", "/media/evt-5.mp4",
                          test::FakeReply::withStatus(200, QByteArray(4096, 'v')));
        // The last argument is the ceiling in bytes: the reply of 4096 is four times the 1024
        // allowed.
        CameraTimelineCache small(
            [root]() -> QCoro::Task<QString> {
                return [](QString r) -> QCoro::Task<QString> { co_return r; }(root);
            },
            createHttpClient(), 1024);
        try {
            await(small.cacheRemoteMedia("evt-5", "cam", base + "/media/evt-5.mp4"));
            QFAIL("a clip over the ceiling was cached");
        } catch (const HttpClientException &error) {
            // A failed connection or a bad status may throw the same type, so the text has to show
            // that the ceiling was the cause.
            QVERIFY2(error.message().startsWith(QLatin1String("Reply too large")),
                     qPrintable(error.message()));
        }
        // Nothing is left once the failure has reached the caller.
        QCOMPARE(QDir(QDir(root).filePath("cam")).entryList(QDir::Files),
                 (QStringList{"evt-1.jpg", "evt-2.webp"}));
    }
};

KESTRUNE_TEST(TestCameraViews)
#include "tst_camera_views.moc"
