#include "await.h"
#include "core/common/async.h"
#include "core/container/container.h"
#include "core/events/app_event_bus.h"
#include "core/events/app_event_bus_provider.h"
#include "core/runtime/event_socket_worker.h"
#include "core/runtime/runtime_websocket_client.h"
#include "flooding_event_server.h"
#include "stderr_capture.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

Q_DECLARE_METATYPE(kestrune::RuntimeConfig)

using namespace kestrune;
using kestrune::test::await;

namespace {

/// A daemon stand-in: accepts event sockets on 127.0.0.1 and keeps them.
class EventServer
{
public:
    explicit EventServer(quint16 port = 0)
        : m_server(QStringLiteral("test daemon"), QWebSocketServer::NonSecureMode)
    {
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                sockets.append(socket);
                // Sent at once, so that it may come with the handshake's reply.
                if (!greeting.isEmpty())
                    socket->sendTextMessage(greeting);
            }
        });
        listening = m_server.listen(QHostAddress::LocalHost, port);
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    bool isConnected(int index) const
    {
        return index < sockets.size() && sockets[index] &&
               sockets[index]->state() == QAbstractSocket::ConnectedState;
    }

    /// Opens a socket of the test's own and waits until the server has accepted it: a
    /// connection begun earlier has been accepted by then. The server's sockets other than
    /// the probe's.
    QList<QPointer<QWebSocket>> othersOnceAProbeIsIn()
    {
        QWebSocket probe;
        probe.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/probe").arg(port())));
        const auto isProbe = [](const QPointer<QWebSocket> &s) {
            return s && s->requestUrl().path() == QLatin1String("/probe");
        };
        if (!QTest::qWaitFor([&] { return std::ranges::any_of(sockets, isProbe); }))
            return {nullptr, nullptr, nullptr}; // fails every check on the count
        QList<QPointer<QWebSocket>> others = sockets;
        others.removeIf(isProbe);
        return others;
    }

    bool listening = false;
    QList<QPointer<QWebSocket>> sockets;
    QString greeting;

private:
    QWebSocketServer m_server;
};

/// Accepts TCP connections and never answers: a handshake that stays pending.
class SilentServer
{
public:
    SilentServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                sockets.append(socket);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    QList<QPointer<QTcpSocket>> sockets;

private:
    QTcpServer m_server;
};

/// A port nothing listens on: connections to it are refused at once.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

RuntimeConfig configFor(const QString &url, const QString &token = QStringLiteral("tok"))
{
    return RuntimeConfig{true, url, token};
}

/// The client under test with a millisecond delay unit; records the delays it asks for.
struct Fixture
{
    std::shared_ptr<AppEventBus> bus = std::make_shared<AppEventBus>();
    std::shared_ptr<QList<int>> delays = std::make_shared<QList<int>>();
    std::shared_ptr<RuntimeWebSocketClient> client;
    QList<AppEvent> events;
    AppEventSubscription subscription;

    explicit Fixture(int unitMs = 1, std::chrono::milliseconds handshakeTimeout =
                                         RuntimeWebSocketClient::defaultHandshakeTimeout)
    {
        auto log = delays;
        client = std::make_shared<RuntimeWebSocketClient>(
            bus,
            [log, unitMs](int seconds) {
                log->append(seconds);
                return std::chrono::milliseconds(seconds * unitMs);
            },
            handshakeTimeout);
        subscription = bus->subscribe([this](const AppEvent &e) { events.append(e); });
    }
    ~Fixture() { await(client->disconnect()); }
};

} // namespace

class TestRuntimeWebSocketClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uri_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https with path, query and user")
            << "https://user:pw@daemon.test:8443/base/path?x=1#top"
            << "wss://user:pw@daemon.test:8443/api/v1/ws/events";
        QTest::newRow("http") << "http://127.0.0.1:7420"
                              << "ws://127.0.0.1:7420/api/v1/ws/events";
        QTest::newRow("upper-case https, default port") << "HTTPS://Daemon.test/"
                                                        << "wss://daemon.test/api/v1/ws/events";
        QTest::newRow("surrounding blanks") << "  http://127.0.0.1:7420/ "
                                            << "ws://127.0.0.1:7420/api/v1/ws/events";
        QTest::newRow("other scheme") << "ftp://daemon.test"
                                      << "ws://daemon.test/api/v1/ws/events";
    }
    void uri()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(buildRuntimeWebSocketUri(configFor(url)).toString(), expected);
    }

    void sendsBearerTokenUntrimmed_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("plain") << "abc.def";
        // HTTP drops blanks at the end of a header value, so only inner ones can show.
        QTest::newRow("leading blank kept") << " padded token";
    }
    void sendsBearerTokenUntrimmed()
    {
        QFETCH(QString, token);
        EventServer server;
        QVERIFY(server.listening);
        Fixture f;
        await(f.client->connect(configFor(server.url() + "/ignored?q=1", token)));
        QVERIFY(f.client->isOpen());
        QTRY_COMPARE(server.sockets.size(), 1);
        const QNetworkRequest request = server.sockets[0]->request();
        QCOMPARE(request.url().path(), QStringLiteral("/api/v1/ws/events"));
        QVERIFY(!request.url().hasQuery());
        QCOMPARE(request.rawHeader("Authorization"), "Bearer " + token.toUtf8());
        QVERIFY(f.delays->isEmpty());
    }

    void tokenThatWouldBreakTheHeaderIsNotSent()
    {
        EventServer server;
        Fixture f(1000);
        await(f.client->connect(configFor(server.url(), "abc\r\nX-Injected: 1")));
        QVERIFY(!f.client->isOpen());
        // Counted as a failed attempt; nothing reached the server.
        QCOMPARE(*f.delays, QList<int>{1});
        QVERIFY(server.othersOnceAProbeIsIn().isEmpty());
    }

    void textMessagesBecomeBusEvents()
    {
        EventServer server;
        Fixture f;
        await(f.client->connect(configFor(server.url())));
        QTRY_COMPARE(server.sockets.size(), 1);
        QWebSocket *peer = server.sockets[0];

        peer->sendTextMessage(R"({"type":"alert.raised","data":{"id":"a1","level":"high"}})");
        peer->sendTextMessage(R"({"type":"resource.updated","id":"r1"})");
        peer->sendBinaryMessage(R"({"type":"binary"})");
        peer->sendTextMessage("[1,2]");
        peer->sendTextMessage("not json");
        peer->sendTextMessage("\"text\"");
        peer->sendTextMessage(R"({"type":"alert.raised","data":5})");
        // Null data is data that is not an object: no alert, as for the number.
        peer->sendTextMessage(R"({"type":"alert.raised","id":"a3","data":null})");
        peer->sendTextMessage(R"({"type":"alert.raised","id":"a2"})");
        peer->sendTextMessage(R"({"type":"end"})");

        const auto isEnd = [&] {
            return !f.events.isEmpty() && f.events.last().data.value("type", "") == "end";
        };
        QTRY_VERIFY(isEnd());
        const QList<AppEvent> expected{
            {AppEventType::resourceUpdated,
             Json::parse(R"({"type":"alert.raised","data":{"id":"a1","level":"high"}})")},
            {AppEventType::alertRaised, Json::parse(R"({"id":"a1","level":"high"})")},
            {AppEventType::resourceUpdated,
             Json::parse(R"({"type":"resource.updated","id":"r1"})")},
            {AppEventType::resourceUpdated, Json::parse(R"({"type":"alert.raised","data":5})")},
            {AppEventType::resourceUpdated,
             Json::parse(R"({"type":"alert.raised","id":"a3","data":null})")},
            {AppEventType::resourceUpdated, Json::parse(R"({"type":"alert.raised","id":"a2"})")},
            {AppEventType::alertRaised, Json::parse(R"({"type":"alert.raised","id":"a2"})")},
            {AppEventType::resourceUpdated, Json::parse(R"({"type":"end"})")},
        };
        QCOMPARE(f.events.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(int(f.events[i].type), int(expected[i].type));
            QCOMPARE(json::compact(f.events[i].data), json::compact(expected[i].data));
        }
        // Bad messages did not cost the connection.
        QVERIFY(f.client->isOpen());
        QVERIFY(server.isConnected(0));
        QVERIFY(f.delays->isEmpty());
    }

    // A burst far larger than one batch: every message published once, in order, on this
    // thread, the first even when it came with the handshake's reply.
    void burstIsPublishedWholeAndInOrder()
    {
        constexpr int count = 3 * RuntimeWebSocketClient::eventsPerBatch + 7;
        EventServer server;
        server.greeting = QStringLiteral(R"({"type":"hello"})");
        Fixture f;
        QThread *const uiThread = QThread::currentThread();
        bool onUiThread = true;
        auto watch = f.bus->subscribe([&](const AppEvent &) {
            onUiThread = onUiThread && QThread::currentThread() == uiThread;
        });
        await(f.client->connect(configFor(server.url())));
        QTRY_COMPARE(server.sockets.size(), 1);
        for (int n = 0; n < count; ++n) {
            server.sockets[0]->sendTextMessage(
                n % 10 == 3 ? QStringLiteral(R"({"type":"alert.raised","data":{"n":%1}})").arg(n)
                            : QStringLiteral(R"({"type":"state","n":%1})").arg(n));
        }
        server.sockets[0]->sendTextMessage(R"({"type":"end"})");
        const auto isEnd = [&] {
            return !f.events.isEmpty() && f.events.last().data.value("type", "") == "end";
        };
        QTRY_VERIFY_WITH_TIMEOUT(isEnd(), 60000);

        QCOMPARE(json::compact(f.events.first().data), QStringLiteral(R"({"type":"hello"})"));
        int n = 0;
        for (qsizetype i = 1; i + 1 < f.events.size(); ++i, ++n) {
            const AppEvent &event = f.events[i];
            QCOMPARE(int(event.type), int(AppEventType::resourceUpdated));
            if (n % 10 == 3) {
                QCOMPARE(event.data.at("data").at("n").get<int>(), n);
                ++i;
                QCOMPARE(int(f.events[i].type), int(AppEventType::alertRaised));
                QCOMPARE(json::compact(f.events[i].data), QStringLiteral(R"({"n":%1})").arg(n));
            } else {
                QCOMPARE(event.data.at("n").get<int>(), n);
            }
        }
        QCOMPARE(n, count);
        QVERIFY(onUiThread);
    }

    void floodBeyondTheInboxIsDroppedAndReported_data()
    {
        using Inbox = detail::EventInbox;
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("type");
        QTest::newRow("more messages than it holds")
            << 60 << int(Inbox::maxMessages) + 300 << int(Inbox::maxMessages) << "flood";
        QTest::newRow("more characters than it holds")
            << int(Inbox::maxCharacters / 8) << 11 << 8 << "flood";
        QTest::newRow("a message longer than it holds")
            << int(Inbox::maxCharacters) + 1 << 2 << 0 << "unread, too long";
    }

    // The daemon sends while the console's thread is busy: the inbox keeps the first messages
    // up to its bounds, drops the rest, says so once caught up and takes messages again.
    void floodBeyondTheInboxIsDroppedAndReported()
    {
        QFETCH(int, length);
        QFETCH(int, count);
        QFETCH(int, held);
        QFETCH(QString, type);
        test::FloodingEventServer server;
        QVERIFY(server.isListening());
        test::StderrCapture log;
        Fixture f;
        int reports = 0;
        f.client->setOnEventsDropped([&] { ++reports; });
        await(f.client->connect(configFor(server.url())));
        QTRY_VERIFY(server.hasClient());

        QStringList flood;
        for (int n = 0; n < count; ++n) {
            const QString head = QStringLiteral("{\"type\":\"flood\",\"n\":%1,\"pad\":\"").arg(n);
            flood << head + QString(std::max(0, length - int(head.size()) - 2), u'x') +
                         QStringLiteral("\"}");
        }
        const std::size_t dropped = std::size_t(count - held);
        server.send(flood);
        flood.clear();
        // This thread publishes nothing while it waits here.
        QElapsedTimer waited;
        waited.start();
        while (f.client->droppedMessages() < dropped && waited.elapsed() < 120000)
            QThread::msleep(1);
        QCOMPARE(f.client->droppedMessages(), dropped);

        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 60000);
        // The bus delivers on a later turn of the event loop than the report.
        QTRY_COMPARE(int(f.events.size()), held);
        for (int n = 0; n < held; ++n)
            QCOMPARE(f.events[n].data.at("n").get<int>(), n);
        const QString text = log.text();
        QVERIFY2(
            text.contains(QStringLiteral("dropped %1 messages").arg(dropped)) &&
                text.contains(QStringLiteral(": %1 %2. A pull fetches").arg(type).arg(dropped)),
            qPrintable(text.right(600)));

        // Caught up: the next message is held and published again.
        server.send({QStringLiteral(R"({"type":"after"})")});
        QTRY_VERIFY(!f.events.isEmpty() && f.events.last().data.value("type", "") == "after");
        QCOMPARE(int(f.events.size()), held + 1);
        QCOMPARE(reports, 1);
        QVERIFY(f.client->isOpen());
    }

    // Sign-out while a burst of the old session waits to be published: what was not handed to
    // the bus by then never reaches it, and the next session's events follow.
    void signOutDropsTheOldSessionsQueue()
    {
        EventServer oldDaemon;
        Fixture f;
        bool signedOut = false;
        auto signOut = f.bus->subscribe([&](const AppEvent &) {
            if (!std::exchange(signedOut, true))
                detach(f.client->disconnect());
        });
        await(f.client->connect(configFor(oldDaemon.url())));
        QTRY_COMPARE(oldDaemon.sockets.size(), 1);
        for (int n = 0; n < 3 * RuntimeWebSocketClient::eventsPerBatch; ++n)
            oldDaemon.sockets[0]->sendTextMessage(
                QStringLiteral(R"({"type":"old","n":%1})").arg(n));
        oldDaemon.sockets[0]->sendTextMessage(R"({"type":"end"})");
        oldDaemon.sockets[0]->flush();
        QTRY_VERIFY(signedOut);
        QVERIFY(!f.client->isOpen());

        EventServer newDaemon;
        newDaemon.greeting = QStringLiteral(R"({"type":"new"})");
        await(f.client->connect(configFor(newDaemon.url())));
        QTRY_VERIFY(!f.events.isEmpty() && f.events.last().data.value("type", "") == "new");
        // Of the old session, at most the batch handed over before the sign-out, in order.
        const qsizetype old = f.events.size() - 1;
        QVERIFY2(old >= 1 && old <= RuntimeWebSocketClient::eventsPerBatch,
                 QByteArray::number(old));
        for (qsizetype i = 0; i < old; ++i)
            QCOMPARE(f.events[i].data.value("n", -1), int(i));
    }

    void reconnectsOnScheduleAndResetsAfterOpen()
    {
        const quint16 port = closedPort();
        Fixture f;
        const RuntimeConfig config = configFor(QStringLiteral("http://127.0.0.1:%1").arg(port));
        // The first attempt runs at once and fails without an error.
        await(f.client->connect(config));
        QCOMPARE(*f.delays, QList<int>{1});
        QTRY_VERIFY(f.delays->size() >= 8);
        QCOMPARE(f.delays->mid(0, 8), (QList<int>{1, 2, 4, 8, 16, 30, 30, 30}));

        // The daemon comes up: the next retry opens and the count starts again.
        EventServer server(port);
        QVERIFY(server.listening);
        QTRY_VERIFY(f.client->isOpen());
        QCOMPARE(f.client->reconnectAttempt(), 0);
        const qsizetype before = f.delays->size();

        server.sockets[0]->close();
        QTRY_VERIFY(f.delays->size() > before);
        QCOMPARE(f.delays->at(before), 1);
        QTRY_COMPARE(server.sockets.size(), 2);
        QTRY_VERIFY(f.client->isOpen());
        QCOMPARE(f.client->reconnectAttempt(), 0);
    }

    void connectStartsTheScheduleAgain()
    {
        const quint16 port = closedPort();
        Fixture f;
        const RuntimeConfig config = configFor(QStringLiteral("http://127.0.0.1:%1").arg(port));
        await(f.client->connect(config));
        QTRY_VERIFY(f.delays->size() >= 4);
        f.delays->clear();
        await(f.client->connect(config));
        QCOMPARE(f.delays->value(0), 1);
    }

    void disconnectCancelsPendingReconnect()
    {
        const quint16 port = closedPort();
        Fixture f(20);
        await(f.client->connect(configFor(QStringLiteral("http://127.0.0.1:%1").arg(port))));
        QCOMPARE(*f.delays, QList<int>{1});
        // A second client that failed just after it reconnects on the same schedule: once the
        // daemon hears it, a timer of the first that survived would have fired too.
        Fixture witness(20);
        await(witness.client->connect(configFor(QStringLiteral("http://127.0.0.1:%1").arg(port))));
        await(f.client->disconnect());
        // Had the timer survived, the daemon would see a connection and the schedule go on.
        EventServer server(port);
        QVERIFY(server.listening);
        QTRY_COMPARE(server.sockets.size(), 1);
        QCOMPARE(*f.delays, QList<int>{1});
        QCOMPARE(server.sockets.size(), 1);
    }

    void disconnectClosesOpenSocketForGood()
    {
        EventServer server;
        Fixture f;
        await(f.client->connect(configFor(server.url())));
        QTRY_COMPARE(server.sockets.size(), 1);
        await(f.client->disconnect());
        QVERIFY(!f.client->isOpen());
        QTRY_VERIFY(!server.isConnected(0));
        // Every reconnect goes through the delays asked for.
        QVERIFY(f.delays->isEmpty());
        QCOMPARE(server.othersOnceAProbeIsIn().size(), 1);
    }

    void supersededHandshakeClosesItsSocket_data()
    {
        QTest::addColumn<bool>("reconnectElsewhere");
        QTest::newRow("newer connect") << true;
        QTest::newRow("disconnect") << false;
    }
    void supersededHandshakeClosesItsSocket()
    {
        QFETCH(bool, reconnectElsewhere);
        SilentServer stalled;
        EventServer server;
        Fixture f;

        auto first = f.client->connect(configFor(stalled.url()));
        QTRY_COMPARE(stalled.sockets.size(), 1);
        if (reconnectElsewhere)
            await(f.client->connect(configFor(server.url())));
        else
            await(f.client->disconnect());
        await(std::move(first));

        QTRY_VERIFY(!stalled.sockets[0] ||
                    stalled.sockets[0]->state() == QAbstractSocket::UnconnectedState);
        // The abandoned attempt scheduled nothing (every reconnect goes through the delays
        // asked for) and left the newer socket alone.
        QVERIFY(f.delays->isEmpty());
        QCOMPARE(stalled.sockets.size(), 1);
        if (reconnectElsewhere) {
            QCOMPARE(server.sockets.size(), 1);
            QVERIFY(server.isConnected(0));
            QVERIFY(f.client->isOpen());
        } else {
            QVERIFY(server.sockets.isEmpty());
            QVERIFY(!f.client->isOpen());
        }
    }

    // A peer that accepts the connection and never answers the upgrade: the attempt fails
    // at the deadline and the reconnect schedule goes on, so a later connect is not stuck.
    void silentHandshakeFailsAtTheDeadline()
    {
        SilentServer stalled;
        Fixture f(50, std::chrono::milliseconds(300));
        await(f.client->connect(configFor(stalled.url())));
        QCOMPARE(*f.delays, QList<int>{1});
        QVERIFY(!f.client->isOpen());
        QTRY_VERIFY(!stalled.sockets[0] ||
                    stalled.sockets[0]->state() == QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(stalled.sockets.size(), 2);
        QTRY_VERIFY(f.delays->size() >= 2);
        QCOMPARE(f.delays->at(1), 2);

        EventServer server;
        await(f.client->connect(configFor(server.url())));
        QVERIFY(f.client->isOpen());
    }

    void incompleteConfigurationChangesNothing_data()
    {
        QTest::addColumn<RuntimeConfig>("config");
        QTest::newRow("disabled") << RuntimeConfig{false, "http://127.0.0.1:1", "tok"};
        QTest::newRow("blank token") << RuntimeConfig{true, "http://127.0.0.1:1", "  "};
        QTest::newRow("no token") << RuntimeConfig{true, "http://127.0.0.1:1", std::nullopt};
        QTest::newRow("blank url") << RuntimeConfig{true, " ", "tok"};
    }
    void incompleteConfigurationChangesNothing()
    {
        QFETCH(RuntimeConfig, config);
        EventServer server;
        Fixture f;
        await(f.client->connect(configFor(server.url())));
        QTRY_COMPARE(server.sockets.size(), 1);

        await(f.client->connect(config));
        QVERIFY(f.client->isOpen());
        QVERIFY(server.isConnected(0));

        // The stored configuration is still the first one: a drop reconnects to it.
        server.sockets[0]->close();
        QTRY_COMPARE(server.sockets.size(), 2);
        QTRY_VERIFY(f.client->isOpen());
    }

    void incompleteConfigurationDoesNotArmDisconnectedClient()
    {
        Fixture f;
        await(f.client->connect(RuntimeConfig{true, "http://127.0.0.1:1", std::nullopt}));
        QVERIFY(!f.client->isOpen());
        QVERIFY(f.delays->isEmpty());
    }

    void containerEntryClosesSocketWhenDisposed()
    {
        EventServer server;
        std::shared_ptr<AppEventBus> bus;
        {
            Container container;
            auto client = container.read(runtimeWebSocketClientProvider);
            bus = container.read(appEventBusProvider);
            QCOMPARE(client->reconnectAttempt(), 0);
            QVERIFY(!client->isOpen());
            QList<AppEvent> events;
            auto sub = bus->subscribe([&](const AppEvent &e) { events.append(e); });
            await(client->connect(configFor(server.url())));
            QTRY_COMPARE(server.sockets.size(), 1);
            server.sockets[0]->sendTextMessage(R"({"type":"x"})");
            QTRY_COMPARE(events.size(), 1);
        }
        QTRY_VERIFY(!server.isConnected(0));
        QVERIFY(bus->isDisposed());
        QCOMPARE(server.othersOnceAProbeIsIn().size(), 1);
    }
};

KESTRUNE_TEST(TestRuntimeWebSocketClient)
#include "tst_runtime_websocket_client.moc"
