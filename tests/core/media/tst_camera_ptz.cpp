/*
 * Tests the pan, tilt and zoom controller against a fake runtime, and the function that turns a
 * camera's stored values into a zoom label. The controller gets its outside world as a set of
 * callbacks; the fake's versions record each command with its time, answer after a short delay and
 * can fail a chosen direction. The tests then read `sent`, `snackBars` and the controller's
 * getters. The label function needs no controller and is checked from a table of JSON inputs.
 */
#include "await.h"
#include "test_main.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/media/camera_ptz_controller.h"
#include "core/media/camera_zoom_label.h"

#include <QElapsedTimer>
#include <QTest>

using namespace kestrune;
using kestrune::test::await;
using namespace std::chrono_literals;

namespace {

/// The runtime side of the overlay: records each command with the time it was sent.
struct FakeRuntime
{
    struct Sent
    {
        QString resourceId;
        Json params;
        // Milliseconds since the fake was built, so differences between entries give the gap
        // between two commands.
        qint64 atMs;
    };
    QElapsedTimer clock;
    QList<Sent> sent;
    QList<QString> snackBars;
    Json zoomReply = Json::object();
    QString failDirection;
    // What `loadResource` answers with; left empty, it stands for a resource that is not found.
    std::optional<ResourceModel> stored;

    FakeRuntime() { clock.start(); }

    // The callbacks keep a pointer to this object, so the runtime must outlive the controller and
    // any command still running. The tests declare it before the controller for that reason.
    CameraPtzController::Services services()
    {
        CameraPtzController::Services s;
        s.executePtz = [this](QString id, Json params) -> QCoro::Task<Json> {
            // Recorded before the delay and the failure check, so a command that fails is listed
            // too, with its sending time and not its reply time.
            sent.push_back({id, params, clock.elapsed()});
            const auto latency = 10ms;
            // After this wait the body reads members through the captured `this`, which is stored
            // in the lambda object, so that object must still exist when a running command
            // resumes.
            co_await delay(latency);
            // Zoom commands carry no "direction", so its presence is checked before it is read as
            // a string.
            if (params.contains("direction") &&
                QString::fromStdString(params["direction"].get<std::string>()) == failDirection)
                throw RuntimeApiException(QStringLiteral("Camera is offline"));
            Json reply = params.contains("zoom") ? zoomReply : Json::object();
            co_return reply;
        };
        s.loadResource = [this](QString) -> QCoro::Task<std::optional<ResourceModel>> {
            auto copy = stored;
            co_return copy;
        };
        s.showSnackBar = [this](QString text) { snackBars << text; };
        return s;
    }
};

// Comparing JSON as text lets QCOMPARE print both sides when they differ.
QString text(const Json &value)
{
    return QString::fromStdString(value.dump());
}

ResourceModel cameraWithZoom(Json state, Json metadata = Json::object())
{
    ResourceModel r;
    r.id = QStringLiteral("cam-1");
    r.type = QStringLiteral("camera");
    r.state = std::move(state);
    r.metadata = std::move(metadata);
    return r;
}

} // namespace

