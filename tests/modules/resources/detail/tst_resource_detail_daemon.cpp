#include "../../../shared/widgets/qml_fixture.h"
#include "detail_harness.h"

#include "core/common/errors.h"
#include "modules/providers/tuya_camera_reauth.h"
#include "modules/resources/detail/resource_detail_controller.h"
#include "shared/widgets/kestrune_messenger.h"
#include "shared/widgets/qr_scan_modal_handle.h"

#include "seeded_daemon.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtTest>

using namespace kestrune;
using test::await;
using test::DetailHarness;
using test::QmlWindow;
using test::SeededDaemon;

namespace {

QByteArray pageWindow(const QString &resourceId)
{
    return QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Resources.Detail
ApplicationWindow {
    width: 900; height: 2400
    ResourceDetailPage {
        objectName: "page"
        anchors.fill: parent
        arguments: ({resourceId: "%1"})
    }
    KestruneSnackBarHost { anchors.fill: parent }
}
)")
        .arg(resourceId)
        .toUtf8();
}

QQuickItem *inside(QQuickItem *from, const QString &name)
{
    return QmlWindow::findItem(from, name);
}

/// A camera view in a window of its own: the re-login's dialogs open over it.
const QByteArray viewWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 900; height: 700
    Item { objectName: "view"; anchors.fill: parent }
}
)";

} // namespace

