#include "await.h"
#include "connection_fakes.h"
#include "core/auth/kiosk_mode.h"
#include "core/auth/user_credential_store.h"
#include "core/common/errors.h"
#include "core/connectors/action_queue_service.h"
#include "core/runtime/connection_mode_store.h"
#include "core/runtime/event_socket_worker.h"
#include "core/runtime/runtime_answers.h"
#include "core/runtime/runtime_api_client.h"
#include "core/runtime/runtime_websocket_client.h"
#include "fake_http_server.h"
#include "flooding_event_server.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocketServer>

using namespace kestrune;
using test::await;
using Status = RuntimeConnectionStatus;

namespace {

const QString tokenMissing =
    QStringLiteral("Runtime auth token is missing. Sign out and sign in again.");

/// A port on 127.0.0.1 with nothing listening.
QString deadUrl()
{
    auto server = std::make_unique<test::FakeHttpServer>();
    const QString url = server->baseUrl().toString();
    server.reset();
    return url;
}

} // namespace

class TestRuntimeConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void syncsRunOneAtATime()
    {
        test::ConnectionHarness h;
        test::FakeHttpServer server;
        const RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("t")};
        auto gate = std::make_shared<test::Gate>();
        h.connected->gate = gate;
        auto notifier = h.notifier();

        SharedTask<void> first(notifier->sync(config));
        SharedTask<void> second(notifier->sync(config));
        // The log below shows whether the second began before the first ended.
        QTRY_COMPARE(h.connected->syncs, 1);
        QCOMPARE(notifier->state(), (RuntimeConnectionState{Status::connecting}));

        gate->open();
        await(first.result());
        await(second.result());
        QCOMPARE(*h.log, (QStringList{"connected:sync", "connected:synced", "connected:sync",
                                      "connected:synced"}));
        const RuntimeConnectionState state = notifier->state();
        QCOMPARE(state.status, Status::connected);
        QCOMPARE(state.message, QStringLiteral("Synced 1 providers, 2 resources"));
        QCOMPARE(state.version, QStringLiteral("9.9.9"));
        QVERIFY(state.lastSync && state.lastSync->isUtc());

        // The slot is free again.
        await(notifier->sync(config));
        QCOMPARE(h.connected->syncs, 3);
    }

    void aPullThatOutlivesItsUserOpensNoEventStream()
    {
        // The user changed while the pull ran: its end must not open the event stream with the
        // previous user's token in the next user's session.
        test::ConnectionHarness h;
        QWebSocketServer events(QStringLiteral("daemon"), QWebSocketServer::NonSecureMode);
        QVERIFY(events.listen(QHostAddress::LocalHost, 0));
        const RuntimeConfig config{true,
                                   QStringLiteral("http://127.0.0.1:%1").arg(events.serverPort()),
                                   QStringLiteral("t-u1")};
        auto gate = std::make_shared<test::Gate>();
        h.connected->gate = gate;
        auto notifier = h.notifier();
        auto socket = h.container.read(runtimeWebSocketClientProvider);

        SharedTask<void> pull(notifier->sync(config));
        QTRY_COMPARE(h.connected->syncs, 1);
        h.container.notifier(activeUserIdProvider)->set(QStringLiteral("u2"));
        gate->open();
        await(pull.result());
        QVERIFY(!socket->isOpen());

        // The same user's pull opens it.
        h.connected->gate.reset();
        await(notifier->sync(config));
        QVERIFY(socket->isOpen());
        await(socket->disconnect());
    }

    // A pull stopped at its bound with events still waiting is followed at once by the next,
    // until none wait, without taking the connection back to "connecting".
    void eventsStillWaitingAreFetchedAtOnce()
    {
        test::ConnectionHarness h;
        test::FakeHttpServer server;
        const RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("t")};
        h.connected->waitingSyncs = 3;
        auto notifier = h.notifier();
        QList<Status> seen;
        const int listener = notifier->addStateListener([&] { seen << notifier->state().status; });
        const auto stopListening = qScopeGuard([&] { notifier->removeStateListener(listener); });

        await(notifier->sync(config));
        QCOMPARE(notifier->state().status, Status::connected);
        QTRY_COMPARE(h.connected->syncs, 4);
        QCOMPARE(seen, (QList<Status>{Status::connecting, Status::connected}));
        // The slot is free again.
        await(notifier->sync(config));
        QCOMPARE(h.connected->syncs, 5);
    }

    // Messages the event socket dropped while the console was busy are fetched by one pull
    // once it has caught up, without taking the connection back to "connecting".
    void droppedSocketMessagesAreFetchedByACatchUpPull()
    {
        test::ConnectionHarness h;
        test::FloodingEventServer daemon;
        QVERIFY(daemon.isListening());
        const RuntimeConfig config{true, daemon.url(), QStringLiteral("t")};
        auto notifier = h.notifier();
        await(notifier->sync(config));
        QCOMPARE(h.connected->syncs, 1);
        QTRY_VERIFY(daemon.hasClient());
        QList<Status> seen;
        const int listener = notifier->addStateListener([&] { seen << notifier->state().status; });
        const auto stopListening = qScopeGuard([&] { notifier->removeStateListener(listener); });

        const int count = int(detail::EventInbox::maxMessages) + 50;
        QStringList flood;
        for (int n = 0; n < count; ++n)
            flood << QStringLiteral(R"({"type":"resource.state_changed","n":%1})").arg(n);
        daemon.send(flood);
        auto socket = h.container.read(runtimeWebSocketClientProvider);
        // This thread publishes nothing while it waits here.
        QElapsedTimer waited;
        waited.start();
        while (socket->droppedMessages() < 50 && waited.elapsed() < 120000)
            QThread::msleep(1);
        QCOMPARE(socket->droppedMessages(), std::size_t(50));

        QTRY_COMPARE_WITH_TIMEOUT(h.connected->syncs, 2, 60000);
        QTRY_COMPARE(h.log->last(), QStringLiteral("connected:synced"));
        QVERIFY(seen.isEmpty());
        QCOMPARE(notifier->state().status, Status::connected);
        // One drop, one pull.
        await(notifier->sync(config));
        QCOMPARE(h.connected->syncs, 3);
    }

    // Drops reported while a pull runs are fetched by one more pull after it, however many.
    void dropReportsWhileAPullRunsAskForOneMore()
    {
        test::ConnectionHarness h;
        test::FakeHttpServer server;
        const RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("t")};
        auto notifier = h.notifier();
        await(notifier->sync(config));
        auto gate = std::make_shared<test::Gate>();
        h.connected->gate = gate;
        SharedTask<void> running(notifier->sync(config));
        QTRY_COMPARE(h.connected->syncs, 2);
        notifier->fetchDroppedEvents();
        notifier->fetchDroppedEvents();
        gate->open();
        await(running.result());
        QTRY_COMPARE(h.connected->syncs, 3);
        QTRY_COMPARE(h.log->last(), QStringLiteral("connected:synced"));
        await(notifier->sync(config));
        QCOMPARE(h.connected->syncs, 4);
    }

    // A catch-up pull that fails ends the catch-up and leaves the connection as it was; the
    // next synchronisation fetches what is still waiting.
    void failedCatchUpStopsAndTheNextSyncGoesOn()
    {
        test::ConnectionHarness h;
        test::FakeHttpServer server;
        const RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("t")};
        h.connected->waitingSyncs = 4;
        h.connected->failingSync = 2;
        auto notifier = h.notifier();
        QList<Status> seen;
        const int listener = notifier->addStateListener([&] { seen << notifier->state().status; });
        const auto stopListening = qScopeGuard([&] { notifier->removeStateListener(listener); });

        await(notifier->sync(config));
        QTRY_COMPARE(h.log->count(QStringLiteral("connected:synced")), 2);
        // Waits for the failed catch-up's slot: nothing ran between them.
        await(notifier->sync(config));
        QCOMPARE(h.connected->syncs, 3);
        QCOMPARE(seen, (QList<Status>{Status::connecting, Status::connected, Status::connecting,
                                      Status::connected}));
        QCOMPARE(notifier->state().message, QStringLiteral("Synced 1 providers, 2 resources"));
        // The third left events waiting too: its catch-up runs until none wait.
        QTRY_COMPARE(h.connected->syncs, 5);
    }

    void transitions()
    {
        test::ConnectionHarness h;
        test::FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/api/v1/health"),
                          test::FakeReply::json(Json::parse(R"({"version":"1.2.3"})")));
        const QString url = server.baseUrl().toString();
        auto notifier = h.notifier();
        QCOMPARE(notifier->state(), RuntimeConnectionState{});

        await(notifier->sync(RuntimeConfig{true, url, std::nullopt}));
        QCOMPARE(notifier->state(), (RuntimeConnectionState{Status::disconnected, tokenMissing}));
        QCOMPARE(h.connected->syncs, 0);

        // The connector's own configuration is incomplete: its reason, without a kind prefix.
        h.connected->failure = std::make_exception_ptr(StateError(tokenMissing));
        await(notifier->sync(RuntimeConfig{true, url, QStringLiteral("t")}));
        QCOMPARE(notifier->state(), (RuntimeConnectionState{Status::error, tokenMissing}));
        h.connected->failure = nullptr;

        await(notifier->sync(RuntimeConfig{true, url, QStringLiteral("t")}));
        QVERIFY(notifier->state().lastSync);

        QVERIFY(await(notifier->testConnection(RuntimeConfig{true, url, std::nullopt})));
        QCOMPARE(notifier->state(), (RuntimeConnectionState{
                                        Status::connected, QStringLiteral("Connected to kestruned"),
                                        std::nullopt, QStringLiteral("1.2.3")}));

        QVERIFY(!await(notifier->testConnection(RuntimeConfig{true, deadUrl(), std::nullopt})));
        QCOMPARE(notifier->state().status, Status::error);
        QVERIFY2(!notifier->state().message.value_or(QString()).isEmpty(), "no failure text");

        notifier->markBootstrapError(QStringLiteral("Exception: node missing"));
        QCOMPARE(notifier->state(),
                 (RuntimeConnectionState{
                     Status::error,
                     QStringLiteral("Embedded runtime failed: Exception: node missing")}));

        // A disabled configuration is stored and shown as disconnected, without a sync.
        expectEnabledSetting(h, std::nullopt);
        await(h.store()->saveForUser(QStringLiteral("u1"),
                                     RuntimeConfig{true, url, QStringLiteral("t")}));
        const int syncs = h.connected->syncs;
        await(notifier->saveConfig(RuntimeConfig{false, url, QStringLiteral("t")}));
        QCOMPARE(notifier->state(), (RuntimeConnectionState{Status::disconnected}));
        QCOMPARE(h.connected->syncs, syncs);
        expectEnabledSetting(h, QStringLiteral("false"));

        // A complete one is stored and synchronised.
        await(notifier->saveConfig(RuntimeConfig{true, url, QStringLiteral("t")}));
        QCOMPARE(h.connected->syncs, syncs + 1);
        QCOMPARE(notifier->state().status, Status::connected);
    }

    // The daemon answers again after an error that said it could not be reached: any
    // successful request clears that error; an error of another kind stays until a sync.
    void aSuccessfulRequestClearsAStaleUnreachableError()
    {
        test::ConnectionHarness h;
        test::FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/api/v1/health"),
                          test::FakeReply::json(Json::parse(R"({"version":"1.2.3"})")));
        const RuntimeConfig live{true, server.baseUrl().toString(), QStringLiteral("t")};
        auto notifier = h.notifier();
        auto api = h.container.read(runtimeApiClientProvider);
        const auto anotherRequest = [&] { await(api->getHealth(live)); };

        QVERIFY(!await(notifier->testConnection(RuntimeConfig{true, deadUrl(), std::nullopt})));
        QCOMPARE(notifier->state().status, Status::error);
        QCOMPARE(notifier->state().message, runtimeNotRunningText());
        anotherRequest();
        QTRY_COMPARE(notifier->state().status, Status::connected);
        QVERIFY(notifier->state().message != runtimeNotRunningText());

        notifier->markBootstrapError(QStringLiteral("node missing"));
        anotherRequest();
        QTRY_COMPARE(notifier->state().status, Status::connected);

        h.connected->failure = std::make_exception_ptr(StateError(tokenMissing));
        await(notifier->sync(live));
        QSignalSpy answered(RuntimeAnswers::instance(), &RuntimeAnswers::answered);
        anotherRequest();
        QCOMPARE(answered.count(), 1);
        QCOMPARE(notifier->state(), (RuntimeConnectionState{Status::error, tokenMissing}));
    }

    void outsideErrorTextsLoseUrlCredentials_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("error text") << 400 << QByteArray("{\"error\":\"cannot open rtsp://admin:pw123@cam/x\"}");
        QTest::newRow("error object") << 500 << QByteArray("{\"error\":{\"message\":\"proxy http://u:pw123@h:8/ down\"}}");
        QTest::newRow("password with @") << 409 << QByteArray("{\"error\":\"rtsps://admin:pw123@x@cam:322/s failed\"}");
    }
    void outsideErrorTextsLoseUrlCredentials()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        test::ConnectionHarness h;
        test::FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/api/v1/health"),
                          test::FakeReply::json(Json::parse(body.toStdString()), status));
        auto notifier = h.notifier();
        QVERIFY(!await(notifier->testConnection(
            RuntimeConfig{true, server.baseUrl().toString(), std::nullopt})));
        const QString shown = notifier->state().message.value_or(QString());
        QVERIFY2(shown.contains(QLatin1String("***@")), qPrintable(shown));
        QVERIFY2(!shown.contains(QLatin1String("pw123")), qPrintable(shown));
    }

    void syncIfConfiguredFollowsTheKiosk()
    {
        test::ConnectionHarness h;
        test::FakeHttpServer server;
        auto notifier = h.notifier();

        // Nobody has a token: the reason, and no synchronisation.
        await(notifier->syncIfConfigured(QStringLiteral("A")));
        QCOMPARE(notifier->state(), (RuntimeConnectionState{Status::disconnected, tokenMissing}));
        QCOMPARE(*h.log, QStringList{"ensure"});

        await(
            KioskModeStore(h.storage).save(KioskConfig{QStringLiteral("K"), QStringLiteral("kt")}));
        *h.relinkedToken = QStringLiteral("kt2");
        auto settings = h.container.read(settingsRepositoryProvider);
        await(settings->set(RuntimeConfigStore::enabledKey, QStringLiteral("false")));
        await(settings->set(RuntimeConfigStore::urlKey, server.baseUrl().toString()));
        h.log->clear();

        await(notifier->syncIfConfigured(QStringLiteral("A")));
        QCOMPARE(*h.log, (QStringList{"ensure", "kiosk K", "connected:sync", "connected:synced"}));
        QCOMPARE(notifier->state().status, Status::connected);
        const auto &secure = h.storage->contents();
        QCOMPARE(secure.value(RuntimeConfigStore::activeUserIdKey), QStringLiteral("K"));
        QCOMPARE(secure.value(UserCredentialStore::runtimeTokenKey(QStringLiteral("K"))),
                 QStringLiteral("kt2"));
        QVERIFY(!secure.contains(UserCredentialStore::runtimeTokenKey(QStringLiteral("A"))));
        QCOMPARE(await(settings->get(RuntimeConfigStore::enabledKey)), QStringLiteral("true"));
    }

    void standaloneMode()
    {
        test::ConnectionHarness h;
        auto notifier = h.notifier();
        QList<RuntimeConnectionState> seen;
        notifier->addStateListener([&] { seen.append(notifier->state()); });

        // Connected without a usable configuration: actions are refused.
        try {
            await(notifier->executeAction(QStringLiteral("switch.on"), QStringLiteral("r1")));
            QFAIL("no error");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), QStringLiteral("Runtime is not configured"));
        }
        QVERIFY(h.connected->actions.isEmpty());

        await(notifier->setConnectionMode(ConnectionMode::standalone));
        QCOMPARE(*h.log, (QStringList{"stop", "standalone:sync", "standalone:synced"}));
        QCOMPARE(await(h.container.future(connectionModeProvider)), ConnectionMode::standalone);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0],
                 (RuntimeConnectionState{Status::connecting,
                                         QStringLiteral("Refreshing Standalone adapters…")}));
        QCOMPARE(seen[1].status, Status::connected);
        QCOMPARE(seen[1].message, QStringLiteral("Synced 1 providers, 2 resources"));
        QCOMPARE(seen[1].version, QStringLiteral("standalone"));
        QVERIFY(seen[1].lastSync);

        const Json result = await(notifier->executeAction(
            QStringLiteral("switch.on"), QStringLiteral("r1"), Json::object({{"level", 2}})));
        QCOMPARE(result.dump(), std::string(R"({"done":true})"));
        QCOMPARE(h.standalone->actions.size(), 1);
        QCOMPARE(h.standalone->actions[0].params.dump(), std::string(R"({"level":2})"));
        QCOMPARE(h.standalone->actions[0].resourceId, QStringLiteral("r1"));

        // A mode-aware synchronisation stays local and starts no daemon.
        h.log->clear();
        h.standalone->failure =
            std::make_exception_ptr(RuntimeApiException(QStringLiteral("offline")));
        await(notifier->syncIfConfigured());
        QCOMPARE(*h.log, (QStringList{"standalone:sync", "standalone:synced"}));
        QCOMPARE(notifier->state(),
                 (RuntimeConnectionState{Status::error, QStringLiteral("offline")}));
    }

    void queuedActionsReplayAfterAPull()
    {
        test::ConnectionHarness h;
        test::FakeHttpServer server;
        const RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("t")};
        await(h.store()->saveForUser(QStringLiteral("u1"), config));
        auto database = h.container.read(appDatabaseProvider);
        db::ActionQueueCompanion row;
        row.contextId = QStringLiteral("personal");
        row.resourceId = QStringLiteral("r1");
        row.action = QStringLiteral("light.set");
        row.paramsJson = QStringLiteral(R"({"level":3,"color":"red"})");
        row.createdAt = DateTime::nowUtc();
        row.updatedAt = DateTime::nowUtc();
        await(database->insert(database->actionQueue(), row));

        await(h.notifier()->sync(config));
        QCOMPARE(h.notifier()->state().status, Status::connected);
        QCOMPARE(*h.log,
                 (QStringList{"connected:sync", "connected:synced", "connected:action light.set"}));
        QCOMPARE(h.connected->actions[0].params.dump(),
                 std::string(R"({"level":3,"color":"red"})"));
        QCOMPARE(h.connected->actions[0].resourceId, QStringLiteral("r1"));
        QVERIFY(await(h.container.read(actionQueueServiceProvider)->pending()).isEmpty());
    }

private:
    static void expectEnabledSetting(test::ConnectionHarness &h, std::optional<QString> expected)
    {
        auto settings = h.container.read(settingsRepositoryProvider);
        QCOMPARE(await(settings->get(RuntimeConfigStore::enabledKey)), expected);
    }
};

KESTRUNE_TEST(TestRuntimeConnection)
#include "tst_runtime_connection.moc"