class TestCameraPtz : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One nudge is two commands, a move and a STOP. The lower bound near the end is the 10 ms
    // reply plus the 250 ms pause, less 5 ms for timer inaccuracy.
    void nudgeMovesThenStopsAfterThePause()
    {
        FakeRuntime runtime;
        CameraPtzController ptz(runtime.services());
        ptz.setResourceId(QStringLiteral("cam-1"));
        ptz.setEnabled(true);
        auto running = ptz.nudge(QStringLiteral("UP"));
        // Already true before anything is awaited: `nudge` runs up to its first wait within the
        // call, which is what lets it turn away a second tap at once.
        QVERIFY(ptz.busy());
        QVERIFY(!ptz.active());
        // A second tap while the first runs does nothing.
        await(ptz.nudge(QStringLiteral("LEFT")));
        await(std::move(running));
        QVERIFY(!ptz.busy());
        // UP and STOP only; the LEFT tap left no command behind and was not queued for later.
        QCOMPARE(runtime.sent.size(), 2);
        QCOMPARE(text(runtime.sent[0].params), text(Json{{"direction", "UP"}}));
        QCOMPARE(text(runtime.sent[1].params), text(Json{{"direction", "STOP"}}));
        QCOMPARE(runtime.sent[1].resourceId, QStringLiteral("cam-1"));
        // 250 ms after the move's reply (which took 10 ms).
        QVERIFY(runtime.sent[1].atMs - runtime.sent[0].atMs >= 255);
        QVERIFY(runtime.snackBars.isEmpty());
    }

    void failedMoveSendsNoStop()
    {
        FakeRuntime runtime;
        runtime.failDirection = QStringLiteral("DOWN");
        CameraPtzController ptz(runtime.services());
        ptz.setResourceId(QStringLiteral("cam-1"));
        ptz.setEnabled(true);
        // The exception from the runtime is caught in `nudge` and shown as a snack bar, so this
        // await returns normally.
        await(ptz.nudge(QStringLiteral("DOWN")));
        // The move did not go through, so there is nothing to stop. `busy` has to be reset on this
        // path as well, or later nudges would be ignored.
        QCOMPARE(runtime.sent.size(), 1);
        QCOMPARE(runtime.snackBars, QList<QString>{"PTZ command failed: Camera is offline"});
        QVERIFY(!ptz.busy());
    }

    void stopFollowsAMoveWhateverTheOverlayDoes_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("overlay hidden") << false;
        QTest::newRow("overlay destroyed") << true;
    }
    void stopFollowsAMoveWhateverTheOverlayDoes()
    {
        QFETCH(bool, destroyed);
        FakeRuntime runtime;
        auto ptz = std::make_unique<CameraPtzController>(runtime.services());
        ptz->setResourceId(QStringLiteral("cam-1"));
        ptz->setEnabled(true);
        ptz->setStopDelay(60ms);
        auto running = ptz->nudge(QStringLiteral("RIGHT"));
        // Lands between the two commands: the move's reply arrives after about 10 ms and the STOP
        // is due 60 ms later, at about 70 ms.
        await(delay(30ms));
        if (destroyed)
            ptz.reset();
        else
            ptz->hide();
        // In the "destroyed" row the controller is gone by now, so the rest of the coroutine must
        // work without it and still know the resource id and how to send the STOP.
        await(std::move(running));
        QCOMPARE(runtime.sent.size(), 2);
        QCOMPARE(text(runtime.sent[1].params), text(Json{{"direction", "STOP"}}));
        QCOMPARE(runtime.sent[1].resourceId, QStringLiteral("cam-1"));
        QVERIFY(runtime.snackBars.isEmpty());
    }

    void disabledOverlaySendsNothing()
    {
        FakeRuntime runtime;
        CameraPtzController ptz(runtime.services());
        // The id is set but `setEnabled` is not called, so a new controller is disabled until told
        // otherwise.
        ptz.setResourceId(QStringLiteral("cam-1"));
        await(ptz.nudge(QStringLiteral("UP")));
        await(ptz.tapZoom(QStringLiteral("IN")));
        QVERIFY(runtime.sent.isEmpty());
        QVERIFY(!ptz.active());
    }

    void zoomShowsTheReplyOrTheStoredLevel()
    {
        FakeRuntime runtime;
        CameraPtzController ptz(runtime.services());
        ptz.setResourceId(QStringLiteral("cam-1"));
        ptz.setEnabled(true);
        runtime.zoomReply = Json{{"zoom_label", "3x"}};
        // Zoom taps may overlap, even while a nudge runs.
        auto nudging = ptz.nudge(QStringLiteral("UP"));
        await(ptz.tapZoom(QStringLiteral("IN")));
        QCOMPARE(ptz.zoomLabel(), std::optional<QString>(QStringLiteral("3x")));
        // The nudge's move is entry 0, and its STOP is still waiting out the pause, so the zoom
        // command is entry 1.
        QCOMPARE(text(runtime.sent[1].params), text(Json{{"zoom", "IN"}}));
        // Lets the nudge send its STOP before the reply and the stored resource are changed.
        await(std::move(nudging));

        // No label in the reply: the stored resource's level, when it has one.
        runtime.zoomReply = Json::object();
        // 250 is read as hundredths: 250 / 100 gives "2.5x".
        runtime.stored = cameraWithZoom(Json{{"zoom_value", 250}});
        await(ptz.tapZoom(QStringLiteral("OUT")));
        // Polls for the label, so the test does not depend on the stored level being loaded by the
        // time the tap's task ends.
        QTRY_COMPARE(ptz.zoomLabelText(), QStringLiteral("2.5x"));
        // A resource without a level keeps the label shown.
        runtime.stored = cameraWithZoom(Json::object());
        await(ptz.loadZoomLabel());
        QCOMPARE(ptz.zoomLabelText(), QStringLiteral("2.5x"));

        // A label that is not text fails the tap.
        runtime.zoomReply = Json{{"zoom_label", 4}};
        await(ptz.tapZoom(QStringLiteral("IN")));
        // The taps before this one showed no snack bar, so the single entry comes from the label
        // 4, a number where text is expected.
        QCOMPARE(runtime.snackBars.size(), 1);
        QVERIFY(runtime.snackBars[0].startsWith(QStringLiteral("PTZ command failed: ")));
    }

    void zoomLabel_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<QString>("label");
        // Large values are taken as hundredths, but within limits: 100, 250 and 400 are divided by
        // 100, while 75 and 20000 are shown unchanged.
        QTest::newRow("hundredths")
            << QByteArray(R"({"zoom_value":250})") << QByteArray("{}") << "2.5x";
        QTest::newRow("100") << QByteArray(R"({"zoom_ratio":100})") << QByteArray("{}") << "1x";
        QTest::newRow("75 stays") << QByteArray(R"({"zoom_value":75})") << QByteArray("{}")
                                  << "75x";
        QTest::newRow("3") << QByteArray(R"({"zoom_value":3})") << QByteArray("{}") << "3x";
        QTest::newRow("20000") << QByteArray(R"({"zoom_value":20000})") << QByteArray("{}")
                               << "20000x";
        // Text is accepted when it holds a number; the blanks around it are dropped.
        QTest::newRow("text") << QByteArray(R"({"magnification":" 4 "})") << QByteArray("{}")
                              << "4x";
        QTest::newRow("zero") << QByteArray(R"({"zoom_value":0})") << QByteArray("{}") << "";
        QTest::newRow("negative") << QByteArray(R"({"zoom_value":-1})") << QByteArray("{}") << "";
        QTest::newRow("not a number")
            << QByteArray(R"({"zoom_value":"wide"})") << QByteArray("{}") << "";
        // "zoom_level_code" in the metadata names the state key to try first. Here "ptz_zoom" wins
        // with 400 / 100 = 4; going by "zoom_value" would have given "2x".
        QTest::newRow("code first") << QByteArray(R"({"zoom_value":2,"ptz_zoom":400})")
                                    << QByteArray(R"({"zoom_level_code":"ptz_zoom"})") << "4x";
        // A value that cannot be read does not end the search: "x" is passed over and
        // "optical_zoom" supplies 2.5.
        QTest::newRow("bad first value falls through")
            << QByteArray(R"({"zoom_value":"x","optical_zoom":2.5})") << QByteArray("{}") << "2.5x";
    }

    void zoomLabel()
    {
        QFETCH(QByteArray, state);
        QFETCH(QByteArray, metadata);
        QFETCH(QString, label);
        const auto result = cameraZoomLabel(
            cameraWithZoom(Json::parse(state.toStdString()), Json::parse(metadata.toStdString())));
        // The table writes "no label" as an empty string, so a missing result is mapped to one
        // before comparing.
        QCOMPARE(result.value_or(QString()), label);
    }
};

KESTRUNE_TEST(TestCameraPtz)
#include "tst_camera_ptz.moc"