/// The detail page as a user drives it, with the production backend over a real store that
/// is synchronised from the test daemon's seeded home.
class ResourceDetailDaemonTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SeededDaemon> m_daemon;
    QString m_url;
    std::unique_ptr<DetailHarness> m_h;
    QStringList m_snacks;

    /// A request to the daemon's test control or REST interface; its status.
    int post(const QString &path, const QByteArray &body)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_url + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + SeededDaemon::token().toUtf8());
        QNetworkReply *reply = network.post(request, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(10000);
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    QJsonObject tuyaStatus()
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_url + QStringLiteral("/api/v1/tuya/auth/status")));
        request.setRawHeader("Authorization", "Bearer " + SeededDaemon::token().toUtf8());
        QNetworkReply *reply = network.get(request);
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(10000);
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

    ResourceDetailController *controllerOf(QmlWindow &w)
    {
        QQuickItem *page = w.find(QStringLiteral("page"));
        return page ? qobject_cast<ResourceDetailController *>(
                          page->property("controller").value<QObject *>())
                    : nullptr;
    }

    Json stateOf(QmlWindow &w)
    {
        ResourceDetailController *c = controllerOf(w);
        return c && c->resource() ? c->resource()->state : Json();
    }

    /// The tile of a control once the page and its controls have loaded.
    QQuickItem *tile(QmlWindow &w, const QString &key)
    {
        const QString name = QStringLiteral("controlTile_") + key;
        if (!QTest::qWaitFor([&] { return w.find(name) != nullptr; }, 20000))
            return nullptr;
        return w.find(name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_daemon = std::make_unique<SeededDaemon>(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        m_daemon->setEnv(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
        m_url = test::await(m_daemon->start());
        connect(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested, this,
                [this](const QString &text) { m_snacks << text; });
    }
    void cleanupTestCase() { m_daemon.reset(); }

    void init()
    {
        m_h = std::make_unique<DetailHarness>();
        m_h->configure(true, m_url, SeededDaemon::token());
        m_snacks.clear();
        setResourceDetailBackend(m_h->backend);
    }
    void cleanup()
    {
        setResourceDetailBackend({});
        m_h.reset();
    }

    void lightSwitchAndBrightness()
    {
        KESTRUNE_LOAD_WINDOW(w, pageWindow(QStringLiteral("light-living-lamp")));
        QQuickItem *power = tile(w, QStringLiteral("power"));
        QVERIFY(power);
        // The page synchronised from the daemon before it read the store.
        QCOMPARE(controllerOf(w)->name(), QStringLiteral("Floor lamp"));
        QVERIFY(controllerOf(w)->connected());
        QCOMPARE(stateOf(w)["on"], Json(false));

        w.click(inside(power, QStringLiteral("controlSwitch")));
        // The page reloads through a synchronisation: the new state arrives from the daemon.
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(w)["on"] == Json(true), 20000);
        QVERIFY(m_snacks.isEmpty() || !m_snacks.last().startsWith(QLatin1String("Update failed")));

        QQuickItem *brightness = tile(w, QStringLiteral("brightness"));
        QVERIFY(brightness);
        QQuickItem *slider = inside(brightness, QStringLiteral("sliderControl"));
        QVERIFY(slider);
        // A tap at a quarter of the track sets the value there; the release sends it.
        w.click(slider, QPointF(12 + (slider->width() - 24) * 0.25, slider->height() / 2));
        const int sent = qRound(slider->property("value").toDouble());
        QVERIFY2(sent > 15 && sent < 35, qPrintable(QString::number(sent)));
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(w)["brightness"] == Json(sent), 20000);
        QVERIFY(tile(w, QStringLiteral("brightness")));
        QCOMPARE(inside(tile(w, QStringLiteral("brightness")), QStringLiteral("sliderReadout"))
                     ->property("text")
                     .toString(),
                 QString::number(sent) + QStringLiteral("%"));
    }

    void plugEnumOption()
    {
        KESTRUNE_LOAD_WINDOW(w, pageWindow(QStringLiteral("switch-tv-plug")));
        QQuickItem *relay = tile(w, QStringLiteral("relay_status"));
        QVERIFY(relay);
        QQuickItem *dropDown = inside(relay, QStringLiteral("controlDropDown"));
        QCOMPARE(dropDown->property("selectedKey").toString(), QStringLiteral("memory"));
        // The read-only power draw shows its value with the unit.
        QCOMPARE(inside(tile(w, QStringLiteral("cur_power")), QStringLiteral("controlValue"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("38.20 W"));

        // From the keyboard, as every drop-down: Return opens the list on the current option,
        // Up moves to "Turn on", Return chooses it and the focus is back on the field.
        QPointer<QQuickItem> field = dropDown;
        field->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w.window(), Qt::Key_Return);
        QObject *menu = field->property("menu").value<QObject *>();
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(menu->property("currentRow").toInt(), 2);
        QTest::keyClick(w.window(), Qt::Key_Up);
        QTest::keyClick(w.window(), Qt::Key_Return);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(field);
        QTRY_COMPARE(w.window()->activeFocusItem(), field.data());
        // The controls are read again after the change: the daemon keeps the new option.
        QTRY_VERIFY_WITH_TIMEOUT(
            tile(w, QStringLiteral("relay_status")) &&
                inside(tile(w, QStringLiteral("relay_status")), QStringLiteral("controlDropDown"))
                        ->property("selectedKey")
                        .toString() == QLatin1String("on"),
            20000);
    }

    void functionRunsAndFailures()
    {
        KESTRUNE_LOAD_WINDOW(w, pageWindow(QStringLiteral("light-living-ceiling")));
        QVERIFY(tile(w, QStringLiteral("power")));
        QCOMPARE(stateOf(w)["on"], Json(true));
        w.click(w.find(QStringLiteral("function_light.off")));
        QTRY_VERIFY_WITH_TIMEOUT(m_snacks.contains(QStringLiteral("Turn off completed")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(w)["on"] == Json(false), 20000);

        // The offline kettle plug: the daemon reaches its provider but not the device.
        KESTRUNE_LOAD_WINDOW(k, pageWindow(QStringLiteral("switch-kettle-plug")));
        QVERIFY(tile(k, QStringLiteral("switch_1")));
        k.click(k.find(QStringLiteral("function_switch.on")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_snacks.contains(QStringLiteral("Action failed: Kettle plug is offline")), 20000);
        QTRY_VERIFY(controllerOf(k)->runningAction().isEmpty());
    }

    /// The nursery camera's expired Smart Life session: the stream error asks for a new
    /// sign-in; the QR sign-in with the user code the daemon knows links the account, and the
    /// stream is then handed out. A refused session id ends with the daemon's error.
    void tuyaReconnectRenewsCameraStreams()
    {
        auto executeStream = [this] {
            Json params = Json::object();
            params["type"] = "rtsp";
            return m_h->backend.executeAction(QStringLiteral("camera-nursery"),
                                              QStringLiteral("camera.stream"), params);
        };
        await(m_h->backend.sync(await(m_h->backend.loadConfig())));
        QString failure;
        try {
            await(executeStream());
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        QVERIFY2(cameraStreamErrorNeedsTuyaReauth(failure), qPrintable(failure));

        QStringList snacks;
        const auto hooksFor = [this, &snacks] {
            TuyaReauthHooks hooks = TuyaReauthHooks::fromContainer(m_h->container);
            hooks.pollInterval = std::chrono::milliseconds(50);
            hooks.showSnackBar = [&snacks](QString text, int) { snacks << text; };
            return hooks;
        };
        TuyaReauthHooks hooks = hooksFor();
        int prompts = 0;
        hooks.promptUserCode = [&prompts](QQuickItem *) {
            ++prompts;
            return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        };
        QQuickItem context;
        QVERIFY(await(reconnectTuyaViaQr(&context, hooks)));
        QCOMPARE(prompts, 0);
        QVERIFY(snacks.isEmpty());
        const Json reply = await(executeStream());
        QVERIFY(reply.contains("url"));

        // The view gone before the sign-in is made: false, and nothing said.
        auto gone = std::make_unique<QQuickItem>();
        QCoro::Task<bool> pending = reconnectTuyaViaQr(gone.get(), hooks);
        gone.reset();
        QVERIFY(!await(std::move(pending)));
        QVERIFY(snacks.isEmpty());

        // The view destroyed while the daemon keeps discovering (the QR modal already closed):
        // the wait ends, false and silent.
        QNetworkAccessManager network;
        QNetworkRequest script(QUrl(m_url + QStringLiteral("/__test/scripts/tuya-login")));
        script.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *scripted = network.post(
            script, QByteArray(R"({"steps":[{"pending":true,"message":"Discovering devices"}]})"));
        QTRY_VERIFY(scripted->isFinished());
        QCOMPARE(scripted->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        scripted->deleteLater();
        // The sign-in polls the daemon: the wait is under way once it has polled twice.
        const auto log = [&] {
            QNetworkReply *reply =
                network.get(QNetworkRequest(QUrl(m_url + QStringLiteral("/__test/requests"))));
            QSignalSpy done(reply, &QNetworkReply::finished);
            done.wait(5000);
            reply->deleteLater();
            return QJsonDocument::fromJson(reply->readAll()).object().value("requests").toArray();
        };
        const QJsonArray before = log();
        const int since = before.isEmpty() ? -1 : before.last().toObject().value("seq").toInt();
        const auto polls = [&] {
            int count = 0;
            for (const QJsonValue &request : log())
                count += request.toObject().value("seq").toInt() > since &&
                         request.toObject().value("path").toString().contains(
                             QLatin1String("/tuya/auth/login/"));
            return count;
        };
        auto view = std::make_unique<QQuickItem>();
        QCoro::Task<bool> waiting = reconnectTuyaViaQr(view.get(), hooks);
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= 2, 20000);
        QVERIFY(!waiting.isReady());
        view.reset();
        QVERIFY(!await(std::move(waiting), std::chrono::seconds(5)));
        QVERIFY(snacks.isEmpty());

        // A token the daemon refuses: the QR code is not handed out.
        m_h->configure(true, m_url, QStringLiteral("not-a-token"));
        QVERIFY(!await(reconnectTuyaViaQr(&context, hooksFor())));
        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks.first().startsWith(QStringLiteral("Tuya reconnect failed: ")),
                 qPrintable(snacks.first()));
    }

    /// The re-login from a camera view as the operator meets it, the daemon scripting each
    /// sign-in: the QR modal, the user-code prompt when the daemon knows no code, and the end
    /// each path reaches.
    void tuyaReconnectPaths_data()
    {
        QTest::addColumn<QByteArray>("steps");
        // What the operator types in the user-code prompt; none when the daemon knows a code,
        // "<cancel>" for Cancel.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancelQr");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("snack");
        const QString retry = QStringLiteral("Tuya reconnect did not complete. Try again.");
        QTest::newRow("discovering, then success")
            << QByteArray("null") << QString() << false << true << QString();
        QTest::newRow("stream check skipped")
            << QByteArray(R"([{"success":true,"stream":"skipped"}])") << QString() << false << true
            << QString();
        QTest::newRow("stream check still failing")
            << QByteArray(R"([{"success":true,"stream":"expired"}])") << QString() << false << false
            << retry;
        QTest::newRow("Cancel in the QR modal")
            << QByteArray(R"([{"pending":true}])") << QString() << true << false << retry;
        QTest::newRow("login refused while polling")
            << QByteArray(R"([{"pending":true},{"error":"QR code expired","after_polls":1}])")
            << QString() << false << false
            << QStringLiteral("Tuya reconnect failed: QR code expired");
        QTest::newRow("user code typed")
            << QByteArray("null") << QStringLiteral("  eu-77  ") << false << true << QString();
        QTest::newRow("user code prompt cancelled")
            << QByteArray("null") << QStringLiteral("<cancel>") << false << false << QString();
        QTest::newRow("user code left blank")
            << QByteArray("null") << QStringLiteral("   ") << false << false << QString();
    }
    void tuyaReconnectPaths()
    {
        QFETCH(QByteArray, steps);
        QFETCH(QString, typed);
        QFETCH(bool, cancelQr);
        QFETCH(bool, result);
        QFETCH(QString, snack);
        QCOMPARE(post(QStringLiteral("/__test/scripts/tuya-login"),
                      QByteArray(R"({"steps":)") + steps + '}'),
                 200);
        if (!typed.isEmpty()) {
            // A daemon without a link knows no user code.
            QCOMPARE(post(QStringLiteral("/api/v1/tuya/auth/disconnect"), "{}"), 200);
            QVERIFY(!tuyaStatus().contains(QStringLiteral("user_code")));
        }

        KESTRUNE_LOAD_WINDOW(w, viewWindow);
        TuyaReauthHooks hooks = TuyaReauthHooks::fromContainer(m_h->container);
        hooks.pollInterval = std::chrono::milliseconds(50);
        QStringList snacks;
        hooks.showSnackBar = [&snacks](QString text, int) { snacks << text; };
        QList<QPointer<QrScanModalHandle>> modals;
        hooks.showQrModal = [&modals](QQuickItem *context, QString payload, QString instruction) {
            QrScanModalHandle *modal = QrScanModalHandle::show(context, payload, instruction);
            modals << modal;
            return modal;
        };
        QCoro::Task<bool> reconnect = reconnectTuyaViaQr(w.find(QStringLiteral("view")), hooks);

        if (!typed.isEmpty()) {
            // Typed once the field has the focus, as the operator would.
            const auto fieldHasFocus = [&w] {
                QQuickItem *field = w.find(QStringLiteral("tuyaUserCodeField"));
                QQuickItem *focused = w.window()->activeFocusItem();
                return field && focused && (field == focused || field->isAncestorOf(focused));
            };
            QTRY_VERIFY(fieldHasFocus());
            if (typed == QLatin1String("<cancel>")) {
                w.click(w.find(QStringLiteral("tuyaUserCodeCancel")));
            } else {
                w.type(typed);
                w.click(w.find(QStringLiteral("tuyaUserCodeContinue")));
            }
        }
        if (cancelQr) {
            QTRY_VERIFY(!modals.isEmpty() && modals.first() && modals.first()->isOpen());
            QTRY_VERIFY(w.find(QStringLiteral("cancelButton")) &&
                        w.find(QStringLiteral("cancelButton"))->isVisible());
            w.click(w.find(QStringLiteral("cancelButton")));
        }
        QCOMPARE(await(std::move(reconnect), std::chrono::seconds(30)), result);
        QCOMPARE(snacks, snack.isEmpty() ? QStringList() : QStringList{snack});

        const bool signedIn =
            typed.isEmpty() || (typed != QLatin1String("<cancel>") && !typed.trimmed().isEmpty());
        // A QR code only for a user code, and never left open.
        QCOMPARE(modals.size(), signedIn ? 1 : 0);
        for (const QPointer<QrScanModalHandle> &modal : modals)
            QTRY_VERIFY(!modal || !modal->isOpen());
        if (!typed.isEmpty() && signedIn)
            QCOMPARE(tuyaStatus().value(QStringLiteral("user_code")).toString(), typed.trimmed());
    }
};

KESTRUNE_TEST(ResourceDetailDaemonTest)
#include "tst_resource_detail_daemon.moc"
