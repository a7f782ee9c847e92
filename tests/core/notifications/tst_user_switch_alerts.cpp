/*
 * Checks that an alert for the first user is neither shown nor stored once a second user has taken
 * over the session. A local WebSocket server plays the daemon and tells users apart by the
 * Authorization header each socket opened with, while a fake notification server records what the
 * desktop service shows. A gate holds the second user's pull, so the test can look at the moment
 * between the switch and the opening of the new stream. Alerts are sent before and after the gate
 * opens, and the recorded calls and the alert repository are checked last.
 */
#include "../session/session_fixture.h"

#include "call_gate.h"
#include "fake_notification_server.h"
#include "test_main.h"

#include "core/repositories/alert_repository.h"
#include "core/runtime/runtime_websocket_client.h"
#include "core/services/desktop_notification_service.h"

#include <QDBusConnection>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::test;

namespace {

/// The daemon's event stream: keeps every socket with the bearer token it opened with.
class EventSockets
{
public:
    EventSockets()
        : m_server(QStringLiteral("test daemon"), QWebSocketServer::NonSecureMode)
    {
        // One signal may stand for several waiting connections, so the loop drains the queue until
        // it gets null. The server owns the sockets, hence the guarded pointers, which turn null
        // when a socket is deleted.
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection())
                m_sockets.append(socket);
        });
        // Port 0 lets the system pick a free port; url() reads it back, so it is of use only after
        // this call.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    /// The open sockets of the user whose token this is.
    QList<QWebSocket *> openFor(const QString &token) const
    {
        QList<QWebSocket *> open;
        // Entries are never taken out of the list, so closed and deleted sockets have to be passed
        // over here.
        for (const QPointer<QWebSocket> &socket : m_sockets) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState &&
                socket->request().rawHeader("Authorization") == "Bearer " + token.toUtf8())
                open << socket;
        }
        return open;
    }

    // The title goes into the JSON text as it is, so it must hold no double quote or backslash.
    // With no open socket for the token nothing is sent.
    void sendAlert(const QString &token, const QString &title) const
    {
        const QString message =
            QStringLiteral(
                R"({"type":"alert.raised","data":{"title":"%1","context_id":"personal"}})")
                .arg(title);
        for (QWebSocket *socket : openFor(token))
            socket->sendTextMessage(message);
    }

private:
    QWebSocketServer m_server;
    QList<QPointer<QWebSocket>> m_sockets;
};

} // namespace

/// A signed-in user adds another, who is signed in in their place while the new account's
/// first pull still runs.
class UserSwitchAlertsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus: run under dbus-run-session");
    }

    void creatorsAlertsStayOutOfTheNewUsersSession()
    {
        FakeNotificationServer notifications;
        QVERIFY(notifications.start());
        EventSockets daemon;
        SessionFixture f;
        f.server.setDefault("GET", QStringLiteral("/api/v1/auth/me"),
                            FakeReply::json(Json{{"id", "x"}}));
        f.seedAccount(QStringLiteral("a1"), QStringLiteral("ann"), QStringLiteral("tok-ann"), false,
                      QStringLiteral("pw"));
        f.stamp(QStringLiteral("a1"), DateTime::nowUtc());
        f.server.enqueue(
            "POST", QStringLiteral("/api/v1/auth/register"),
            FakeReply::json(
                Json{{"user", {{"id", "b2"}, {"username", "bea"}, {"display_name", "Bea"}}}}));

        // A pull ends by opening the event stream with the user's token; Bea's pull waits.
        CallGate beasPull;
        const QString url = daemon.url();
        f.sync = [&f, &beasPull, url](QString userId) -> QCoro::Task<> {
            // The inner lambda captures nothing and takes what it needs as parameters, because a
            // coroutine keeps copies of its parameters in its frame, while captures live in the
            // lambda object and could be gone after a suspension.
            return [](SessionFixture *f, CallGate *gate, QString url,
                      QString userId) -> QCoro::Task<> {
                if (userId == u"b2")
                    co_await gate->wait();
                const std::optional<QString> token =
                    co_await f->credentials->readRuntimeToken(userId);
                auto socket = f->container->read(runtimeWebSocketClientProvider);
                const RuntimeConfig config{true, url, token};
                co_await socket->connect(config);
            }(&f, &beasPull, url, userId);
        };

        f.start();
        await(f.session()->ready());
        QCOMPARE(f.activeUserId(), QStringLiteral("a1"));
        auto service = f.container->read(desktopNotificationServiceProvider);
        QTRY_VERIFY(service->isInitialized());
        // Ann's stream has to be seen open first, or the later check that it has closed would pass
        // without proving anything.
        QTRY_COMPARE(daemon.openFor(QStringLiteral("tok-ann")).size(), 1);

        // The task is kept and awaited only after the gate is released, so that the state in
        // between can be checked.
        QCoro::Task<LocalUserAccount> adding =
            f.session()->createAccount(QStringLiteral("Bea"), false, QStringLiteral("pw2"),
                                       std::nullopt, QStringLiteral("bea"));
        QTRY_COMPARE(f.activeUserId(), QStringLiteral("b2"));
        // Ann's stream closes with her session, before Bea's pull has ended.
        QTRY_VERIFY(daemon.openFor(QStringLiteral("tok-ann")).isEmpty());
        // The gate is still shut, so the closing of Ann's stream did not depend on Bea's pull.
        QVERIFY(!beasPull.open);
        daemon.sendAlert(QStringLiteral("tok-ann"), QStringLiteral("Ann's alert"));

        beasPull.release();
        await(std::move(adding));
        const QString beasToken =
            f.storage->contents().value(UserCredentialStore::runtimeTokenKey(QStringLiteral("b2")));
        QTRY_COMPARE(daemon.openFor(beasToken).size(), 1);
        // An absence cannot be waited for, so Bea's alert serves as a marker: once it is the last
        // recorded call, the list can be searched for Ann's.
        daemon.sendAlert(beasToken, QStringLiteral("Bea's alert"));
        QTRY_VERIFY(!notifications.calls.isEmpty() &&
                    notifications.calls.last().summary == u"Bea's alert");
        for (const FakeNotificationServer::Call &call : std::as_const(notifications.calls))
            QVERIFY2(call.summary != u"Ann's alert", "Ann's alert was shown to Bea");
        // Nor did it reach Bea's store, which the bell counts.
        const QList<AlertModel> stored =
            await(f.container->read(alertRepositoryProvider)->getAll());
        // An empty list also means that Bea's own alert, shown just before, added no row.
        QVERIFY(stored.isEmpty());
    }
};

KESTRUNE_TEST(UserSwitchAlertsTest)
#include "tst_user_switch_alerts.moc"
